#!/usr/bin/env bash
# Odd and bad inputs against both programs, one line per case: what was
# run, what it gave, and whether that is what a careful program gives
# (PASS) or not (FAIL). The cases are the ones that once lost data,
# reported a failure as success, aborted, hung, took memory the input
# did not need, or said nothing useful; each line names the behaviour
# that is expected now.
#
# Usage: scripts/bad_input_gallery.sh [BUILD_DIR]     (default: build)
# Needs the built programs (BUILD_DIR/bin), python3, prlimit, and for the
# window's cases xvfb-run and xdotool (skipped without them). Exits 1 when
# any case fails. Works in a temporary directory of its own.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" 2>/dev/null && pwd) || { echo "no build directory: ${1:-build}" >&2; exit 2; }
fit=$build/bin/arcball-fit
desk=$build/bin/arcball
[ -x "$fit" ] && [ -x "$desk" ] || { echo "build $build first (bin/arcball, bin/arcball-fit)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
passed=0
failed=0

# verdict NAME OK TEXT: prints one line and counts it.
verdict() {
  if [ "$2" = 1 ]; then
    passed=$((passed + 1))
    printf 'PASS  %-34s %s\n' "$1" "$3"
  else
    failed=$((failed + 1))
    printf 'FAIL  %-34s %s\n' "$1" "$3"
  fi
}

# run CMD...: runs it with stdout in out.txt and stderr in err.txt; sets
# $status and $err (stderr on one line).
run() {
  "$@" >out.txt 2>err.txt
  status=$?
  err=$(tr '\n' ' ' <err.txt | sed 's/ *$//')
}

# expect NAME STATUS STDERR_PART: the last run's status and a part of its
# standard error.
expect() {
  local ok=0
  [ "$status" = "$2" ] && [[ "$err" == *"$3"* ]] && ok=1
  verdict "$1" "$ok" "exit $status; ${err:-(nothing on stderr)}"
}

same_bytes() { cmp -s "$1" "$2"; }
# The radius of the first JSON record of a file, to four decimals.
radius_of() {
  python3 -c 'import json,sys; print("%.4f" % json.loads(open(sys.argv[1]).readline())["radius"])' "$1" 2>/dev/null
}
# near VALUE TRUTH TOLERANCE
near() { python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) <= float(sys.argv[3]) else 1)' "$@" 2>/dev/null; }

# === Files the cases use
cp "$root/data/partial_cylinder.txt" in.txt
cp in.txt in.orig
python3 - <<'EOF'
import math, random, struct
random.seed(7)
def arc(n, r=51.0, noise=0.05):
    pts = []
    for i in range(n):
        t = random.uniform(0, 200)
        a = random.uniform(-1.0, 1.0)
        rr = r + random.gauss(0, noise)
        pts.append((rr * math.cos(a), rr * math.sin(a), t))
    return pts
pts = arc(1500)
with open("two_numbers.txt", "w") as f:          # one line holds two numbers
    for i, p in enumerate(pts):
        f.write("%.6f %.6f\n" % p[:2] if i == 700 else "%.6f %.6f %.6f\n" % p)
with open("xy.txt", "w") as f:                   # x y lines only
    for p in pts:
        f.write("%.6f %.6f\n" % p[:2])
with open("commas.txt", "w") as f:               # x;y;z with decimal commas
    for p in pts:
        f.write(";".join(("%.6f" % v).replace(".", ",") for v in p) + "\n")
with open("id_xyz.csv", "w") as f:               # an id column before x, y, z
    f.write("id,x,y,z\n")
    for i, p in enumerate(pts):
        f.write("%d,%.6f,%.6f,%.6f\n" % ((i,) + p))
with open("utf16.txt", "wb") as f:
    f.write("\ufeff".encode("utf-16-le") + "".join("%.3f %.3f %.3f\n" % p for p in pts[:50]).encode("utf-16-le"))
with open("huge_count.ply", "w") as f:
    f.write("ply\nformat ascii 1.0\nelement vertex 1111111111111111111\n"
            "property float x\nproperty float y\nproperty float z\nend_header\n1 2 3\n")
# A compressed PCD whose header claims 4 GiB of points, 232 bytes in all.
head = ("# .PCD v0.7\nVERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\n"
        "WIDTH 357913941\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS 357913941\n"
        "DATA binary_compressed\n").encode()
body = struct.pack("<II", 232 - len(head) - 8, 357913941 * 12)
with open("claims_4gib.pcd", "wb") as f:
    f.write(head + body + bytes([0x1f] + [0] * (232 - len(head) - 9)))
