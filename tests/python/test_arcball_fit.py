"""The Python module arcball_fit against the built arcball-fit: the same
figures bit for bit on the sample files, whatever the array's layout; the
labels and distances of --segments; the command's reasons for what it
refuses; the axis constraint and the crop box; the fitter alone on a cylinder
of known truth.

Run by CTest (python_module) with PYTHONPATH at the built module and
ARCBALL_FIT at the built program; by hand:
  PYTHONPATH=build/python ARCBALL_FIT=build/bin/arcball-fit \
      python3 -m pytest tests/python
"""

import errno
import json
import math
import os
import re
import subprocess

import numpy as np
import pytest

import arcball_fit

FIT = os.environ.get("ARCBALL_FIT", "build/bin/arcball-fit")
DATA = os.environ.get(
    "ARCBALL_DATA", os.path.join(os.path.dirname(__file__), "..", "..", "data"))
# What the command's records hold beyond the module's: the file, and the
# time taken, which no two runs share.
NOT_COMPARED = ("file", "seconds")


def data(name):
    return os.path.join(DATA, name)


def run_fit(args):
    return subprocess.run([FIT] + args, capture_output=True, text=True)


def command_records(args):
    """The cylinder and plane objects of arcball-fit --json, less the keys
    the module does not have."""
    out = run_fit(["--json"] + args)
    assert out.returncode == 0, out.stderr
    cylinders, planes = [], []
    for line in out.stdout.splitlines():
        record = json.loads(line)
        for key in NOT_COMPARED:
            record.pop(key)
        (cylinders if record["shape"] == "cylinder" else planes).append(record)
    return cylinders, planes


def module_records(records):
    return [{k: v for k, v in r.items() if k not in NOT_COMPARED} for r in records]


# === The same figures as the command

# (name, file, command's options, module's options)
SAME_AS_COMMAND = [
    ("partial_cylinder", "partial_cylinder.txt", [], {}),
    ("rack_five", "rack.ply", ["--cylinders", "5"], {"cylinders": 5}),
    ("mug_with_planes", "mug.pcd", ["--cylinders", "2", "--planes"],
     {"cylinders": 2, "planes": True}),
    ("survey_fixed_radius", "survey_pipe.las", ["--radius", "0.25", "--trace"],
     {"radius": 0.25, "trace": True}),
    ("rack_axis_and_crop", "rack.ply",
     ["--cylinders", "5", "--axis", "1,0,0:10", "--crop", "-400:400,-400:100,-100:300",
      "--outliers", "none"],
     {"cylinders": 5, "axis": (1, 0, 0), "axis_deg": 10,
      "crop": ((-400, 400), (-400, 100), (-100, 300)), "outliers": "none"}),
]


@pytest.mark.parametrize("name,file,args,kwargs", SAME_AS_COMMAND,
                         ids=[c[0] for c in SAME_AS_COMMAND])
def test_records_equal_the_commands_json(name, file, args, kwargs):
    cylinders, planes = command_records(args + [data(file)])
    points, skipped = arcball_fit.read(data(file))
    result = arcball_fit.segment(points, **kwargs)
    # The reader skipped the file's points that are not finite; the module
    # is handed the rest.
    ours = module_records(result.cylinders + result.planes)
    for record in ours:
        assert record.pop("skipped") == 0
    for record in cylinders + planes:
        assert record.pop("skipped") == skipped
    assert ours == cylinders + planes
    assert len(result.cylinders) == len(cylinders) > 0
    assert result.points + result.cropped == len(points)


def rack_layouts():
    """The rack's points in the layouts a user may hand over, each with the
    rows the module should see (NaN rows are skipped)."""
    columns, _ = arcball_fit.read(data("rack.ply"))  # column order, read in place
    rows = np.ascontiguousarray(columns)  # row order, as Open3D's points are
    wide = np.zeros((len(columns), 5))
    wide[:, 1:4] = columns  # every row strided by 40 bytes
    # NaN rows at 0, 11, 12, 25003 and the end.
    holes = np.insert(rows, [0, 10, 10, 25000, len(rows)], np.nan, axis=0)
    holes[11, 2] = 1.0  # a row with only some coordinates not finite
    return [("columns", columns, 0), ("rows", rows, 0), ("strided", wide[:, 1:4], 0),
            ("not_finite_rows", holes, 5), ("list", rows[:, :].tolist(), 0)]


@pytest.fixture(scope="module")
def rack_command():
    return command_records(["--cylinders", "5", data("rack.ply")])


@pytest.mark.parametrize("layout", range(5),
                         ids=["columns", "rows", "strided", "not_finite_rows", "list"])
def test_any_layout_gives_the_same_figures(layout, rack_command):
    name, points, skipped = rack_layouts()[layout]
    result = arcball_fit.segment(points, cylinders=5)
    cylinders = module_records(result.cylinders)
    for c in cylinders:
        assert c.pop("skipped") == skipped
    for c in rack_command[0]:
        c.pop("skipped", None)
    assert cylinders == rack_command[0]
    assert result.skipped == skipped
    rows = np.asarray(points, dtype=float)
    finite = np.isfinite(rows).all(axis=1)
    assert np.all(result.labels[~finite] == 0)
    assert np.all(np.isnan(result.distances[~finite]))


