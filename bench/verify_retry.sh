#!/usr/bin/env bash
# Verification at catalog scale on a platform that fails at random: the
# sandbox with a 20 ms answer delay and 1,000 services of 1 plan with 1
# deployment each, clean and with 1 % of the catalog requests answered 503
# at random (--fault /api/v1/=status:503%1 --seed 1, the same faults every
# time). `service-metadata-verify` for all services at the default settings
# (8 in flight, waits from 500 ms, a 20 s budget) must give the clean report
# and exit status on both. One run of each, side by side: prints each run's
# time, their ratio (bar: the faulty run at most 1.3 times the clean one)
# and the peak resident set of both.
# Usage: bench/verify_retry.sh [services]   (default 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
services=${1:-1000}
source bench/sandbox_prologue.sh
export OFFERWRIGHT_IAM_CLIENT_SECRET=sandbox-secret

# measure NAME [SANDBOX OPTIONS...]: one sandbox, one timed verification.
measure() {
  local name=$1
  shift
  start_sandbox "$sandbox_bin" "$work/sandbox.$name" --home "$work/home.$name" --latency 20 \
    --services "$services" --plans 1 --deployments 1 "$@"
  local start end status=0
  start=$(date +%s.%N)
  CIRROVA_HOME="$work/home.$name" /usr/bin/time -f "%M" -o "$work/rss.$name" \
    "$bin" service-metadata-verify >"$work/out.$name" 2>&1 || status=$?
  end=$(date +%s.%N)
  echo "$status" >"$work/status.$name"
  python3 -c "print($end - $start)" >"$work/time.$name"
  stop_sandbox
}
measure clean
measure faulty --fault /api/v1/=status:503%1 --seed 1
cmp -s "$work/out.clean" "$work/out.faulty" || { echo "the reports differ" >&2; exit 1; }
cmp -s "$work/status.clean" "$work/status.faulty" || { echo "the exit statuses differ" >&2; exit 1; }
echo "reports identical: $(wc -l <"$work/out.clean") lines, exit status $(cat "$work/status.clean")"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
t = {n: float(open(f"{work}/time.{n}").read()) for n in ("clean", "faulty")}
rss = {n: int(open(f"{work}/rss.{n}").read().split()[-1]) for n in ("clean", "faulty")}
ratio = t["faulty"] / t["clean"]
print(f"clean {t['clean']:.2f} s, 1 % answered 503 {t['faulty']:.2f} s: "
      f"{ratio:.2f} times (bar: at most 1.3)")
print(f"peak RSS clean {rss['clean'] / 1024:.1f} MB, faulty {rss['faulty'] / 1024:.1f} MB")
sys.exit(0 if ratio <= 1.3 else 1)
PY