# The same claim with 49 MB of corrupt compressed bytes.
big = 49 << 20
with open("corrupt_49mb.pcd", "wb") as f:
    f.write(head + struct.pack("<II", big, 357913941 * 12))
    f.write(bytes(random.getrandbits(8) for _ in range(4096)) * (big // 4096))
# Far from the origin: survey coordinates of a pipe.
with open("survey.txt", "w") as f:
    for p in pts:
        f.write("%.4f %.4f %.4f\n" % (4512360.0 + p[0], 5213470.0 + p[1], 300.0 + p[2]))
with open("exact6.txt", "w") as f, open("exact5.txt", "w") as g:
    for k in range(6):
        a = k * math.pi / 3
        line = "%.17g %.17g %.17g\n" % (51 * math.cos(a), 51 * math.sin(a), 10.0 * k)
        f.write(line)
        if k < 5: g.write(line)
# A binary PLY of 1,000,000 points for the memory limits.
n = 1000000
with open("big.ply", "wb") as f:
    f.write(("ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty float x\n"
             "property float y\nproperty float z\nend_header\n" % n).encode())
    rnd = random.Random(3)
    out = bytearray()
    for i in range(n):
        a = rnd.uniform(-1.0, 1.0)
        out += struct.pack("<fff", 51 * math.cos(a), 51 * math.sin(a), rnd.uniform(0, 200))
    f.write(out)
# The same points as a binary_compressed PCD of LZF literal runs only (a
# stream that packs nothing): 12 MB of packed data that unpacks to 12 MB.
pts = struct.unpack("<%df" % (3 * n), bytes(out))
soa = struct.pack("<%df" % (3 * n), *(pts[3 * i + k] for k in range(3) for i in range(n)))
packed = bytearray()
for i in range(0, len(soa), 32):
    chunk = soa[i:i + 32]
    packed.append(len(chunk) - 1)
    packed += chunk
with open("big_literals.pcd", "wb") as f:
    f.write(("FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH %d\nHEIGHT 1\nPOINTS %d\n"
             "DATA binary_compressed\n" % (n, n)).encode())
    f.write(struct.pack("<II", len(packed), len(soa)) + packed)
EOF
# A LAZ file (LAS with the compression bit in its point format byte) and
# an E57 file, recognised only to be refused with what to do.
python3 - <<'EOF'
import struct
head = bytearray(b"LASF" + bytes(223))
head[24], head[25] = 1, 2                # LAS 1.2
struct.pack_into("<H", head, 94, 227)    # header size
struct.pack_into("<I", head, 96, 227)    # offset to the points
head[104] = 0x81                         # point format 1, compressed
struct.pack_into("<H", head, 105, 28)    # record length
open("scan.laz", "wb").write(bytes(head))
open("scan.e57", "wb").write(b"ASTM-E57" + bytes(1016))
EOF
head -n 300 in.txt >small.txt
printf '1 2 3\n' >tiny.txt
yes '1 2 3' | head -n 5000000 >five_million.txt
printf '\x7fELF\x02\x01\x01\x00\x00\x00 junk' >garbage.bin
printf 'ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nend_header\n51 0 0\n0 51 1\n-51 0 2\n' >scan.ply
mkfifo pipe.txt
mkdir folder

echo "== arcball-fit: outputs never destroy inputs or anything else"
run "$fit" --map in.txt in.txt
same_bytes in.txt in.orig || status="$status, in.txt changed"
expect "--map onto its input" 2 "would overwrite the input file in.txt"
run "$fit" --residuals in.txt in.txt
same_bytes in.txt in.orig || status="$status, in.txt changed"
expect "--residuals onto its input" 2 "would overwrite the input file in.txt"
ln -s /dev/full full.csv
run "$fit" --residuals full.csv in.txt
kept=0; [ -L full.csv ] && [ -c /dev/full ] && kept=1
verdict "--residuals to a full device link" "$([ "$status" = 1 ] && [ $kept = 1 ] && echo 1)" \
  "exit $status; $err; link and device kept: $kept"
run "$fit" --map /dev/full in.txt
expect "--map to a full device" 1 "/dev/full: No space left on device"
"$fit" in.txt >/dev/full 2>err.txt; status=$?; err=$(cat err.txt)
expect "report to a full disk" 1 "standard output: No space left on device"
"$fit" --json in.txt >&- 2>err.txt; status=$?; err=$(cat err.txt)
expect "report to a closed stdout" 1 "standard output"
"$fit" --json in.txt in.txt 2>err.txt | head -c 1 >/dev/null; status=${PIPESTATUS[0]}; err=$(cat err.txt)
verdict "report into | head" "$([ -z "$err" ] && echo 1)" "exit $status (a closed pipe); ${err:-(nothing on stderr)}"

# Two outputs, one a link to the other before either exists: the second
# would have replaced the first.
ln -s seg.ply mesh_link.ply
run "$fit" --segments seg.ply --mesh mesh_link.ply in.txt
made=0; [ -e seg.ply ] && made=1
verdict "--segments A --mesh B, B -> A not made" "$([ "$status" = 2 ] && [ $made = 0 ] &&
  [[ "$err" == *"name the same file"* ]] && echo 1)" "exit $status; $err; A made: $made"
# A file the user may write, in a folder the user may not: the temporary
# file is what fails, and the line names the folder. (Root may write in
# any folder: the case runs as nobody then.)
mkdir locked && printf 'old\n' >locked/out.ply && chmod 666 locked/out.ply && chmod 555 locked
as_user=()
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$work" && chmod 644 in.txt && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
run "${as_user[@]}" "$fit" --segments locked/out.ply in.txt
verdict "writable output in a read-only folder" "$([ "$status" = 1 ] &&
  [[ "$err" == *"cannot create a temporary file in locked: Permission denied"* ]] &&
  [ "$(cat locked/out.ply)" = old ] && echo 1)" "exit $status; $err"
