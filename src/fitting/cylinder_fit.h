// The robust cylinder fitter behind arcball-fit: radius fixed or free,
// outliers weighted out, several cylinders one after the other.
//
// CONVENTIONS
//   - Distances are orthogonal: a point's signed distance to a cylinder is
//     its distance to the axis line minus the radius (positive outside), as
//     the cylinder model (cylinder.h) measures it.
//   - The fit minimises the sum of squared distances (weighted by robust
//     weights when outliers are on); radius fixed or free.
//   - Results are deterministic: the same cloud and options give the same
//     numbers bit for bit whatever the number of threads (sums are formed
//     over fixed blocks of points and added in block order).
//   - The inliers' extent along the axis (length) ends at axis_start and
//     axis_end; the arc they cover around it (arc_deg, arc_start_deg) is
//     the one coverage.h finds. Both come from the final model's inliers.
//   - Every number in a result is finite. A cloud that supports no cylinder
//     (too few points, all equal, on a line, ...) gives ok == false and a
//     one-line reason, never a non-finite value.
//   - The axis direction of a result has unit length and its largest
//     component (in magnitude) positive; the axis point is the point of the
//     axis nearest the inliers' centroid.
//   - Points with a coordinate that is not finite take no part in the fit
//     and are assigned -1. A cloud in a plane (a cylinder of infinite
//     radius) gives ok == false, as does one whose best radius comes out
//     beyond 1e3 times its half extent. A fixed radius is returned exactly
//     as given.
//   - The free radius is returned without the noise's outward bias
//     (rms^2 / (2 r), first order), half of which is counted in
//     radius_stderr (docs/fitting-method.md).
//   - Without robust weights every point is an inlier of the first
//     cylinder, so only one cylinder is found. docs/fitting-method.md
//     describes the method.
//   - refine_cylinder is one cylinder of fit_cylinders without the search:
//     the same scaled frame (of the points it is given), the same checks,
//     refinement, standard errors, output conventions and inliers, from a
//     start the caller gives. Its robust weights start with a cut-off of 2%
//     of the points' extent and follow the residuals' scale from there: a
//     start 10 degrees and 5% of the extent off a 120-degree arc with 20%
//     outliers comes back to the search's fit (a detected candidate lies
//     closer); one much farther may stop as degenerate.
//   - fit_figures() lists the figures of a CylinderFit once, in the order
//     of the JSON object; the reports, the finite check and the tests take
//     their fields from it. trace_figures() does the same for a trace step.
//
// FUNCTIONS
//   fit_cylinders refine_cylinder stop_reason_name
//   fit_figures fit_figure figure_numbers trace_figures fit_is_finite
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fitting/cloud.h"
#include "fitting/cylinder.h"

enum class StopReason { kConverged, kMaxSteps, kDegenerate };

// The robust weights: Tukey's biweight cut-off in units of the residuals'
// scale (95% efficient on Gaussian noise), and the factor that turns a
// median absolute residual into a standard deviation. The scene's plane
// fits claim their inliers with the same two.
constexpr double kTukey = 4.685;
constexpr double kMadToSigma = 1.4826;

struct FitOptions {
  bool fixed_radius = false;  // true: radius is held at `radius`
  double radius = 0.0;        // the fixed radius (only with fixed_radius)
  bool robust = true;         // --outliers auto: points that do not fit get no weight
  int max_cylinders = 1;      // find up to this many
  int max_steps = 200;        // iteration limit of each cylinder's refinement
  int threads = 0;            // 0: all cores
  bool trace = false;         // record every iteration
  // Called now and then with what is being done and the fraction done of it.
  std::function<void(const char* stage, double fraction)> progress;
};

struct TraceStep {
  int step;    // 1-based
  double rms;  // of the inliers' distances after the step
  double radius;
  double axis_turn_deg;  // how far the axis turned in this step
  double point_shift;    // how far the axis point moved in this step
};

