#include "linalg/svd.h"

#include <cmath>

namespace {

// |p| with the sign of q (q = 0 counts as positive).
double sign_of(double p, double q) { return q >= 0.0 ? std::fabs(p) : -std::fabs(p); }

}  // namespace

int svd(const double* a, int m, int n, double* u, double* w, double* v, double* work) {
  auto U = [u, n](int i, int j) -> double& { return u[i * n + j]; };
  auto V = [v, n](int i, int j) -> double& { return v[i * n + j]; };

  // === Copy: the reduction works in u, so a stays as it was.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) U(i, j) = a[i * n + j];

  double g = 0.0, scale = 0.0, norm = 0.0;
  double s, f, h;
  int l = 0;

  // === Householder reduction to upper bidiagonal form: diagonal in w,
  // superdiagonal in work.
  for (int i = 0; i < n; ++i) {
    l = i + 1;
    work[i] = scale * g;
    g = s = scale = 0.0;
    if (i < m) {
      for (int k = i; k < m; ++k) scale += std::fabs(U(k, i));
      if (scale != 0.0) {
        for (int k = i; k < m; ++k) {
          U(k, i) /= scale;
          s += U(k, i) * U(k, i);
        }
        f = U(i, i);
        g = -sign_of(std::sqrt(s), f);
        h = f * g - s;
        U(i, i) = f - g;
        for (int j = l; j < n; ++j) {
          s = 0.0;
          for (int k = i; k < m; ++k) s += U(k, i) * U(k, j);
          f = s / h;
          for (int k = i; k < m; ++k) U(k, j) += f * U(k, i);
        }
        for (int k = i; k < m; ++k) U(k, i) *= scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0.0;
    if (i + 1 <= m && i + 1 != n) {
      for (int k = l; k < n; ++k) scale += std::fabs(U(i, k));
      if (scale != 0.0) {
        for (int k = l; k < n; ++k) {
          U(i, k) /= scale;
          s += U(i, k) * U(i, k);
        }
        f = U(i, l);
        g = -sign_of(std::sqrt(s), f);
        h = f * g - s;
        U(i, l) = f - g;
        for (int k = l; k < n; ++k) work[k] = U(i, k) / h;
        for (int j = l; j < m; ++j) {
          s = 0.0;
          for (int k = l; k < n; ++k) s += U(j, k) * U(i, k);
          for (int k = l; k < n; ++k) U(j, k) += s * work[k];
        }
        for (int k = l; k < n; ++k) U(i, k) *= scale;
      }
    }
    // A NaN in the sum makes the norm NaN for good: then no quantity can
    // be judged negligible, no value converges and the sweep limit ends
    // the work.
    const double t = std::fabs(w[i]) + std::fabs(work[i]);
    if (t >= norm || std::isnan(t)) norm = t;
  }

  // === Accumulation of the right transformations into V.
  for (int i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0.0) {
        // Divided in two steps, to keep clear of underflow.
        for (int j = l; j < n; ++j) V(j, i) = (U(i, j) / U(i, l)) / g;
        for (int j = l; j < n; ++j) {
          s = 0.0;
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

  // === Accumulation of the left transformations into U.
  for (int i = (m < n ? m : n) - 1; i >= 0; --i) {
    l = i + 1;
    g = w[i];
    for (int j = l; j < n; ++j) U(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j < n; ++j) {
        s = 0.0;
        for (int k = l; k < m; ++k) s += U(k, i) * U(k, j);
        f = (s / U(i, i)) * g;
        for (int k = i; k < m; ++k) U(k, j) += f * U(k, i);
      }
      for (int j = i; j < m; ++j) U(j, i) *= g;
    } else {
      for (int j = i; j < m; ++j) U(j, i) = 0.0;
    }
    U(i, i) += 1.0;
  }

  // === Diagonalisation of the bidiagonal form by implicit-shift QR sweeps.
  auto negligible = [&norm](double t) { return norm + std::fabs(t) == norm; };
  for (int k = n - 1; k >= 0; --k) {
    for (int its = 0; its < 30; ++its) {
      // Splitting test. work(0) is zero by construction, so the scan ends
      // at l = 0 at the latest; it stops there explicitly because with a
      // NaN norm not even zero tests as negligible.
      bool flag = true;
      int nm = 0;
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        if (l == 0 || negligible(work[l])) {
          flag = false;
          break;
        }
        if (negligible(w[nm])) break;
      }
      // Cancellation of work(l) when w(l - 1) is negligible.
      if (flag) {
        double c = 0.0;
        s = 1.0;
        for (int i = l; i <= k; ++i) {
          f = s * work[i];
          work[i] = c * work[i];
          if (negligible(f)) break;
          g = w[i];
          h = std::sqrt(g * g + f * f);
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
      double z = w[k];
      if (l == k) {
        // Converged: make the value non-negative.
        if (z < 0.0) {
          w[k] = -z;
          for (int j = 0; j < n; ++j) V(j, k) = -V(j, k);
        }
        break;
      }
      if (its == 29) return 0;

      // Shift from the bottom 2x2 minor.
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      g = work[nm];
      h = work[k];
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = std::sqrt(f * f + 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + sign_of(g, f))) - h)) / x;

      // QR sweep by plane rotations.
      double c = 1.0;
      s = 1.0;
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
  }
  // A single column converges at once, NaN or not: the NaN norm says the
  // values cannot be trusted.
  return std::isnan(norm) ? 0 : 1;
}
