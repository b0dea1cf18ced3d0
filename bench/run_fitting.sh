#!/usr/bin/env bash
# Builds and runs the fitting benchmark: loading a 50000-point file and one
# ICP step on 50000 points, per point, beside a bare read of the file and
# the step's memory floor (bytes it touches / memcpy bandwidth).
# Usage: bench/run_fitting.sh [build dir, default build] [benchmark flags...]
# With BASELINE=path/to/an/older/fitting_bench, that binary and this one run
# in turns (baseline, current, baseline, current) on the same points file,
# so that a before/after comparison shares the machine's state.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
BUILD_DIR="$build" BUILD_TARGETS="fitting_bench" scripts/build.sh
current="$build/bench/fitting_bench"
if [ -z "${BASELINE:-}" ]; then
  exec "$current" "$@"
fi
points="--points=$build/bench/points_50000.txt"
for round in 1 2; do
  echo "=== round $round: baseline ($BASELINE)"
  "$BASELINE" "$points" "$@"
  echo "=== round $round: current ($current)"
  "$current" "$points" "$@"
done
