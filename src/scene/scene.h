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
//     standard errors from the fit. Best supported first; an inner wall
//     (layout[k].coaxial_with) right after the cylinder it lies in.
//   - A plane's normal has unit length and its largest component positive;
//     its point is its inliers' centroid; extent[0] >= extent[1] are the
//     inliers' spans along their two principal directions in the plane.
//     Planes come in the order they were found, the best supported first.
//   - One object, one record: pieces of one surface that a gap separates
//     (an obstacle's shadow, an opening in a wall) are one shape, fitted on
//     all of them; its pieces are listed (a cylinder's in layout[k].pieces
//     along its axis, a plane's in pieces, largest first), a piece ending
//     where its inliers leave 2 of the shape's cells empty, and parts of
//     fewer than 30 points or 1% of the inliers joined to the nearest
//     piece. Shapes found apart (in two regions, two levels, or pieces the
//     search met one at a time) are joined when their axes and radii (or
//     normals and offsets) agree and their joined fit is as good.
//   - Support. A shape is reported only when all of this holds:
//       * its points lie on a surface: each one's 16 nearest distinct
//         neighbours form a surface (surface variation, the smallest
//         eigenvalue of their covariance over the sum, below 0.1; a volume
//         gives about 1/3, a line no normal at all), and each lies within 3
//         noise deviations of the shape (the noise estimated from the data,
//         at least the rounding's when the coordinates lie on a grid) with
//         its normal within 20 degrees of the shape's;
//       * they form connected pieces on the shape's own 2-D parameters
//         (arc length and position along a cylinder's axis, two in-plane
//         coordinates for a plane; cells of 3 point spacings, 8-connected),
//         so one shape never spans two objects;
//       * the largest piece holds at least 30 points and 0.2% of the
//         points of its region;
//       * the band is thin: the shell from 1 to 3 noise bands off the
//         surface holds fewer than half as many points as the band itself
//         (a slab of a volume holds twice as many);
//       * a cylinder covers an arc of at least 20 degrees, its radius is
//         below the cloud's diagonal, and it fits its piece clearly better
//         than a plane does (rms 1.25 times smaller): a patch of a huge
//         cylinder is a plane; then the robust fit on the cloud's points of
//         the pieces must converge to the same cylinder;
//       * the fitted cylinder is one: two planes cut around its axis do not
//         fit its support about as well (an edge of a box, a table and the
//         side of a can); its support does not depart from it clearly by a
//         taper of over 8 degrees (a cone), an axis that turns by over 10
//         degrees (a bend), a radius that changes by over 1% along it (a
//         sphere), nor is it a band of a surface that goes on past its ends
//         bending away (a bowl); and its support is not mostly the points
//         of a surface set aside before as no cylinder, nor of a cylinder
//         of another axis;
//       * a plane's piece does not bend: a quadric through it does not fit
//         significantly better (F test) over an arc of 5 degrees or more
//         (such a piece is a patch of a cylinder, and the search starts
//         that cylinder from its curvature).
//     A cloud without such a cylinder gives ok == false and "no cylinder
//     found"; the planes found on the way are still returned.
//   - Inner walls: a cylinder on the axis of a larger one (within 5
//     degrees and half its radius) and overlapping it along the axis is
//     its inner wall (an open vessel seen over its rim, a pipe in a pipe):
//     reported right after it, marked, and not counted against
//     max_cylinders.
//   - Small clouds: where the search finds no cylinder and at most 20000
//     points are free (a few dozen points on a pipe; a thin post that a
//     coarse grid turned into strips of planes, whose points count as
//     free), the robust fitter's own search over directions tries them;
//     its cylinder is kept when at least 30 points support it in one
//     connected piece, as a thin shell, clearly better than one or two
//     planes and without a departure above.
//   - Radii: a fixed radius keeps only candidates near it, and a piece
//     whose own (free) radius is more than 10% from it is no cylinder of
//     that radius; a range keeps candidates near it and cylinders whose
//     fitted radius lies in it or within 3 of its standard errors of it
//     (so 10:10 keeps the pipe that a fixed radius of 10 finds).
//     Cylinders of other radii are set aside: not reported, their points
//     assigned -1.
//   - Axis: with axis_constrained, a cylinder is kept only when its axis
//     lies within axis_tolerance_deg of `axis` (either way along it):
//     candidates outside that cone are dropped before they are scored, and
//     pieces and fitted cylinders outside it are set aside as cylinders of
//     other radii are. Planes are not concerned.
//   - Degenerate input gives ok == false and a one-line reason, with no
//     shape: options out of range, fewer than 30 finite points; a cloud
//     with no surface (all points equal, a volume) kNoCylinderFound.
//   - Repeated points (merged stations, exports that write a point per
//     view): positions closer than a millionth of the cloud's size are one
//     position in the search, so neighbours, spacing and support are
//     measured on distinct positions; the fits still count every point.
//   - Deterministic: fixed seeds, and every sum over points formed in fixed
//     blocks added in block order, so the result is the same bit for bit
//     whatever the number of threads.
//   - Millions of points: the search runs level by level. The first level
//     is a random subsample (fixed) of about 100000 points; each next one
//     samples the points no shape has claimed 4 times more densely, up to
//     every point, while cylinders are wanted (or planes, when all are
//     asked for). A level is cut into regions of at most 150000 points
//     (halves at the median of the longest side), each searched at its own
//     density and thinned by halves while fewer than a quarter of its
//     points see a surface (points closer together than their noise). Big
//     shapes are found on the sparse levels and claim their points; small
//     pipes on the dense ones, among what is left. Every point of the
//     cloud near a shape found is claimed, and each shape is fitted on all
//     of its points; memory stays linear in the points.
//     docs/scene-method.md describes the method.
//   - Progress: each region is given a share of the run by its size (a
//     level that may be followed by a denser one takes 70% of what is
//     left); within it the local surface is the first quarter, the search
//     and fits the rest, counted by the larger of the cylinders found of
//     those asked and the share of its points claimed or set aside; a
//     cylinder's refinement moves it towards where its claim will take it,
//     half way after 8 steps (not against --max-steps).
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

