#!/usr/bin/env bash
# 200 sequential GETs through one REST client (bench/http_sequential.cpp)
# against the same 200 URLs fetched by the curl command-line tool in one
# invocation (curl reuses its connection too), both against a loopback
# server. Prints the median times and their ratio (bar: at most 1.1).
# Usage: bench/http_sequential.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-30}
scripts/bootstrap
build=build/bench-http
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOFFER_BENCH=ON -DOFFER_TESTS=OFF >/dev/null
ninja -C "$build" http_sequential http_loopback_server >/dev/null
work=$(mktemp -d)
"$build/bench/http_loopback_server" "$work/port" &
server=$!
trap 'kill $server; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(cat "$work/port")"
unset http_proxy https_proxy HTTPS_PROXY ALL_PROXY all_proxy

hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/http.json" \
  -n curl "curl -s $base/item/[0-199]" \
  -n offerwright "$build/bench/http_sequential $base 200" >/dev/null
python3 - "$work/http.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
base = results["curl"]["median"]
for name, r in results.items():
    print(f"{name:12s} median {r['median']*1000:8.2f} ms  ratio {r['median']/base:5.2f}")
PY
