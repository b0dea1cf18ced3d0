#!/usr/bin/env bash
# The window's peak memory against the size of the scan it shows: arcball
# opens binary PLY scans of 50000, 6,000,000 and 10,000,000 points and a
# compressed PCD depth image that unpacks to 7,000,000 points, under its
# own Xvfb; once the console has its count line and the window has drawn,
# the process's peak resident size (VmHWM) is read and Esc ends it. Each
# figure is also given as a ratio to the 50000-point PLY of the same run
# (the window holds at most 50000 points, so a bounded reader stays near
# 1). The files are written into the build tree on the first run.
# Usage: bench/run_window_memory.sh [build dir, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
BUILD_DIR="$build" BUILD_TARGETS="arcball_exe window_scans" scripts/build.sh >/dev/null
build=$(cd "$build" && pwd)
data=$build/bench/window_data
mkdir -p "$data"
make() {  # FILE GENERATOR-ARGS...: writes FILE once
  [ -s "$data/$1" ] || "$build/bench/window_scans" "${@:2}" "$data/$1"
}
make ply_50000.ply ply 50000
make ply_6000000.ply ply 6000000
make ply_10000000.ply ply 10000000
make depth_7000000.pcd pcd 3500 2000

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/peak.sh" <<'EOF'
#!/bin/bash
# peak.sh ARCBALL FILE: the window's peak resident size in kB, once loaded.
cd "$(dirname "$0")"
"$1" "$2" >out.txt 2>err.txt &
p=$!
w=$(timeout 300 xdotool search --sync --onlyvisible --name '^Arc Ball$' | head -1)
for _ in $(seq 3000); do grep -q 'pontos lidos$' out.txt && break; sleep 0.1; done
sleep 1
grep VmHWM "/proc/$p/status" | awk '{ print $2 }'
xdotool key --window "$w" Escape 2>/dev/null
wait "$p"
EOF
chmod +x "$work/peak.sh"

peak() { xvfb-run -a -s "-screen 0 1280x1024x24" "$work/peak.sh" "$build/bin/arcball" "$1"; }
base=$(peak "$data/ply_50000.ply")
printf '| Scan | File | Peak resident (MB) | Ratio to 50000 points |\n|---|---|---|---|\n'
for f in ply_50000.ply ply_6000000.ply ply_10000000.ply depth_7000000.pcd; do
  kb=$([ "$f" = ply_50000.ply ] && echo "$base" || peak "$data/$f")
  size=$(du -k "$data/$f" | cut -f1)
  awk -v f="$f" -v kb="$kb" -v base="$base" -v size="$size" 'BEGIN {
    printf "| %s | %.1f MB | %.1f | %.2f |\n", f, size / 1024, kb / 1024, kb / base }'
done
