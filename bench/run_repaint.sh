#!/usr/bin/env bash
# Builds and runs the repaint benchmark under its own Xvfb: the repaint of
# 50000 points + 50000 closest points against the same frame drawn from a
# vertex buffer object, first as the program runs (allocator tuned), then
# with glibc's allocator thresholds put back, for comparison.
# Usage: bench/run_repaint.sh [build dir, default build] [--frames N]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
BUILD_DIR="$build" BUILD_TARGETS="repaint_bench" scripts/build.sh
bin="$build/bench/repaint_bench"
run() { xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" "$@"; }
echo "== allocator tuned (as the program runs)"
run "$@"
echo "== allocator untuned"
run --untuned "$@"