chmod 755 locked

echo "== arcball-fit: no input name aborts"
cp in.txt "$(printf 'medi\xe7\xe3o.txt')"
run "$fit" --json "$(printf 'medi\xe7\xe3o.txt')" "$(printf 'falta\xe7.txt')" in.txt
names=$(python3 -c 'import json; print("|".join(json.loads(l)["file"] for l in open("out.txt", encoding="utf-8")))' 2>&1)
verdict "--json, Latin-1 names (one missing)" "$([ "$status" = 1 ] &&
  [ "$names" = "$(printf 'medi\xef\xbf\xbd\xef\xbf\xbdo.txt|falta\xef\xbf\xbd.txt|in.txt')" ] && echo 1)" \
  "exit $status; files in the JSON: $names"
cp in.txt ./-pipe.txt
run "$fit" --json -pipe.txt
r=$(radius_of out.txt)
verdict "a file named -pipe.txt" "$([ "$status" = 0 ] && near "$r" 51 0.05 && echo 1)" \
  "exit $status; radius $r (truth 51); ${err:-(nothing on stderr)}"
run "$fit" -nofile.txt
expect "-nofile.txt, no such file" 2 "written -- -nofile.txt or ./-nofile.txt"

echo "== arcball-fit: no made-up data, no wrong result reported as success"
run "$fit" two_numbers.txt
expect "a line with two numbers" 1 "two_numbers.txt:701:"
run "$fit" xy.txt
expect "a file of x y lines" 1 "xy.txt:1:"
run "$fit" --json commas.txt
r=$(radius_of out.txt)
verdict "x;y;z with decimal commas" "$([ "$status" = 0 ] && near "$r" 51 0.05 && echo 1)" "exit $status; radius $r (truth 51)"
run "$fit" --json id_xyz.csv
r=$(radius_of out.txt)
verdict "id,x,y,z columns" "$([ "$status" = 0 ] && near "$r" 51 0.05 && echo 1)" "exit $status; radius $r (truth 51)"
run "$fit" --gui-steps 2 folder
expect "--gui-steps on a directory" 1 "Is a directory"

echo "== arcball-fit: no abort under a memory limit"
worst=0; oom=0
for mib in $(seq 24 8 200); do
  prlimit --as=$((mib << 20)) "$fit" --threads 2 --json big.ply small.txt >out.txt 2>err.txt
  s=$?
  [ $s -ge 128 ] && worst=$s
  if grep -q 'big.ply: out of memory' err.txt && grep -q '"file":"small.txt"' out.txt; then oom=$((oom + 1)); fi
done
verdict "1M points under ulimit -v 24..200 MiB" "$([ $worst = 0 ] && [ $oom -gt 0 ] && echo 1)" \
  "no abort (worst signal status: ${worst}); 'out of memory' then the next file reported at $oom limits"

