#!/usr/bin/env bash
# The demo's tour as a test: starts the sandbox, runs every step of
# scripts/tour.sh, and checks each step's exit status and key text.
#   tests/tour_test.sh OFFERWRIGHT_BIN SANDBOX_BIN
set -uo pipefail
bin=$1
sandbox_bin=$2
cd "$(dirname "$0")/.."
home=$(mktemp -d)
out=$(mktemp)
"$sandbox_bin" --home "$home" >"$out" 2>&1 &
sandbox_pid=$!
trap 'kill $sandbox_pid 2>/dev/null; wait $sandbox_pid 2>/dev/null; rm -rf "$home" "$out"' EXIT
for _ in $(seq 200); do grep -q "sandbox ready on port" "$out" && break; sleep 0.05; done
PORT=$(sed -n 's/^sandbox ready on port \([0-9]*\)$/\1/p' "$out")
[ -n "$PORT" ] || { echo "sandbox did not start"; cat "$out"; exit 1; }
export CIRROVA_HOME="$home" OFFERWRIGHT_IAM_CLIENT_SECRET=sandbox-secret
TOUR_DIR="$home"

passed=0
failed=0
step() {
  local status=$1 key=$2
  shift 2
  local vars=()
  while [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  local output got=0
  output=$(env "${vars[@]}" timeout 60 "$bin" "$@" 2>&1) || got=$?
  if [ "$got" -eq "$status" ] && [[ "$output" == *"$key"* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: ${vars[*]} cv catalog $*"
    echo "  expected status $status and '$key', got status $got:"
    echo "$output" | sed 's/^/  | /'
  fi
}
source scripts/tour.sh
tour
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
