#!/usr/bin/env bash
# Builds and runs the million-point benchmark: reading a 1,000,000-point
# scan as text and as binary PLY, fit_cylinders with 1 and 2 threads and
# the whole arcball-fit command, per point, beside a bare read of the file
# and the memory floor of one pass over the cloud. The scan files are
# written into the build tree on the first run.
# Usage: bench/run_scan.sh [build dir, default build] [benchmark flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
BUILD_DIR="$build" BUILD_TARGETS="scan_bench arcball_fit_exe" scripts/build.sh
"$build/bench/scan_bench" "$@"
