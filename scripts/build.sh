#!/usr/bin/env bash
# Configures (once) and builds the program, its tests and benchmarks.
# Usage: [BUILD_DIR=dir] [BUILD_TARGETS="t1 t2"] scripts/build.sh [extra cmake configure arguments]
#   BUILD_DIR defaults to build/; BUILD_TARGETS to everything.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
