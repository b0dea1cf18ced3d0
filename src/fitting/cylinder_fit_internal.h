// The stages of the robust cylinder fitter, shared by its source files and
// its tests: the scaled frame, circles in a plane, the search for a start
// (cylinder_fit_search.cpp) and the refinement of one cylinder with its
// statistics and inliers (cylinder_fit_refine.cpp). cylinder_fit.cpp puts
// them together as fit_cylinders and refine_cylinder.
//
// CONVENTIONS
//   - Everything here works in the fitter's scaled coordinates: the cloud
//     centred on its bounding box and divided by a power of two near its
//     largest half extent, so coordinates lie in [-2, 2]. Frame maps back.
//   - Vectors are Vec3; a direction is a unit Vec3; (u, v) completes it to
//     a right-handed orthonormal frame chosen by plane_basis, so that a
//     circle in the plane orthogonal to d has centre cx u + cy v.
//   - Circle fits return false when no finite circle fits the points
//     (fewer than three, collinear, or a radius beyond kMaxRadius).
//
// FUNCTIONS
//   Frame Points  plane_basis circle_taubin circle_through circle_refine
//   find_start  fit_one_cylinder
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fitting/cylinder_fit.h"
#include "fitting/vec3.h"

namespace cylfit {

// Largest radius (scaled units, where the cloud's largest half extent is
// 1 to 2) that the fitter accepts: a cloud that needs more is flat, a
// cylinder of infinite radius. Its sagitta is then below a ten-thousandth
// of the cloud's size, and the normal equations' smallest eigenvalue (of
// the order of (size / radius)^4 of the largest) nears the rounding of
// doubles, so standard errors would be noise.
constexpr double kMaxRadius = 1e3;

// The scaled frame: original = 2^e (scaled + centre).
struct Frame {
  int e = 0;
  double c[3] = {0.0, 0.0, 0.0};
  // 2^-e when that is a normal double (a product by it is then exact
  // unless the result is subnormal, as with ldexp), else 0: use ldexp.
  double inv = 0.0;
  double to_scaled(double v, int k) const {
    return (inv != 0.0 ? v * inv : std::ldexp(v, -e)) - c[k];
  }
  double from_scaled(double v, int k) const { return std::ldexp(v + c[k], e); }
  double length(double v) const { return std::ldexp(v, e); }
  double scaled_length(double v) const { return std::ldexp(v, -e); }
};

// Points in scaled coordinates: three arrays of their own, or (when view
// is set) the caller's arrays scaled on the fly as v * scale - centre, the
// same arithmetic that fills the own arrays, so both give the same bits.
struct Points {
  std::vector<double> x, y, z;
  const double* vx = nullptr;
  const double* vy = nullptr;
  const double* vz = nullptr;
  std::size_t vn = 0;
  double scale = 1.0;
  double centre[3] = {0.0, 0.0, 0.0};

  bool view() const { return vx != nullptr; }
  std::size_t size() const { return view() ? vn : x.size(); }
  Vec3 at(std::size_t i) const {
    if (view())
      return {vx[i] * scale - centre[0], vy[i] * scale - centre[1], vz[i] * scale - centre[2]};
    return {x[i], y[i], z[i]};
  }
  void push_back(Vec3 p) {
    x.push_back(p.x);
    y.push_back(p.y);
    z.push_back(p.z);
  }
};

// u and v orthogonal to the unit d and to each other, u x v = d.
void plane_basis(Vec3 d, Vec3* u, Vec3* v);

// === The start

struct Circle {
  double cx, cy, r;
};

// Taubin's algebraic fit of a circle to n points (radius free).
bool circle_taubin(const double* px, const double* py, std::size_t n, Circle* c);
// The circle through three points.
bool circle_through(double ax, double ay, double bx, double by, double cx, double cy, Circle* c);
// Gauss-Newton on the geometric distances of the points within `threshold`
// of the circle, `iterations` times; the radius stays when fixed_radius.
// Returns false (and leaves c) when a step leaves the accepted range.
bool circle_refine(const double* px, const double* py, std::size_t n, double threshold,
                   bool fixed_radius, int iterations, Circle* c);

// A start for the refinement: axis direction, a point on the axis, radius,
// and how well it is supported.
struct Start {
  Vec3 axis;
  Vec3 point;
  double radius;
  double cost;     // truncated (MSAC) loss over the sample, per point
  double support;  // fraction of the sample within the threshold
};

// Searches directions for the best supported cylinder of the points:
// Fibonacci half-sphere plus the principal axes, a deterministic RANSAC of
// circles in each direction's plane, then a local search around the best.
// radius > 0 holds the radius fixed. False when no circle fitted anywhere.
bool find_start(const Points& pts, double threshold, double radius, int threads, std::uint64_t seed,
                const std::function<void(double)>& progress, Start* out);

// === One cylinder: refinement, statistics, inliers

// Parameter counts: two angles, two offsets, and the radius when free.
inline int param_count(bool fixed_radius) { return fixed_radius ? 4 : 5; }

// The cylinder being fitted, in scaled units, with a unit axis.
struct Model {
  Vec3 p;  // a point on the axis
  Vec3 a;  // unit axis
  double r;
};

// How one cylinder is fitted: FitOptions' radius, weights, step limit and
// trace, the thread count, and where progress goes ("refine", fraction).
struct CylinderSettings {
  const FitOptions& options;
  int threads;
  std::function<void(const char* stage, double fraction)> progress;
};

struct OneCylinder {
  bool ok = false;
  std::string error;                  // why there is no cylinder when !ok
  CylinderFit fit;                    // in original units
  std::vector<unsigned char> inlier;  // one per point of pts: 1 for its inliers
};

// Refines `start` on pts (radius held at start.r when the options fix it;
// robust weights start at a cut-off of twice `threshold`), then takes the
// final weights and statistics, the standard errors, the output
// conventions, the inliers and the arc they cover. Fails when the radius
// leaves the accepted range, too few points fit, or a figure is beyond the
// range of doubles.
OneCylinder fit_one_cylinder(const Points& pts, const Frame& frame, const Model& start,
                             double threshold, const CylinderSettings& settings);

}  // namespace cylfit
