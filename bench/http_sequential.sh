#!/usr/bin/env bash
# 200 sequential GETs through one REST client (bench/http_sequential.cpp)
# against the same 200 URLs fetched by the curl command-line tool in one
# invocation (curl reuses its connection too), both against a loopback
# server, in alternating rounds (the machine's load drifts over seconds, so
# a busy spell weighs on both alike). Prints the medians over the runs of
# every round and their ratio (bar: at most 1.1).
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

curl_cmd="curl -s $base/item/[0-199]"
ours_cmd="$build/bench/http_sequential $base 200"
rounds=6
per_round=$(( (runs + rounds - 1) / rounds ))
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    order=(-n curl "$curl_cmd" -n offerwright "$ours_cmd")
  else
    order=(-n offerwright "$ours_cmd" -n curl "$curl_cmd")
  fi
  hyperfine -N --warmup 3 --runs "$per_round" --export-json "$work/http-$round.json" \
    "${order[@]}" >/dev/null
done
python3 bench/pooled_medians.py "$work"/http-*.json
