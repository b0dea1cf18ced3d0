// Homogeneous 3D vectors: points and directions as four doubles.
//
// CONVENTIONS
//   - A Vector is a plain record passed and returned by value; no operation
//     changes an argument, allocates or keeps state.
//   - w is the homogeneous weight: 1 for points and frame axes, 0 for pure
//     directions. Arithmetic works on x, y, z alone and gives the result a
//     w by a fixed rule, noted on each function below.
//   - Degenerate input: vec_normalize leaves a vector of length <= 1e-9
//     unchanged; vec_dehomogenize leaves a vector with |w| <= 1e-9
//     unchanged. vec_project (by v.v) and vec_refract (by eta_out) divide
//     without a check: degenerate input gives non-finite components.
//
// FUNCTIONS
//   vec_make  vec_x vec_y vec_z vec_w  vec_to_array
//   vec_add vec_sub vec_scale vec_negate vec_cross vec_normalize
//   vec_dehomogenize vec_project vec_reflect vec_refract vec_combine
//   vec_length vec_dot vec_dot4  vec_print vec_fprint
//   vec_inline::add sub scale dot normalize project
#pragma once

#include <cmath>
#include <cstdio>

#include "geometry/numeric.h"

struct Vector {
  double x, y, z, w;
};

Vector vec_make(double x, double y, double z, double w);
double vec_x(Vector v);
double vec_y(Vector v);
double vec_z(Vector v);
double vec_w(Vector v);
void vec_to_array(Vector v, double out[4]);  // x, y, z, then 1.0 (not v.w)

Vector vec_add(Vector a, Vector b);      // w: a.w
Vector vec_sub(Vector a, Vector b);      // a - b; w: a.w
Vector vec_scale(double s, Vector v);    // w: v.w
Vector vec_negate(Vector v);             // w: v.w
Vector vec_cross(Vector a, Vector b);    // w: 1.0
Vector vec_normalize(Vector v);          // w: v.w
Vector vec_dehomogenize(Vector v);       // (x/w, y/w, z/w, 1), or v unchanged
Vector vec_project(Vector u, Vector v);  // ((u.v)/(v.v)) v; w: v.w
Vector vec_reflect(Vector v, Vector n);  // 2 proj_n(v) - v; w: n.w
// Direction of the unit ray d refracted into a medium of index eta_out
// from one of index eta_in, n the unit normal on the incoming side
// (d.n < 0); w 1.0. When the ray cannot pass (total internal reflection)
// the unit tangent of d along the surface is returned instead, w n.w. The
// normal part is taken from -d as given, so a d of another length bends
// by its length too (a ray of length 4 at 30 degrees does not pass from
// index 1 into 1.5).
Vector vec_refract(Vector d, Vector n, double eta_in, double eta_out);
// vec_combine(count, c1, V1, c2, V2, ...): sum of ci*Vi over count pairs of
// a double and a Vector; w of the vectors ignored, result w 1.0; a count
// of 0 gives (0, 0, 0, 1). The coefficients are read as doubles: write 2.0,
// not 2 (an int in a variadic list is not converted).
Vector vec_combine(int count, ...);

double vec_length(Vector v);          // w ignored
double vec_dot(Vector a, Vector b);   // w ignored
double vec_dot4(Vector a, Vector b);  // w included

void vec_print(const char* label, Vector v);              // "%s, [%.4f,%.4f,%.4f,%.4f]\n"
void vec_fprint(FILE* out, const char* label, Vector v);  // "%s\n %.4f %.4f %.4f %.4f\n"

// The same arithmetic, in the same order, as vec_add, vec_sub, vec_scale,
// vec_dot, vec_normalize and vec_project, defined here so that inner loops
// over many points can inline them: called in another translation unit,
// each passes and returns its 32-byte Vector through memory, which makes a
// loop of them several times slower. Results are bit for bit those of the
// functions above.
namespace vec_inline {

inline Vector add(Vector a, Vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w}; }
inline Vector sub(Vector a, Vector b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w}; }
inline Vector scale(double s, Vector v) { return {s * v.x, s * v.y, s * v.z, v.w}; }
inline double dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(Vector v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

inline Vector normalize(Vector v) {
  const double len = length(v);
  if (len > kLengthEpsilon) return scale(1.0 / len, v);
  return v;
}

inline Vector project(Vector u, Vector v) {
  const double k = dot(u, v) / dot(v, v);
  return scale(k, v);
}

}  // namespace vec_inline
