#!/usr/bin/env bash
# Verification at catalog scale on a platform that fails now and then: the
# sandbox with a 20 ms answer delay and 1,000 services of 5 plans with 1
# deployment each, clean and with 1 % of the catalog requests answered 503
# (--fault /api/v1/=status:503@100). `service-metadata-verify` for all
# services (default settings: 8 in flight, waits from 500 ms) must give the
# clean report and exit status on both; prints each run's time and the cost
# of the faults.
# Usage: bench/verify_retry.sh [runs] [services]   (defaults 1 and 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1}
services=${2:-1000}
scripts/bootstrap
cmake --preset ci >/dev/null
cmake --build --preset ci --target offerwright offerwright-sandbox >/dev/null
bin=$PWD/build/ci/src/offerwright
sandbox_bin=$PWD/build/ci/tools/sandbox/offerwright-sandbox
work=$(mktemp -d)
source scripts/sandbox.sh
cleanup() {
  stop_sandbox
  rm -rf "$work"
}
trap cleanup EXIT
export OFFERWRIGHT_IAM_CLIENT_SECRET=sandbox-secret
unset CIRROVA_TRACE OFFERWRIGHT_MAX_IN_FLIGHT OFFERWRIGHT_RETRY_BACKOFF_MS

# measure NAME [SANDBOX OPTIONS...]: one sandbox, `runs` timed verifications.
measure() {
  local name=$1
  shift
  start_sandbox "$sandbox_bin" "$work/sandbox.$name" --home "$work/home.$name" --latency 20 \
    --services "$services" --plans 5 --deployments 1 "$@"
  for run in $(seq "$runs"); do
    local start end status=0
    start=$(date +%s.%N)
    CIRROVA_HOME="$work/home.$name" "$bin" service-metadata-verify >"$work/out.$name" 2>&1 ||
      status=$?
    end=$(date +%s.%N)
    echo "$status" >"$work/status.$name"
    python3 -c "print(f'$name run $run: {$end-$start:.2f} s, exit status $status')"
    python3 -c "print($end - $start)" >>"$work/times.$name"
  done
  stop_sandbox
}
measure clean
measure faulty --fault /api/v1/=status:503@100
cmp -s "$work/out.clean" "$work/out.faulty" || { echo "the reports differ" >&2; exit 1; }
cmp -s "$work/status.clean" "$work/status.faulty" || { echo "the exit statuses differ" >&2; exit 1; }
echo "reports identical: $(wc -l <"$work/out.clean") lines, exit status $(cat "$work/status.clean")"
python3 - "$work/times.clean" "$work/times.faulty" <<'PY'
import statistics, sys
clean, faulty = (statistics.median(float(l) for l in open(p)) for p in sys.argv[1:])
print(f"median clean {clean:.2f} s, 1 % answered 503 {faulty:.2f} s ({faulty - clean:+.2f} s, {100 * (faulty / clean - 1):+.0f} %)")
PY
