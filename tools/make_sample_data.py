#!/usr/bin/env python3
"""Writes the sample points files of data/ (and the benchmark's cloud).

Every file is made from a fixed seed, so running this again gives the same
bytes. Points are one "x y z" line each, six decimals.

  tools/make_sample_data.py                 # data/partial_cylinder.txt, data/full_cylinder.txt
  tools/make_sample_data.py --bench FILE    # the 50000-point cloud, into FILE only
"""

import argparse
import math
import os
import random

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


def cylinder_points(rng, count, centre, axis, arc_degrees, arc_start_degrees, length, noise):
    """Points near the cylinder of radius RADIUS about the line through centre
    along axis: angles uniform over the arc, positions uniform along the
    length, radial distance RADIUS plus Gaussian noise of sigma noise."""
    axis = normalize(axis)
    u, v = frame(axis)
    points = []
    for _ in range(count):
        theta = math.radians(arc_start_degrees + rng.uniform(0.0, arc_degrees))
        t = rng.uniform(-length / 2.0, length / 2.0)
        r = RADIUS + rng.gauss(0.0, noise)
        c, s = math.cos(theta), math.sin(theta)
        points.append(tuple(centre[k] + t * axis[k] + r * (c * u[k] + s * v[k]) for k in range(3)))
    return points


def write_points(path, points):
    with open(path, "w", newline="\n") as f:
        for x, y, z in points:
            f.write("%.6f %.6f %.6f\n" % (x, y, z))


# The geometry of each file (data/README.md describes them).
PARTIAL = dict(count=3000, centre=(12.0, -7.5, 30.0), axis=(0.35, 0.85, 0.4),
               arc_degrees=120.0, arc_start_degrees=200.0, length=200.0, noise=0.1)
FULL = dict(count=3000, centre=(-4.0, 6.0, 2.5), axis=(0.2, -0.3, 0.93),
            arc_degrees=360.0, arc_start_degrees=0.0, length=160.0, noise=0.1)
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


if __name__ == "__main__":
    main()
