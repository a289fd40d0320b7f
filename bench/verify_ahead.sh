#!/usr/bin/env bash
# Verification at catalog scale: the sandbox with a 20 ms answer delay and
# 1,000 services of 5 plans with 1 deployment each (6,001 requests one at a
# time); `service-metadata-verify` for all services with
# OFFERWRIGHT_MAX_IN_FLIGHT=8 against =1. Prints the medians and their ratio
# (bar: K=8 at least 6 times faster), checks that both reports are
# byte-identical, the peak resident set of each (bar: K=8 at most 20 % above
# K=1), and single runs at larger K to find where more stops helping.
# Usage: bench/verify_ahead.sh [runs] [services]   (defaults 3 and 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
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

start_sandbox "$sandbox_bin" "$work/sandbox.out" --home "$work/home" --latency 20 \
  --services "$services" --plans 5 --deployments 1
export CIRROVA_HOME="$work/home" OFFERWRIGHT_IAM_CLIENT_SECRET=sandbox-secret
unset CIRROVA_TRACE

run() { OFFERWRIGHT_MAX_IN_FLIGHT=$1 "$bin" service-metadata-verify >"$work/out.$1" 2>&1 || true; }
run 1
run 8
cmp -s "$work/out.1" "$work/out.8" || { echo "reports differ between K=1 and K=8" >&2; exit 1; }
echo "reports identical: $(wc -l <"$work/out.1") lines"

hyperfine -N --runs "$runs" --export-json "$work/time.json" -i \
  -n K=1 "env OFFERWRIGHT_MAX_IN_FLIGHT=1 $bin service-metadata-verify" \
  -n K=8 "env OFFERWRIGHT_MAX_IN_FLIGHT=8 $bin service-metadata-verify" >/dev/null

peak_kb() {
  OFFERWRIGHT_MAX_IN_FLIGHT=$1 /usr/bin/time -f "%M" -o "$work/rss" "$bin" service-metadata-verify \
    >/dev/null 2>&1 || true
  tail -n 1 "$work/rss"
}
rss1=$(peak_kb 1)
rss8=$(peak_kb 8)
python3 - "$work/time.json" "$rss1" "$rss8" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
one, eight = r["K=1"]["median"], r["K=8"]["median"]
print(f"K=1 median {one:8.2f} s\nK=8 median {eight:8.2f} s  speed-up {one/eight:5.2f} (bar: at least 6)")
rss1, rss8 = int(sys.argv[2]), int(sys.argv[3])
print(f"peak RSS K=1 {rss1/1024:6.1f} MB, K=8 {rss8/1024:6.1f} MB, {100*(rss8/rss1-1):+.1f} % (bar: at most +20 %)")
PY
for k in 16 32 64; do
  start=$(date +%s.%N)
  run "$k"
  end=$(date +%s.%N)
  cmp -s "$work/out.1" "$work/out.$k" || echo "K=$k: report differs" >&2
  echo "K=$k one run: $(python3 -c "print(f'{$end-$start:.2f}')") s"
done
