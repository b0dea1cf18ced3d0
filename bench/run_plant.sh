#!/usr/bin/env bash
# Builds and runs the plant benchmark: arcball-fit --json --cylinders 8N on
# plants of 1, 5 and 10 tiles of 1,000,000 points (eight pipes of radius 5
# to 40, a floor and a wall a tile), each beside cat of the same file run in
# the same process: pipes found of the truth's, false and duplicate
# cylinders, seconds, the ratio to cat, peak memory. The PLY files (about
# 200 MB together) are written into the build tree on the first run.
# Usage: bench/run_plant.sh [build dir, default build] [plant_bench arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
BUILD_DIR="$build" BUILD_TARGETS="plant_bench arcball_fit_exe" scripts/build.sh
"$build/bench/plant_bench" "$@"
