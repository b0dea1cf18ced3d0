// Symmetric positive definite systems by Cholesky factorisation, for the
// small normal equations of the fitters.
//
// CONVENTIONS
//   - Row-major storage as in linalg/dense.h: element (i, j) of an n x n
//     matrix is at i*n + j. Only the lower triangle of A is read.
//   - n is at most kCholeskyMaxOrder: the factor lives on the stack and
//     nothing allocates. Results go into storage the caller supplies.
//   - A matrix that is not positive definite (a pivot that is 0, negative
//     or not a number, including one lost to rounding) or a solution that
//     is not finite gives false; the output then holds partial values.
//
// FUNCTIONS
//   dmat_solve_spd dmat_invert_spd
#pragma once

// Largest order the solver takes.
constexpr int kCholeskyMaxOrder = 16;

// Solves A x = b for x (n values).
bool dmat_solve_spd(const double* A, const double* b, int n, double* x);
// inv = A^-1, n x n, exactly symmetric (the mean of the two triangles).
bool dmat_invert_spd(const double* A, int n, double* inv);
