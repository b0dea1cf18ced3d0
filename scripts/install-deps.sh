#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that one use of the project
# needs, skipping the ones already installed. The sets grow one from the
# other:
#   run      building and running the two programs, arcball and
#            arcball-fit, and the Python module arcball_fit
#            (scripts/run.sh, scripts/install.sh): the compiler, CMake,
#            Ninja and the libraries they are built on;
#   package  run, and the tools that make the Debian package
#            (scripts/package.sh);
#   build    package, and what the whole build tree needs: the tests,
#            benchmarks and tools (scripts/build.sh);
#   test     build, and what the tests run: a virtual display and the
#            tools that drive it, the desktop's and Debian's checkers,
#            sanitizers, fuzzing and valgrind (scripts/test.sh);
#   all      the same as test (the default).
# When another apt-get or dpkg holds the package manager's lock, it waits
# for it, APT_LOCK_WAIT seconds at most (default 300), and says so.
# Works as root or through sudo.
# Usage: scripts/install-deps.sh [run|package|build|test|all]
#        scripts/install-deps.sh --list SET    the set's packages, one a line
#        scripts/install-deps.sh --check SET   installs nothing: prints the
#                                              missing ones on one line and
#                                              exits 1 when there are any
set -euo pipefail

run_packages=(
  # compiler and build tools
  g++ cmake ninja-build
  # the GUI toolkit, OpenGL and GLU
  libfltk1.3-dev libgl-dev libglu1-mesa-dev
  # the command-line fitter: options, JSON, PNG writer, number parsing
  libcli11-dev nlohmann-json3-dev libstb-dev libfast-float-dev
  # scene segmentation's k-d tree (header only)
  libnanoflann-dev
  # the Python module: built on pybind11 for Debian's Python, run with numpy
  python3-dev pybind11-dev python3-numpy
)
package_packages=(
  # cpack's Debian generator: dpkg-shlibdeps finds the dependencies, file
  # finds the programs among the files
  dpkg-dev file
)
build_packages=(
  # tests and benchmarks (the benchmarks make their data with Python)
  libgtest-dev libbenchmark-dev python3
  # the synthetic depth image's LZF compression (tools/pcd_writer)
  liblzf-dev
  # offscreen OpenGL for tests that need no window
  libosmesa6-dev
  # the GUI tests run under xvfb-run: the build refuses to go on without it
  xvfb
)
test_packages=(
  # the display's tools that drive and look at the program
  xauth xdotool x11-utils imagemagick
  # the README examples' check pipes JSON through jq, as the README does
  jq
  # what the install test checks with: the desktop entry and MIME database
  # tools, GIO's file type lookup, an SVG renderer, manual pages, lintian
  desktop-file-utils shared-mime-info libglib2.0-bin librsvg2-bin man-db lintian
  # sanitizers and fuzzing
  clang libclang-rt-14-dev
  # the format check of the sources
  clang-format
  # the Python module's tests; pkg-config for the outside program that the
  # install test builds on the installed library
  python3-pytest pkgconf
  # memory checker
  valgrind
)

usage() {
  sed -n '/^# Usage:/,/^set -euo/{/^set/d;s/^# //;p}' "$0" >&2
  exit 2
}

mode=install
case "${1:-}" in
  --list | --check)
    mode=${1#--}
    shift
    [ $# -eq 1 ] || usage
    ;;
esac
[ $# -le 1 ] || usage
set_name=${1:-all}
case "$set_name" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  build) packages=("${run_packages[@]}" "${package_packages[@]}" "${build_packages[@]}") ;;
  test | all)
    packages=("${run_packages[@]}" "${package_packages[@]}" "${build_packages[@]}"
      "${test_packages[@]}")
    ;;
  *) usage ;;
esac

if [ "$mode" = list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "$mode" = check ]; then
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "${missing[*]}"
  exit 1
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: the ${#packages[@]} packages of '$set_name' are installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: these packages are missing: ${missing[*]}" >&2
  echo "install-deps: run this as root, or ask an administrator for: apt-get install ${missing[*]}" >&2
  exit 1
fi

lock_wait=${APT_LOCK_WAIT:-300}
case "$lock_wait" in '' | *[!0-9]*) echo "install-deps: APT_LOCK_WAIT is not a number of seconds" >&2; exit 2 ;; esac
deadline=$((SECONDS + lock_wait))

# Runs apt-get, waiting while another package manager holds its lock, until
# the deadline. dpkg's lock apt-get waits for by itself (DPkg::Lock::Timeout);
# the package lists' lock, which `apt-get update` takes, it does not, so a
# failure that names a lock is tried again every few seconds.
apt_get() {
  local err rc said=0
  err=$(mktemp)
  while :; do
    rc=0
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) "$@" \
      2>"$err" || rc=$?
    if [ "$rc" -ne 0 ] && grep -q 'Could not get lock' "$err" && [ "$SECONDS" -lt "$deadline" ]; then
      if [ "$said" -eq 0 ]; then
        echo "install-deps: another package manager holds the lock; waiting for it, $((deadline - SECONDS)) s at most"
        said=1
      fi
      sleep 3
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    return "$rc"
  done
}

echo "install-deps: installing ${missing[*]}"
echo "install-deps: (if another apt-get or dpkg is running, this waits for it, ${lock_wait} s at most)"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: done"