struct CylinderFit {
  Cylinder cylinder;             // unit axis, largest component positive
  double radius_stderr = 0.0;    // standard error of the radius (0 when fixed)
  double axis_stderr_deg = 0.0;  // standard error of the axis direction, degrees
  std::uint64_t inliers = 0;
  double length = 0.0;            // extent of the inliers along the axis
  double rms = 0.0;               // of the inliers' distances
  double max_abs_distance = 0.0;  // over the inliers
  int steps = 0;
  StopReason stop_reason = StopReason::kConverged;
  std::vector<TraceStep> trace;  // filled when options.trace
  // The axis points at the two ends of the inliers' extent: axis_start
  // first along the axis direction, axis_end length after it.
  double axis_start[3] = {0.0, 0.0, 0.0};
  double axis_end[3] = {0.0, 0.0, 0.0};
  // The arc the inliers cover around the axis (coverage.h): it starts at
  // arc_start_deg, in the cylinder's angle_frame, and spans arc_deg (360
  // for a full tube).
  double arc_start_deg = 0.0;
  double arc_deg = 360.0;
};

struct FitResult {
  bool ok = false;
  std::string error;                   // why no cylinder could be fitted
  std::vector<CylinderFit> cylinders;  // best supported first
  // For each point: the 0-based index of the cylinder whose inlier it is,
  // or -1 when it is no cylinder's inlier.
  std::vector<std::int32_t> assignment;
};

FitResult fit_cylinders(CloudView cloud, const FitOptions& options);

// What refine_cylinder gives: the cylinder, or why there is none.
struct Refinement {
  bool ok = false;
  std::string error;  // one line, when !ok
  CylinderFit fit;    // when ok
};

// Refines one cylinder from `start` (original coordinates; the axis of any
// non-zero length; the radius ignored when options.fixed_radius, which
// holds it at options.radius) on the points of `cloud` listed in `subset`,
// or on every point when subset is null, with robust weights when
// options.robust. options.max_cylinders is not used. When `inlier` is not
// null it receives one flag per point refined, in the subset's order (or
// the cloud's): 1 for the fit's inliers, 0 for the rest and for points
// with a coordinate that is not finite. Fails, with a reason, on a start
// that is not finite, a subset index beyond the cloud, and whatever makes
// fit_cylinders fail but the search (too few points, all equal, a line or
// a plane, a radius out of range).
Refinement refine_cylinder(CloudView cloud, const std::vector<std::size_t>* subset,
                           const Cylinder& start, const FitOptions& options,
                           std::vector<unsigned char>* inlier);

// "converged", "max_steps" or "degenerate".
const char* stop_reason_name(StopReason reason);

// === The figures of a fit, listed once

enum class FitFigureId {
  kInliers,
  kRadius,
  kRadiusStderr,
  kAxisPoint,
  kAxisDirection,
  kAxisStderrDeg,
  kLength,
  kRms,
  kMaxAbsDistance,
  kSteps,
  kStopReason,
  kAxisStart,
  kAxisEnd,
  kArcDeg,
};
constexpr int kFitFigureCount = 14;

enum class FigureKind {
  kCount,   // a whole number: count
  kNumber,  // a real number: number[0]
  kTriple,  // three real numbers: number[0..2]
  kName,    // a word: name
};

struct FigureValue {
  double number[3];
  std::uint64_t count;
  const char* name;
};

struct FitFigure {
  FitFigureId id;
  const char* key;  // the JSON key, and the figure's name in messages
  FigureKind kind;
  FigureValue (*value)(const CylinderFit& fit);
};

