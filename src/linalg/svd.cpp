// Golub-Reinsch in its four phases: Householder reduction to bidiagonal
// form, the right and the left transformations accumulated, and the
// bidiagonal form diagonalised by implicit-shift QR sweeps.
#include "linalg/svd.h"

#include <cmath>

namespace {

// Sweeps allowed for each singular value.
constexpr int kMaxSweeps = 30;

// |p| with the sign of q (q = 0 counts as positive).
double sign_of(double p, double q) { return q >= 0.0 ? std::fabs(p) : -std::fabs(p); }

// Element (i, j) of a row-major matrix of n columns.
template <class T>
struct RowMajor {
  T* a;
  int n;
  T& operator()(int i, int j) const { return a[i * n + j]; }
};

// === Householder reduction

// The reflection that zeroes all but the first of the `count` values
// x[0], x[stride], ...: they are divided by scale, the sum of their
// magnitudes, and x[0] becomes f - g, with g = -sign(|x|, f) and
// h = f g - |x|^2. A scale of 0 (all zero) leaves them, with g = 0.
struct Reflector {
  double scale = 0.0, g = 0.0, h = 0.0;
};

Reflector make_reflector(double* x, int stride, int count) {
  Reflector r;
  for (int k = 0; k < count; ++k) r.scale += std::fabs(x[k * stride]);
  if (r.scale == 0.0) return r;
  double s = 0.0;
  for (int k = 0; k < count; ++k) {
    x[k * stride] /= r.scale;
    s += x[k * stride] * x[k * stride];
  }
  const double f = x[0];
  r.g = -sign_of(std::sqrt(s), f);
  r.h = f * r.g - s;
  x[0] = f - r.g;
  return r;
}

// Reduces U (holding A) to upper bidiagonal form: the diagonal in w, the
// superdiagonal in work. Returns the norm estimate N, the largest
// |w(i)| + |work(i)|; a NaN in the sum makes it NaN for good, so that no
// quantity can then be judged negligible, no value converges and the
// sweep limit ends the work.
double bidiagonalise(double* u, int m, int n, double* w, double* work) {
  const RowMajor<double> U{u, n};
  double norm = 0.0;
  Reflector row;  // the previous row's
  for (int i = 0; i < n; ++i) {
    const int l = i + 1;
    work[i] = row.scale * row.g;
    // Column i below the diagonal, applied to the columns right of it.
    Reflector col;
    if (i < m) {
      col = make_reflector(&U(i, i), n, m - i);
      if (col.scale != 0.0) {
        for (int j = l; j < n; ++j) {
          double s = 0.0;
          for (int k = i; k < m; ++k) s += U(k, i) * U(k, j);
          const double f = s / col.h;
          for (int k = i; k < m; ++k) U(k, j) += f * U(k, i);
        }
        for (int k = i; k < m; ++k) U(k, i) *= col.scale;
      }
    }
    w[i] = col.scale * col.g;
    // Row i right of the superdiagonal, applied to the rows below it.
    row = Reflector();
    if (i + 1 <= m && i + 1 != n) {
      row = make_reflector(&U(i, l), 1, n - l);
      if (row.scale != 0.0) {
        for (int k = l; k < n; ++k) work[k] = U(i, k) / row.h;
        for (int j = l; j < m; ++j) {
          double s = 0.0;
          for (int k = l; k < n; ++k) s += U(j, k) * U(i, k);
          for (int k = l; k < n; ++k) U(j, k) += s * work[k];
        }
        for (int k = l; k < n; ++k) U(i, k) *= row.scale;
      }
    }
    const double t = std::fabs(w[i]) + std::fabs(work[i]);
    if (t >= norm || std::isnan(t)) norm = t;
  }
  return norm;
}

// === Accumulation

// V from the row reflections left in U's rows.
void accumulate_right(const double* u, double* v, int n, const double* work) {
  const RowMajor<const double> U{u, n};
  const RowMajor<double> V{v, n};
  double g = 0.0;
  int l = n;
  for (int i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0.0) {
        // Divided in two steps, to keep clear of underflow.
        for (int j = l; j < n; ++j) V(j, i) = (U(i, j) / U(i, l)) / g;
        for (int j = l; j < n; ++j) {
          double s = 0.0;
          for (int k = l; k < n; ++k) s += U(i, k) * V(k, j);
          for (int k = l; k < n; ++k) V(k, j) += s * V(k, i);
        }
      }
      for (int j = l; j < n; ++j) V(i, j) = V(j, i) = 0.0;
    }
    V(i, i) = 1.0;
    g = work[i];
    l = i;
  }
}

// U from the column reflections left in its columns, in place.
void accumulate_left(double* u, int m, int n, const double* w) {
  const RowMajor<double> U{u, n};
  for (int i = (m < n ? m : n) - 1; i >= 0; --i) {
    const int l = i + 1;
    double g = w[i];
    for (int j = l; j < n; ++j) U(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j < n; ++j) {
        double s = 0.0;
        for (int k = l; k < m; ++k) s += U(k, i) * U(k, j);
        const double f = (s / U(i, i)) * g;
        for (int k = i; k < m; ++k) U(k, j) += f * U(k, i);
      }
      for (int j = i; j < m; ++j) U(j, i) *= g;
    } else {
      for (int j = i; j < m; ++j) U(j, i) = 0.0;
    }
    U(i, i) += 1.0;
  }
}

