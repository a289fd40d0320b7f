#!/usr/bin/env bash
# The JSON form of the listing against its table: `service-offerings` and
# `service-offerings --output json` over 10,000 offerings in 100 pages of
# 100, served by the sandbox on loopback without delay, timed side by side in
# one hyperfine run (medians and their ratio), with the peak resident set of
# each (/usr/bin/time). The document is checked with jq: an array of 10,000.
# Usage: bench/output_json.sh [runs]   (default 10)
# BENCH_BUILD names an existing build directory to use instead of build/ci.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
source bench/sandbox_prologue.sh

start_sandbox "$sandbox_bin" "$work/sandbox.out" --home "$work/home" \
  --offerings 10000 --page-size 100
export CIRROVA_HOME="$work/home"

"$bin" service-offerings --output json >"$work/doc.json"
count=$(jq length "$work/doc.json")
[ "$count" = 10000 ] || { echo "the document holds $count offerings, not 10000" >&2; exit 1; }
echo "document: $(wc -c <"$work/doc.json") bytes, $count offerings (jq)"

hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/time.json" \
  -n table "$bin service-offerings" \
  -n json "$bin service-offerings --output json" >/dev/null

peak_kb() {
  /usr/bin/time -f "%M" -o "$work/rss" "$bin" service-offerings "$@" >/dev/null
  tail -n 1 "$work/rss"
}
rss_table=$(peak_kb)
rss_json=$(peak_kb --output json)
python3 - "$work/time.json" "$rss_table" "$rss_json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
table, doc = r["table"]["median"], r["json"]["median"]
print(f"table median {1000*table:8.1f} ms")
print(f"json  median {1000*doc:8.1f} ms  ratio {doc/table:5.2f} (json / table)")
t, j = int(sys.argv[2]), int(sys.argv[3])
print(f"peak RSS table {t/1024:6.1f} MB, json {j/1024:6.1f} MB")
PY
