#!/usr/bin/env python3
"""Draws arcball-fit's --segments and --mesh files side by side into a PNG.

Usage: segments_picture.py SEGMENTS.ply MESH.ply OUT.png [AZIMUTH ELEVATION]

Left, every point of the segments file in its shape's colour (grey for no
shape; a cloud of more than 200000 points thinned to every k-th); right,
the mesh's shapes shaded in the same colours. Both seen in parallel
projection from AZIMUTH degrees around the vertical (z) axis and ELEVATION
degrees above the horizon (default 35 and 30), nearer points hiding
farther ones.

Needs only Python's standard library (struct, zlib): it reads the binary
little-endian PLY files arcball-fit writes and nothing else. Run by hand;
scripts/make_segments_picture.sh makes docs/segments.png with it.
"""
import math
import os
import struct
import sys
import zlib

PANEL_W, PANEL_H, MARGIN = 640, 480, 24
MOST_POINTS = 200000  # drawn; a bigger cloud is thinned to every k-th point
BACKGROUND = (24, 24, 28)
PLY_TYPES = {"char": "b", "uchar": "B", "short": "h", "ushort": "H",
             "int": "i", "uint": "I", "float": "f", "double": "d"}


def read_ply(path):
    """The elements of a binary little-endian PLY: {name: [records]}, each
    record a dict of its properties (a list property as a tuple)."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"end_header\n") + len(b"end_header\n")
    lines = data[:end].decode("ascii").splitlines()
    if lines[0] != "ply" or lines[1] != "format binary_little_endian 1.0":
        sys.exit(f"{path}: not a binary little-endian PLY file")
    elements = []
    for line in lines:
        words = line.split()
        if words[0] == "element":
            elements.append((words[1], int(words[2]), []))
        elif words[0] == "property":
            if words[1] == "list":
                elements[-1][2].append((words[4], PLY_TYPES[words[2]], PLY_TYPES[words[3]]))
            else:
                elements[-1][2].append((words[2], None, PLY_TYPES[words[1]]))
    out, pos = {}, end
    for name, count, props in elements:
        records = []
        if all(count_type is None for _, count_type, _ in props):
            # Fixed-size records: one struct for all of them.
            fmt = "<" + "".join(t for _, _, t in props)
            size = struct.calcsize(fmt)
            names = [n for n, _, _ in props]
            for values in struct.iter_unpack(fmt, data[pos:pos + size * count]):
                records.append(dict(zip(names, values)))
            pos += size * count
        else:
            for _ in range(count):
                record = {}
                for prop, count_type, t in props:
                    if count_type is None:
                        (record[prop],) = struct.unpack_from("<" + t, data, pos)
                        pos += struct.calcsize(t)
                    else:
                        (n,) = struct.unpack_from("<" + count_type, data, pos)
                        pos += struct.calcsize(count_type)
                        record[prop] = struct.unpack_from("<" + t * n, data, pos)
                        pos += struct.calcsize(t) * n
                records.append(record)
        out[name] = records
    return out


class View:
    """Parallel projection from azimuth/elevation, fitted to a panel."""

    def __init__(self, points, azimuth, elevation):
        az, el = math.radians(azimuth), math.radians(elevation)
        self.eye = (math.cos(el) * math.cos(az), math.cos(el) * math.sin(az), math.sin(el))
        self.right = (-math.sin(az), math.cos(az), 0.0)
        e, r = self.eye, self.right
        self.up = (e[1] * r[2] - e[2] * r[1], e[2] * r[0] - e[0] * r[2], e[0] * r[1] - e[1] * r[0])
        xs = [self.dot(p, self.right) for p in points]
        ys = [self.dot(p, self.up) for p in points]
        self.x0, self.y1 = min(xs), max(ys)
        span_x, span_y = max(xs) - self.x0 or 1.0, self.y1 - min(ys) or 1.0
        self.scale = min((PANEL_W - 2 * MARGIN) / span_x, (PANEL_H - 2 * MARGIN) / span_y)
        self.dx = (PANEL_W - self.scale * span_x) / 2
        self.dy = (PANEL_H - self.scale * span_y) / 2

    @staticmethod
    def dot(a, b):
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]

    def project(self, p):
        """Pixel column, row, and depth (larger is nearer)."""
        return (self.dx + self.scale * (self.dot(p, self.right) - self.x0),
                self.dy + self.scale * (self.y1 - self.dot(p, self.up)),
                self.dot(p, self.eye))


class Panel:
    def __init__(self):
        self.rgb = [list(BACKGROUND) * PANEL_W for _ in range(PANEL_H)]
        self.depth = [[-math.inf] * PANEL_W for _ in range(PANEL_H)]

    def put(self, col, row, depth, colour):
        if 0 <= col < PANEL_W and 0 <= row < PANEL_H and depth > self.depth[row][col]:
            self.depth[row][col] = depth
            self.rgb[row][3 * col:3 * col + 3] = colour

    def splat(self, view, p, colour):
        x, y, d = view.project(p)
        c, r = int(x), int(y)
        for dr in (0, 1):
            for dc in (0, 1):
                self.put(c + dc, r + dr, d, colour)

    def triangle(self, view, a, b, c, colour):
        (xa, ya, da), (xb, yb, db), (xc, yc, dc) = (view.project(p) for p in (a, b, c))
        area = (xb - xa) * (yc - ya) - (yb - ya) * (xc - xa)
        if abs(area) < 1e-12:
            return
        # Lit from over the viewer's left shoulder, both sides alike.
        u = [b[i] - a[i] for i in range(3)]
        v = [c[i] - a[i] for i in range(3)]
        n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        length = math.sqrt(View.dot(n, n)) or 1.0
        light = [view.eye[i] + 0.5 * view.up[i] - 0.4 * view.right[i] for i in range(3)]
        light_len = math.sqrt(View.dot(light, light))
        shade = 0.35 + 0.65 * abs(View.dot(n, light)) / (length * light_len)
        lit = [min(255, int(ch * shade)) for ch in colour]
        for row in range(max(0, int(min(ya, yb, yc))), min(PANEL_H, int(max(ya, yb, yc)) + 1)):
            for col in range(max(0, int(min(xa, xb, xc))), min(PANEL_W, int(max(xa, xb, xc)) + 1)):
                px, py = col + 0.5, row + 0.5
                w0 = ((xb - px) * (yc - py) - (yb - py) * (xc - px)) / area
                w1 = ((xc - px) * (ya - py) - (yc - py) * (xa - px)) / area
                w2 = 1.0 - w0 - w1
                if w0 >= 0 and w1 >= 0 and w2 >= 0:
                    self.put(col, row, w0 * da + w1 * db + w2 * dc, lit)


def write_png(path, rows, width):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    os.replace(tmp, path)


def main(argv):
    if len(argv) not in (4, 6):
        sys.exit(__doc__)
    segments, mesh = read_ply(argv[1])["vertex"], read_ply(argv[2])
    azimuth, elevation = (float(argv[4]), float(argv[5])) if len(argv) == 6 else (35.0, 30.0)
    segments = segments[::max(1, -(-len(segments) // MOST_POINTS))]
    points = [(p["x"], p["y"], p["z"]) for p in segments]
    view = View(points, azimuth, elevation)

    left, right = Panel(), Panel()
    for p, s in zip(points, segments):
        left.splat(view, p, (s["red"], s["green"], s["blue"]))
    verts = mesh["vertex"]
    for face in mesh["face"]:
        a, b, c = (verts[k] for k in face["vertex_indices"])
        corner = [(v["x"], v["y"], v["z"]) for v in (a, b, c)]
        right.triangle(view, *corner, (a["red"], a["green"], a["blue"]))
    rows = [left.rgb[r] + list(BACKGROUND) * 8 + right.rgb[r] for r in range(PANEL_H)]
    write_png(argv[3], rows, 2 * PANEL_W + 8)


if __name__ == "__main__":
    main(sys.argv)
