#!/usr/bin/env bash
# Prints the Markdown table of docs/accuracy.md's "Real scans" section:
# the scene segmentation, run as arcball-fit --planes --cylinders 8 runs
# it, scored object by object on the twelve labelled Kinect scenes of the
# Object Segmentation Database (learn33 ... learn44) by tools/scene_score,
# with tools/osd_objects.tsv saying which objects are cylinders. One row
# per scene and a total row; about two seconds a scene.
#
# Usage: scripts/osd_table.sh [SCANS_DIR [TOOLS_DIR]]
#   SCANS_DIR defaults to ../shared/real-scans/osd (beside the repository),
#   TOOLS_DIR to build/tools (scene_score, built with the tests).
#   Further options for scene_score (--cylinders N, --threads N) go in
#   SCENE_SCORE_OPTIONS.
set -euo pipefail
cd "$(dirname "$0")/.."

scans="${1:-../shared/real-scans/osd}"
score="${2:-build/tools}/scene_score"
[ -x "$score" ] || { echo "osd_table: $score not found: build it first (scripts/build.sh)" >&2; exit 2; }
files=()
for n in $(seq 33 44); do
  f="$scans/learn$n.pcd"
  [ -r "$f" ] || { echo "osd_table: $f not found" >&2; exit 2; }
  files+=("$f")
done
# shellcheck disable=SC2086 # the options are words
"$score" --markdown --objects tools/osd_objects.tsv ${SCENE_SCORE_OPTIONS:-} "${files[@]}"