echo "== arcball-fit: memory bounded by what the input holds"
start=$(date +%s)
cat claims_4gib.pcd | prlimit --as=$((256 << 20)) "$fit" - >out.txt 2>err.txt; status=$?; err=$(cat err.txt)
verdict "232-byte PCD claiming 4 GiB, piped" "$([ "$status" = 1 ] && [[ "$err" != *"out of memory"* ]] && echo 1)" \
  "exit $status in $(( $(date +%s) - start )) s under a 256 MiB limit; $err"
start=$(date +%s)
cat corrupt_49mb.pcd | prlimit --as=$((512 << 20)) "$fit" - >out.txt 2>err.txt; status=$?; err=$(cat err.txt)
verdict "49 MB corrupt compressed PCD, piped" "$([ "$status" = 1 ] && [[ "$err" != *"out of memory"* ]] && echo 1)" \
  "exit $status in $(( $(date +%s) - start )) s under a 512 MiB limit; $err"

echo "== arcball-fit: clear messages"
run "$fit" scan.laz
expect "a LAZ file" 1 "laspy and lazrs"
run "$fit" scan.e57
expect "an E57 file" 1 "pye57"
"$fit" --help >out.txt 2>&1
verdict "--help names LAS" "$(grep -q 'PLY, PCD or LAS' out.txt && echo 1)" \
  "$(grep -o 'text (x y z per line)[^;]*' out.txt)"
run "$fit" --cylinders 5 "$root/data/rack.ply"
widest=$(awk '{ n = length($0); if (n > m) m = n } END { print m }' out.txt)
verdict "default table, rack.ply" "$([ "$status" = 0 ] && [ "$widest" -le 120 ] && echo 1)" \
  "exit $status; widest line $widest characters (at most 120)"
run "$fit" utf16.txt
expect "a UTF-16 file" 1 "UTF-16"
run "$fit" huge_count.ply
expect "PLY vertex count 1111111111111111111" 1 "too large"
run "$fit" exact6.txt
m6=$err; s6=$status
run "$fit" exact5.txt
# One message for both, saying how many points there are and how many a
# cylinder needs.
verdict "6 and 5 exact points" "$([ "$s6" = 1 ] && [ "$status" = 1 ] && [[ "$m6" == *" 6 "*needs* ]] &&
  [ "${m6//6/N}" = "${err//5/N}" ] && echo 1)" \
  "6: exit $s6, $m6 | 5: exit $status, $err"
run "$fit" --wide survey.txt
axis=$(grep -o '([0-9.]*, [0-9.]*, [0-9.]*)' out.txt | head -1)
verdict "survey coordinates in the table" "$([[ "$axis" == *4512*.*,\ 5213*.* ]] && [[ "$axis" != *e+* ]] && echo 1)" \
  "axis point $axis"

echo "== both programs through the desktop store (arcball-fit --gui-steps)"
for f in garbage.bin utf16.txt commas.txt; do
  run "$fit" --gui-steps 0 "$f"
  line=$(head -1 out.txt)
  verdict "--gui-steps, $f" "$([ "$status" = 1 ] && [ "$line" = "0 pontos lidos" ] && [[ "$err" == *"nenhum ponto lido"* ]] && echo 1)" \
    "exit $status; stdout '$line'; $err"
done
run "$fit" --gui-steps 0 scan.ply
verdict "--gui-steps, a PLY scan" "$([ "$status" = 0 ] && [ "$(head -1 out.txt)" = "3 pontos lidos" ] && echo 1)" \
  "exit $status; stdout '$(head -1 out.txt)'"
prlimit --as=$((100 << 20)) "$fit" --gui-steps 0 five_million.txt >out.txt 2>err.txt; status=$?; err=$(cat err.txt)
verdict "--gui-steps, 5M points, 100 MiB limit" "$([ "$status" = 0 ] && [[ "$err" == *"5000000 pontos"* ]] && echo 1)" \
  "exit $status; $err"
# The window's load keeps an even sample as a scan streams by: a
# million-point PLY (24 MB as doubles) and a compressed PCD of as many
# points (12 MB packed, 12 MB unpacked) within 32 MiB of address space.
for f in big.ply big_literals.pcd; do
  prlimit --as=$((32 << 20)) "$fit" --gui-steps 0 "$f" >out.txt 2>err.txt; status=$?; err=$(cat err.txt)
  verdict "--gui-steps, 1M-point $f, 32 MiB" "$([ "$status" = 0 ] && [ "$(head -1 out.txt)" = "50000 pontos lidos" ] &&
    [[ "$err" == *"1000000 pontos; foi carregada uma amostra uniforme de 50000"* ]] && echo 1)" "exit $status; $err"
