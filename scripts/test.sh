#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, in three stages:
#   1. the plain build (build/): the whole suite, with the long soak of the
#      real program (ARCBALL_SOAK=full) and valgrind on the load-and-ICP path;
#   2. the sanitizer build (build-asan/): the whole suite again, long soak
#      included, under AddressSanitizer and UndefinedBehaviorSanitizer, the
#      programs that the GUI tests start included (they inherit the options
#      below); leaks of system libraries are suppressed by name in
#      tests/lsan.supp;
#   3. the fuzz build (build-fuzz/, clang): each libFuzzer target for
#      FUZZ_SECONDS (default 20) from its seed corpus in fuzz/corpus/.
# Every stage runs even when an earlier one failed; the last line counts
# the tests of all stages. scripts/stress.sh runs the fuzzers longer.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh test
scripts/build.sh

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
fuzz_seconds=${FUZZ_SECONDS:-20}
passed=0
failed=0
summary=()

# Runs ctest in a build tree and adds its counts to the totals.
run_ctest() {
  local label=$1 dir=$2
  shift 2
  local log rc=0
  log=$(mktemp)
  "$@" ctest --test-dir "$dir" --output-on-failure -j2 2>&1 | tee "$log" || rc=$?
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  rm -f "$log"
  if [ -z "$line" ]; then
    summary+=("$label: ctest did not finish (status $rc)")
    failed=$((failed + 1))
    return
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$rc" -eq 0 ] || [ "$bad" -gt 0 ] || failed=$((failed + 1))
  summary+=("$label: $line")
}

# === 1. Plain build
echo "== tests: plain build"
run_ctest "plain build" build env ARCBALL_SOAK=full

# === 2. Sanitizer build
echo "== tests: AddressSanitizer + UndefinedBehaviorSanitizer build"
if [ ! -f build-asan/CMakeCache.txt ]; then
  cmake -S . -B build-asan "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DARCBALL_SANITIZE=ON -DARCBALL_BENCHMARKS=OFF
fi
cmake --build build-asan -j2
run_ctest "sanitizer build" build-asan env ARCBALL_SOAK=full \
  ASAN_OPTIONS=halt_on_error=1:print_stacktrace=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

# === 3. Fuzz targets
echo "== fuzz: each target for ${fuzz_seconds} s"
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARCBALL_FUZZ=ON -DBUILD_TESTING=OFF \
    -DARCBALL_BENCHMARKS=OFF
fi
fuzz_targets=(reader icp scan_text scan_ply scan_pcd scan_las fit scene)
cmake --build build-fuzz $(printf -- '--target fuzz_%s ' "${fuzz_targets[@]}") -j2
for target in "${fuzz_targets[@]}"; do
  work=$(mktemp -d)
  artifacts=build-fuzz/artifacts/$target
  mkdir -p "$artifacts"
  rc=0
  build-fuzz/fuzz/fuzz_$target -max_total_time="$fuzz_seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target" \
    >"$work.log" 2>&1 || rc=$?
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$work.log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
    summary+=("fuzz_$target: ${runs:-?} inputs in ${fuzz_seconds} s, no failure")
  else
    failed=$((failed + 1))
    tail -40 "$work.log"
    summary+=("fuzz_$target: FAILED (status $rc); the input is in $artifacts/")
  fi
  rm -rf "$work" "$work.log"
done

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
