#!/usr/bin/env bash
# Crash safety of the files the plug-in writes: runs commands that rewrite the
# host's Cloud Foundry file (a UAA token refresh on every request) and the
# plug-in's settings file (console-api set, alternating two endpoints), and
# kills each run with SIGKILL at a random moment. After every kill each file
# must be valid JSON holding the old or the new values: never empty, never
# half-written, never a mix, and a key another program wrote into each file
# is still there. With WRITERS above 1, each trial starts that many runs that
# write the same file at once and kills each at a moment of its own.
#   bench/kill_stress.sh [trials] [writers]   (defaults 1000 and 1; CI runs 50
#   trials with one writer and 50 with two)
set -euo pipefail
cd "$(dirname "$0")/.."
trials=${1:-1000}
writers=${2:-1}
if [ -z "${OFFER_SKIP_BUILD:-}" ]; then
  scripts/bootstrap
  cmake --preset ci >/dev/null
  cmake --build --preset ci --target offerwright offerwright-sandbox >/dev/null
fi
bin=$PWD/build/ci/src/offerwright
sandbox_bin=$PWD/build/ci/tools/sandbox/offerwright-sandbox
work=$(mktemp -d)
source scripts/sandbox.sh
cleanup() {
  stop_sandbox
  rm -rf "$work"
}
trap cleanup EXIT

# Every access token is accepted for one request only, so every run's request
# refreshes the token and rewrites the Cloud Foundry file.
start_sandbox "$sandbox_bin" "$work/sandbox.out" --home "$work/home" --token-ttl 0
port=$PORT

export CIRROVA_HOME="$work/home" OFFERWRIGHT_IAM_CLIENT_SECRET=sandbox-secret
cf="$work/home/.cirrova/.cf/config.json"
cv="$work/home/.cirrova/config.json"
settings="$work/home/.cirrova/plugins/offerwright/config.json"
endpoints=("http://127.0.0.1:$port" "http://127.0.0.1:$port/")
"$bin" console-api "${endpoints[0]}" >/dev/null
# A key of another program in each file, which no write may drop.
python3 - "$cf" "$cv" "$settings" <<'PY'
import json, os, sys
for path in sys.argv[1:]:
    doc = json.load(open(path))
    doc["AnotherProgramsKey"] = {"kept": True}
    with open(path + ".other", "w") as f:
        json.dump(doc, f, indent=2)
    os.replace(path + ".other", path)
PY

check() {
  python3 - "$cf" "$cv" "$settings" "http://127.0.0.1:$port" <<'PY'
import json, sys
cf, cv, settings, endpoint = sys.argv[1:5]
for path in (cf, cv, settings):
    with open(path, "rb") as f:
        data = f.read()
    if not data.strip():
        sys.exit(f"{path} is empty")
    try:
        doc = json.loads(data)
    except ValueError as e:
        sys.exit(f"{path} is not valid JSON: {e}")
    if not isinstance(doc, dict):
        sys.exit(f"{path} is not a JSON object")
    if doc.get("AnotherProgramsKey") != {"kept": True}:
        sys.exit(f"{path} lost another program's key: {doc}")
c = json.load(open(cf))
if not c.get("AccessToken", "").startswith("bearer ") or not c.get("RefreshToken"):
    sys.exit(f"{cf} lost its tokens: {c}")
s = json.load(open(settings))
if s.get("ConsoleApiEndpoint") != endpoint:
    sys.exit(f"{settings} holds an unknown endpoint: {s}")
PY
}

damaged=0
for i in $(seq "$trials"); do
  pids=()
  for _ in $(seq "$writers"); do
    if (( i % 2 )); then
      "$bin" template-registry >/dev/null 2>&1 &
    else
      "$bin" console-api "${endpoints[$(( (i / 2) % 2 ))]}" >/dev/null 2>&1 &
    fi
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    # A random moment within the first 30 ms of the run.
    sleep "0.0$(( RANDOM % 30 + 1 ))" 2>/dev/null || sleep 0.01
    kill -9 "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if ! check; then
    damaged=$((damaged + 1))
    echo "trial $i: damaged files" >&2
  fi
done
echo "kill-9 trials: $trials, writers at once: $writers, damaged: $damaged"
[ "$damaged" -eq 0 ]
