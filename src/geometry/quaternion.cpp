// Quaternions (s, x, y, z), scalar first; rotations in degrees.
#include "geometry/quaternion.h"

#include <cmath>
#include <cstdio>

#include "geometry/numeric.h"

namespace {

// Element (r, c) of a matrix, both counted from 0.
inline double at(const Matrix& m, int r, int c) { return m.m[4 * c + r]; }

}  // namespace

// === Construction and arithmetic

Quaternion quat_make(double s, double x, double y, double z) {
  Quaternion q = {s, x, y, z};
  return q;
}

Quaternion quat_add(Quaternion a, Quaternion b) {
  return quat_make(a.s + b.s, a.x + b.x, a.y + b.y, a.z + b.z);
}

Quaternion quat_sub(Quaternion a, Quaternion b) {
  return quat_make(a.s - b.s, a.x - b.x, a.y - b.y, a.z - b.z);
}

Quaternion quat_scale(double k, Quaternion q) {
  return quat_make(k * q.s, k * q.x, k * q.y, k * q.z);
}

// The order of the factors matters because the cross-product terms change sign: (0,1,0,0) times
// (0,0,1,0) gives (0,0,0,1), and swapping the two gives (0,0,0,-1).
Quaternion quat_mul(Quaternion a, Quaternion b) {
  return quat_make(
      a.s * b.s - a.x * b.x - a.y * b.y - a.z * b.z, a.s * b.x + b.s * a.x + a.y * b.z - b.y * a.z,
      a.s * b.y + b.s * a.y + b.x * a.z - a.x * b.z, a.s * b.z + b.s * a.z + a.x * b.y - b.x * a.y);
}

Quaternion quat_conjugate(Quaternion q) { return quat_make(q.s, -q.x, -q.y, -q.z); }

// For a unit quaternion sq is 1 and this equals the conjugate; the division matters for other
// lengths, so (2,0,0,0) gives (0.5,0,0,0).
Quaternion quat_inverse(Quaternion q) {
  double sq = q.s * q.s + q.x * q.x + q.y * q.y + q.z * q.z;
  Quaternion c = quat_conjugate(q);
  return quat_make(c.s / sq, c.x / sq, c.y / sq, c.z / sq);
}

Quaternion quat_normalize(Quaternion q) {
  double n = quat_norm(q);
  if (n > 1e-9) return quat_make(q.s / n, q.x / n, q.y / n, q.z / n);
  return q;
}

// Both inputs are normalised first, so c is the cosine of half the angle between the rotations.
// Halfway (t = 0.5) from the identity to 90 degrees about z, theta is 45 degrees, both weights are
// about 0.5412 and s comes out near 0.9239, a turn of 45 degrees.
Quaternion quat_slerp(Quaternion q0, Quaternion q1, double t) {
  Quaternion a = quat_normalize(q0);
  Quaternion b = quat_normalize(q1);
  double c = quat_dot(a, b);
  // q and -q are the same rotation: take the shorter way round.
  if (c < 0.0) {
    c = -c;
    b = quat_scale(-1.0, b);
  }
  // Rounding can push c just above 1, which makes theta NaN. That does no harm, as 1 - c is then
  // negative and the linear branch below reads neither theta nor st.
  double theta = std::acos(c);
  double st = std::sin(theta);
  if (1.0 - c > 1e-6)
    return quat_add(quat_scale(std::sin((1.0 - t) * theta) / st, a),
                    quat_scale(std::sin(t * theta) / st, b));
  // Nearly equal: sin(theta) is too small to divide by, interpolate linearly.
  return quat_add(quat_scale(1.0 - t, a), quat_scale(t, b));
}

// === Scalars

double quat_dot(Quaternion a, Quaternion b) {
  return a.s * b.s + a.x * b.x + a.y * b.y + a.z * b.z;
}

double quat_norm(Quaternion q) { return std::sqrt(q.s * q.s + q.x * q.x + q.y * q.y + q.z * q.z); }

