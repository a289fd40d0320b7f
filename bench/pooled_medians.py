"""Pools the runs of every hyperfine JSON export given and prints, for curl
and offerwright, the median time and its ratio to curl's.
Usage: python3 bench/pooled_medians.py EXPORT.json..."""
import json
import statistics
import sys

times = {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
base = statistics.median(times["curl"])
for name in ("curl", "offerwright"):
    median = statistics.median(times[name])
    print(f"{name:12s} median {median*1000:8.2f} ms  ratio {median/base:5.2f}"
          f"  ({len(times[name])} runs)")
