// 4x4 matrices in OpenGL's column-major storage: element (r, c) at 4*c + r.
#include "geometry/matrix.h"

#include <cmath>

#include "geometry/numeric.h"

namespace {

// Element (r, c), both counted from 0.
inline double at(const Matrix& m, int r, int c) { return m.m[4 * c + r]; }
inline void set(Matrix& m, int r, int c, double v) { m.m[4 * c + r] = v; }

// Determinant of the 3x3 matrix left when row `row` and column `col` are
// removed, expanded along its first remaining row with the 2x2 minors of
// the two rows below it.
double minor3(const Matrix& m, int row, int col) {
  int r[3], c[3];
  for (int i = 0, k = 0; i < 4; ++i)
    if (i != row) r[k++] = i;
  for (int j = 0, k = 0; j < 4; ++j)
    if (j != col) c[k++] = j;
  double m2_12 = at(m, r[1], c[1]) * at(m, r[2], c[2]) - at(m, r[1], c[2]) * at(m, r[2], c[1]);
  double m2_02 = at(m, r[1], c[0]) * at(m, r[2], c[2]) - at(m, r[1], c[2]) * at(m, r[2], c[0]);
  double m2_01 = at(m, r[1], c[0]) * at(m, r[2], c[1]) - at(m, r[1], c[1]) * at(m, r[2], c[0]);
  return at(m, r[0], c[0]) * m2_12 - at(m, r[0], c[1]) * m2_02 + at(m, r[0], c[2]) * m2_01;
}

// Signed minor: (-1)^(row+col) times minor3.
double cofactor(const Matrix& m, int row, int col) {
  double d = minor3(m, row, col);
  return ((row + col) % 2 == 0) ? d : -d;
}

}  // namespace

// === Construction and access

Matrix mat_make(double a00, double a01, double a02, double a03, double a10, double a11, double a12,
                double a13, double a20, double a21, double a22, double a23, double a30, double a31,
                double a32, double a33) {
  Matrix m = {{a00, a10, a20, a30, a01, a11, a21, a31, a02, a12, a22, a32, a03, a13, a23, a33}};
  return m;
}

double mat_get(Matrix m, int i, int j) { return m.m[4 * (j - 1) + (i - 1)]; }

double* mat_array(Matrix* m) { return m->m; }

Matrix mat_identity() { return mat_make(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

Matrix mat_translation(double dx, double dy, double dz) {
  return mat_make(1, 0, 0, dx, 0, 1, 0, dy, 0, 0, 1, dz, 0, 0, 0, 1);
}

Matrix mat_scaling(double sx, double sy, double sz) {
  return mat_make(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
}

Matrix mat_rotation_cs(double c, double s, double x, double y, double z) {
  double len = std::sqrt(x * x + y * y + z * z);
  // The negated test also sends a NaN length to the identity.
  if (!(len >= 1e-9)) return mat_identity();
  x /= len;
  y /= len;
  z /= len;
  double t = 1.0 - c;
  return mat_make(t * x * x + c, t * x * y - s * z, t * x * z + s * y, 0, t * x * y + s * z,
                  t * y * y + c, t * y * z - s * x, 0, t * x * z - s * y, t * y * z + s * x,
                  t * z * z + c, 0, 0, 0, 0, 1);
}

Matrix mat_rotation(double angle_degrees, double x, double y, double z) {
  double radians = angle_degrees * kPi / 180.0;
  return mat_rotation_cs(std::cos(radians), std::sin(radians), x, y, z);
}

// === Arithmetic

Matrix mat_add(Matrix a, Matrix b) {
  Matrix r;
  for (int i = 0; i < 16; ++i) r.m[i] = a.m[i] + b.m[i];
  return r;
}

Matrix mat_scale(double s, Matrix m) {
  Matrix r;
  for (int i = 0; i < 16; ++i) r.m[i] = s * m.m[i];
  return r;
}

Matrix mat_mul(Matrix a, Matrix b) {
  Matrix r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += at(a, row, k) * at(b, k, col);
      set(r, row, col, sum);
    }
  return r;
}

Vector mat_mul_vec(Matrix m, Vector v) {
  double out[4];
  for (int row = 0; row < 4; ++row)
    out[row] =
        at(m, row, 0) * v.x + at(m, row, 1) * v.y + at(m, row, 2) * v.z + at(m, row, 3) * v.w;
  return vec_make(out[0], out[1], out[2], out[3]);
}

Matrix mat_transpose(Matrix m) {
  const double* a = m.m;
  return mat_make(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                  a[13], a[14], a[15]);
}

double mat_det(Matrix m) {
  double det = 0.0;
  for (int c = 0; c < 4; ++c) det += at(m, 0, c) * cofactor(m, 0, c);
  return det;
}

Matrix mat_inverse(Matrix m) {
  double det = mat_det(m);
  Matrix r;
  // Element (i, j) of the inverse is cofactor (j, i) over the determinant.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) set(r, i, j, cofactor(m, j, i) / det);
  return r;
}

Vector mat_solve(Matrix m, Vector b) {
  double det = mat_det(m);
  if (std::fabs(det) < 1e-8) return vec_make(0.0, 0.0, 0.0, 0.0);
  const double rhs[4] = {b.x, b.y, b.z, b.w};
  double x[4];
  for (int i = 0; i < 4; ++i) {
    double sum = 0.0;
    // Each term is divided by det before the four are added.
    for (int j = 0; j < 4; ++j) sum += cofactor(m, j, i) * rhs[j] / det;
    x[i] = sum;
  }
  return vec_make(x[0], x[1], x[2], x[3]);
}

// === Printing

void mat_print(const char* label, Matrix m) {
  std::printf("%s\n", label);
  for (int r = 0; r < 4; ++r)
    std::printf(" |%.4f %.4f %.4f %.4f|\n", at(m, r, 0), at(m, r, 1), at(m, r, 2), at(m, r, 3));
}

void mat_fprint(FILE* out, const char* label, Matrix m) {
  std::fprintf(out, "%s\n", label);
  for (int r = 0; r < 4; ++r)
    std::fprintf(out, " %.4f %.4f %.4f %.4f\n", at(m, r, 0), at(m, r, 1), at(m, r, 2), at(m, r, 3));
}
