// Scene segmentation: the planes and cylinders of a scanned scene (floors,
// tables, walls, several pipes, clutter), found before the robust fit and
// handed to it one shape at a time.
//
// CONVENTIONS
//   - Coordinates in the cloud's units. Points with a coordinate that is
//     not finite take no part and are assigned -1.
//   - assignment[i] is k >= 0 when point i is an inlier of cylinder k
//     (0-based, the order of `cylinders`), -2 - j when it lies on plane j,
//     and -1 when it belongs to no shape.
//   - Cylinders are CylinderFit records of the robust fitter with its
//     figures and conventions unchanged: unit axis with its largest
//     component positive, the axis point nearest the inliers' centroid,
//     standard errors from the fit. Best supported first.
//   - A plane's normal has unit length and its largest component positive;
//     its point is its inliers' centroid; extent[0] >= extent[1] are the
//     inliers' spans along their two principal directions in the plane.
//     Planes come in the order they were found, the best supported first.
//   - Support. A shape is reported only when all of this holds:
//       * its points lie on a surface: each one's 16 nearest neighbours
//         form a surface (surface variation, the smallest eigenvalue of
//         their covariance over the sum, below 0.1; a volume gives about
//         1/3, a line no normal at all), and each lies within 3 noise
//         deviations of the shape (the noise estimated from the data) with
//         its normal within 20 degrees of the shape's;
//       * they form one connected piece on the shape's own 2-D parameters
//         (arc length and position along a cylinder's axis, two in-plane
//         coordinates for a plane; cells of 3 point spacings, 8-connected),
//         so one shape never spans two objects;
//       * the piece holds at least 30 points and 0.2% of the points
//         searched;
//       * the band is thin: the shell from 1 to 3 noise bands off the
//         surface holds fewer than half as many points as the band itself
//         (a slab of a volume holds twice as many);
//       * a cylinder covers an arc of at least 20 degrees, its radius is
//         below the cloud's diagonal, and it fits its piece clearly better
//         than a plane does (rms 1.25 times smaller): a patch of a huge
//         cylinder is a plane; then the robust fit on the cloud's points of
//         the piece must converge to the same cylinder;
//       * a plane's piece does not bend: a quadric through it does not fit
//         significantly better (F test) over an arc of 5 degrees or more
//         (such a piece is a patch of a cylinder, and the search starts
//         that cylinder from its curvature).
//     A cloud without such a cylinder gives ok == false and "no cylinder
//     found"; the planes found on the way are still returned.
//   - Radii: a fixed radius keeps only candidates near it, and a piece
//     whose own (free) radius is more than 10% from it is no cylinder of
//     that radius; a range keeps candidates near it and cylinders whose
//     fitted radius lies in it. Cylinders of other radii are set aside:
//     not reported, their points assigned -1.
//   - Axis: with axis_constrained, a cylinder is kept only when its axis
//     lies within axis_tolerance_deg of `axis` (either way along it):
//     candidates outside that cone are dropped before they are scored, and
//     pieces and fitted cylinders outside it are set aside as cylinders of
//     other radii are. Planes are not concerned.
//   - Degenerate input gives ok == false and a one-line reason, with no
//     shape: options out of range, fewer than 30 finite points; a cloud
//     with no surface (all points equal, a volume) kNoCylinderFound.
//   - Deterministic: fixed seeds, and every sum over points formed in fixed
//     blocks added in block order, so the result is the same bit for bit
//     whatever the number of threads.
//   - Millions of points: the search runs on a random subsample (fixed) of
//     about 100000 points, halved while fewer than a quarter of them see a
//     surface (points closer together than their noise); every point of
//     the cloud is then claimed against the shapes found, and each shape is
//     fitted on all of its points. docs/scene-method.md describes the
//     method.
//   - Progress: the local surface is the first quarter of the work, the
//     search and fits the rest, counted by the larger of the cylinders
//     found of those asked and the share of the searched points claimed or
//     set aside; a cylinder's refinement moves it towards where its claim
//     will take it, half way after 8 steps (not against --max-steps).
//   - No state between calls, no files, no output.
//
// FUNCTIONS
//   segment_scene
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fitting/cloud.h"
#include "fitting/cylinder_fit.h"

// Which radii a cylinder may have.
enum class RadiusMode {
  kFree,   // any
  kFixed,  // exactly SceneOptions::radius: candidates of other radii are dropped
  kRange,  // SceneOptions::radius_min to radius_max, both included
};

// The axis constraint's tolerance when none is given, degrees.
constexpr double kDefaultAxisToleranceDeg = 5.0;

// The reason of a cloud whose options and points were fine but where no
// cylinder is supported (its planes are still returned).
constexpr const char* kNoCylinderFound = "no cylinder found";

struct SceneOptions {
  int max_cylinders = 1;  // find up to this many cylinders
  RadiusMode radius_mode = RadiusMode::kFree;
  double radius = 0.0;      // kFixed: the radius
  double radius_min = 0.0;  // kRange: the smallest radius kept
  double radius_max = 0.0;  // kRange: the largest radius kept
  // Only cylinders whose axis lies within axis_tolerance_deg (above 0, at
  // most 90) of `axis` (finite, of any length above 0), either way.
  bool axis_constrained = false;
  double axis[3] = {0.0, 0.0, 1.0};
  double axis_tolerance_deg = kDefaultAxisToleranceDeg;
  bool robust = true;       // outliers get no weight in each cylinder's fit
  int max_steps = 200;      // iteration limit of each cylinder's refinement
  bool all_planes = false;  // go on finding planes once the cylinders are found
  bool trace = false;       // record every iteration of each cylinder's fit
  int threads = 0;          // 0: all cores
  // Called now and then, from the calling thread, with what is being done
  // ("neighbours", "shapes", "refining") and the fraction of the whole
  // segmentation done so far: it never falls, and is 1 at the end.
  std::function<void(const char* stage, double fraction)> progress;
};

struct PlaneFit {
  double normal[3];  // unit, largest component positive
  double point[3];   // the inliers' centroid
  std::uint64_t inliers = 0;
  double rms = 0.0;               // of the inliers' distances to the plane
  double extent[2] = {0.0, 0.0};  // spans along the in-plane principal directions, larger first
};

struct SceneResult {
  bool ok = false;
  std::string error;                   // why no cylinder was found
  std::vector<CylinderFit> cylinders;  // best supported first
  std::vector<PlaneFit> planes;        // in the order found
  // Per point: k >= 0 cylinder k, -2 - j plane j, -1 no shape.
  std::vector<std::int32_t> assignment;
};

SceneResult segment_scene(CloudView cloud, const SceneOptions& options);
