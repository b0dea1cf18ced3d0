#!/usr/bin/env bash
# Runs every benchmark of the project several times and prints one table in
# Markdown: each figure as the median of the runs with its range, and as a
# ratio to a baseline measured in the same run:
#   - loading a 50000-point file: a bare read of the file's bytes;
#   - one ICP step on 50000 points: the step's memory floor (the bytes it
#     touches at the memcpy bandwidth measured at the start of the run);
#   - svd of the fitting's symmetric 3x3 matrices: cyclic Jacobi on the
#     same matrices;
#   - reading a 1,000,000-point scan (text, binary PLY) and the whole
#     arcball-fit command on it: a bare read of the file's bytes;
#   - fit_cylinders on that cloud (1 and 2 threads): the memory floor of one
#     pass over the cloud (24 bytes a point at the memcpy bandwidth);
#   - the repaint of 50000 + 50000 points: the same frame drawn from a
#     vertex buffer object (under its own Xvfb, through bench/run_repaint.sh).
# Usage: scripts/bench.sh [build dir, default build] [runs, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}

BUILD_DIR="$build" BUILD_TARGETS="fitting_bench svd_bench repaint_bench scan_bench arcball_fit_exe" scripts/build.sh >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "bench: fitting ($runs repetitions)" >&2
"$build/bench/fitting_bench" --benchmark_repetitions="$runs" \
  --benchmark_filter='BM_BareRead|BM_Load|BM_IcpStep/50000' \
  --benchmark_out="$out/fitting.json" --benchmark_out_format=json >/dev/null
echo "bench: million-point scan ($runs repetitions)" >&2
"$build/bench/scan_bench" --benchmark_repetitions="$runs" \
  --benchmark_out="$out/scan.json" --benchmark_out_format=json >/dev/null
echo "bench: svd ($runs repetitions)" >&2
"$build/bench/svd_bench" --benchmark_repetitions="$runs" \
  --benchmark_out="$out/svd.json" --benchmark_out_format=json >/dev/null
for i in $(seq "$runs"); do
  echo "bench: repaint, run $i of $runs" >&2
  bench/run_repaint.sh "$build" --frames 40 >"$out/repaint_$i.txt" 2>/dev/null
done

python3 - "$out" "$runs" <<'EOF'
import glob, json, os, re, statistics, sys

out, runs = sys.argv[1], int(sys.argv[2])

def iterations(path):
    with open(path) as f:
        return [b for b in json.load(f)["benchmarks"] if b.get("run_type") == "iteration"]

def values(benchmarks, name, field):
    return [b[field] for b in benchmarks if b["name"] == name]

def fmt(x):
    return f"{x:.3g}" if abs(x) < 100 else f"{x:.0f}"

rows = []

def row(what, unit, times, baseline_name, baselines, ratios=None):
    """times and baselines: one value per run; ratios: per run, else each
    time over the baseline's median."""
    t_med, b_med = statistics.median(times), statistics.median(baselines)
    if ratios is None:
        ratios = [t / b_med for t in times]
    rows.append(
        f"| {what} | {fmt(t_med)} {unit} ({fmt(min(times))}–{fmt(max(times))}) "
        f"| {baseline_name}: {fmt(b_med)} {unit} "
        f"| {statistics.median(ratios):.2f} ({min(ratios):.2f}–{max(ratios):.2f}) |")

fit = iterations(os.path.join(out, "fitting.json"))
load = values(fit, "BM_Load/real_time", "ns_per_point")
bare = values(fit, "BM_BareRead/real_time", "ns_per_point")
row("Loading a 50000-point file", "ns/point", load, "bare read of the bytes", bare)
step = values(fit, "BM_IcpStep/50000/real_time", "ns_per_point")
floor = values(fit, "BM_IcpStep/50000/real_time", "floor_ns_per_point")
x_floor = values(fit, "BM_IcpStep/50000/real_time", "x_floor")
row("One ICP step, 50000 points", "ns/point", step, "memory floor", floor, x_floor)

scan = [b for b in iterations(os.path.join(out, "scan.json")) if not b.get("error_occurred")]
for name, what, baseline, field in [
        ("BM_ReadScan/0", "Reading a 1,000,000-point text file", "bare read of the bytes", "bare_read"),
        ("BM_ReadScan/1", "Reading a 1,000,000-point binary PLY file", "bare read of the bytes", "bare_read"),
        ("BM_FitCylinders/1", "fit_cylinders, 1,000,000 points, 1 thread", "memory floor of one pass", "floor"),
        ("BM_FitCylinders/2", "fit_cylinders, 1,000,000 points, 2 threads", "memory floor of one pass", "floor"),
        ("BM_Command/0", "arcball-fit --json, 1,000,000-point text file", "bare read of the bytes", "bare_read"),
        ("BM_Command/1", "arcball-fit --json, 1,000,000-point PLY file", "bare read of the bytes", "bare_read")]:
    full = name + "/real_time"
    t = values(scan, full, "ns_per_point")
    if t:
        row(what, "ns/point", t, baseline, values(scan, full, field + "_ns_per_point"),
            values(scan, full, "x_" + field))
    else:
        rows.append(f"| {what} | no result | | |")

svd = iterations(os.path.join(out, "svd.json"))
for index, matrix in enumerate(["cylinder covariance", "plane (rank 2)", "holding a NaN"]):
    s = values(svd, f"BM_Svd3/{index}", "real_time")
    j = values(svd, f"BM_Jacobi3/{index}", "real_time")
    row(f"svd 3x3, {matrix}", "ns", s, "Jacobi, same matrix", j)

frames = {"tuned": ([], []), "untuned": ([], [])}
for path in sorted(glob.glob(os.path.join(out, "repaint_*.txt"))):
    mode = None
    for line in open(path):
        if line.startswith("== allocator untuned"):
            mode = "untuned"
        elif line.startswith("== allocator tuned"):
            mode = "tuned"
        m = re.match(r"(repaint_cb|VBO frame).*median\s+([0-9.]+) ms", line)
        if m and mode:
            frames[mode][0 if m.group(1) == "repaint_cb" else 1].append(float(m.group(2)))
for mode, label in [("tuned", "as the program runs"), ("untuned", "glibc allocator untuned")]:
    repaint, vbo = frames[mode]
    if repaint and len(repaint) == len(vbo):
        row(f"Repaint, 50000 + 50000 points ({label})", "ms", repaint, "VBO frame", vbo,
            [r / v for r, v in zip(repaint, vbo)])
    else:
        rows.append(f"| Repaint ({label}) | no result | | |")

print(f"| Measure | Median (range) over {runs} runs | Baseline, same run (median) "
      f"| Ratio to baseline: median (range) |")
print("|---|---|---|---|")
print("\n".join(rows))
EOF
