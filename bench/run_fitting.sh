#!/usr/bin/env bash
# Builds and runs the fitting benchmark: loading a 50000-point file and one
# ICP step on 50000 points, per point, beside a bare read of the file and
# the step's memory floor (bytes it touches / memcpy bandwidth).
# Usage: bench/run_fitting.sh [build dir, default build] [benchmark flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
BUILD_DIR="$build" BUILD_TARGETS="fitting_bench" scripts/build.sh
"$build/bench/fitting_bench" "$@"
