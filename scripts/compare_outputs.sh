#!/usr/bin/env bash
# Runs two builds of arcball-fit over the same inputs with the same options
# and reports every difference in what they print or write: the table, the
# JSON, the trace, the residuals CSV and the deviation map (their bytes),
# the desktop console of --gui-steps, standard error and the exit status.
# The time in the JSON ("seconds") and in the table's file line differ from
# run to run and are masked; nothing else is.
#
# Inputs: data/*.txt, every file of the fuzz corpora (fuzz/corpus/*), and
# the synthetic scans (make_scans, written once into a scratch folder).
# With OLD_TOOLS and NEW_TOOLS (folders holding accuracy_table) the two
# accuracy tables are compared as well, their two time columns masked.
#
# Usage: scripts/compare_outputs.sh OLD_BIN_DIR NEW_BIN_DIR
#   e.g. OLD_TOOLS=/work/baseline/tools NEW_TOOLS=build/tools \
#        scripts/compare_outputs.sh /work/baseline/bin build/bin
#   MAKE_SCANS (default build/tools/make_scans) writes the synthetic scans.
# Exit status 0 when everything is identical, 1 when something differs,
# 2 on a usage error.
set -uo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ]; then
  echo "usage: scripts/compare_outputs.sh OLD_BIN_DIR NEW_BIN_DIR" >&2
  exit 2
fi
old_fit="$1/arcball-fit"
new_fit="$2/arcball-fit"
make_scans=${MAKE_SCANS:-build/tools/make_scans}
for exe in "$old_fit" "$new_fit" "$make_scans"; do
  if [ ! -x "$exe" ]; then
    echo "compare_outputs: $exe is not an executable" >&2
    exit 2
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/compare_outputs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scans" "$scratch/old" "$scratch/new"
"$make_scans" "$scratch/scans" || { echo "compare_outputs: make_scans failed" >&2; exit 2; }

inputs=(data/*.txt)
for f in fuzz/corpus/*/*; do [ -f "$f" ] && inputs+=("$f"); done
for f in "$scratch"/scans/*.txt; do
  case "$f" in *.truth.txt) ;; *) inputs+=("$f") ;; esac
done

# Option sets; RES and MAP stand for the residuals and map files of the run.
option_sets=(
  ""
  "--trace"
  "--json"
  "--json --trace --residuals RES --map MAP"
  "--json --trace --cylinders 2 --residuals RES --map MAP"
  "--trace --radius 51 --residuals RES --map MAP"
  "--json --trace --outliers none --residuals RES"
  "--gui-steps 0"
  "--gui-steps 3"
)

# The run's time is the one figure that may differ.
mask() {
  sed -E -e 's/"seconds":[^,}]*/"seconds":T/g' \
         -e '/^[^ ]/s/, [0-9.]+ s$/, T s/' "$1"
}

# run SIDE EXE OPTIONS FILE: leaves out, err, status, res and map in
# $scratch/SIDE.
run() {
  local side="$1" exe="$2" options="$3" file="$4" dir="$scratch/$1"
  rm -f "$dir"/*
  local args=()
  for word in $options; do
    case "$word" in
      RES) args+=("$dir/res.csv") ;;
      MAP) args+=("$dir/map.png") ;;
      *) args+=("$word") ;;
    esac
  done
  "$exe" "${args[@]}" "$file" >"$dir/out.raw" 2>"$dir/err" </dev/null
  echo $? >"$dir/status"
  mask "$dir/out.raw" >"$dir/out"
  rm -f "$dir/out.raw"
}

runs=0
differences=0
for file in "${inputs[@]}"; do
  for options in "${option_sets[@]}"; do
    run old "$old_fit" "$options" "$file"
    run new "$new_fit" "$options" "$file"
    runs=$((runs + 1))
    for part in status out err res.csv map.png; do
      a="$scratch/old/$part" b="$scratch/new/$part"
      if [ ! -e "$a" ] && [ ! -e "$b" ]; then continue; fi
      if [ ! -e "$a" ] || [ ! -e "$b" ] || ! cmp -s "$a" "$b"; then
        differences=$((differences + 1))
        echo "DIFFERENT $part: arcball-fit $options $file"
        if [ "$part" = out ] || [ "$part" = err ] || [ "$part" = status ]; then
          diff "$a" "$b" 2>&1 | head -n 6
        fi
      fi
    done
  done
done
echo "arcball-fit: $runs runs over ${#inputs[@]} inputs, $differences differences"

if [ -n "${OLD_TOOLS:-}" ] && [ -n "${NEW_TOOLS:-}" ]; then
  # The last two columns are the wall-clock and processor seconds.
  table() { "$1/accuracy_table" | sed -E 's/\| [^|]* \| [^|]* \|$/| T | T |/'; }
  if cmp -s <(table "$OLD_TOOLS") <(table "$NEW_TOOLS"); then
    echo "accuracy_table: identical"
  else
    differences=$((differences + 1))
    echo "DIFFERENT accuracy_table:"
    diff <(table "$OLD_TOOLS") <(table "$NEW_TOOLS") | head -n 20
  fi
fi

[ "$differences" -eq 0 ]
