#!/usr/bin/env bash
# Paged walks fetched side by side against one request at a time, on the
# sandbox with a 20 ms answer delay, one fresh sandbox per scenario:
#  - `service-offerings` over 10,000 offerings in 100 pages of 100;
#  - `service-metadata-verify` for all services over 500 generated services
#    of 1 plan with 1 deployment each, in catalog pages of 10.
# Each is run at the default width (OFFERWRIGHT_MAX_IN_FLIGHT unset) and at
# OFFERWRIGHT_MAX_IN_FLIGHT=1. For each: the output at both widths must be
# byte-identical (the listing's standard output, with exit status 0; the
# verification's standard output and error as one stream, with its exit
# status), else the script ends with status 1; the medians of one hyperfine
# run of both widths and their speed-up (bars: offerings at least 5,
# verification at least 6); and the peak resident set of each width
# (/usr/bin/time, bar: default at most 20 % above width 1). A missed bar is
# printed as MISSED and does not change the exit status.
# Usage: bench/list_ahead.sh [runs]   (default 3)
# BENCH_BUILD names an existing build directory to use instead of build/ci.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
source bench/sandbox_prologue.sh
export OFFERWRIGHT_IAM_CLIENT_SECRET=sandbox-secret

failed=0
default_cmd="env -u OFFERWRIGHT_MAX_IN_FLIGHT $bin"
one_cmd="env OFFERWRIGHT_MAX_IN_FLIGHT=1 $bin"

# scenario NAME BAR COMMAND -- SANDBOX_OPTIONS...: one sandbox, the command
# once at each width (its output and peak resident set), then both timed.
# NAME is "offerings" (standard output compared, exit status 0 required) or
# "verify" (standard output and error with the exit status compared).
scenario() {
  local name=$1 bar=$2 command=$3
  shift 4
  export CIRROVA_HOME="$work/$name-home"
  start_sandbox "$sandbox_bin" "$work/$name-sandbox.out" --home "$CIRROVA_HOME" --latency 20 "$@"

  local width status
  for width in default one; do
    local cmd=$default_cmd
    [ "$width" = one ] && cmd=$one_cmd
    local out="$work/$name.$width" rss="$work/$name.$width.rss"
    status=0
    if [ "$name" = verify ]; then
      /usr/bin/time -f "%M" -o "$rss" $cmd "$command" >"$out" 2>&1 || status=$?
      echo "exit status $status" >>"$out"
    else
      /usr/bin/time -f "%M" -o "$rss" $cmd "$command" >"$out" 2>"$out.err" || status=$?
      if [ "$status" -ne 0 ]; then
        echo "$command at width $width failed with status $status:" >&2
        cat "$out.err" >&2
        failed=1
      fi
    fi
  done
  if cmp -s "$work/$name.default" "$work/$name.one"; then
    echo "  output identical at both widths ($(wc -l <"$work/$name.one") lines)"
  else
    echo "  output DIFFERS between the widths: $(cmp "$work/$name.default" "$work/$name.one" 2>&1 || true)"
    failed=1
  fi

  # Its warnings (the verification's non-zero status) are shown only if it fails.
  hyperfine -N -i --runs "$runs" --export-json "$work/$name.json" \
    -n one "$one_cmd $command" -n default "$default_cmd $command" >/dev/null \
    2>"$work/$name.hyperfine" || { cat "$work/$name.hyperfine" >&2; exit 1; }
  stop_sandbox

  # /usr/bin/time's last line is the peak; a failed command has a line before it.
  python3 - "$work/$name.json" "$bar" "$(tail -n 1 "$work/$name.one.rss")" \
    "$(tail -n 1 "$work/$name.default.rss")" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
bar, rss_one, rss_default = float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
one, default = r["one"]["median"], r["default"]["median"]
n = len(r["one"]["times"])
runs = f"{n} run" + ("s" if n > 1 else "")
def missed(ok):
    return "" if ok else "  MISSED"
print(f"  median at width 1      {one:7.2f} s  ({runs})")
print(f"  median at the default  {default:7.2f} s  ({runs})")
print(f"  speed-up               {one / default:7.2f}    (bar: at least {bar:g})"
      + missed(one / default >= bar))
print(f"  peak RSS at width 1    {rss_one / 1024:7.1f} MB")
growth = rss_default / rss_one - 1
print(f"  peak RSS at default    {rss_default / 1024:7.1f} MB, {100 * growth:+.1f} %"
      f"  (bar: at most +20 %)" + missed(growth <= 0.20))
PY
}

echo "service-offerings: 10,000 offerings in 100 pages of 100, 20 ms per answer"
scenario offerings 5 service-offerings -- --offerings 10000 --page-size 100
echo "service-metadata-verify: 500 services of 1 plan and 1 deployment, catalog pages of 10, 20 ms per answer"
scenario verify 6 service-metadata-verify -- --services 500 --plans 1 --deployments 1 --page-size 10
exit "$failed"
