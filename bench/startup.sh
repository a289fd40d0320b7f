#!/usr/bin/env bash
# Start-up cost of a run that sends no request: "SendMetadata", a command's
# help and a network command's usage error, against a statically linked C
# hello-world, many runs with hyperfine; a dynamically linked C++ hello-world
# is measured beside them for reference. Prints the median ratios (bar: at
# most 2.5 for each of the three). Usage: bench/startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-500}
scripts/bootstrap
cmake --preset ci >/dev/null
cmake --build --preset ci --target offerwright >/dev/null
bin=$PWD/build/ci/src/offerwright
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -static -o "$work/hello" bench/hello.c
g++ -O2 -o "$work/hello-cpp" bench/hello.cpp
export CIRROVA_HOME="$work/home"
"$bin" SendMetadata >/dev/null  # first run creates the host file; measure the steady state

# The usage error ends with status 2: -i lets hyperfine take it.
hyperfine -N -i --warmup 50 --runs "$runs" --export-json "$work/startup.json" \
  -n hello "$work/hello" \
  -n hello-cpp "$work/hello-cpp" \
  -n SendMetadata "$bin SendMetadata" \
  -n help "$bin help service-broker-delete" \
  -n usage-error "$bin service-offering" >/dev/null
python3 - "$work/startup.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
base = results["hello"]["median"]
for name, r in results.items():
    ratio = r["median"] / base
    bar = ""
    if name in ("SendMetadata", "help", "usage-error"):
        bar = "  bar met" if ratio <= 2.5 else "  bar NOT met (at most 2.5)"
    print(f"{name:14s} median {r['median']*1000:7.3f} ms  ratio {ratio:5.2f}{bar}")
PY
