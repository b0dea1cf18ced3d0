// Singular value decomposition: fixed answers whose signs follow from the
// order of the steps, properties over many random symmetric positive
// semi-definite matrices (the only kind the program factors), and ending
// on input holding a NaN.
#include "linalg/svd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "test_common.h"

namespace {

// === Fixed answers

struct FixedCase {
  const char* name;
  double a[9];
  // w[k] belongs with column k of v, so both are listed in the order svd returns them, which need
  // not be sorted.
  double w[3];
  double v[9];  // expected V, row-major; U is expected to equal it
};

// Length-normalizes the directions (1, 1) and (1, -1) used below. It must stay above kFixed, whose
// initializer reads it: within one file, globals are initialized from top to bottom.
const double r = 1.0 / std::sqrt(2.0);

const FixedCase kFixed[] = {
    {"Identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}, {-1, 0, 0, 0, -1, 0, 0, 0, -1}},
    {"DiagonalStaysUnsorted",
     {3, 0, 0, 0, 1, 0, 0, 0, 2},
     {3, 1, 2},
     {-1, 0, 0, 0, -1, 0, 0, 0, -1}},
    {"Zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    // Columns of V: (-r, r, 0), (-r, -r, 0), (0, 0, -1).
    {"TwoOneZero", {2, 1, 0, 1, 2, 0, 0, 0, 1}, {1, 3, 1}, {-r, -r, 0, r, -r, 0, 0, 0, -1}},
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

class SvdFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(SvdFixed, GivesTheseFactors) {
  const FixedCase& c = GetParam();
  double a[9];
  std::memcpy(a, c.a, sizeof a);
  double u[9], w[3], v[9], work[3];
  ASSERT_EQ(svd(a, 3, 3, u, w, v, work), 1);
  EXPECT_ARRAY_NEAR(w, c.w, 3, 1e-15);
  EXPECT_MATRIX_NEAR(v, c.v, 3, 3, 1e-15);
  EXPECT_MATRIX_NEAR(u, c.v, 3, 3, 1e-15);
  // A byte comparison is stricter than ==: even a zero whose sign had flipped would count as a
  // change.
  EXPECT_EQ(std::memcmp(a, c.a, sizeof a), 0) << "the input was changed";
}

INSTANTIATE_TEST_SUITE_P(Svd, SvdFixed, ::testing::ValuesIn(kFixed),
                         [](const ::testing::TestParamInfo<FixedCase>& i) {
                           // Becomes part of the test's name, so each case name must be unique and
                           // hold only letters, digits or underscores.
                           return std::string(i.param.name);
                         });

// === Properties

double max_abs(const double* a, int n) {
  // fmax drops a NaN operand, so NaN elements are skipped; with n = 0 the result is 0.
  double m = 0.0;
  for (int i = 0; i < n; ++i) m = std::fmax(m, std::fabs(a[i]));
  return m;
}

// Checks U diag(w) V^T == A (relative to A's largest element), U^T U = I
// on the first n columns, V^T V = I, and w >= 0, for an m x n matrix.
::testing::AssertionResult FactorsHold(const double* a, int m, int n, const double* u,
                                       const double* w, const double* v, double tol) {
  // The floor keeps the error bound above zero for an all-zero matrix.
  const double scale = std::fmax(max_abs(a, m * n), std::numeric_limits<double>::min());
  // The checks are written as !(good) because a comparison with NaN is false: a NaN in w, u or v
  // then fails instead of slipping through.
  for (int j = 0; j < n; ++j)
    if (!(w[j] >= 0.0)) return ::testing::AssertionFailure() << "w[" << j << "] = " << w[j];
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      // Both factors are indexed by column k, so v[j * n + k] is element (k, j) of V^T.
      for (int k = 0; k < n; ++k) s += u[i * n + k] * w[k] * v[j * n + k];
      if (!(std::fabs(s - a[i * n + j]) <= tol * scale))
        return ::testing::AssertionFailure()
               << "rebuilt A(" << i << "," << j << ") = " << s << " vs " << a[i * n + j];
    }
  }
  // Columns of unit length make an absolute tolerance right here, unlike the rebuilt A above. U's
  // sums run over m rows and V's over n, as U is m x n and V is n x n.
  for (int p = 0; p < n; ++p) {
    for (int q = 0; q < n; ++q) {
      double uu = 0.0, vv = 0.0;
      for (int k = 0; k < m; ++k) uu += u[k * n + p] * u[k * n + q];
      for (int k = 0; k < n; ++k) vv += v[k * n + p] * v[k * n + q];
      const double id = p == q ? 1.0 : 0.0;
      if (!(std::fabs(uu - id) <= tol))
        return ::testing::AssertionFailure() << "(U^T U)(" << p << "," << q << ") = " << uu;
      if (!(std::fabs(vv - id) <= tol))
        return ::testing::AssertionFailure() << "(V^T V)(" << p << "," << q << ") = " << vv;
    }
  }
  return ::testing::AssertionSuccess();
}

// A = B B^T * scale with B 3 x rank: symmetric, positive semi-definite,
// of the given rank.
void random_psd(std::mt19937_64& rng, int rank, double scale, double a[9]) {
  // rank may be at most 3, since b has room for 9 values; B is stored row-major with rank values
  // to a row.
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  double b[9];
  for (int i = 0; i < 3 * rank; ++i) b[i] = uni(rng);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Elements (i, j) and (j, i) add the same products in the same order, so A is symmetric to
      // the last bit.
      double s = 0.0;
      for (int k = 0; k < rank; ++k) s += b[i * rank + k] * b[j * rank + k];
      a[i * 3 + j] = s * scale;
    }
}

TEST(SvdProperties, RandomSymmetricPsdOfEveryRankAndScale) {
  std::mt19937_64 rng(20240611);
  const double scales[] = {1.0, 1e8, 1e-8};
  for (int rank = 1; rank <= 3; ++rank) {
    for (double scale : scales) {
      // The fixed seed makes a failing trial repeatable. The tolerance follows the matrix's size:
      // a largest element of 2e8 allows an error of 2e-5 in the rebuilt A.
      for (int trial = 0; trial < 1000; ++trial) {
        double a[9], u[9], w[3], v[9], work[3];
        random_psd(rng, rank, scale, a);
        double before[9];
        std::memcpy(before, a, sizeof a);
        ASSERT_EQ(svd(a, 3, 3, u, w, v, work), 1) << "rank " << rank << " trial " << trial;
        ASSERT_TRUE(FactorsHold(a, 3, 3, u, w, v, 1e-13))
            << "rank " << rank << " scale " << scale << " trial " << trial;
        ASSERT_EQ(std::memcmp(a, before, sizeof a), 0);
      }
    }
  }
}

TEST(SvdProperties, SymmetricPsdWithDistinctValuesHasUEqualV) {
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    double a[9], u[9], w[3], v[9], work[3];
    random_psd(rng, 3, 1.0, a);
    ASSERT_EQ(svd(a, 3, 3, u, w, v, work), 1);
    // A v = w u gives u = v when A v = w v and w > 0, but close values leave their vectors poorly
    // determined and a w near zero leaves u so. Errors near 1e-13 divided by 1e-3 come to about
    // 1e-10, inside the 1e-9 allowed. All three pairs are compared because w is unsorted.
    const double gap = std::fmin(std::fabs(w[0] - w[1]),
                                 std::fmin(std::fabs(w[1] - w[2]), std::fabs(w[0] - w[2])));
    if (gap < 1e-3 || std::fmin(w[0], std::fmin(w[1], w[2])) < 1e-3) continue;
    EXPECT_MATRIX_NEAR(u, v, 3, 3, 1e-9) << "trial " << trial;
  }
}

