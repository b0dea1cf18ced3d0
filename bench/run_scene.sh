#!/usr/bin/env bash
# Builds and runs the scene benchmark: the scene segmentation on a
# 1,000,000-point single cylinder and on a 1,000,000-point scene of five
# pipes over a floor, each as a ratio to wc -l of the same text file run in
# the same process. The files are written into the build tree on the first
# run.
# Usage: bench/run_scene.sh [build dir, default build] [benchmark flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
BUILD_DIR="$build" BUILD_TARGETS="scene_bench arcball_fit_exe" scripts/build.sh
"$build/bench/scene_bench" "$@"
