# Starting the sandbox platform from a script; sourced by the demo, its tour
# test and the benchmarks that need the platform.
#   start_sandbox SANDBOX_BIN LOG [OPTIONS...]
# starts it in the background with its output in LOG, waits for its ready
# line, and sets SANDBOX_PID and PORT. stop_sandbox ends it.

start_sandbox() {
  local bin=$1 log=$2
  shift 2
  "$bin" "$@" >"$log" 2>&1 &
  SANDBOX_PID=$!
  for _ in $(seq 200); do grep -q "sandbox ready on port" "$log" && break; sleep 0.05; done
  PORT=$(sed -n 's/^sandbox ready on port \([0-9]*\)$/\1/p' "$log")
  if [ -z "$PORT" ]; then
    echo "the sandbox did not start:" >&2
    cat "$log" >&2
    return 1
  fi
}

stop_sandbox() {
  if [ -n "${SANDBOX_PID:-}" ]; then
    kill "$SANDBOX_PID" 2>/dev/null || true
    wait "$SANDBOX_PID" 2>/dev/null || true
    SANDBOX_PID=
  fi
}
