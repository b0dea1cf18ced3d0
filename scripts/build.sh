#!/usr/bin/env bash
# Configures (once) and builds the program, its tests and benchmarks.
# Usage: [BUILD_DIR=dir] [BUILD_TYPE=type] [BUILD_TARGETS="t1 t2"] \
#          scripts/build.sh [extra cmake configure arguments]
#   BUILD_DIR defaults to build/ (relative to the repository's root);
#   BUILD_TYPE to RelWithDebInfo; BUILD_TARGETS to everything. The
#   configure arguments count only when the tree is first configured.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# A tree whose first configure stopped halfway has a cache but no build
# files: configure it again.
if [ ! -f "$build/CMakeCache.txt" ] || { [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; }; then
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
fi
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
