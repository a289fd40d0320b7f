#!/usr/bin/env bash
# `service-broker NAME` as whole processes against a loopback server playing
# BSS (bench/service_broker_server.cpp), compared with the curl command-line
# tool sending the same requests with the same headers:
#  1. SERVICE_BROKER_ENDPOINT=BSS: one GET, over plain HTTP (bar: ratio of
#     medians at most 1.1);
#  2. the service left to the probe: GET /info then the broker, over HTTPS;
#     curl fetches both URLs in one invocation, reusing its connection. The
#     server counts connections and TLS handshakes of one run (bar: one).
# Usage: bench/service_broker.sh [runs per round] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-30}
rounds=${2:-4}
scripts/bootstrap
build=build/bench-http
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOFFER_BENCH=ON -DOFFER_TESTS=OFF >/dev/null
ninja -C "$build" offerwright service_broker_server >/dev/null
bin="$build/src/offerwright"
server_bin="$build/bench/service_broker_server"
work=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
unset http_proxy https_proxy HTTPS_PROXY ALL_PROXY all_proxy SERVICE_BROKER_ENDPOINT \
  CONSOLE_API_ENDPOINT RESOURCE_CATALOG_ENDPOINT CIRROVA_TRACE CIRROVA_COLOR

# start_server NAME [--tls]: starts a server, sets $base.
start_server() {
  local name=$1
  shift
  "$server_bin" "$work/$name.port" "$work/$name.stats" "$@" &
  servers+=($!)
  for _ in $(seq 100); do [ -s "$work/$name.port" ] && break; sleep 0.05; done
  [ -s "$work/$name.port" ] || { echo "service_broker.sh: $name server did not start" >&2; exit 1; }
}

# A host configuration of a logged-in user whose API endpoint is $1;
# certificates unchecked (the HTTPS server's is self-signed).
token="bearer bench-token"
log_in() {
  export CIRROVA_HOME="$work/home-$2"
  mkdir -p "$CIRROVA_HOME/.cirrova/.cf"
  echo '{"Locale":"en_US"}' >"$CIRROVA_HOME/.cirrova/config.json"
  cat >"$CIRROVA_HOME/.cirrova/.cf/config.json" <<EOF
{"ConfigVersion":3,"Target":"$1","APIVersion":"2.0","AccessToken":"$token","SSLDisabled":true}
EOF
  export BSS_CATALOG_API_ENDPOINT="$1"
}

# The header arguments of curl for the request offerwright sends, read from
# its trace (the token is masked there, and put back here).
curl_headers() {
  local trace="$work/trace.log"
  rm -f "$trace"
  CIRROVA_TRACE="$trace" "$bin" service-broker bench-broker >/dev/null
  awk '/^GET .*serviceBrokers/ {on=1; next} on && /^\r?$/ {exit} on {sub(/\r$/, ""); print}' "$trace" |
    while IFS= read -r line; do
      case "$line" in
        Host:*) ;;
        Authorization:*) printf -- "-H 'Authorization: %s' " "$token" ;;
        *) printf -- "-H '%s' " "$line" ;;
      esac
    done
}

# compare NAME CURL_COMMAND: hyperfine rounds of curl and offerwright in
# alternating order (so that a change of load on a shared machine falls on
# both), every sample pooled; prints the medians and their ratio.
compare() {
  local name=$1 curl_command=$2 files=()
  for round in $(seq "$rounds"); do
    local order=(-n curl "$curl_command" -n offerwright "$bin service-broker bench-broker")
    if [ $((round % 2)) -eq 0 ]; then
      order=(-n offerwright "$bin service-broker bench-broker" -n curl "$curl_command")
    fi
    hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/$name.$round.json" \
      "${order[@]}" >/dev/null
    files+=("$work/$name.$round.json")
  done
  python3 bench/pooled_medians.py "${files[@]}"
}

echo "-- one GET over HTTP, SERVICE_BROKER_ENDPOINT=BSS (bar: ratio at most 1.1)"
start_server http
http_base="http://127.0.0.1:$(cat "$work/http.port")"
log_in "$http_base" http
export SERVICE_BROKER_ENDPOINT=BSS
headers=$(curl_headers)
broker_url="$http_base/crv/provisioning/catalog/v2/serviceBrokers/bench-broker"
compare one "curl -s $headers $broker_url"

echo "-- probe and GET over HTTPS, service left to the probe (bar: one TLS handshake)"
start_server https --tls
https_base="https://127.0.0.1:$(cat "$work/https.port")"
log_in "$https_base" https
unset SERVICE_BROKER_ENDPOINT
"$bin" service-broker bench-broker >/dev/null
echo "offerwright  one run: $(cat "$work/https.stats")"
broker_url="$https_base/crv/provisioning/catalog/v2/serviceBrokers/bench-broker"
compare two "curl -sk $headers $https_base/info $broker_url"
