/*
 * Plain loop nests over row-major arrays, with no state kept between calls. Each operand's index
 * is scaled by its own column count, so the strides encode the shapes and m, n and p must match
 * them. The two print functions for standard output forward to the stream forms, so the layout is
 * defined once.
 */
#include "linalg/dense.h"

#include <cstdio>

// === Products
// Each result element starts at 0 and takes its terms in order of the
// summation index; the printed results depend on that order.

void dmat_mult(const double* A, const double* B, int m, int n, int p, double* T) {
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < p; ++j) {
      double sum = 0.0;
      // B is stepped down a column, p elements at a time. With A = [1 2; 3 4] and B = [5 6; 7 8],
      // T[0] = 1 * 5 + 2 * 7 = 19.
      for (int k = 0; k < n; ++k) sum += A[i * n + k] * B[k * p + j];
      T[i * p + j] = sum;
    }
  }
}

void dmat_mult_abt(const double* A, const double* B, int m, int n, int p, double* T) {
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < p; ++j) {
      double sum = 0.0;
      // Row j of B is column j of B^T, so both operands are read along contiguous rows of n.
      for (int k = 0; k < n; ++k) sum += A[i * n + k] * B[j * n + k];
      T[i * p + j] = sum;
    }
  }
}

// Here m is the summed dimension: element (i, j) is the dot product of column i of A and column j
// of B, and T has n rows.
void dmat_mult_atb(const double* A, const double* B, int m, int n, int p, double* T) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < p; ++j) {
      double sum = 0.0;
      for (int k = 0; k < m; ++k) sum += A[k * n + i] * B[k * p + j];
      T[i * p + j] = sum;
    }
  }
}

void dmat_vec_mult(const double* A, const double* x, int m, int n, double* y) {
  for (int i = 0; i < m; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += A[i * n + j] * x[j];
    y[i] = sum;
  }
}

void dmat_t_vec_mult(const double* A, const double* x, int m, int n, double* y) {
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int k = 0; k < m; ++k) sum += A[k * n + i] * x[k];
    y[i] = sum;
  }
}

// Updates both triangles, and mirrored elements receive the same product, so an exactly symmetric
// A stays so. x = (1, 2) adds 1, 2, 2, 4.
void dmat_add_outer(double* A, const double* x, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) A[i * n + j] += x[i] * x[j];
}

// === Element-wise (each element is read before its position is written,
// so these work in place)

void dmat_scale(const double* A, double s, int m, int n, double* B) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) B[i * n + j] = s * A[i * n + j];
}

void dmat_transpose(const double* A, int m, int n, double* B) {
  // The stride changes from n to m, so in-place use would overwrite unread elements: for 2 x 3,
  // element (0, 2) goes to index 2 * 2 + 0 = 4, where A still holds (1, 1).
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) B[j * m + i] = A[i * n + j];
}

void dmat_add(const double* A, const double* B, int m, int n, double* T) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) T[i * n + j] = A[i * n + j] + B[i * n + j];
}

void dmat_sub(const double* A, const double* B, int m, int n, double* T) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) T[i * n + j] = A[i * n + j] - B[i * n + j];
}

void dmat_copy(const double* A, int m, int n, double* B) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) B[i * n + j] = A[i * n + j];
}

void dvec_add(const double* x, const double* y, int n, double* z) {
  for (int i = 0; i < n; ++i) z[i] = x[i] + y[i];
}

void dvec_sub(const double* x, const double* y, int n, double* z) {
  for (int i = 0; i < n; ++i) z[i] = x[i] - y[i];
}

void dvec_scale(const double* x, int n, double s, double* y) {
  for (int i = 0; i < n; ++i) y[i] = s * x[i];
}

// === Printing

void dmat_fprint(std::FILE* out, const char* name, const double* A, int m, int n) {
  std::fprintf(out, "\n%s", name);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      // j restarts with each row, so a row always opens a new line, the first one ending the
      // label's line; 7 columns print as 5 and then 2.
      if (j % 5 == 0) std::fputc('\n', out);
      // The width is a minimum: 1.5 is padded to 12 characters, while a longer number widens its
      // line and shifts the columns.
      std::fprintf(out, "%12.6lf ", A[i * n + j]);
    }
  }
}

// Breaks follow the running index, five values to a line; the same data printed as an n x 1 matrix
// would take a line per value.
void dvec_fprint(std::FILE* out, const char* name, const double* x, int n) {
  std::fprintf(out, "\n%s", name);
  for (int i = 0; i < n; ++i) {
    if (i % 5 == 0) std::fputc('\n', out);
    std::fprintf(out, "%12.6lf ", x[i]);
  }
}

void dmat_print(const char* name, const double* A, int m, int n) {
  dmat_fprint(stdout, name, A, m, n);
}

void dvec_print(const char* name, const double* x, int n) { dvec_fprint(stdout, name, x, n); }