TEST(SvdProperties, ExactlyRankDeficientStructures) {
  // Ranks are 1, 1, 1, 2, 2, 1; the last is the outer product of (1, 2, 3) with itself. Where w is
  // 0, A v = 0 gives no direction for U's column, yet FactorsHold still demands an orthonormal
  // one.
  const double cases[][9] = {
      {1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 5}, {1, 1, 0, 1, 1, 0, 0, 0, 0},
      {0, 0, 0, 0, 2, 1, 0, 1, 2}, {4, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 2, 3, 2, 4, 6, 3, 6, 9},
  };
  for (const auto& a : cases) {
    double u[9], w[3], v[9], work[3];
    ASSERT_EQ(svd(a, 3, 3, u, w, v, work), 1);
    EXPECT_TRUE(FactorsHold(a, 3, 3, u, w, v, 1e-13));
  }
}

TEST(SvdProperties, TallGeneralMatrices) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  // Rows, then columns, with rows >= columns. The buffers below must fit the largest shape: 4 x 4
  // needs 16 values in a, u and v.
  const int shapes[][2] = {{5, 3}, {4, 2}, {3, 3}, {6, 1}, {4, 4}};
  for (const auto& shape : shapes) {
    const int m = shape[0], n = shape[1];
    for (int trial = 0; trial < 100; ++trial) {
      double a[24], u[24], w[4], v[16], work[4];
      for (int i = 0; i < m * n; ++i) a[i] = uni(rng);
      ASSERT_EQ(svd(a, m, n, u, w, v, work), 1);
      ASSERT_TRUE(FactorsHold(a, m, n, u, w, v, 1e-13)) << m << "x" << n << " trial " << trial;
    }
  }
}

