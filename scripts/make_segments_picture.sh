#!/usr/bin/env bash
# Makes docs/segments.png, the README's picture of what --segments and
# --mesh write: the synthetic rack of five pipes over a floor (make_scans'
# rack_floor_million, a million points) fitted by arcball-fit with its
# planes, the segments and mesh drawn by scripts/segments_picture.py. Run
# by hand after a build (some ten seconds); the picture is committed.
#
# Usage: scripts/make_segments_picture.sh [BIN_DIR [OUT.png]]
#   BIN_DIR defaults to build/bin (arcball-fit), OUT to docs/segments.png;
#   MAKE_SCANS (default build/tools/make_scans) writes the synthetic scans.
set -euo pipefail
cd "$(dirname "$0")/.."

fit="${1:-build/bin}/arcball-fit"
out="${2:-docs/segments.png}"
make_scans=${MAKE_SCANS:-build/tools/make_scans}
for exe in "$fit" "$make_scans"; do
  [ -x "$exe" ] || { echo "make_segments_picture: $exe not found: build it first" >&2; exit 2; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$make_scans" "$scratch" >/dev/null
"$fit" --planes --cylinders 5 --segments "$scratch/segments.ply" --mesh "$scratch/mesh.ply" \
  "$scratch/rack_floor_million.txt"
python3 scripts/segments_picture.py "$scratch/segments.ply" "$scratch/mesh.ply" "$out"
echo "wrote $out"
