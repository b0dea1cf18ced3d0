// Dense matrices and arrays of doubles of any size, and their printing.
//
// CONVENTIONS
//   - A matrix of m rows and n columns is a contiguous array of m*n doubles
//     in row-major order: element (i, j), counting from 0, is at i*n + j.
//     An array (vector) of n doubles is a plain contiguous array.
//   - Dimensions travel as int arguments; every result goes into storage
//     the caller supplies. Nothing allocates, nothing returns a value.
//   - Products clear each result element and then add the terms in order
//     of increasing summation index, so their result must not share storage
//     with an operand. Element-wise routines (scale, add, sub, copy) may
//     work in place.
//   - Zero dimensions do no element work; a print still writes its label.
//   - Printing goes to standard output (the _fprint forms to any stream):
//     "\n%s" with the label, then each
//     element as "%12.6lf ", with a line break before every element whose
//     column (matrix) or index (array) is a multiple of 5, and no line break
//     after the last element.
//
// FUNCTIONS
//   dmat_mult dmat_mult_abt dmat_mult_atb dmat_vec_mult dmat_t_vec_mult
//   dmat_add_outer dmat_scale dmat_transpose dmat_add dmat_sub dmat_copy
//   dvec_add dvec_sub dvec_scale  dmat_print dvec_print dmat_fprint dvec_fprint
#pragma once

#include <cstdio>

// T = A B; A m x n, B n x p, T m x p.
void dmat_mult(const double* A, const double* B, int m, int n, int p, double* T);
// T = A B^T; A m x n, B p x n, T m x p.
void dmat_mult_abt(const double* A, const double* B, int m, int n, int p, double* T);
// T = A^T B; A m x n, B m x p, T n x p.
void dmat_mult_atb(const double* A, const double* B, int m, int n, int p, double* T);
// y = A x; A m x n, x of n, y of m.
void dmat_vec_mult(const double* A, const double* x, int m, int n, double* y);
// y = A^T x; A m x n, x of m, y of n.
void dmat_t_vec_mult(const double* A, const double* x, int m, int n, double* y);
// A += x x^T; A n x n (not cleared first), x of n.
void dmat_add_outer(double* A, const double* x, int n);
// B = s A; m x n; B may be A.
void dmat_scale(const double* A, double s, int m, int n, double* B);
// B = A^T; A m x n, B n x m; B must not be A.
void dmat_transpose(const double* A, int m, int n, double* B);
void dmat_add(const double* A, const double* B, int m, int n, double* T);  // T = A + B
void dmat_sub(const double* A, const double* B, int m, int n, double* T);  // T = A - B
void dmat_copy(const double* A, int m, int n, double* B);                  // B = A
void dvec_add(const double* x, const double* y, int n, double* z);         // z = x + y
void dvec_sub(const double* x, const double* y, int n, double* z);         // z = x - y
// y = s x; note the order: array, count, scalar, result.
void dvec_scale(const double* x, int n, double s, double* y);

void dmat_print(const char* name, const double* A, int m, int n);
void dvec_print(const char* name, const double* x, int n);
void dmat_fprint(std::FILE* out, const char* name, const double* A, int m, int n);
void dvec_fprint(std::FILE* out, const char* name, const double* x, int n);
