// The Cholesky solver: a system solved by hand, random well-conditioned
// systems of every order at three scales (solution and inverse), and the
// matrices it must refuse.
#include "linalg/cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>

#include "test_common.h"

namespace {

TEST(Cholesky, SolvesAndInvertsByHand) {
  // det 8: A^-1 = [[3, -2], [-2, 4]] / 8, so b = (2, 1) gives x = (0.5, 0).
  // The upper triangle is never read.
  const double a[4] = {4, 1e300, 2, 3};
  const double b[2] = {2, 1};
  double x[2], inv[4];
  ASSERT_TRUE(dmat_solve_spd(a, b, 2, x));
  const double want_x[2] = {0.5, 0.0};
  EXPECT_ARRAY_NEAR(x, want_x, 2, 1e-16);
  ASSERT_TRUE(dmat_invert_spd(a, 2, inv));
  const double want_inv[4] = {0.375, -0.25, -0.25, 0.5};
  EXPECT_MATRIX_NEAR(inv, want_inv, 2, 2, 1e-16);
}

struct ScaleCase {
  const char* name;
  double scale;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class CholeskyRandom : public ::testing::TestWithParam<ScaleCase> {};

// A = s (B B^T + n I) of every order up to the largest: well conditioned,
// so x comes back to a few ulps of the matrix's size, and A A^-1 = I.
TEST_P(CholeskyRandom, SolutionAndInverseOfEveryOrder) {
  const double s = GetParam().scale;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 1; n <= kCholeskyMaxOrder; ++n) {
    constexpr int kN = kCholeskyMaxOrder;
    double m[kN * kN], a[kN * kN], x_true[kN], b[kN], x[kN], inv[kN * kN];
    for (int k = 0; k < n * n; ++k) m[k] = u(rng);
    for (int i = 0; i < n; ++i) {
      x_true[i] = u(rng);
      for (int j = 0; j < n; ++j) {
        double v = i == j ? n : 0.0;
        for (int k = 0; k < n; ++k) v += m[i * n + k] * m[j * n + k];
        a[i * n + j] = s * v;
      }
    }
    for (int i = 0; i < n; ++i) {
      b[i] = 0.0;
      for (int j = 0; j < n; ++j) b[i] += a[i * n + j] * x_true[j];
    }
    ASSERT_TRUE(dmat_solve_spd(a, b, n, x)) << "order " << n;
    EXPECT_ARRAY_NEAR(x, x_true, n, 1e-13) << "order " << n;
    ASSERT_TRUE(dmat_invert_spd(a, n, inv)) << "order " << n;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        EXPECT_EQ(inv[i * n + j], inv[j * n + i]) << "order " << n;
        double v = 0.0;
        for (int k = 0; k < n; ++k) v += a[i * n + k] * inv[k * n + j];
        EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-13) << "order " << n << " (" << i << ", " << j << ")";
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, CholeskyRandom,
                         ::testing::Values(ScaleCase{"unit", 1.0}, ScaleCase{"large", 1e8},
                                           ScaleCase{"tiny", 1e-8}),
                         [](const ::testing::TestParamInfo<ScaleCase>& i) { return i.param.name; });

TEST(Cholesky, RefusesWhatIsNotPositiveDefinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double a[4];
    bool invertible;
  } cases[] = {
      {"indefinite", {1, 2, 2, 1}, false},
      {"singular", {1, 1, 1, 1}, false},
      {"zero", {0, 0, 0, 0}, false},
      {"negative", {-1, 0, 0, 1}, false},
      {"not_a_number", {1, 0, nan, 1}, false},
      {"infinite", {inf, 0, 0, 1}, false},
      // Positive definite, but this right-hand side's solution overflows.
      {"overflowing", {1e-300, 0, 0, 1}, true},
  };
  const double b[2] = {1e10, 1};
  for (const auto& c : cases) {
    double x[2], inv[4];
    EXPECT_FALSE(dmat_solve_spd(c.a, b, 2, x)) << c.name;
    EXPECT_EQ(dmat_invert_spd(c.a, 2, inv), c.invertible) << c.name;
  }
}

}  // namespace
