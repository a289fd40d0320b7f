#!/usr/bin/env bash
# Listing at scale: 10,000 service offerings of about 1 KB each, served on
# loopback by bench/offerings_loopback_server.cpp.
#  - time: `service-offerings` walking 100 pages of 100 against the curl
#    command line fetching the same 100 page URLs in one invocation (one
#    connection, the same request headers), in alternating rounds; prints the
#    medians and their ratio (bar: at most 2.0);
#  - memory: peak resident set of `service-offerings` with 100 pages of 100
#    (bar: at most 30 MB) and with 1,000 pages of 10 (bar: at most 10 % above
#    the first), measured with /usr/bin/time (or, without it, the kernel's
#    high-water mark of the process);
#  - and, for where the time goes: the network part alone, the 100 pages
#    fetched through the REST client one after another, the first read for
#    the number of pages and none of the others parsed
#    (bench/offerings_fetch.cpp), timed in the same rounds; and the
#    in-process parts without the network (bench/offerings_micro.cpp:
#    decoding the 100 pages, the 10,000-row table).
# Usage: bench/service_offerings.sh [runs]
# BENCH_BUILD names an existing build directory to use instead of
# build/bench-offerings.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-30}
scripts/bootstrap
if [ -n "${BENCH_BUILD:-}" ]; then
  build=$BENCH_BUILD
  cmake -S . -B "$build" -DOFFER_BENCH=ON >/dev/null
else
  build=build/bench-offerings
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOFFER_BENCH=ON -DOFFER_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target offerwright offerings_loopback_server offerings_micro \
  offerings_fetch >/dev/null
build=$(realpath "$build")
bin=$build/src/offerwright
server_bin=$build/bench/offerings_loopback_server
fetch_bin=$build/bench/offerings_fetch

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# start_server NAME COUNT PAGE_SIZE: prints the server's base URL.
start_server() {
  "$server_bin" "$work/$1.port" "$2" "$3" &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$work/$1.port" ] && break; sleep 0.05; done
  [ -s "$work/$1.port" ] || { echo "the $1 server did not start" >&2; exit 1; }
}
start_server big 10000 100
start_server small 10000 10
big="http://127.0.0.1:$(cat "$work/big.port")"
small="http://127.0.0.1:$(cat "$work/small.port")"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy no_proxy NO_PROXY
unset CIRROVA_TRACE CIRROVA_COLOR

# A user logged in to the loopback platform.
token="bearer bench-token"
export CIRROVA_HOME="$work/home" HOME="$work/home"
mkdir -p "$work/home/.cirrova/.cf"
echo '{}' >"$work/home/.cirrova/config.json"
cat >"$work/home/.cirrova/.cf/config.json" <<EOF
{"ConfigVersion": 3, "Target": "$big", "APIVersion": "2.0", "AccessToken": "$token",
 "RefreshToken": "bench-refresh"}
EOF
export CONSOLE_API_ENDPOINT="$big"

# The request headers the plug-in sends, read from its own trace (which masks
# the token, known here), so that curl sends exactly the same ones.
CIRROVA_TRACE="$work/trace.log" "$bin" service-offerings >"$work/listing.txt"
lines=$(wc -l <"$work/listing.txt")
[ "$lines" -eq 10004 ] || { echo "unexpected listing: $lines lines" >&2; exit 1; }
headers=()
while IFS= read -r line; do
  case "$line" in
    Host:*) ;;
    Authorization:*) headers+=(-H "Authorization: $token") ;;
    *) headers+=(-H "$line") ;;
  esac
done < <(awk '{sub(/\r$/, "")} /^GET /{on=1; next} on && /^$/{exit} on' "$work/trace.log")
curl_cmd="curl -s"
for h in "${headers[@]}"; do
  if [ "$h" = "-H" ]; then curl_cmd+=" -H"; else curl_cmd+=" '$h'"; fi
done
curl_cmd+=" '$big/rest/v2/services?inline-relations-depth=1&page=[1-100]'"

echo "curl command: $curl_cmd" >"$work/curl_cmd"
# The machine's load drifts over seconds; both commands are timed in
# alternating rounds, so that a busy spell weighs on both alike, and the
# medians are taken over the runs of every round.
rounds=6
per_round=$(( (runs + rounds - 1) / rounds ))
sequential_cmd="$fetch_bin $big '$token'"
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    order=(-n curl "$curl_cmd" -n service-offerings "$bin service-offerings"
      -n fetch-sequential "$sequential_cmd")
  else
    order=(-n fetch-sequential "$sequential_cmd" -n service-offerings "$bin service-offerings"
      -n curl "$curl_cmd")
  fi
  hyperfine -N --warmup 3 --runs "$per_round" --export-json "$work/time-$round.json" \
    "${order[@]}" >/dev/null
done
[ -n "${BENCH_VERBOSE:-}" ] && cat "$work/curl_cmd"

# Peak resident set in KB of one listing against the base URL $1.
peak_kb() {
  if [ -x /usr/bin/time ]; then
    CONSOLE_API_ENDPOINT="$1" /usr/bin/time -f "%M" -o "$work/rss" "$bin" service-offerings >/dev/null
    cat "$work/rss"
  else
    # The kernel's high-water mark, read just before the process ends.
    CONSOLE_API_ENDPOINT="$1" "$bin" service-offerings >/dev/null &
    local pid=$! hwm=0
    while kill -0 "$pid" 2>/dev/null; do
      v=$(awk '/^VmHWM:/{print $2}' "/proc/$pid/status" 2>/dev/null || true)
      [ -n "$v" ] && hwm=$v
      sleep 0.002
    done
    wait "$pid"
    echo "$hwm"
  fi
}
# The highest of five runs each.
rss_big=0
rss_small=0
for _ in 1 2 3 4 5; do
  v=$(peak_kb "$big"); [ "$v" -gt "$rss_big" ] && rss_big=$v
  v=$(peak_kb "$small"); [ "$v" -gt "$rss_small" ] && rss_small=$v
done

python3 - "$rss_big" "$rss_small" "$work"/time-*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[3:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
medians = {name: statistics.median(t) for name, t in times.items()}
base = medians["curl"]
for name in ("curl", "service-offerings"):
    print(f"{name:18s} median {medians[name]*1000:8.2f} ms  ratio {medians[name]/base:5.2f}"
          f"  ({len(times[name])} runs)")
print("the pages alone, one after another through the REST client, not decoded:")
name = "fetch-sequential"
print(f"  {name:16s} median {medians[name]*1000:8.2f} ms  ratio {medians[name]/base:5.2f}"
      f"  ({len(times[name])} runs)")
ratio = medians["service-offerings"] / base
big, small = int(sys.argv[1]), int(sys.argv[2])
print(f"time ratio {ratio:.2f}: " + ("bar met" if ratio <= 2.0 else "bar NOT met (at most 2.0)"))
print(f"peak RSS, 100 pages of 100:  {big/1024:6.1f} MB: " +
      ("bar met" if big <= 30 * 1024 else "bar NOT met (at most 30 MB)"))
print(f"peak RSS, 1000 pages of 10:  {small/1024:6.1f} MB, {100*(small/big-1):+.1f} %: " +
      ("bar met" if small <= big * 1.10 else "bar NOT met (at most +10 %)"))
PY
echo "in-process parts (medians of 5):"
"$build/bench/offerings_micro" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '/_median/ {rate = ($NF ~ /bytes_per_second/) ? $NF : ""; printf "  %-22s %8s %s %s\n", $1, $2, $3, rate}'