// === Input holding a NaN ends, with result 0

// The outputs with guard cells around each, to catch a write outside them.
struct GuardedOutputs {
  static constexpr double kGuard = 12345.0;
  // Declaration order matters: members of one type lie back to back, so a write to u[9] lands in
  // g1[0]. Each guard catches an overrun of up to four values.
  double g0[4], u[9], g1[4], w[3], g2[4], v[9], g3[4], work[3], g4[4];
  GuardedOutputs() {
    for (double* g : {g0, g1, g2, g3, g4})
      for (int i = 0; i < 4; ++i) g[i] = kGuard;
  }
  bool Intact() const {
    for (const double* g : {g0, g1, g2, g3, g4})
      for (int i = 0; i < 4; ++i)
        if (g[i] != kGuard) return false;
    return true;
  }
};

TEST(SvdNaN, EveryPositionEndsWithResultZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937_64 rng(3);
  // Positions off the diagonal also make the matrix asymmetric. A convergence test on NaN may
  // never come true, so returning at all is part of what is checked.
  for (int pos = 0; pos < 9; ++pos) {
    double a[9];
    random_psd(rng, 3, 1.0, a);
    a[pos] = nan;
    GuardedOutputs o;
    EXPECT_EQ(svd(a, 3, 3, o.u, o.w, o.v, o.work), 0) << "NaN at " << pos;
    EXPECT_TRUE(o.Intact()) << "NaN at " << pos << ": wrote outside the outputs";
  }
  double all[9], u[9], w[3], v[9], work[3];
  for (double& x : all) x = nan;
  EXPECT_EQ(svd(all, 3, 3, u, w, v, work), 0);
  // A single column has no sweep to run out of, and still reports it.
  const double column[3] = {1, nan, 2};
  EXPECT_EQ(svd(column, 3, 1, u, w, v, work), 0);
}

// The input has no NaN, but arithmetic can make one: inf times the 0 in its own row is NaN.
TEST(SvdNaN, OverflowingInputEnds) {
  const double inf = std::numeric_limits<double>::infinity();
  const double a[9] = {inf, 1, 0, 1, 2, 0, 0, 0, 1};
  double u[9], w[3], v[9], work[3];
  EXPECT_EQ(svd(a, 3, 3, u, w, v, work), 0);
}

}  // namespace
