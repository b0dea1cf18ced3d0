// A cylinder and its geometry, written once for the whole program: the
// position of a point along the axis and its radial offset, the foot on
// the axis, the distance and signed distance, the projection onto the
// surface, and the angle around the axis in a frame.
//
// CONVENTIONS
//   - A Cylinder is a point on the axis, the axis direction and the radius,
//     in the cloud's units (the fitter works on the same model in its
//     scaled units). The axis need not have unit length unless the producer
//     says so: the desktop ICP keeps whatever length the first estimate gave
//     it; the robust fitter returns a unit axis.
//   - Two forms of the same geometry, by what the caller knows of the axis.
//     They agree to rounding, not bit for bit, and each caller keeps the
//     form its output has always been made with, so that everything the
//     programs print or write stays the same to the last bit:
//       unit axis a (the fitter, the report, the CSV, the map):
//         along = (x - p).a, radial = (x - p) - along a, foot = p + along a;
//       any axis length (the desktop ICP, signed_distance):
//         foot = p + ((x - p).a / a.a) a, and the surface point pushes the
//         foot out to the radius along x - foot.
//   - The length of a radial offset: radial_length, the square root of the
//     sum of squares, where the squares cannot overflow (the fitter's scaled
//     coordinates lie within [-2, 2]); radial_length_wide, hypot, for
//     coordinates of a file, which may come close to the largest double.
//   - Signed distances are positive outside the surface.
//   - Angles around the axis are in degrees, in [0, 360), measured from u
//     towards v of an AngleFrame.
//   - Degenerate input: a point on the axis has a zero radial offset,
//     distance -radius and angle 0; surface_point leaves a point within
//     kLengthEpsilon of the axis at foot + radius (x - foot), so a point on
//     the axis stays at its foot; signed_distance with a zero axis measures
//     from the axis point; angle_frame of a zero axis takes (0, 0, 1).
//
// FUNCTIONS
//   axis_offset foot_on_unit_axis radial_length radial_length_wide
//   signed_distance_unit_axis  foot_on_axis surface_point signed_distance
//   angle_frame angle_around_deg
#pragma once

#include <cmath>

#include "fitting/vec3.h"
#include "geometry/numeric.h"

struct Cylinder {
  double point[3];  // a point on the axis
  double axis[3];   // direction of the axis
  double radius;
};

// === Unit axis

// Where x lies from the axis through p along the unit a.
struct AxisOffset {
  double along;  // (x - p).a: position of x's foot along the axis
  Vec3 radial;   // (x - p) - along a: from the foot to x, across the axis
};

inline AxisOffset axis_offset(Vec3 p, Vec3 a, Vec3 x) {
  const Vec3 w = x - p;
  const double along = dot(w, a);
  return {along, w - along * a};
}

// p + ((x - p).a) a: the foot of x on the axis through p along the unit a.
inline Vec3 foot_on_unit_axis(Vec3 p, Vec3 a, Vec3 x) { return p + dot(x - p, a) * a; }

// Where squares cannot overflow (scaled coordinates).
inline double radial_length(Vec3 radial) { return norm(radial); }
// For coordinates of any size.
inline double radial_length_wide(Vec3 radial) { return std::hypot(radial.x, radial.y, radial.z); }

// Distance of (x, y, z) from the axis minus the radius, for a cylinder of
// unit axis (a fit's result) and coordinates of any size.
inline double signed_distance_unit_axis(const Cylinder& c, double x, double y, double z) {
  return radial_length_wide(axis_offset(vec3(c.point), vec3(c.axis), {x, y, z}).radial) - c.radius;
}

// === Axis of any length

// p + ((x - p).a / a.a) a: the foot of x on the axis through p along a;
// a of length 0 gives values that are not finite.
inline Vec3 foot_on_axis(Vec3 p, Vec3 a, Vec3 x) {
  const Vec3 w = x - p;
  const double k = dot(w, a) / dot(a, a);
  return p + k * a;
}

// The point of the surface closest to x: its foot on the axis pushed out
// along x - foot to the radius.
inline Vec3 surface_point(Vec3 p, Vec3 a, double radius, Vec3 x) {
  const Vec3 foot = foot_on_axis(p, a, x);
  return foot + radius * normalized_or_kept(x - foot);
}

// Distance of (x, y, z) from the axis minus the radius, for an axis of any
// length and coordinates of any size.
inline double signed_distance(const Cylinder& c, double x, double y, double z) {
  const Vec3 a = vec3(c.axis);
  const Vec3 w = Vec3{x, y, z} - vec3(c.point);
  const double a2 = dot(a, a);
  const double t = a2 > 0.0 ? dot(w, a) / a2 : 0.0;
  return radial_length_wide(w - t * a) - c.radius;
}

// === The angle around the axis

// The unit axis and two unit directions u, v across it, with u x v = axis:
// u is the coordinate axis least aligned with the axis (the first of
// equals), made orthogonal to it.
struct AngleFrame {
  Vec3 axis, u, v;
};

inline AngleFrame angle_frame(const Cylinder& c) {
  const double n = std::sqrt(dot(vec3(c.axis), vec3(c.axis)));
  double a[3], e[3] = {0.0, 0.0, 0.0}, u[3];
  for (int i = 0; i < 3; ++i) a[i] = n > 0 ? c.axis[i] / n : (i == 2);
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(a[i]) < std::fabs(a[k])) k = i;
  e[k] = 1.0;
  for (int i = 0; i < 3; ++i) u[i] = e[i] - a[k] * a[i];
  const double un = std::sqrt(dot(vec3(u), vec3(u)));
  for (double& ui : u) ui /= un;
  return {vec3(a), vec3(u), cross(vec3(a), vec3(u))};
}

// The angle of a radial offset, from u towards v.
inline double angle_around_deg(const AngleFrame& f, Vec3 radial) {
  double angle = std::atan2(dot(radial, f.v), dot(radial, f.u)) * 180.0 / kPi;
  if (angle < 0) angle += 360.0;
  if (angle >= 360.0) angle = 0.0;
  return angle;
}
