// Synthetic scenes with known truth, made from fixed seeds, for the scene
// segmentation's tests, the accuracy table and the benchmarks: several
// shapes in one cloud, as real scans hold them.
//
// CONVENTIONS
//   - Every scene lists the truth of its cylinders (ScanTruth: the middle
//     of the scanned length on the axis, unit axis, radius, length) and of
//     its planes (a point on the plane, unit normal).
//   - Noise is Gaussian (scan_gaussian), on each coordinate unless a scene
//     says it lies along the view ray.
//   - Points are spread over the surfaces by area (uniform density) unless
//     a scene says otherwise.
//   - An organised scene (the depth image) has width x height points, row
//     after row, with invalid pixels as NaN in all three coordinates; the
//     others have width == height == 0.
//
// FUNCTIONS
//   scene_kinds scene_kind_name make_scene
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fitting/cloud.h"
#include "scan_generator.h"

enum class SceneKind {
  // A vertical cylinder of radius 30 and height 120, all the way round,
  // standing on a floor 400 x 400 that holds 70% of the 20000 points;
  // noise 0.2.
  kCylinderOnFloor,
  // Five pipes 600 long, radii 10, 15, 25, 40 and 60, each seen as its
  // upper 120-degree arc: the three of radius 60, 25 and 10 parallel to x,
  // resting on z = 0, the two of radius 40 and 15 parallel to y, higher up
  // (axes at z = 200), crossing over them. 50000 points, noise 0.3.
  kPipeRack,
  // A single-view scan from a scanner 500 away and 150 up: a pipe (the
  // standard truth: radius 51, axis 20 degrees from x, length 200) held 19
  // above a floor. Only what faces the scanner and is not hidden behind the
  // pipe; density falling with the cosine of the angle of incidence; noise
  // 0.3 along the view ray. 20000 points.
  kSingleView,
  // A depth camera's image, 640 x 480, metres, camera coordinates (x right,
  // y down, z forward; focal length 525 pixels): a mug (radius 0.039,
  // height 0.095, wall 0.004, open at the top) on a table 1.2 x 0.8, seen
  // from 0.78 m at 45 degrees down. Noise along the view ray of
  // 0.0012 + 0.0019 (z - 0.4)^2 at depth z; pixels that see nothing, that
  // graze a surface or that drop out (1%) are NaN.
  kDepthMug,
  // A street-lamp-like pole: radius 0.045, 3.5 m high, with an arm (radius
  // 0.03, 1.2 m long) at the top and a flat sign (0.5 x 0.3) across it,
  // sampled densely and thinned to one point per 2.5 cm voxel (the
  // centroid of its points), as scans are; noise 0.003.
  kLampPole,
  // 3000 points uniform in a cube of side 100: no surface at all.
  kCube,
  // The pipe rack over a floor (700 x 700, at z = -50, 72% of the points),
  // 1,000,000 points: the speed benchmark's scene.
  kRackFloorMillion,
};

struct PlaneTruth {
  double point[3];
  double normal[3];  // unit
};

struct Scene {
  SceneKind kind;
  std::string name;
  PointCloud cloud;
  std::vector<ScanTruth> cylinders;
  std::vector<PlaneTruth> planes;
  std::size_t width = 0, height = 0;  // organised: width * height == points
};

// Every kind, the million-point one last.
std::vector<SceneKind> scene_kinds();
// Short name, also the file name the tools write: "cylinder_on_floor", ...
const char* scene_kind_name(SceneKind kind);
// The scene of a kind; the same numbers every time for the same seed.
Scene make_scene(SceneKind kind, std::uint64_t seed = 20261216);
