#!/usr/bin/env python3
"""What the Python module's one copy of the points costs.

arcball_fit reads an (N, 3) float64 array whose columns are contiguous
(column order, as arcball_fit.read returns) where it lies; any other layout
(row order, as np.asarray(open3d_cloud.points) gives) or float32 is copied
once into three arrays of the points kept. This times segment() on the same
points of a 90-degree arc (radius 51, noise 0.5) in the three layouts, each
in a process of its own so that its peak memory is its own, and gives each
figure as a ratio to a baseline of the same run: np.copy of the row-order
array (one pass over the 24 bytes of every point).

Usage: PYTHONPATH=build/python python3 bench/python_layout_bench.py [POINTS [RUNS]]
(default 10,000,000 points, 3 runs; the figures are medians.)
"""

import resource
import statistics
import subprocess
import sys
import time

import numpy as np


def arc(n):
    rng = np.random.default_rng(20261217)
    angle = rng.uniform(0, np.pi / 2, n)
    points = np.empty((n, 3))
    points[:, 0] = 51 * np.cos(angle)
    points[:, 1] = 51 * np.sin(angle)
    points[:, 2] = rng.uniform(0, 400, n)
    points += rng.normal(0, 0.5, points.shape)
    return points


def one(layout, n, runs):
    """Times segment() on one layout; prints seconds and peak MiB."""
    import arcball_fit
    rows = arc(n)
    points = {"columns": lambda: np.asfortranarray(rows), "rows": lambda: rows,
              "float32": lambda: rows.astype(np.float32)}[layout]()
    if layout != "rows":
        del rows
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        arcball_fit.segment(points)
        times.append(time.perf_counter() - start)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(statistics.median(times), (peak - before) / 1024)


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    if len(sys.argv) > 3:
        one(sys.argv[3], n, runs)
        return
    rows = arc(n)
    copies = []
    for _ in range(runs):
        start = time.perf_counter()
        np.copy(rows)
        copies.append(time.perf_counter() - start)
    baseline = statistics.median(copies)
    del rows
    print(f"{n} points; baseline np.copy of the (N, 3) array: {baseline * 1e3:.1f} ms")
    print("| layout | segment() | ratio to the copy | memory beyond the array |")
    print("|---|---|---|---|")
    for layout in ("columns", "rows", "float32"):
        out = subprocess.run([sys.executable, __file__, str(n), str(runs), layout],
                             capture_output=True, text=True, check=True).stdout.split()
        seconds, mib = float(out[0]), float(out[1])
        print(f"| {layout} | {seconds:.2f} s | {seconds / baseline:.0f} x | {mib:.0f} MiB |")


if __name__ == "__main__":
    main()
