// Pieces of the robust cylinder fitter shared by its source files and its
// tests: three-vectors, circles in a plane, and the search for a start.
//
// CONVENTIONS
//   - Everything here works in the fitter's scaled coordinates: the cloud
//     centred on its bounding box and divided by a power of two near its
//     largest half extent, so coordinates lie in [-2, 2].
//   - A direction is a unit three-vector; (u, v) completes it to a right-
//     handed orthonormal frame chosen by plane_basis, so that a circle in
//     the plane orthogonal to d has centre cx u + cy v.
//   - Circle fits return false when no finite circle fits the points
//     (fewer than three, collinear, or a radius beyond kMaxRadius).
//
// FUNCTIONS
//   dot cross norm solve_spd invert_spd plane_basis circle_taubin circle_through circle_refine
//   find_start
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace cylfit {

struct V3 {
  double x, y, z;
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(V3 a) { return std::sqrt(dot(a, a)); }

// Largest radius (scaled units, where the cloud spans at most 4) that the
// fitter accepts: a cloud that needs more is flat, a cylinder of infinite
// radius.
constexpr double kMaxRadius = 1e4;

// Points in scaled coordinates, as three arrays.
struct Points {
  std::vector<double> x, y, z;
  std::size_t size() const { return x.size(); }
  V3 at(std::size_t i) const { return {x[i], y[i], z[i]}; }
};

// Solves A x = b for a symmetric positive definite n x n A (n <= 6, row-
// major) by Cholesky; false when A is not positive definite.
bool solve_spd(const double* a, const double* b, int n, double* x);
// Inverts a symmetric positive definite n x n A (n <= 6) into inv.
bool invert_spd(const double* a, int n, double* inv);

// u and v orthogonal to the unit d and to each other, u x v = d.
void plane_basis(V3 d, V3* u, V3* v);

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
  V3 axis;
  V3 point;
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

}  // namespace cylfit
