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
source scripts/sandbox.sh
trap 'stop_sandbox; rm -rf "$home" "$out"' EXIT
start_sandbox "$sandbox_bin" "$out" --home "$home" || exit 1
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
