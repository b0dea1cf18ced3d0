// 4x4 transformation matrices of doubles in OpenGL's storage order.
//
// CONVENTIONS
//   - Storage is column by column: element (row r, column c), counted from
//     0, sits at index 4*c + r, so a translation is at 12, 13, 14 and
//     mat_array hands the 16 doubles to glMultMatrixd without a copy.
//   - mat_make takes its 16 arguments row by row, as written on paper.
//   - Matrices act on column vectors: mat_mul(A, B) applied to v is A(B v).
//   - Angles are in degrees.
//   - Degenerate input: mat_rotation_cs gives the identity for an axis
//     shorter than 1e-9 (or not a number); mat_solve gives (0, 0, 0, 0)
//     when |det| < 1e-8 (an absolute bound: mat_scaling(1e-3, 1e-3, 1e-3)
//     counts as singular); mat_inverse of a singular matrix is non-finite.
//
// FUNCTIONS
//   mat_make mat_get mat_array mat_identity mat_translation mat_scaling
//   mat_rotation_cs mat_rotation
//   mat_add mat_scale mat_mul mat_mul_vec mat_transpose
//   mat_det mat_inverse mat_solve  mat_print mat_fprint
#pragma once

#include <cstdio>

#include "geometry/vector.h"

struct Matrix {
  double m[16];  // column-major: element (r, c) at m[4*c + r]
};

Matrix mat_make(double a00, double a01, double a02, double a03, double a10, double a11, double a12,
                double a13, double a20, double a21, double a22, double a23, double a30, double a31,
                double a32, double a33);
double mat_get(Matrix m, int i, int j);  // row i, column j, both 1..4, unchecked
double* mat_array(Matrix* m);            // the 16 doubles in storage order (aliases *m)
Matrix mat_identity();
Matrix mat_translation(double dx, double dy, double dz);
Matrix mat_scaling(double sx, double sy, double sz);
// Rotation by the angle of cosine c and sine s about (x, y, z),
// counter-clockwise seen from the axis tip (glRotated's sense).
Matrix mat_rotation_cs(double c, double s, double x, double y, double z);
Matrix mat_rotation(double angle_degrees, double x, double y, double z);

Matrix mat_add(Matrix a, Matrix b);
Matrix mat_scale(double s, Matrix m);
Matrix mat_mul(Matrix a, Matrix b);
Vector mat_mul_vec(Matrix m, Vector v);  // all four components, w computed
Matrix mat_transpose(Matrix m);
double mat_det(Matrix m);
Matrix mat_inverse(Matrix m);
Vector mat_solve(Matrix m, Vector b);  // x with m x = b (Cramer)

void mat_print(const char* label, Matrix m);              // rows " |%.4f %.4f %.4f %.4f|\n"
void mat_fprint(FILE* out, const char* label, Matrix m);  // rows " %.4f %.4f %.4f %.4f\n"
