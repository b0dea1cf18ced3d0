// The decomposition as the fitting uses it: svd of a symmetric 3x3 matrix
// (the covariance of a load, M^T M of an ICP step), beside a baseline
// measured in the same run: the eigen-decomposition of the same matrix by
// cyclic Jacobi rotations, the textbook method for small symmetric
// matrices, which gives the same factors (for a symmetric positive
// semi-definite matrix U = V and the singular values are the eigenvalues).
//
// Matrices: the covariance of a partial cylinder (well separated values),
// that of a plane (one zero value, as an ICP step on a planar cloud
// meets), and one holding a NaN (the decomposition must still end).
//
// Usage: svd_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "linalg/svd.h"

namespace {

struct Case {
  const char* name;
  double a[9];
};

// Covariance (divided by n) of points scattered near a cylinder, and of
// points in a tilted plane; both symmetric positive semi-definite.
void covariance(bool plane, double out[9]) {
  std::mt19937 rng(plane ? 3 : 7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 3000;
  double sum[3] = {0, 0, 0}, pts[n][3];
  for (int i = 0; i < n; ++i) {
    const double s = 60 * u(rng), t = 60 * u(rng), angle = 2.0 * u(rng);
    if (plane) {
      pts[i][0] = s, pts[i][1] = t, pts[i][2] = 0.5 * s - 0.25 * t;
    } else {
      pts[i][0] = 51 * std::cos(angle), pts[i][1] = 51 * std::sin(angle), pts[i][2] = 1.5 * s;
    }
    for (int k = 0; k < 3; ++k) sum[k] += pts[i][k];
  }
  std::memset(out, 0, 9 * sizeof(double));
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        out[3 * r + c] += (pts[i][r] - sum[r] / n) * (pts[i][c] - sum[c] / n) / n;
}

Case g_cases[3] = {{"cylinder", {}}, {"plane", {}}, {"nan", {}}};

void make_cases() {
  covariance(false, g_cases[0].a);
  covariance(true, g_cases[1].a);
  std::memcpy(g_cases[2].a, g_cases[0].a, sizeof g_cases[2].a);
  g_cases[2].a[4] = std::numeric_limits<double>::quiet_NaN();
}

// Cyclic Jacobi eigen-decomposition of a symmetric 3x3 matrix: a = V
// diag(w) V^T. Sweeps until the off-diagonal part is negligible (at most
// 30 sweeps, the decomposition's own bound).
void jacobi3(const double* in, double* w, double* v) {
  double a[9];
  std::memcpy(a, in, sizeof a);
  const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(v, id, sizeof id);
  for (int sweep = 0; sweep < 30; ++sweep) {
    const double off = a[1] * a[1] + a[2] * a[2] + a[5] * a[5];
    // Not-a-number never compares: such a matrix runs every sweep, as the
    // decomposition does.
    if (off <= 1e-30 * (a[0] * a[0] + a[4] * a[4] + a[8] * a[8])) break;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        const double apq = a[3 * p + q];
        if (apq == 0.0) continue;
        const double theta = (a[3 * q + q] - a[3 * p + p]) / (2.0 * apq);
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {  // columns p, q of a
          const double akp = a[3 * k + p], akq = a[3 * k + q];
          a[3 * k + p] = c * akp - s * akq;
          a[3 * k + q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {  // rows p, q of a
          const double apk = a[3 * p + k], aqk = a[3 * q + k];
          a[3 * p + k] = c * apk - s * aqk;
          a[3 * q + k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {  // columns p, q of v
          const double vkp = v[3 * k + p], vkq = v[3 * k + q];
          v[3 * k + p] = c * vkp - s * vkq;
          v[3 * k + q] = s * vkp + c * vkq;
        }
      }
    }
  }
  w[0] = a[0], w[1] = a[4], w[2] = a[8];
}

void BM_Svd3(benchmark::State& state) {
  const Case& c = g_cases[state.range(0)];
  double u[9], w[3], v[9], work[3];
  for (auto _ : state) {
    benchmark::DoNotOptimize(svd(c.a, 3, 3, u, w, v, work));
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.name);
}

void BM_Jacobi3(benchmark::State& state) {
  const Case& c = g_cases[state.range(0)];
  double w[3], v[9];
  for (auto _ : state) {
    jacobi3(c.a, w, v);
    benchmark::DoNotOptimize(w);
    benchmark::DoNotOptimize(v);
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.name);
}

BENCHMARK(BM_Jacobi3)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Svd3)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);

// The baseline must give the same values as the decomposition, or the
// ratio means nothing.
bool same_values(const Case& c) {
  double u[9], w[3], v[9], work[3], jw[3], jv[9];
  svd(c.a, 3, 3, u, w, v, work);
  jacobi3(c.a, jw, jv);
  std::sort(w, w + 3);
  std::sort(jw, jw + 3);
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(w[k] - jw[k]) <= 1e-9 * std::fabs(w[2]))) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  make_cases();
  for (int i = 0; i < 2; ++i) {
    if (!same_values(g_cases[i])) {
      std::fprintf(stderr, "svd_bench: svd and Jacobi disagree on the %s matrix\n",
                   g_cases[i].name);
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
