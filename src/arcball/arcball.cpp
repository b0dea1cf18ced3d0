// The arcball controller: window drags to rotations, with the frame that
// carries the window axes into model coordinates.
#include "arcball/arcball.h"

#include <cmath>
#include <cstdlib>

namespace {

// Lifts a window point onto the unit sphere over the circle: inside the
// circle onto the front half, outside onto the rim.
void lift(const ArcBall* ab, int px, int py, double* x, double* y, double* z) {
  *x = (px - ab->center_x) / ab->radius;
  *y = (py - ab->center_y) / ab->radius;
  double d = *x * *x + *y * *y;
  if (d > 1.0) {
    double k = 1.0 / std::sqrt(d);
    *x *= k;
    *y *= k;
    *z = 0.0;
  } else {
    *z = std::sqrt(1.0 - d);
  }
}

// Rotates the three frame vectors by Rt, the transpose of the drag's
// rotation: row i of model-view * R is Rt times row i of the model-view.
void turn_frame(ArcBall* ab, Matrix r) {
  Matrix rt = mat_transpose(r);
  ab->x_axis = mat_mul_vec(rt, ab->x_axis);
  ab->y_axis = mat_mul_vec(rt, ab->y_axis);
  ab->z_axis = mat_mul_vec(rt, ab->z_axis);
}

}  // namespace

// === Lifecycle

ArcBall* arcball_create(int cx, int cy, int r, Vector x_axis, Vector y_axis, Vector z_axis) {
  ArcBall* ab = static_cast<ArcBall*>(std::malloc(sizeof(ArcBall)));
  if (ab == nullptr) return nullptr;
  ab->center_x = cx;
  ab->center_y = cy;
  ab->radius = r;
  ab->x_axis = x_axis;
  ab->y_axis = y_axis;
  ab->z_axis = z_axis;
  return ab;
}

void arcball_destroy(ArcBall* ab) { std::free(ab); }

// === Lifting window points

Vector arcball_sphere_point(ArcBall* ab, int px, int py) {
  if (ab == nullptr) return vec_make(0.0, 0.0, 1.0, 1.0);
  double x, y, z;
  lift(ab, px, py, &x, &y, &z);
  return vec_make(x, y, z, 1.0);
}

Quaternion arcball_sphere_quat(ArcBall* ab, int px, int py) {
  if (ab == nullptr) return quat_make(0.0, 0.0, 0.0, 1.0);
  double x, y, z;
  lift(ab, px, py, &x, &y, &z);
  return quat_make(0.0, x, y, z);
}

// === Drags

Matrix arcball_rotation(ArcBall* ab, int x0, int y0, int x1, int y1) {
  if (ab == nullptr) return mat_identity();
  Vector p0 = arcball_sphere_point(ab, x0, y0);
  Vector p1 = arcball_sphere_point(ab, x1, y1);
  Vector axis = vec_cross(p0, p1);
  double c = vec_dot(p0, p1);   // cosine of the arc angle
  double s = vec_length(axis);  // its sine
  // No axis: the points coincide, lie on one ray outside the circle, or are
  // opposite on the rim. The negated test also catches a NaN from a circle
  // of zero radius.
  if (!(s > 0.0)) return mat_identity();
  axis = vec_scale(1.0 / s, axis);
  // The axis was found in window coordinates; the frame carries it into
  // the model's.
  axis = vec_combine(3, axis.x, ab->x_axis, axis.y, ab->y_axis, axis.z, ab->z_axis);
  Matrix r = mat_rotation_cs(c, s, axis.x, axis.y, axis.z);
  turn_frame(ab, r);
  return r;
}

Quaternion arcball_quaternion(ArcBall* ab, int x0, int y0, int x1, int y1) {
  const Quaternion identity = quat_make(1.0, 0.0, 0.0, 0.0);
  if (ab == nullptr) return identity;
  Quaternion q0 = arcball_sphere_quat(ab, x0, y0);
  Quaternion q1 = arcball_sphere_quat(ab, x1, y1);
  // For two pure unit quaternions this is (P0.P1, P0 x P1).
  Quaternion q = quat_mul(q1, quat_conjugate(q0));
  double vector_part = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  if (!(vector_part > 0.0)) return identity;
  Vector axis = quat_axis(q);
  // Rounding can push the cosine of nearly equal (or nearly opposite)
  // points just past 1 in size, where acos is NaN; clamp it first.
  if (q.s > 1.0) q.s = 1.0;
  if (q.s < -1.0) q.s = -1.0;
  double angle = quat_angle(q);  // twice the arc angle, in degrees
  axis = vec_combine(3, axis.x, ab->x_axis, axis.y, ab->y_axis, axis.z, ab->z_axis);
  q = quat_from_axis_angle(angle, axis);
  turn_frame(ab, quat_to_matrix(q));
  return q;
}
