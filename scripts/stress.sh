#!/usr/bin/env bash
# The long runs that scripts/test.sh keeps short:
#   - each fuzz target for FUZZ_SECONDS (default 600) per target, its new
#     inputs kept in build-fuzz/corpus/<target>/ between runs (the seeds in
#     fuzz/corpus/ stay as they are), failures in build-fuzz/artifacts/;
#   - the soak of the real program, long variant (500 ICP presses, 5000
#     drag steps with both rotation methods, every key, 50 reloads), in the
#     plain build and in the sanitizer build;
#   - valgrind on the load-and-ICP path.
# Run scripts/test.sh once first (it makes the three build trees).
# Usage: FUZZ_SECONDS=600 scripts/stress.sh
# To replay a fuzz failure: build-fuzz/fuzz/fuzz_<target> <input file>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
fuzz_seconds=${FUZZ_SECONDS:-600}
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")
failed=0

for dir in build build-asan build-fuzz; do
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "stress: $dir is missing: run scripts/test.sh first" >&2
    exit 1
  fi
done
cmake --build build -j2 >/dev/null
cmake --build build-asan -j2 >/dev/null
fuzz_targets=(reader icp scan_text scan_ply scan_pcd scan_las fit scene)
cmake --build build-fuzz $(printf -- '--target fuzz_%s ' "${fuzz_targets[@]}") -j2 >/dev/null

for target in "${fuzz_targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  artifacts=build-fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$target for $fuzz_seconds s"
  log=$(mktemp)
  rc=0
  build-fuzz/fuzz/fuzz_$target -max_total_time="$fuzz_seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "fuzz/corpus/$target" \
    >"$log" 2>&1 || rc=$?
  grep -E '^(stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)|#[0-9]+ +DONE)' "$log" || true
  if [ "$rc" -ne 0 ]; then
    tail -40 "$log"
    echo "fuzz_$target: FAILED; the input is in $artifacts/"
    failed=1
  fi
  rm -f "$log"
done

echo "== soak, plain build"
ARCBALL_SOAK=full "${xvfb[@]}" build/tests/stress/soak_test || failed=1
echo "== soak, sanitizer build"
ARCBALL_SOAK=full \
  ASAN_OPTIONS=halt_on_error=1:print_stacktrace=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  "${xvfb[@]}" build-asan/tests/stress/soak_test || failed=1

echo "== valgrind memcheck, load and ICP"
log=$(mktemp)
valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  build/tests/stress/memcheck_fitting data >/dev/null 2>"$log" || failed=1
grep -E '(ERROR SUMMARY|All heap|definitely lost|total heap usage|memcheck_fitting:)' "$log" || true
rm -f "$log"

if [ "$failed" -ne 0 ]; then
  echo "stress: FAILED"
  exit 1
fi
echo "stress: all runs clean"
