#!/usr/bin/env python3
"""Ratios of the conversion benchmark: our stream against libsoxr called
directly (rate-changing sources) or a bare decode loop (8 kHz sources), from
the fastest of the repetitions, with the realtime factor per core.

    bench_conversion --benchmark_repetitions=8 --benchmark_format=json > out.json
    ratios.py out.json
"""
import collections
import json
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
best = collections.defaultdict(lambda: float("inf"))
realtime = {}
for b in runs:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"]
    if b["cpu_time"] < best[name]:
        best[name] = b["cpu_time"]
        realtime[name] = b["realtime"]

for name in sorted(best):
    if not name.startswith("Stream/"):
        continue
    case = name[len("Stream/"):]
    other = next((k for k in ("Direct/" + case, "Bare/" + case) if k in best), None)
    if other is None:
        continue
    print(f"{case:28s} stream {best[name]:9.0f} ns  {other.split('/')[0].lower():6s} {best[other]:9.0f} ns  "
          f"ratio {best[name] / best[other]:5.3f}  stream realtime {realtime[name]:9.0f}x")
