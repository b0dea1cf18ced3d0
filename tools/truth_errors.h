// How far a fitted line or plane lies from the truth of a synthetic scan:
// the measures the accuracy tables and the fitting tests report.
//
// CONVENTIONS
//   - Directions need not have unit length; a line's direction and its
//     opposite are the same line, so angles run from 0 to 90 degrees.
//   - Differences are scaled down before they are squared, so that clouds
//     near the largest double do not overflow.
#pragma once

#include <algorithm>
#include <cmath>

#include "geometry/numeric.h"

namespace truth {

inline double dot(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Angle between the lines along a and b, degrees (0 to 90).
inline double line_angle_deg(const double* a, const double* b) {
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
  return std::atan2(std::sqrt(dot(c, c)), std::fabs(dot(a, b))) * 180.0 / kPi;
}

// Distance of p from the line through `point` along `axis`.
inline double distance_to_line(const double* p, const double* point, const double* axis) {
  double d[3] = {p[0] - point[0], p[1] - point[1], p[2] - point[2]};
  const double s = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
  if (!(s > 0.0)) return s;
  for (double& v : d) v /= s;
  const double t = dot(d, axis) / dot(axis, axis);
  const double r[3] = {d[0] - t * axis[0], d[1] - t * axis[1], d[2] - t * axis[2]};
  return s * std::sqrt(dot(r, r));
}

// Distance of p from the plane through `point` with the unit `normal`.
inline double distance_to_plane(const double* p, const double* point, const double* normal) {
  const double d[3] = {p[0] - point[0], p[1] - point[1], p[2] - point[2]};
  return std::fabs(dot(d, normal));
}

}  // namespace truth
