#!/usr/bin/env bash
# Starts the desktop program from a fresh clone: installs the packages that
# building and running it need (scripts/install-deps.sh run: no test,
# benchmark or fuzzing tools), makes a release build of the two programs
# alone (arcball and arcball-fit, in build-release/, no tests, no
# benchmarks), and runs arcball with this script's arguments, in the
# directory it was started from (a FILE is found there, and the file
# dialog opens there). Everything before the program starts is said on
# standard error, so that standard output is the program's console alone.
# Usage: scripts/run.sh [FILE | --help | --version]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run >&2
BUILD_DIR=build-release BUILD_TYPE=Release BUILD_TARGETS="arcball_exe arcball_fit_exe" \
  "$root/scripts/build.sh" -DBUILD_TESTING=OFF -DARCBALL_BENCHMARKS=OFF >&2
exec "$root/build-release/bin/arcball" "$@"
