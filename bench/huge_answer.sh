#!/usr/bin/env bash
# The peak memory (resident set) of `template-registry` against a server
# whose answer is 600 MB long without announcing its length
# (bench/huge_answer_server.cpp): the run must end with the limit's error
# (OFFERWRIGHT_MAX_ANSWER_MIB, 64 MiB by default) and stay under 150 MB.
# With BEFORE=<another offerwright executable>, that one is measured in the
# same run, side by side.
# Usage: bench/huge_answer.sh [bytes]
set -euo pipefail
cd "$(dirname "$0")/.."
bytes=${1:-600000000}
scripts/bootstrap
build=build/bench-http
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOFFER_BENCH=ON -DOFFER_TESTS=OFF >/dev/null
ninja -C "$build" offerwright huge_answer_server >/dev/null
bin="$build/src/offerwright"
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
unset http_proxy https_proxy HTTPS_PROXY ALL_PROXY all_proxy CIRROVA_TRACE CIRROVA_COLOR \
  OFFERWRIGHT_MAX_ANSWER_MIB

"$build/bench/huge_answer_server" "$work/port" "$bytes" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "huge_answer.sh: the server did not start" >&2; exit 1; }
base="http://127.0.0.1:$(cat "$work/port")"

export CIRROVA_HOME="$work/home"
mkdir -p "$CIRROVA_HOME/.cirrova/.cf"
echo '{"Locale":"en_US","IAMToken":"Bearer i"}' >"$CIRROVA_HOME/.cirrova/config.json"
echo "{\"ConfigVersion\":3,\"Target\":\"$base\",\"APIVersion\":\"2.0\",\"AccessToken\":\"bearer t\"}" \
  >"$CIRROVA_HOME/.cirrova/.cf/config.json"
export CONSOLE_API_ENDPOINT="$base"

# measure NAME EXECUTABLE: peak RSS in kB and the run's output.
measure() {
  local status=0
  /usr/bin/time -f %M -o "$work/rss" "$2" template-registry >"$work/out" 2>&1 || status=$?
  printf '%s: peak RSS %s kB, exit status %s\n' "$1" "$(cat "$work/rss" | tail -1)" "$status"
  sed 's/^/  | /' "$work/out" | cut -c1-200
}
measure "this build" "$bin"
if [ -n "${BEFORE:-}" ]; then measure "before" "$BEFORE"; fi
rss=$(tail -1 "$work/rss")
if [ -n "${BEFORE:-}" ]; then
  /usr/bin/time -f %M -o "$work/rss" "$bin" template-registry >/dev/null 2>&1 || true
  rss=$(tail -1 "$work/rss")
fi
[ "$rss" -lt 150000 ] || { echo "huge_answer.sh: $rss kB is not under 150 MB" >&2; exit 1; }
