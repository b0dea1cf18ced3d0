#!/usr/bin/env bash
# Makes the Debian package of Arc Ball: installs the packages that building
# and packaging need (scripts/install-deps.sh package), makes a release
# build in build-release/ and runs `cpack -G DEB` there. Prints the
# package's path on standard output, everything else on standard error.
# Install the package with apt-get, which also installs what it depends on:
#   apt-get install ./build-release/arcball_*_amd64.deb   (as root;
#   otherwise put sudo in front)
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package >&2
BUILD_DIR=build-release BUILD_TYPE=Release BUILD_TARGETS=arcball_installed \
  scripts/build.sh -DBUILD_TESTING=OFF -DARCBALL_BENCHMARKS=OFF >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build-release/CMakeCache.txt)
deb=arcball_${version}_$(dpkg --print-architecture).deb
rm -f "build-release/$deb"
(cd build-release && cpack -G DEB) >&2
if [ ! -f "build-release/$deb" ]; then
  echo "package: cpack made no build-release/$deb" >&2
  exit 1
fi
echo "$PWD/build-release/$deb"