// Every figure of a CylinderFit, in the order of its JSON object, which is
// also the order of FitFigureId. A function of constants rather than a
// table in memory: the core keeps no module-level data.
constexpr std::array<FitFigure, kFitFigureCount> fit_figures() {
  using Fit = const CylinderFit&;
  return {{
      {FitFigureId::kInliers, "inliers", FigureKind::kCount,
       [](Fit f) {
         return FigureValue{{0, 0, 0}, f.inliers, nullptr};
       }},
      {FitFigureId::kRadius, "radius", FigureKind::kNumber,
       [](Fit f) {
         return FigureValue{{f.cylinder.radius, 0, 0}, 0, nullptr};
       }},
      {FitFigureId::kRadiusStderr, "radius_stderr", FigureKind::kNumber,
       [](Fit f) {
         return FigureValue{{f.radius_stderr, 0, 0}, 0, nullptr};
       }},
      {FitFigureId::kAxisPoint, "axis_point", FigureKind::kTriple,
       [](Fit f) {
         const double* p = f.cylinder.point;
         return FigureValue{{p[0], p[1], p[2]}, 0, nullptr};
       }},
      {FitFigureId::kAxisDirection, "axis_direction", FigureKind::kTriple,
       [](Fit f) {
         const double* a = f.cylinder.axis;
         return FigureValue{{a[0], a[1], a[2]}, 0, nullptr};
       }},
      {FitFigureId::kAxisStderrDeg, "axis_stderr_deg", FigureKind::kNumber,
       [](Fit f) {
         return FigureValue{{f.axis_stderr_deg, 0, 0}, 0, nullptr};
       }},
      {FitFigureId::kLength, "length", FigureKind::kNumber,
       [](Fit f) {
         return FigureValue{{f.length, 0, 0}, 0, nullptr};
       }},
      {FitFigureId::kRms, "rms", FigureKind::kNumber,
       [](Fit f) {
         return FigureValue{{f.rms, 0, 0}, 0, nullptr};
       }},
      {FitFigureId::kMaxAbsDistance, "max_abs_distance", FigureKind::kNumber,
       [](Fit f) {
         return FigureValue{{f.max_abs_distance, 0, 0}, 0, nullptr};
       }},
      {FitFigureId::kSteps, "steps", FigureKind::kCount,
       [](Fit f) {
         return FigureValue{{0, 0, 0}, static_cast<std::uint64_t>(f.steps), nullptr};
       }},
      {FitFigureId::kStopReason, "stop_reason", FigureKind::kName,
       [](Fit f) {
         return FigureValue{{0, 0, 0}, 0, stop_reason_name(f.stop_reason)};
       }},
      {FitFigureId::kAxisStart, "axis_start", FigureKind::kTriple,
       [](Fit f) {
         const double* p = f.axis_start;
         return FigureValue{{p[0], p[1], p[2]}, 0, nullptr};
       }},
      {FitFigureId::kAxisEnd, "axis_end", FigureKind::kTriple,
       [](Fit f) {
         const double* p = f.axis_end;
         return FigureValue{{p[0], p[1], p[2]}, 0, nullptr};
       }},
      {FitFigureId::kArcDeg, "arc_deg", FigureKind::kNumber,
       [](Fit f) {
         return FigureValue{{f.arc_deg, 0, 0}, 0, nullptr};
       }},
  }};
}

constexpr FitFigure fit_figure(FitFigureId id) { return fit_figures()[static_cast<int>(id)]; }

// Real numbers a figure of that kind holds: 3, 1, or 0 (counts, names).
constexpr int figure_numbers(FigureKind kind) {
  return kind == FigureKind::kTriple ? 3 : kind == FigureKind::kNumber ? 1 : 0;
}

// The real figures of a trace step (its number aside), in JSON order.
struct TraceFigure {
  const char* key;
  double TraceStep::*value;
};
constexpr int kTraceFigureCount = 4;
constexpr std::array<TraceFigure, kTraceFigureCount> trace_figures() {
  return {{{"rms", &TraceStep::rms},
           {"radius", &TraceStep::radius},
           {"axis_turn_deg", &TraceStep::axis_turn_deg},
           {"point_shift", &TraceStep::point_shift}}};
}

// Whether every real figure of the fit and of its trace is finite.
bool fit_is_finite(const CylinderFit& fit);
