// Quaternions for rotations: scalar first.
//
// CONVENTIONS
//   - A Quaternion is (s, x, y, z): s the scalar part, (x, y, z) the
//     vector part. A rotation by angle A about the unit axis n is
//     (cos(A/2), sin(A/2) n). Angles are in degrees.
//   - quat_mul(a, b) is the Hamilton product; as a rotation it applies b
//     first.
//   - Degenerate input: quat_normalize and quat_axis leave input of length
//     <= 1e-9 unchanged; quat_from_axis_angle with an axis shorter than
//     1e-9 (zero included) gives the identity rotation (1, 0, 0, 0), as
//     mat_rotation gives the identity matrix; quat_from_matrix uses k = 0
//     when the root it divides by is exactly 0; quat_slerp interpolates
//     linearly when the two are within 1e-6. quat_inverse of zero and
//     quat_angle of |s| > 1 are non-finite.
//
// FUNCTIONS
//   quat_make quat_add quat_sub quat_scale quat_mul quat_conjugate
//   quat_inverse quat_normalize quat_slerp quat_dot quat_norm quat_angle
//   quat_axis quat_from_axis_angle quat_to_matrix quat_from_matrix
//   quat_print
#pragma once

#include "geometry/matrix.h"
#include "geometry/vector.h"

struct Quaternion {
  double s, x, y, z;
};

Quaternion quat_make(double s, double x, double y, double z);
Quaternion quat_add(Quaternion a, Quaternion b);
Quaternion quat_sub(Quaternion a, Quaternion b);
Quaternion quat_scale(double k, Quaternion q);
Quaternion quat_mul(Quaternion a, Quaternion b);
Quaternion quat_conjugate(Quaternion q);
Quaternion quat_inverse(Quaternion q);  // conjugate / squared norm
Quaternion quat_normalize(Quaternion q);
Quaternion quat_slerp(Quaternion q0, Quaternion q1, double t);  // not renormalised

double quat_dot(Quaternion a, Quaternion b);
double quat_norm(Quaternion q);
double quat_angle(Quaternion q);  // acos(s) * 360 / pi, degrees

Vector quat_axis(Quaternion q);  // normalised vector part, w 0
// Rotation by angle_degrees about (axis.x, axis.y, axis.z), any length; w unread.
Quaternion quat_from_axis_angle(double angle_degrees, Vector axis);
Matrix quat_to_matrix(Quaternion q);
Quaternion quat_from_matrix(Matrix m);

void quat_print(const char* label, Quaternion q);  // "%s, [%g,%g,%g,%g]\n" with x, y, z, s
