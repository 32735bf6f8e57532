#!/usr/bin/env python3
"""Ratios of the recording benchmark, from the fastest of the repetitions:
the control's own per-block work (Recording less the device's delivery)
against its unavoidable parts called directly (libsoxr and fwrite), and
what keeping the header up to date after every block costs when done
directly (DirectSized less Direct).

    bench_recording --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \\
        --benchmark_format=json > out.json
    ratios.py out.json
"""
import collections
import json
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
best = collections.defaultdict(lambda: float("inf"))
for b in runs:
    if b.get("run_type") != "iteration":
        continue
    best[b["run_name"]] = min(best[b["run_name"]], b["real_time"])

for name in sorted(best):
    if not name.startswith("Recording/"):
        continue
    case = name[len("Recording/"):]
    rec, dev, direct = best[name], best["Device/" + case], best["Direct/" + case]
    sized = best["DirectSized/" + case]
    print(f"{case:26s} recording {rec:8.0f} ns  device {dev:6.0f} ns  direct {direct:8.0f} ns  "
          f"control/direct {(rec - dev) / direct:5.3f}  recording/direct {rec / direct:5.3f}  "
          f"size updates cost {sized - direct:6.0f} ns")