def test_float32_is_read_as_its_float64_values():
    points, _ = arcball_fit.read(data("partial_cylinder.txt"))
    single = points.astype(np.float32)
    assert (arcball_fit.segment(single).cylinders[0]["radius"] ==
            arcball_fit.segment(single.astype(np.float64)).cylinders[0]["radius"])


def read_segments(path):
    """The vertices of arcball-fit's --segments file."""
    with open(path, "rb") as f:
        blob = f.read()
    end = blob.index(b"end_header\n") + len(b"end_header\n")
    header = blob[:end].decode()
    assert "comment arcball-fit: scalar_shape" in header
    kinds = {"double": "<f8", "int": "<i4", "float": "<f4", "uchar": "u1"}
    fields = [(w[2], kinds[w[1]]) for w in
              (line.split() for line in header.splitlines()) if w[0] == "property"]
    return np.frombuffer(blob, dtype=np.dtype(fields), offset=end)


def test_labels_and_distances_are_those_of_segments(tmp_path):
    out = run_fit(["--cylinders", "2", "--planes", "--segments", str(tmp_path / "s.ply"),
                   data("mug.pcd")])
    assert out.returncode == 0, out.stderr
    written = read_segments(tmp_path / "s.ply")
    points, _ = arcball_fit.read(data("mug.pcd"))
    result = arcball_fit.segment(points, cylinders=2, planes=True)
    assert np.array_equal(result.labels, written["scalar_shape"])
    assert np.array_equal(result.distances, written["scalar_distance"])
    assert set(np.unique(result.labels)) == {-1, 0, 1, 2}
    assert result.labels.dtype == np.int32 and result.distances.dtype == np.float32


# === Errors: the command's reasons

# (name, module's options, the command's options for the same value)
REFUSED = [
    ("radius", {"radius": -1}, ["--radius", "-1"]),
    ("radius_range", {"radius_range": (6, 5)}, ["--radius-range", "6:5"]),
    ("axis", {"axis": (0, 0, 0)}, ["--axis", "0,0,0:5"]),
    ("axis_deg", {"axis": (0, 0, 1), "axis_deg": 91}, ["--axis", "0,0,1:91"]),
    ("crop", {"crop": ((0, 1), (0, 1), (2.5, 1))}, ["--crop", "0:1,0:1,2.5:1"]),
]


