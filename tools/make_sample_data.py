#!/usr/bin/env python3
"""Writes the sample points files of data/ (and the benchmark's cloud).

Every file is made from a fixed seed, so running this again gives the same
bytes. Points are one "x y z" line each, six decimals.

  tools/make_sample_data.py                 # data/partial_cylinder.txt, full_cylinder.txt,
                                            # dented.txt, survey_pipe.las
  tools/make_sample_data.py --bench FILE    # the 50000-point cloud, into FILE only
"""

import argparse
import math
import os
import random
import struct

RADIUS = 51.0


def normalize(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def frame(axis):
    """Two unit vectors that make a right-handed frame with axis."""
    helper = (1.0, 0.0, 0.0) if abs(axis[0]) < 0.9 else (0.0, 1.0, 0.0)
    u = normalize(cross(axis, helper))
    v = cross(axis, u)
    return u, v


def cylinder_points(rng, count, centre, axis, arc_degrees, arc_start_degrees, length, noise,
                    radius=RADIUS):
    """Points near the cylinder of the given radius about the line through centre
    along axis: angles uniform over the arc, positions uniform along the
    length, radial distance RADIUS plus Gaussian noise of sigma noise."""
    axis = normalize(axis)
    u, v = frame(axis)
    points = []
    for _ in range(count):
        theta = math.radians(arc_start_degrees + rng.uniform(0.0, arc_degrees))
        t = rng.uniform(-length / 2.0, length / 2.0)
        r = radius + rng.gauss(0.0, noise)
        c, s = math.cos(theta), math.sin(theta)
        points.append(tuple(centre[k] + t * axis[k] + r * (c * u[k] + s * v[k]) for k in range(3)))
    return points


def write_whole(path, data):
    """Writes data (bytes) beside path and renames it over path once complete."""
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def write_points(path, points):
    write_whole(path, "".join("%.6f %.6f %.6f\n" % p for p in points).encode())


def dented_points(rng, count, noise):
    """A 220-degree section of a pipe of radius RADIUS, 160 long, about the
    line through (10, -5, 80) along z, with a dent 0.06 deep at 60 degrees
    and 30 below the centre and a bulge 0.05 high at 140 degrees and 30
    above it, each a Gaussian bump of sigma 8 (in length on the surface)."""
    bumps = ((math.radians(60.0), -30.0, -0.06), (math.radians(140.0), 30.0, 0.05))
    points = []
    for _ in range(count):
        theta = math.radians(rng.uniform(-20.0, 200.0))
        t = rng.uniform(-80.0, 80.0)
        r = RADIUS + rng.gauss(0.0, noise)
        for angle, along, height in bumps:
            d2 = (RADIUS * (theta - angle)) ** 2 + (t - along) ** 2
            r += height * math.exp(-d2 / (2.0 * 8.0 ** 2))
        points.append((10.0 + r * math.cos(theta), -5.0 + r * math.sin(theta), 80.0 + t))
    return points


def write_las(path, points, scale, offset):
    """An uncompressed LAS 1.2 file of point format 1: each coordinate stored
    as round((value - offset) / scale) in a 32-bit integer."""
    records = []
    for i, p in enumerate(points):
        xyz = [int(round((p[k] - offset[k]) / scale)) for k in range(3)]
        records.append(struct.pack("<3iHBBbBHd", *xyz, 100, 0x09, 1, 0, 0, 1, float(i)))
    lo = [min(p[k] for p in points) for k in range(3)]
    hi = [max(p[k] for p in points) for k in range(3)]
    header = b"LASF" + struct.pack("<HH16sBB32s32sHHHIIBHI5I", 0, 0, bytes(16), 1, 2,
                                   b"arcball sample data", b"make_sample_data.py",
                                   350, 2026, 227, 227, 0, 1, 28, len(points),
                                   len(points), 0, 0, 0, 0)
    header += struct.pack("<3d3d6d", scale, scale, scale, *offset,
                          hi[0], lo[0], hi[1], lo[1], hi[2], lo[2])
    assert len(header) == 227
    write_whole(path, header + b"".join(records))


# The geometry of each file (data/README.md describes them).
PARTIAL = dict(count=3000, centre=(12.0, -7.5, 30.0), axis=(0.35, 0.85, 0.4),
               arc_degrees=120.0, arc_start_degrees=200.0, length=200.0, noise=0.1)
FULL = dict(count=3000, centre=(-4.0, 6.0, 2.5), axis=(0.2, -0.3, 0.93),
            arc_degrees=360.0, arc_start_degrees=0.0, length=160.0, noise=0.1)
# A horizontal pipe of radius 0.25 m, 6 m long, seen from above (a
# 180-degree arc), at survey coordinates: easting 451236.512, northing
# 5203321.774, height 302.5; noise 3 mm; stored to the millimetre.
SURVEY = dict(count=8000, centre=(451236.512, 5203321.774, 302.5), axis=(0.8, 0.6, 0.0),
              arc_degrees=180.0, arc_start_degrees=0.0, length=6.0, noise=0.003)
BENCH = dict(count=50000, centre=(12.0, -7.5, 30.0), axis=(0.35, 0.85, 0.4),
             arc_degrees=120.0, arc_start_degrees=200.0, length=200.0, noise=0.1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out-dir", default=os.path.join(here, "..", "data"),
                        help="folder for the sample files (default: data/)")
    parser.add_argument("--bench", metavar="FILE",
                        help="write only the 50000-point benchmark cloud, to FILE")
    args = parser.parse_args()

    if args.bench:
        write_points(args.bench, cylinder_points(random.Random(3), **BENCH))
        return
    write_points(os.path.join(args.out_dir, "partial_cylinder.txt"),
                 cylinder_points(random.Random(1), **PARTIAL))
    write_points(os.path.join(args.out_dir, "full_cylinder.txt"),
                 cylinder_points(random.Random(2), **FULL))
    write_points(os.path.join(args.out_dir, "dented.txt"), dented_points(random.Random(4), 30000, 0.01))
    survey = [tuple(c) for c in cylinder_points(random.Random(5), radius=0.25, **SURVEY)]
    write_las(os.path.join(args.out_dir, "survey_pipe.las"), survey, 0.001, (451000.0, 5203000.0, 0.0))


if __name__ == "__main__":
    main()
