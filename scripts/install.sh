#!/usr/bin/env bash
# Installs Arc Ball: a release build of the two programs in build-release/,
# then `cmake --install` of arcball and arcball-fit, the menu entry, the
# icon, the MIME types of point files, the manual pages and the licence,
# and the desktop's caches.
# Usage: [PREFIX=/usr/local] scripts/install.sh
#   - As root: installs the Debian packages that building needs
#     (scripts/install-deps.sh run), then builds and installs.
#   - As a user who can write to PREFIX (PREFIX=$HOME/.local): no root at
#     all. When packages are missing it names them, to ask an
#     administrator for, and stops.
#   - As another user (PREFIX=/usr/local): sudo for the packages and the
#     copy into PREFIX.
set -euo pipefail
prefix=${PREFIX:-/usr/local}
case "$prefix" in /*) ;; *) prefix=$PWD/$prefix ;; esac
cd "$(dirname "$0")/.."

# True when this user can write to dir, or create it.
can_write() {
  local d=$1
  while [ ! -e "$d" ]; do d=$(dirname "$d"); done
  [ -d "$d" ] && [ -w "$d" ] && [ -x "$d" ]
}

as_root=()
if [ "$(id -u)" -eq 0 ]; then
  scripts/install-deps.sh run
elif can_write "$prefix"; then
  if ! missing=$(scripts/install-deps.sh --check run); then
    echo "install: building needs Debian packages that are not installed: $missing" >&2
    echo "install: ask an administrator to install them (apt-get install $missing)," \
      "then run this again" >&2
    exit 1
  fi
elif command -v sudo >/dev/null 2>&1; then
  scripts/install-deps.sh run
  as_root=(sudo)
else
  echo "install: cannot write to $prefix: run as root, or choose a prefix of yours," \
    "e.g. PREFIX=\$HOME/.local" >&2
  exit 1
fi

BUILD_DIR=build-release BUILD_TYPE=Release BUILD_TARGETS=arcball_installed \
  scripts/build.sh -DBUILD_TESTING=OFF -DARCBALL_BENCHMARKS=OFF
"${as_root[@]}" cmake --install build-release --prefix "$prefix"

# The desktop reads its menu, MIME and icon caches, not the files: bring
# them up to date where the tools are installed.
share="$prefix/share"
if command -v update-desktop-database >/dev/null 2>&1; then
  "${as_root[@]}" update-desktop-database -q "$share/applications" || true
fi
if command -v update-mime-database >/dev/null 2>&1; then
  "${as_root[@]}" update-mime-database "$share/mime" || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$share/icons/hicolor/index.theme" ]; then
  "${as_root[@]}" gtk-update-icon-cache -q "$share/icons/hicolor" || true
fi

echo "install: arcball and arcball-fit are in $prefix/bin"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "install: add $prefix/bin to PATH to start them by name" ;;
esac