@pytest.mark.parametrize("name,kwargs,args", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_values_give_the_commands_reason(name, kwargs, args):
    out = run_fit(args + [data("rack.ply")])
    assert out.returncode == 2
    option = args[0] + ": "
    line = out.stderr.strip()
    assert line.startswith("arcball-fit: " + option) and line.endswith(" (see --help)"), line
    with pytest.raises(ValueError) as e:
        arcball_fit.segment(np.zeros((100, 3)), **kwargs)
    assert str(e.value) == line[len("arcball-fit: " + option):-len(" (see --help)")]


@pytest.mark.parametrize("kwargs,message", [
    ({"outliers": "some"}, "outliers must be auto or none: some"),
    ({"radius": 5, "radius_range": (1, 2)}, "radius_range cannot be combined with radius"),
    ({"cylinders": 0}, "the number of cylinders must be at least 1"),
    ({"threads": -1}, "threads must be 0 (all cores) or more"),
    ({"max_steps": 0}, "max_steps must be at least 1"),
    ({"axis": (0, 1)}, "axis must be (X, Y, Z)"),
], ids=["outliers", "radius_and_range", "cylinders", "threads", "max_steps", "axis_form"])
def test_other_refused_values(kwargs, message):
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        arcball_fit.segment(np.zeros((100, 3)), **kwargs)


def test_points_must_be_n_by_3():
    with pytest.raises(ValueError, match=r"^points must be an \(N, 3\) array, not of shape \(4, 2\)$"):
        arcball_fit.segment(np.zeros((4, 2)))
    with pytest.raises(ValueError, match=r"^points must be an \(N, 3\) array of numbers$"):
        arcball_fit.segment([["a", "b", "c"]])


def test_too_few_points_and_bad_files_fail_as_in_the_command(tmp_path):
    few = tmp_path / "few.txt"
    few.write_text("".join(f"{i} {2 * i} 1\n" for i in range(20)))
    bad = tmp_path / "bad.txt"
    bad.write_text("1 2 3\n4 5\n6 7 8\n")
    missing = tmp_path / "missing.ply"
    lines = {p: run_fit([str(p)]).stderr.strip() for p in (few, bad, missing)}

    points, skipped = arcball_fit.read(str(few))
    with pytest.raises(ValueError) as e:
        arcball_fit.segment(points)
    assert lines[few] == f"arcball-fit: {few}: {e.value}"
    assert str(e.value) == "20 points are too few: a cylinder needs at least 30"
    with pytest.raises(ValueError) as e:
        arcball_fit.read(str(bad))
    assert lines[bad] == f"arcball-fit: {e.value}"
    with pytest.raises(OSError) as e:
        arcball_fit.read(str(missing))
    assert lines[missing] == f"arcball-fit: {e.value}"
    assert e.value.errno == errno.ENOENT


def test_read_skips_and_counts_points_that_are_not_finite(tmp_path):
    f = tmp_path / "holes.txt"
    f.write_text("1 2 3\nnan 0 0\n4 5 6\n0 inf 0\n")
    points, skipped = arcball_fit.read(str(f))
    assert skipped == 2
    assert points.tolist() == [[1, 2, 3], [4, 5, 6]]
    assert points.flags["F_CONTIGUOUS"]


# === The axis constraint and the crop on a scene of known truth

def arc(rng, centre, axis, radius, length, degrees, n, noise):
    """n points on a cylinder's arc (from the top, symmetric), with noise."""
    a = np.asarray(axis, float)
    u = np.cross(a, [0, 0, 1] if abs(a[2]) < 0.9 else [1, 0, 0])
    u /= np.linalg.norm(u)
    v = np.cross(a, u)
    if v[2] < 0:
        v = -v
    t = rng.uniform(-length / 2, length / 2, n)
    theta = np.radians(rng.uniform(-degrees / 2, degrees / 2, n))
    radial = np.outer(np.sin(theta), u) + np.outer(np.cos(theta), v)
    pts = np.asarray(centre) + np.outer(t, a) + radius * radial
    return pts + rng.normal(0, noise, pts.shape)


def post_among_pipes():
    """Three horizontal pipes (two along x, one along y, their upper
    120 degrees) and a vertical post (radius 15, all round) beside them."""
    rng = np.random.default_rng(26)
    return np.vstack([
        arc(rng, (0, -150, 40), (1, 0, 0), 40, 500, 120, 12000, 0.2),
        arc(rng, (0, 0, 25), (1, 0, 0), 25, 500, 120, 8000, 0.2),
        arc(rng, (-150, 100, 150), (0, 1, 0), 30, 400, 120, 8000, 0.2),
        arc(rng, (200, 150, 150), (0, 0, 1), 15, 300, 360, 6000, 0.2),
    ])


def angle_deg(a, b):
    c = abs(np.dot(a, b)) / (np.linalg.norm(a) * np.linalg.norm(b))
    return math.degrees(math.acos(min(1.0, c)))


def test_axis_finds_the_vertical_post_among_horizontal_pipes():
    points = post_among_pipes()
    result = arcball_fit.segment(points, cylinders=4, axis=(0, 0, 1))
    assert len(result.cylinders) == 1
    post = result.cylinders[0]
    assert abs(post["radius"] - 15) < 0.05
    assert angle_deg(post["axis_direction"], (0, 0, 1)) < 0.05
    assert math.hypot(post["axis_point"][0] - 200, post["axis_point"][1] - 150) < 0.05
    # Only the post's points are claimed; the pipes' are no shape.
    assert np.count_nonzero(result.labels == 1) == post["inliers"]
    assert np.count_nonzero(result.labels[-6000:] == 1) == post["inliers"]
    assert set(np.unique(result.labels)) == {0, 1}


def test_crop_keeps_the_box_before_anything_else():
    points = post_among_pipes()
    box = ((100, 300), (50, 250), (-1000, 1000))  # around the post alone
    result = arcball_fit.segment(points, cylinders=4, crop=box)
    inside = ((points[:, 0] >= 100) & (points[:, 0] <= 300) &
              (points[:, 1] >= 50) & (points[:, 1] <= 250))
    assert result.points == np.count_nonzero(inside)
    assert result.cropped == len(points) - result.points
    assert [c["cropped"] for c in result.cylinders] == [result.cropped]
    assert abs(result.cylinders[0]["radius"] - 15) < 0.05
    assert np.all(result.labels[~inside] == 0)
    assert np.all(np.isnan(result.distances[~inside]))


# === The fitter alone

def test_fit_cylinder_finds_a_noise_free_cylinder_exactly():
    rng = np.random.default_rng(5)
    axis = (math.cos(math.radians(20)), 0, math.sin(math.radians(20)))
    points = arc(rng, (10, -5, 30), axis, 51, 200, 120, 3000, 0.0)
    fit = arcball_fit.fit_cylinder(points)
    assert abs(fit["radius"] - 51) < 1e-9
    assert angle_deg(fit["axis_direction"], axis) < 1e-8
    p = np.asarray(fit["axis_point"]) - (10, -5, 30)
    assert np.linalg.norm(p - np.dot(p, axis) * np.asarray(axis)) < 1e-8
    assert fit["inliers"] == 3000 and fit["stop_reason"] == "converged"
    assert fit["radius_stderr"] < 1e-9
    assert arcball_fit.fit_cylinder(points, radius=50)["radius"] == 50.0
    line = np.outer(np.arange(100.0), (1, 2, 3))
    with pytest.raises(ValueError):
        arcball_fit.fit_cylinder(line)
