#!/usr/bin/env bash
# How fast the sandbox serves a large offering list: 10,000 offerings in 100
# pages, fetched by one curl run over one connection. Prints the wall time of
# that run. Usage: bench_offerings.sh [path to offerwright-sandbox]
set -euo pipefail
bin=${1:-build/ci/tools/sandbox/offerwright-sandbox}
out=$(mktemp)
"$bin" --offerings 10000 --page-size 100 >"$out" &
pid=$!
trap 'kill $pid 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 50); do grep -q 'ready' "$out" && break; sleep 0.1; done
port=$(sed -n 's/^sandbox ready on port //p' "$out")
base="http://127.0.0.1:$port"
token=$(curl -sS --noproxy '*' -u cf: -d grant_type=password -d username=sandbox.user@example.com \
  -d password="${SANDBOX_PASSWORD:-sandbox}" "$base/oauth/token" |
  sed -n 's/.*"access_token":"\([^"]*\)".*/\1/p')
fetch() {
  curl -sS --noproxy '*' -H "Authorization: bearer $token" -o /dev/null \
    -w '%{http_code} %{size_download} %{num_connects}\n' \
    "$base/rest/v2/services?inline-relations-depth=1&page=[1-100]"
}
fetch >/dev/null  # warm-up
start=$(date +%s%N)
stats=$(fetch)
end=$(date +%s%N)
pages=$(grep -c '^200 ' <<<"$stats")
bytes=$(awk '{s += $2} END {print s}' <<<"$stats")
connections=$(awk '{s += $3} END {print s}' <<<"$stats")
echo "pages: $pages (status 200), bytes: $bytes, connections: $connections"
echo "10000 offerings in 100 pages: $(((end - start) / 1000000)) ms"
