// Three-vectors for the arithmetic of the fitting core and its writers.
//
// CONVENTIONS
//   - A Vec3 is a plain record of three doubles, passed and returned by
//     value. The operators work component by component; dot adds x, then
//     y, then z. Everything is inline and written once, so an expression
//     gives the same bits wherever it stands (the build keeps fused
//     multiply-add off).
//   - Records that cross an interface (Cylinder, Axes, IcpStep,
//     CylinderFit, the deviation map) store double[3]; vec3() reads one and
//     to_array() writes one back. fitting.h says when each vector type is used.
//   - Degenerate input: normalized() gives (0, 0, 1) for a vector of length
//     0; normalized_or_kept() leaves a vector no longer than kLengthEpsilon
//     as it is (the desktop program's rule for vec_normalize).
//
// FUNCTIONS
//   vec3 to_array  + - * (by a scalar)  dot cross norm  normalized normalized_or_kept
#pragma once

#include <cmath>

#include "geometry/numeric.h"

struct Vec3 {
  double x, y, z;
};

inline Vec3 vec3(const double v[3]) { return {v[0], v[1], v[2]}; }
inline void to_array(Vec3 v, double out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(Vec3 a) { return std::sqrt(dot(a, a)); }

// a times the reciprocal of its length; (0, 0, 1) when a has length 0.
inline Vec3 normalized(Vec3 a) {
  const double n = norm(a);
  return n > 0.0 ? (1.0 / n) * a : Vec3{0.0, 0.0, 1.0};
}

// a times the reciprocal of its length, or a itself when that length is
// at most kLengthEpsilon.
inline Vec3 normalized_or_kept(Vec3 a) {
  const double n = norm(a);
  return n > kLengthEpsilon ? (1.0 / n) * a : a;
}
