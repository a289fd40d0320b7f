#!/usr/bin/env bash
# Many runs side by side under one login: 32 `service-offerings` started at
# once with an expired login (one of them renews the token under the host
# file's lock, the others wait for it and use the new token) against 32 with
# a fresh login, on the sandbox with 20 ms per answer. Prints the median time
# from the start to the last exit of each, their ratio, and the token grants
# the expired rounds sent (one per round).
# Usage: bench/parallel_renewal.sh [rounds] [runs]   (defaults 10 and 32)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-10}
runs=${2:-32}
source bench/sandbox_prologue.sh
export OFFERWRIGHT_IAM_CLIENT_SECRET=sandbox-secret

# Two sandboxes, one per login; each round starts from a copy of its home as
# the sandbox wrote it, so that every expired round renews once.
declare -A pids
for login in expired fresh; do
  args=(--home "$work/home.$login" --latency 20 --request-log "$work/requests.$login")
  [ "$login" = expired ] && args+=(--expired-login)
  start_sandbox "$sandbox_bin" "$work/sandbox.$login" "${args[@]}"
  pids[$login]=$SANDBOX_PID
  SANDBOX_PID=
  cp -a "$work/home.$login" "$work/saved.$login"
done
stop_both() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_both EXIT

# round LOGIN: restores the home, starts the runs at once, waits for the
# last; appends the seconds taken to times.LOGIN.
round() {
  local login=$1 start end failed=0
  rm -rf "$work/home.$login"
  cp -a "$work/saved.$login" "$work/home.$login"
  local started=()
  start=$(date +%s.%N)
  for _ in $(seq "$runs"); do
    CIRROVA_HOME="$work/home.$login" "$bin" service-offerings >/dev/null 2>&1 &
    started+=($!)
  done
  for pid in "${started[@]}"; do wait "$pid" || failed=$((failed + 1)); done
  end=$(date +%s.%N)
  if [ "$failed" -ne 0 ]; then
    echo "$login login: $failed of $runs runs failed" >&2
    exit 1
  fi
  python3 -c "print($end - $start)" >>"$work/times.$login"
}

for _ in $(seq "$rounds"); do
  round expired
  round fresh
done
grants=$(grep -c '^POST /oauth/token ' "$work/requests.expired" || true)
python3 - "$work/times.expired" "$work/times.fresh" "$runs" "$rounds" "$grants" <<'PY'
import statistics, sys
expired, fresh = (statistics.median(float(l) for l in open(p)) for p in sys.argv[1:3])
runs, rounds, grants = sys.argv[3:6]
print(f"{runs} runs at once, median of {rounds} rounds: expired login {expired * 1000:.0f} ms, "
      f"fresh login {fresh * 1000:.0f} ms, ratio {expired / fresh:.2f}; "
      f"token grants in the expired rounds: {grants}")
PY
