#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, running and
# testing the program needs, skipping the ones already installed.
# Works as root or through sudo. Usage: scripts/install-deps.sh
set -euo pipefail

packages=(
  # compiler and build tools
  g++ cmake ninja-build pkg-config python3
  # the GUI toolkit, OpenGL and GLU
  libfltk1.3-dev libgl-dev libglu1-mesa-dev
  # the command-line fitter: options, JSON, PNG writer, number parsing
  libcli11-dev nlohmann-json3-dev libstb-dev libfast-float-dev
  libnanoflann-dev liblzf-dev  # scene segmentation's k-d tree; the depth image's LZF
  # tests and benchmarks
  libgtest-dev libbenchmark-dev
  # installing and packaging: desktop entry check, Debian package tools,
  # the MIME database and manual pages that the install test builds and reads
  desktop-file-utils dpkg-dev file shared-mime-info man-db
  # a display for the GUI tests, and tools that drive and look at it
  xvfb xauth xdotool x11-utils imagemagick
  # offscreen OpenGL for tests that need no window
  libosmesa6-dev
  # sanitizers and fuzzing
  clang libclang-rt-14-dev
  # memory checker
  valgrind
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages already installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: done"