// The result runs from 0 to 360: s = 0.5 gives 120, and s = -0.5 gives 240 rather than 120 the
// other way round.
double quat_angle(Quaternion q) { return std::acos(q.s) * 360.0 / kPi; }

// === Conversions

Vector quat_axis(Quaternion q) { return vec_normalize(vec_make(q.x, q.y, q.z, 0.0)); }

Quaternion quat_from_axis_angle(double angle_degrees, Vector axis) {
  double half = angle_degrees * kPi / 360.0;
  double len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  // An axis too short to give a direction (zero, or NaN) gives no rotation,
  // the same threshold mat_rotation_cs applies.
  if (!(len >= 1e-9)) return quat_make(1.0, 0.0, 0.0, 0.0);
  double sh = std::sin(half);
  return quat_make(std::cos(half), (axis.x / len) * sh, (axis.y / len) * sh, (axis.z / len) * sh);
}

// Expects a unit quaternion, since nothing here divides by the norm. Every term is a product of
// two components, so q and -q give the same matrix.
Matrix quat_to_matrix(Quaternion q) {
  double s = q.s, x = q.x, y = q.y, z = q.z;
  return mat_make(1 - 2 * (y * y + z * z), 2 * (x * y - s * z), 2 * (x * z + s * y), 0,
                  2 * (x * y + s * z), 1 - 2 * (x * x + z * z), 2 * (y * z - s * x), 0,
                  2 * (x * z - s * y), 2 * (y * z + s * x), 1 - 2 * (x * x + y * y), 0, 0, 0, 0, 1);
}

// Each branch takes a root equal to twice one component's magnitude and gets the others from sums
// or differences of mirrored elements. A half turn about x has diagonal 1, -1, -1 and trace -1, so
// the x branch runs: r = 2, k = 0.25, result (0,1,0,0).
Quaternion quat_from_matrix(Matrix m) {
  double m00 = at(m, 0, 0), m01 = at(m, 0, 1), m02 = at(m, 0, 2);
  double m10 = at(m, 1, 0), m11 = at(m, 1, 1), m12 = at(m, 1, 2);
  double m20 = at(m, 2, 0), m21 = at(m, 2, 1), m22 = at(m, 2, 2);
  double trace = m00 + m11 + m22;
  if (trace > 0.0) {
    double r = std::sqrt(trace + 1.0);
    double k = 0.5 / r;
    return quat_make(0.5 * r, (m21 - m12) * k, (m02 - m20) * k, (m10 - m01) * k);
  }
  // Work from the largest diagonal element; ties go to the earlier one.
  int largest = 0;
  if (m11 > m00) largest = 1;
  if (m22 > (largest == 0 ? m00 : m11)) largest = 2;
  if (largest == 0) {
    double r = std::sqrt(m00 - m11 - m22 + 1.0);
    double k = (r == 0.0) ? 0.0 : 0.5 / r;
    return quat_make((m21 - m12) * k, 0.5 * r, (m01 + m10) * k, (m02 + m20) * k);
  }
  if (largest == 1) {
    double r = std::sqrt(m11 - m00 - m22 + 1.0);
    double k = (r == 0.0) ? 0.0 : 0.5 / r;
    return quat_make((m02 - m20) * k, (m01 + m10) * k, 0.5 * r, (m12 + m21) * k);
  }
  double r = std::sqrt(m22 - m00 - m11 + 1.0);
  double k = (r == 0.0) ? 0.0 : 0.5 / r;
  return quat_make((m10 - m01) * k, (m02 + m20) * k, (m12 + m21) * k, 0.5 * r);
}

// === Printing

void quat_print(const char* label, Quaternion q) {
  // The scalar is printed last although it is stored first: the identity shows as [0,0,0,1].
  std::printf("%s, [%g,%g,%g,%g]\n", label, q.x, q.y, q.z, q.s);
}