done

echo "== arcball: the window"
env -u DISPLAY "$desk" >out.txt 2>err.txt; status=$?; err=$(cat err.txt)
verdict "arcball without a display" "$([ "$status" = 1 ] && [ "$err" = "arcball: cannot open the display ''" ] && echo 1)" \
  "exit $status; $err"
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
  cat >window.sh <<'EOF'
#!/bin/bash
# Runs the command $1 (bash, starting arcball), photographs its window into
# shot.ppm once it shows, and presses Esc in it.
bash -c "$1" >out.txt 2>err.txt &
p=$!
w=$(timeout 120 xdotool search --sync --onlyvisible --name '^Arc Ball$' | head -1)
sleep 2
import -silent -window "$w" -depth 8 shot.ppm 2>/dev/null
eval "$(xdotool getwindowgeometry --shell "$w")"
xdotool mousemove $((X + 300)) $((Y + 300)) key Escape
( sleep 60; kill $p 2>/dev/null ) &
wait $p
echo $? >status.txt
EOF
  chmod +x window.sh
  cp "$root/data/survey_pipe.las" survey.las
  cp small.txt ./-dash.txt
  # name;command (ARCBALL: the program);first line of stdout;part of stderr
  while IFS=';' read -r name command expect_out expect_err; do
    rm -f status.txt out.txt err.txt
    xvfb-run -a -s "-screen 0 1024x768x24" ./window.sh "${command//ARCBALL/\"$desk\"}" >/dev/null 2>&1
    status=$(cat status.txt 2>/dev/null || echo none)
    err=$(tr '\n' ' ' <err.txt | sed 's/ *$//'); line=$(head -1 out.txt)
    ok=$([ "$status" = 0 ] && [ "$line" = "$expect_out" ] && [[ "$err" == *"$expect_err"* ]] && echo 1)
    verdict "$name" "$ok" "exit after Esc: $status; stdout '${line}'; ${err:-(nothing on stderr)}"
  done <<'EOF'
arcball, a FIFO without a writer;ARCBALL pipe.txt;;é um FIFO (pipe nomeado) sem nenhum processo escrevendo nele
arcball /dev/zero;ARCBALL /dev/zero;;é um dispositivo de caracteres
arcball, a directory;ARCBALL folder;;Is a directory
arcball /dev/null;ARCBALL /dev/null;0 pontos lidos;o arquivo está vazio
arcball <(cat small.txt);ARCBALL <(cat small.txt);300 pontos lidos;
cat small.txt | arcball /dev/stdin;cat small.txt | ARCBALL /dev/stdin;300 pontos lidos;
arcball -dash.txt;ARCBALL -dash.txt;300 pontos lidos;
arcball garbage.bin;ARCBALL garbage.bin;0 pontos lidos;nenhum ponto lido
arcball utf16.txt;ARCBALL utf16.txt;0 pontos lidos;nenhum ponto lido
arcball commas.txt;ARCBALL commas.txt;0 pontos lidos;nenhum ponto lido
arcball scan.ply;ARCBALL scan.ply;3 pontos lidos;
arcball survey.las;ARCBALL survey.las;8000 pontos lidos;
EOF
  # The last window: the survey pipe (radius 0.25 m at northing 5.2e6,
  # along (0.8, 0.6) on the ground) seen from above. Its blue points'
  # offsets across that direction on the screen form one band, not the
  # stripes of coordinates made single precision before centring.
  bands=$(python3 - <<'EOF'
data = open("shot.ppm", "rb").read()
magic, w, h, top, px = data.split(maxsplit=4)
w, h = int(w), int(h)
across = set()
for y in range(h):
    row = px[3 * y * w:3 * (y + 1) * w]
    for x in range(w):
        r, g, b = row[3 * x:3 * x + 3]
        if b > 200 and r < 60 and g < 60:
            across.add(round(0.6 * x + 0.8 * y))  # across (0.8, -0.6), y downwards
seen = sorted(across)
print(1 + sum(1 for a, b in zip(seen, seen[1:]) if b - a > 2) if seen else 0)
EOF
)
  verdict "arcball survey.las, seen from above" "$([ "$bands" = 1 ] && echo 1)" "bands across the pipe: $bands"
else
  echo "(no xvfb-run or xdotool: the window's cases are skipped)"
fi

echo "== $passed passed, $failed failed"
[ "$failed" = 0 ]