// === Diagonalisation

// Whether t vanishes beside the norm estimate.
bool negligible(double norm, double t) { return norm + std::fabs(t) == norm; }

// The splitting test for value k: the l at which work(l) or w(l - 1) is
// negligible. work(0) is zero by construction, so the scan ends at l = 0
// at the latest; it stops there explicitly because with a NaN norm not
// even zero tests as negligible. *cancel when it was w(l - 1).
int split_point(const double* w, const double* work, int k, double norm, bool* cancel) {
  *cancel = true;
  int l = k;
  for (; l >= 0; --l) {
    if (l == 0 || negligible(norm, work[l])) {
      *cancel = false;
      break;
    }
    if (negligible(norm, w[l - 1])) break;
  }
  return l;
}

// Zeroes work(l..k) by rotations against column l - 1 when w(l - 1) is
// negligible.
void cancel_superdiagonal(double* u, int m, int n, double* w, double* work, int l, int k,
                          double norm) {
  const RowMajor<double> U{u, n};
  const int nm = l - 1;
  double c = 0.0, s = 1.0;
  for (int i = l; i <= k; ++i) {
    const double f = s * work[i];
    work[i] = c * work[i];
    if (negligible(norm, f)) break;
    const double g = w[i];
    double h = std::sqrt(g * g + f * f);
    w[i] = h;
    h = 1.0 / h;
    c = g * h;
    s = -f * h;
    for (int j = 0; j < m; ++j) {
      const double y = U(j, nm);
      const double z = U(j, i);
      U(j, nm) = y * c + z * s;
      U(j, i) = z * c - y * s;
    }
  }
}

// One implicit-shift QR sweep over l..k, the shift from the bottom 2x2
// minor, by plane rotations applied to V and U.
void qr_sweep(double* u, double* v, int m, int n, double* w, double* work, int l, int k) {
  const RowMajor<double> U{u, n}, V{v, n};
  double z = w[k];
  double x = w[l];
  const int nm = k - 1;
  double y = w[nm];
  double g = work[nm];
  double h = work[k];
  double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
  g = std::sqrt(f * f + 1.0);
  f = ((x - z) * (x + z) + h * ((y / (f + sign_of(g, f))) - h)) / x;

  double c = 1.0, s = 1.0;
  for (int j = l; j <= nm; ++j) {
    const int i = j + 1;
    g = work[i];
    y = w[i];
    h = s * g;
    g = c * g;
    z = std::sqrt(h * h + f * f);
    work[j] = z;
    c = f / z;
    s = h / z;
    f = x * c + g * s;
    g = g * c - x * s;
    h = y * s;
    y = y * c;
    for (int jj = 0; jj < n; ++jj) {
      x = V(jj, j);
      z = V(jj, i);
      V(jj, j) = x * c + z * s;
      V(jj, i) = z * c - x * s;
    }
    z = std::sqrt(h * h + f * f);
    w[j] = z;
    if (z != 0.0) {
      z = 1.0 / z;
      c = f * z;
      s = h * z;
    }
    f = c * g + s * y;
    x = c * y - s * g;
    for (int jj = 0; jj < m; ++jj) {
      y = U(jj, j);
      z = U(jj, i);
      U(jj, j) = y * c + z * s;
      U(jj, i) = z * c - y * s;
    }
  }
  work[l] = 0.0;
  work[k] = f;
  w[k] = x;
}

// Each value from the last: sweeps until it splits off, then made non-
// negative. False when one is still moving in its last sweep.
bool diagonalise(double* u, double* v, int m, int n, double* w, double* work, double norm) {
  const RowMajor<double> V{v, n};
  for (int k = n - 1; k >= 0; --k) {
    for (int its = 0; its < kMaxSweeps; ++its) {
      bool cancel = false;
      const int l = split_point(w, work, k, norm, &cancel);
      if (cancel) cancel_superdiagonal(u, m, n, w, work, l, k, norm);
      if (l == k) {
        if (w[k] < 0.0) {
          w[k] = -w[k];
          for (int j = 0; j < n; ++j) V(j, k) = -V(j, k);
        }
        break;
      }
      if (its == kMaxSweeps - 1) return false;
      qr_sweep(u, v, m, n, w, work, l, k);
    }
  }
  return true;
}

}  // namespace

int svd(const double* a, int m, int n, double* u, double* w, double* v, double* work) {
  // The reduction works in u, so a stays as it was.
  for (int i = 0; i < m * n; ++i) u[i] = a[i];
  const double norm = bidiagonalise(u, m, n, w, work);
  accumulate_right(u, v, n, work);
  accumulate_left(u, m, n, w);
  if (!diagonalise(u, v, m, n, w, work, norm)) return 0;
  // A single column converges at once, NaN or not: the NaN norm says the
  // values cannot be trusted.
  return std::isnan(norm) ? 0 : 1;
}