// A piece of a shape: inliers that a gap (an obstacle's shadow, a stretch
// the scan did not reach) separates from the shape's other inliers.
struct PlanePiece {
  std::uint64_t inliers = 0;
  double point[3] = {0.0, 0.0, 0.0};  // its inliers' centroid
  // Its spans along the plane's in-plane principal directions, in the
  // order of the plane's extent.
  double extent[2] = {0.0, 0.0};
};
struct AxisPiece {
  std::uint64_t inliers = 0;
  // The axis points at its two ends, start first along the axis direction.
  double start[3] = {0.0, 0.0, 0.0};
  double end[3] = {0.0, 0.0, 0.0};
};

struct PlaneFit {
  double normal[3];  // unit, largest component positive
  double point[3];   // the inliers' centroid
  std::uint64_t inliers = 0;
  double rms = 0.0;                // of the inliers' distances to the plane
  double extent[2] = {0.0, 0.0};   // spans along the in-plane principal directions, larger first
  std::vector<PlanePiece> pieces;  // one or more, the largest first
};

// What the scene knows of a cylinder beyond its fit.
struct CylinderLayout {
  std::vector<AxisPiece> pieces;  // one or more, in the axis direction
  // -1, or the cylinder (index) whose axis this one shares, of larger
  // radius: this is its inner wall (an open vessel seen over its rim), or
  // a pipe inside it.
  int coaxial_with = -1;
};

struct SceneResult {
  bool ok = false;
  std::string error;                   // why no cylinder was found
  std::vector<CylinderFit> cylinders;  // best supported first, inner walls after their cylinder
  std::vector<CylinderLayout> layout;  // one per cylinder, in the same order
  std::vector<PlaneFit> planes;        // in the order found
  // Per point: k >= 0 cylinder k, -2 - j plane j, -1 no shape.
  std::vector<std::int32_t> assignment;
};

SceneResult segment_scene(CloudView cloud, const SceneOptions& options);
