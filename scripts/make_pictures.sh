#!/usr/bin/env bash
# Remakes the README's pictures from the sample files of data/:
#   docs/screenshot.png     the window after loading data/partial_cylinder.txt,
#                           twelve presses of ICP and a short drag (under Xvfb)
#   docs/deviation-map.png  arcball-fit's deviation map of data/dented.txt
# Needs a build of the two programs (scripts/build.sh, or scripts/run.sh's
# build-release) and the display tools of `scripts/install-deps.sh test`
# (xvfb-run, xdotool, ImageMagick).
# Usage: scripts/make_pictures.sh [BUILD_DIR]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for exe in arcball arcball-fit; do
  [ -x "$build/bin/$exe" ] || { echo "make_pictures: no $build/bin/$exe: build it first" >&2; exit 1; }
done

# Inside a virtual display: start the program on the sample, press ICP
# twelve times (each step ends its console output with the matrix R), turn
# the view a little, and photograph the window.
if [ "${MAKE_PICTURES_IN_DISPLAY:-}" != 1 ]; then
  "$build/bin/arcball-fit" --map "$root/docs/deviation-map.png" "$root/data/dented.txt" >/dev/null
  echo "docs/deviation-map.png"
  MAKE_PICTURES_IN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build"
fi
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work" "$root/docs/screenshot.png.tmp"' EXIT
cp "$root/data/partial_cylinder.txt" "$work/"
(cd "$work" && exec "$build/bin/arcball" partial_cylinder.txt >console.txt 2>errors.txt) &
pid=$!
win=$(timeout 60 xdotool search --sync --onlyvisible --name '^Arc Ball$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
# Waits until the console holds at least $2 lines matching $1.
wait_for() {
  for _ in $(seq 600); do
    [ "$(grep -c "$1" "$work/console.txt" || true)" -ge "$2" ] && return 0
    sleep 0.1
  done
  echo "make_pictures: the program did not print '$1' $2 times" >&2
  exit 1
}
wait_for ' pontos lidos$' 1
sleep 1
# ICP is the toolbar's last element, at its right end. (A --sync move to
# where the pointer already is would wait for a motion that never comes.)
xdotool mousemove --sync $((X + WIDTH - 12)) $((Y + 15))
for press in $(seq 12); do
  xdotool click 1
  wait_for '^R$' "$press"
done
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
xdotool mousemove --sync "$cx" "$cy" mousedown 1
for i in $(seq 1 20); do
  xdotool mousemove --sync $((cx + 3 * i)) $((cy - i))
  sleep 0.02
done
xdotool mouseup 1
sleep 1
# Beside the picture, renamed over it once complete.
import -silent -window "$win" png:"$root/docs/screenshot.png.tmp"
xdotool key --window "$win" Escape
wait "$pid"
mv "$root/docs/screenshot.png.tmp" "$root/docs/screenshot.png"
echo "docs/screenshot.png"
