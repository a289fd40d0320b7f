# What the benchmarks that run the plug-in against the sandbox share; sourced
# from the project's root after `set -euo pipefail`. Installs what is
# missing, builds the plug-in and the sandbox (in BENCH_BUILD when set, else
# with the ci preset), and sets `bin`, `sandbox_bin` and `work` (a temporary
# directory removed on exit, with the sandbox stopped). Only the sandbox's
# login and the settings a script gives reach the plug-in: no proxy, trace,
# colour or other address or width from the caller.
scripts/bootstrap
if [ -n "${BENCH_BUILD:-}" ]; then
  build=$BENCH_BUILD
  cmake -S . -B "$build" >/dev/null
  cmake --build "$build" --target offerwright offerwright-sandbox >/dev/null
else
  build=build/ci
  cmake --preset ci >/dev/null
  cmake --build --preset ci --target offerwright offerwright-sandbox >/dev/null
fi
build=$(realpath "$build")
bin=$build/src/offerwright
sandbox_bin=$build/tools/sandbox/offerwright-sandbox

work=$(mktemp -d)
source scripts/sandbox.sh
cleanup() {
  stop_sandbox
  rm -rf "$work"
}
trap cleanup EXIT

for v in $(compgen -e); do
  case $v in OFFERWRIGHT_* | CIRROVA_*) unset "$v" ;; esac
done
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy no_proxy NO_PROXY
unset CONSOLE_API_ENDPOINT
