// Homogeneous 3D vectors. Every function works on copies and returns a new
// value; the w of each result follows the rule noted in vector.h.
#include "geometry/vector.h"

#include <cmath>
#include <cstdarg>

// === Construction and access

Vector vec_make(double x, double y, double z, double w) {
  Vector v = {x, y, z, w};
  return v;
}

double vec_x(Vector v) { return v.x; }
double vec_y(Vector v) { return v.y; }
double vec_z(Vector v) { return v.z; }
double vec_w(Vector v) { return v.w; }

// OpenGL's vertex arrays take points: the fourth slot is always 1.
void vec_to_array(Vector v, double out[4]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
  out[3] = 1.0;
}

// === Arithmetic

Vector vec_add(Vector a, Vector b) { return vec_make(a.x + b.x, a.y + b.y, a.z + b.z, a.w); }

Vector vec_sub(Vector a, Vector b) { return vec_make(a.x - b.x, a.y - b.y, a.z - b.z, a.w); }

Vector vec_scale(double s, Vector v) { return vec_make(s * v.x, s * v.y, s * v.z, v.w); }

Vector vec_negate(Vector v) { return vec_make(-v.x, -v.y, -v.z, v.w); }

Vector vec_cross(Vector a, Vector b) {
  return vec_make(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 1.0);
}

Vector vec_normalize(Vector v) {
  double length = vec_length(v);
  if (length > 1e-9) return vec_scale(1.0 / length, v);
  return v;
}

Vector vec_dehomogenize(Vector v) {
  if (v.w > 1e-9 || v.w < -1e-9) return vec_make(v.x / v.w, v.y / v.w, v.z / v.w, 1.0);
  return v;
}

Vector vec_project(Vector u, Vector v) {
  double k = vec_dot(u, v) / vec_dot(v, v);
  return vec_scale(k, v);
}

Vector vec_reflect(Vector v, Vector n) {
  Vector vProj = vec_project(v, n);
  Vector vIncrH = vec_sub(vProj, v);
  Vector vReflect = vec_add(vProj, vIncrH);
  return vReflect;
}

Vector vec_refract(Vector d, Vector n, double eta_in, double eta_out) {
  Vector v = vec_normalize(vec_negate(d));
  // The negated ray itself is projected, not v: for a unit d, vt is the
  // tangential part and its length the sine of the angle of incidence; a
  // d of another length leaves a normal part in vt as well.
  Vector vn = vec_project(vec_negate(d), n);
  Vector vt = vec_sub(vn, v);
  double sin_t = eta_in * vec_length(vt) / eta_out;
  Vector t = vec_normalize(vt);
  // Total internal reflection: the ray cannot pass, hand back the tangent.
  if (sin_t > 1.0) return t;
  double cos_t = std::sqrt(1.0 - sin_t * sin_t);
  Vector r = vec_combine(2, sin_t, t, -cos_t, n);
  return r;
}

Vector vec_combine(int count, ...) {
  Vector result = vec_make(0.0, 0.0, 0.0, 1.0);
  va_list args;
  va_start(args, count);
  for (int i = 0; i < count; ++i) {
    double c = va_arg(args, double);
    Vector v = va_arg(args, Vector);
    result.x += c * v.x;
    result.y += c * v.y;
    result.z += c * v.z;
  }
  va_end(args);
  return result;
}

// === Scalars

double vec_length(Vector v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

double vec_dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double vec_dot4(Vector a, Vector b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// === Printing

void vec_print(const char* label, Vector v) {
  std::printf("%s, [%.4f,%.4f,%.4f,%.4f]\n", label, v.x, v.y, v.z, v.w);
}

void vec_fprint(FILE* out, const char* label, Vector v) {
  std::fprintf(out, "%s\n %.4f %.4f %.4f %.4f\n", label, v.x, v.y, v.z, v.w);
}
