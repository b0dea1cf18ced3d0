#!/usr/bin/env bash
# Installs Arc Ball for everyone on this machine: the packages it needs
# (scripts/install-deps.sh), a release build in build-install/, then
# `cmake --install` of the two programs, the menu entry, the icon, the MIME
# type of point files and the manual pages, and the desktop's caches.
# Usage: [PREFIX=/usr/local] scripts/install.sh
# Run as root, or as a user with sudo (only the steps that need it use it).
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${PREFIX:-/usr/local}
build=build-install

scripts/install-deps.sh

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_TESTING=OFF -DARCBALL_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)"

# sudo only when this user cannot write to the prefix.
as_root=()
if [ "$(id -u)" -ne 0 ] && ! { mkdir -p "$prefix" 2>/dev/null && [ -w "$prefix" ]; }; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "install: cannot write to $prefix: run as root, or set PREFIX" >&2
    exit 1
  fi
fi
"${as_root[@]}" cmake --install "$build"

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
