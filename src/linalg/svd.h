// Singular value decomposition of a dense matrix (Golub-Reinsch).
//
// CONVENTIONS
//   - Row-major storage as in linalg/dense.h. A (m x n, m >= n) is factored
//     as U diag(w) V^T: A(i, j) = sum over k of U(i, k) w(k) V(j, k).
//   - U is m x n, w holds n values, V is n x n and is V itself (not its
//     transpose): column j of V belongs to w(j).
//   - The singular values are 0 or positive and are neither sorted nor
//     normalised in sign beyond what the sweeps leave: callers that need an
//     order sort the indices. The order of the steps fixes the signs of the
//     columns (the identity gives U = V = -I; the zero matrix U = V = I).
//   - work (n doubles) is scratch; nothing is allocated; a is not changed.
//   - Result 1 when every value converged, 0 when one was still moving in
//     its 30th sweep; then u, w and v hold the partly diagonalised state.
//     Input holding a NaN always ends, with result 0.
//
// FUNCTIONS
//   svd
#pragma once

int svd(const double* a, int m, int n, double* u, double* w, double* v, double* work);
