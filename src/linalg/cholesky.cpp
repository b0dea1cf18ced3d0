/*
 * Each solve factors A afresh and then substitutes twice, and the inverse runs that solve once per
 * unit vector, so inverting an order-n matrix factors it n times.
 */
#include "linalg/cholesky.h"

#include <cassert>
#include <cmath>

bool dmat_solve_spd(const double* A, const double* b, int n, double* x) {
  assert(n >= 0 && n <= kCholeskyMaxOrder);
  constexpr int kMax = kCholeskyMaxOrder;
  // A = L L^T, then L y = b forwards and L^T x = y backwards.
  double l[kMax * kMax] = {0.0};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      // For A = [4 2; 2 5]: l00 = 2, l10 = 2 / 2 = 1, l11 = sqrt(5 - 1 * 1) = 2.
      double s = A[i * n + j];
      for (int k = 0; k < j; ++k) s -= l[i * n + k] * l[j * n + k];
      if (i == j) {
        // The negated test also catches NaN, which compares false with everything; isfinite
        // catches infinity.
        if (!(s > 0.0) || !std::isfinite(s)) return false;
        l[i * n + i] = std::sqrt(s);
      } else {
        l[i * n + j] = s / l[j * n + j];
      }
    }
  }
  double y[kMax];
  for (int i = 0; i < n; ++i) {
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= l[i * n + k] * y[k];
    y[i] = s / l[i * n + i];
  }
  // Bottom up, because x[i] needs every later x[k]; l[k * n + i] reads L^T from L's column i.
  for (int i = n - 1; i >= 0; --i) {
    double s = y[i];
    for (int k = i + 1; k < n; ++k) s -= l[k * n + i] * x[k];
    x[i] = s / l[i * n + i];
  }
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

bool dmat_invert_spd(const double* A, int n, double* inv) {
  assert(n >= 0 && n <= kCholeskyMaxOrder);
  // Column by column: A inv_j = e_j.
  for (int j = 0; j < n; ++j) {
    // The solver writes contiguous values, so each column is built here and then spread over inv
    // with stride n.
    double e[kCholeskyMaxOrder] = {0.0}, col[kCholeskyMaxOrder];
    e[j] = 1.0;
    if (!dmat_solve_spd(A, e, n, col)) return false;
    for (int i = 0; i < n; ++i) inv[i * n + j] = col[i];
  }
  // Symmetric by construction up to rounding; make it exact.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j)
      inv[i * n + j] = inv[j * n + i] = 0.5 * (inv[i * n + j] + inv[j * n + i]);
  return true;
}
