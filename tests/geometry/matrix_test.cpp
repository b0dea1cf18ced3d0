// Tests of the 4x4 matrices: storage order, construction, rotation sense
// and thresholds, determinant, inverse and solve, the print formats, and
// algebraic properties over random matrices.
#include "geometry/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "geometry/geometry_near.h"

namespace {

// All sixteen elements differ, so any swap of rows and columns shows. The middle rows are evenly
// spaced between the outer ones, which makes the matrix singular.
Matrix Counting() { return mat_make(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16); }

// === Storage order

TEST(MatrixStorage, MakeTakesRowsAndStoresColumns) {
  Matrix m = Counting();
  const double stored[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
  EXPECT_ARRAY_NEAR(mat_array(&m), stored, 16, 0.0);
  // mat_get counts rows and columns from 1, while the storage counts from 0: row 4, column 3 is
  // element 4 * 2 + 3 = 11 of the array, which holds 15.
  EXPECT_EQ(mat_get(m, 1, 2), 2.0);
  EXPECT_EQ(mat_get(m, 2, 1), 5.0);
  EXPECT_EQ(mat_get(m, 4, 3), 15.0);
}

// The pointer leads to the matrix's own storage and not to a copy, so a write through it must show
// up in mat_get.
TEST(MatrixStorage, ArrayAliasesTheMatrix) {
  Matrix m = mat_identity();
  double* p = mat_array(&m);
  EXPECT_EQ(p, &m.m[0]);
  p[12] = 7.0;  // column 3, row 0: the x of a translation
  EXPECT_EQ(mat_get(m, 1, 4), 7.0);
}

// Counting() is stored column by column, so its transpose has 1 to 16 in storage order.
TEST(MatrixStorage, TransposeStoresRowsInOrder) {
  Matrix t = mat_transpose(Counting());
  const double stored[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_ARRAY_NEAR(t.m, stored, 16, 0.0);
}

TEST(MatrixStorage, TranslationSitsAt12To14) {
  Matrix t = mat_translation(1, 2, 3);
  EXPECT_EQ(t.m[12], 1.0);
  EXPECT_EQ(t.m[13], 2.0);
  EXPECT_EQ(t.m[14], 3.0);
}

// === Matrices applied to vectors

struct MulVecCase {
  const char* name;
  // A plain function pointer, which a lambda without captures converts to. The matrix is thus
  // built when the test runs, not while the table is initialised.
  Matrix (*matrix)();
  Vector in;
  Vector expected;
  double tol;
};

// A w of 1 marks a point and 0 a direction, which a translation's last column cannot move. In
// WIsComputed the last row gives w = 2 * 1 + 3 * 1 = 5. The two orders of scale and translate
// differ in x: 1 * 2 + 1 = 3 against (1 + 1) * 2 = 4. The turn of 120 degrees about the diagonal
// carries the x axis onto the y axis.
const MulVecCase kMulVecCases[] = {
    {"TranslationMovesPoint",
     [] { return mat_translation(1, 2, 3); },
     {0, 0, 0, 1},
     {1, 2, 3, 1},
     0},
    {"TranslationKeepsDirection",
     [] { return mat_translation(1, 2, 3); },
     {0, 0, 0, 0},
     {0, 0, 0, 0},
     0},
    {"WIsComputed",
     [] { return mat_make(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 3); },
     {1, 1, 1, 1},
     {1, 1, 1, 5},
     0},
    {"Scaling", [] { return mat_scaling(2, 3, 4); }, {1, 1, 1, 1}, {2, 3, 4, 1}, 0},
    {"TranslateAfterScale",  // mat_mul(A, B) applies B first
     [] { return mat_mul(mat_translation(1, 0, 0), mat_scaling(2, 2, 2)); },
     {1, 1, 1, 1},
     {3, 2, 2, 1},
     0},
    {"ScaleAfterTranslate",
     [] { return mat_mul(mat_scaling(2, 2, 2), mat_translation(1, 0, 0)); },
     {1, 1, 1, 1},
     {4, 2, 2, 1},
     0},
    // Rotations turn counter-clockwise seen from the axis tip.
    {"Rotation90AboutZ",
     [] { return mat_rotation(90, 0, 0, 1); },
     {1, 0, 0, 1},
     {0, 1, 0, 1},
     1e-16},
    {"Rotation90AboutX",
     [] { return mat_rotation(90, 1, 0, 0); },
     {0, 1, 0, 1},
     {0, 0, 1, 1},
     1e-16},
    {"Rotation90AboutY",
     [] { return mat_rotation(90, 0, 1, 0); },
     {0, 0, 1, 1},
     {1, 0, 0, 1},
     1e-16},
    {"RotationNegativeAngle",
     [] { return mat_rotation(-90, 0, 0, 1); },
     {1, 0, 0, 1},
     {0, -1, 0, 1},
     1e-16},
    {"Rotation120AboutDiagonal",
     [] { return mat_rotation(120, 1, 1, 1); },
     {1, 0, 0, 0},
     {0, 1, 0, 0},
     1e-15},
    {"RotationFromCosSin",
     [] { return mat_rotation_cs(0.6, 0.8, 0, 0, 2); },
     {1, 0, 0, 1},
     {0.6, 0.8, 0, 1},
     1e-16},
    {"RotationKeepsTranslationFree",
     [] { return mat_rotation(45, 0, 0, 1); },
     {0, 0, 7, 1},
     {0, 0, 7, 1},
     1e-15},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the raw bytes of the struct.
void PrintTo(const MulVecCase& c, std::ostream* os) { *os << c.name; }

class MatrixMulVec : public ::testing::TestWithParam<MulVecCase> {};

TEST_P(MatrixMulVec, MapsVector) {
  const MulVecCase& c = GetParam();
  EXPECT_VEC_NEAR(mat_mul_vec(c.matrix(), c.in), c.expected, c.tol);
}

// The names become part of the test names, so they must be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(Matrix, MatrixMulVec, ::testing::ValuesIn(kMulVecCases),
                         [](const auto& info) { return std::string(info.param.name); });

// === Rotation axes

TEST(MatrixRotation, AxisLengthDoesNotMatter) {
  // An axis along z has a length that divides out exactly, so no tolerance is needed.
  EXPECT_MAT_NEAR(mat_rotation(90, 0, 0, 5), mat_rotation(90, 0, 0, 1), 0.0);
  EXPECT_MAT_NEAR(mat_rotation(33, 2, -4, 6), mat_rotation(33, 1, -2, 3), 1e-15);
}

struct ShortAxisCase {
  const char* name;
  double x, y, z;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Axes that count as having no direction: shorter than 1e-9, or with a length that is not a
// number. NaN fails every ordered comparison, so a check that only looks for a length below the
// threshold would let it through.
const ShortAxisCase kShortAxes[] = {
    {"Zero", 0, 0, 0},
    {"Tiny", 1e-10, 0, 0},
    {"JustBelowThreshold", 0, 0, 0.99e-9},
    {"NaN", kNaN, 0, 1},
};

void PrintTo(const ShortAxisCase& c, std::ostream* os) { *os << c.name; }

class MatrixShortAxis : public ::testing::TestWithParam<ShortAxisCase> {};

// The pair (0.3, 0.7) is not even on the unit circle, since 0.09 + 0.49 = 0.58. With such an axis
// the cosine and sine must leave no trace in the result.
TEST_P(MatrixShortAxis, GivesIdentityWhateverCosSin) {
  const ShortAxisCase& c = GetParam();
  EXPECT_MAT_NEAR(mat_rotation_cs(0.3, 0.7, c.x, c.y, c.z), mat_identity(), 0.0);
  EXPECT_MAT_NEAR(mat_rotation_cs(-1, 0, c.x, c.y, c.z), mat_identity(), 0.0);
  EXPECT_MAT_NEAR(mat_rotation(90, c.x, c.y, c.z), mat_identity(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Matrix, MatrixShortAxis, ::testing::ValuesIn(kShortAxes),
                         [](const auto& info) { return std::string(info.param.name); });

// The threshold itself belongs to the usable side: 0.99e-9 above gives the identity, 1e-9 gives
// the full quarter turn.
TEST(MatrixRotation, AxisAtThresholdStillRotates) {
  EXPECT_MAT_NEAR(mat_rotation(90, 0, 0, 1e-9), mat_rotation(90, 0, 0, 1), 1e-15);
}

// === Arithmetic, determinant, inverse and solve

TEST(MatrixArithmetic, AddAndScaleAreElementWise) {
  // Doubling small integers is exact in floating point, so both ways of doing it must match
  // without tolerance.
  Matrix twice = mat_make(2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32);
  EXPECT_MAT_NEAR(mat_add(Counting(), Counting()), twice, 0.0);
  EXPECT_MAT_NEAR(mat_scale(2.0, Counting()), twice, 0.0);
}

TEST(MatrixArithmetic, ProductIsRowsTimesColumns) {
  Matrix a = mat_make(1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1);
  Matrix b = mat_make(1, 0, 0, 0, 4, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
  // Row 0 of a times the columns of b: (1*1 + 2*4, 2*1, 0, 0); row 3: (3, 0, 0, 1).
  Matrix ab = mat_make(9, 2, 0, 0, 4, 1, 0, 0, 0, 0, 2, 0, 3, 0, 0, 1);
  EXPECT_MAT_NEAR(mat_mul(a, b), ab, 0.0);
}

TEST(MatrixDeterminant, KnownValues) {
  EXPECT_EQ(mat_det(mat_identity()), 1.0);
  EXPECT_EQ(mat_det(mat_scaling(2, 3, 4)), 24.0);
  // Exactly zero is a fair demand, as the products of these small integers carry no rounding.
  EXPECT_EQ(mat_det(Counting()), 0.0);
  // Swapping two rows flips the sign; a translation changes nothing.
  EXPECT_EQ(mat_det(mat_make(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)), -1.0);
  EXPECT_EQ(mat_det(mat_translation(5, 6, 7)), 1.0);
  // Expanding by the second and third rows leaves 3 * 1 * (2 * 1 - 1 * 1) = 3, so the corner
  // elements outside the diagonal must be counted.
  EXPECT_EQ(mat_det(mat_make(2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1)), 3.0);
}

TEST(MatrixInverse, KnownValues) {
  EXPECT_MAT_NEAR(mat_inverse(mat_scaling(2, 3, 4)), mat_scaling(0.5, 1.0 / 3.0, 0.25), 1e-16);
  EXPECT_MAT_NEAR(mat_inverse(mat_translation(1, 2, 3)), mat_translation(-1, -2, -3), 0.0);
  // The inverse of a rotation is the same turn backwards about the same axis.
  EXPECT_MAT_NEAR(mat_inverse(mat_rotation(30, 1, 2, 3)), mat_rotation(-30, 1, 2, 3), 1e-15);
}

// Each case asks for the x with matrix * x = b, or for the zero vector where the matrix counts as
// singular.
struct SolveCase {
  const char* name;
  Matrix (*matrix)();
  Vector b;
  Vector expected;
  double tol;
};

// A singular matrix is answered with zeros in all four elements, w included, rather than
// infinities or NaN. The determinants near the bound are 1e-3 cubed = 1e-9 and 1e-2 cubed = 1e-6,
// as the last diagonal element of a scaling is 1.
const SolveCase kSolveCases[] = {
    {"IdentityGivesB", [] { return mat_identity(); }, {1, -2, 3, 4}, {1, -2, 3, 4}, 0},
    {"ZeroRowGivesZero",
     [] { return mat_make(1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 1, 0, 0, 1); },
     {1, 1, 1, 1},
     {0, 0, 0, 0},
     0},
    {"Scaling", [] { return mat_scaling(2, 4, 8); }, {1, 1, 1, 1}, {0.5, 0.25, 0.125, 1}, 0},
    {"Translation", [] { return mat_translation(1, 2, 3); }, {1, 2, 3, 1}, {0, 0, 0, 1}, 0},
    // The 1e-8 bound is absolute: det 1e-9 counts as singular, 1e-6 does not.
    {"DetBelowBoundGivesZero",
     [] { return mat_scaling(1e-3, 1e-3, 1e-3); },
     {1, 1, 1, 1},
     {0, 0, 0, 0},
     0},
    {"DetAboveBoundSolves",
     [] { return mat_scaling(1e-2, 1e-2, 1e-2); },
     {1, 1, 1, 1},
     {100, 100, 100, 1},
     1e-12},
};

void PrintTo(const SolveCase& c, std::ostream* os) { *os << c.name; }

class MatrixSolve : public ::testing::TestWithParam<SolveCase> {};

TEST_P(MatrixSolve, GivesX) {
  const SolveCase& c = GetParam();
  EXPECT_VEC_NEAR(mat_solve(c.matrix(), c.b), c.expected, c.tol);
}

INSTANTIATE_TEST_SUITE_P(Matrix, MatrixSolve, ::testing::ValuesIn(kSolveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// === Properties over random matrices, at scales 1, 1e8 and 1e-8

Matrix RandomMatrix(std::mt19937& rng, double scale) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix m;
  // Fills the elements in storage order with values between -scale and scale.
  for (double& e : m.m) e = scale * u(rng);
  return m;
}

// Diagonally dominant, so its condition number stays small.
Matrix WellConditioned(std::mt19937& rng, double scale) {
  Matrix m = RandomMatrix(rng, scale);
  // Elements 0, 5, 10 and 15 are the diagonal. Each is pushed away from zero by its own sign, for
  // example 0.3 to 4.3 and -0.3 to -4.3 at scale 1. It is then at least 4 * scale in size, while
  // the other three in its row sum to at most 3 * scale, so the matrix cannot be singular.
  for (int i = 0; i < 4; ++i) m.m[5 * i] += 4.0 * scale * (m.m[5 * i] < 0 ? -1.0 : 1.0);
  return m;
}

// The order in which the four arguments are evaluated is unspecified, so compilers may deal the
// draws to different components. The properties below hold for any vector, so this does not
// matter.
Vector RandomVector(std::mt19937& rng, double scale) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  return vec_make(scale * u(rng), scale * u(rng), scale * u(rng), scale * u(rng));
}

// The parameter is the scale of the random elements. GoogleTest builds a new fixture for each
// test, so every test starts from the same seed and does not depend on which others ran.
class MatrixProperties : public ::testing::TestWithParam<double> {
 protected:
  std::mt19937 rng{20240611};
  const double eps = 1e-13;  // relative tolerance
};

TEST_P(MatrixProperties, ProductAppliedEqualsSuccessiveApplication) {
  const double s = GetParam();
  for (int i = 0; i < 200; ++i) {
    Matrix a = RandomMatrix(rng, s), b = RandomMatrix(rng, s);
    Vector v = RandomVector(rng, s);
    // Each element sums 16 products of size s^3.
    EXPECT_VEC_NEAR(mat_mul_vec(mat_mul(a, b), v), mat_mul_vec(a, mat_mul_vec(b, v)),
                    16 * s * s * s * eps)
        << "case " << i;
  }
}

// The inverse must work at every scale. At 1e-8 the determinants lie below 1e-29, far under the
// bound at which mat_solve gives up, yet the products must still be the identity.
TEST_P(MatrixProperties, InverseTimesMatrixIsIdentity) {
  const double s = GetParam();
  for (int i = 0; i < 200; ++i) {
    Matrix m = WellConditioned(rng, s);
    Matrix inv = mat_inverse(m);
    EXPECT_MAT_NEAR(mat_mul(inv, m), mat_identity(), eps) << "case " << i;
    EXPECT_MAT_NEAR(mat_mul(m, inv), mat_identity(), eps) << "case " << i;
  }
}

TEST_P(MatrixProperties, DeterminantOfProductIsProductOfDeterminants) {
  const double s = GetParam();
  for (int i = 0; i < 200; ++i) {
    Matrix a = WellConditioned(rng, s), b = WellConditioned(rng, s);
    double expected = mat_det(a) * mat_det(b);
    // The tolerance has to be relative: the expected value is at least about 1e64 at scale 1e8 and
    // below 1e-57 at scale 1e-8.
    EXPECT_NEAR(mat_det(mat_mul(a, b)), expected, std::fabs(expected) * eps) << "case " << i;
  }
}

TEST_P(MatrixProperties, DeterminantScalesWithFourthPower) {
  const double s = GetParam();
  for (int i = 0; i < 50; ++i) {
    // Built at scale 1, since the factor s is applied by mat_scale below. It multiplies each of
    // the four rows, hence the fourth power: 1e32 for s = 1e8.
    Matrix m = WellConditioned(rng, 1.0);
    double expected = s * s * s * s * mat_det(m);
    EXPECT_NEAR(mat_det(mat_scale(s, m)), expected, std::fabs(expected) * eps) << "case " << i;
  }
}

TEST_P(MatrixProperties, SolveAgreesWithInverse) {
  const double s = GetParam();
  for (int i = 0; i < 200; ++i) {
    Matrix m = WellConditioned(rng, s);
    Vector b = RandomVector(rng, s);
    Vector x = mat_solve(m, b);
    // Taken only at scale 1e-8: diagonal dominance keeps the determinant at 1 or more in size at
    // scale 1 and at 1e32 or more at scale 1e8.
    if (std::fabs(mat_det(m)) < 1e-8) {
      // At the small scale every matrix is below the absolute bound.
      EXPECT_VEC_NEAR(x, vec_make(0, 0, 0, 0), 0.0) << "case " << i;
      continue;
    }
    // The inverse has elements of order 1 / s and b of order s, so x is of order one and takes the
    // plain tolerance. Multiplying back by the matrix returns to the size of b, which is why the
    // next check scales it by s.
    EXPECT_VEC_NEAR(x, mat_mul_vec(mat_inverse(m), b), eps) << "case " << i;
    EXPECT_VEC_NEAR(mat_mul_vec(m, x), b, s * eps) << "case " << i;
  }
}

TEST_P(MatrixProperties, RotationsAreOrthonormal) {
  const double s = GetParam();
  std::uniform_real_distribution<double> angle(-360.0, 360.0), u(-1.0, 1.0);
  for (int i = 0; i < 200; ++i) {
    // Axes at the given scale: the axis length must not matter.
    Matrix r = mat_rotation(angle(rng), s * u(rng), s * u(rng), s * u(rng));
    // Orthonormal columns alone would also admit a mirror image, so the determinant must be +1 as
    // well. At scale 1e-8 a drawn axis may fall below the length threshold. It then gives the
    // identity, which passes both checks.
    EXPECT_MAT_NEAR(mat_mul(mat_transpose(r), r), mat_identity(), 4e-15) << "case " << i;
    EXPECT_NEAR(mat_det(r), 1.0, 4e-15) << "case " << i;
  }
}

// The large and small scales expose any hidden absolute tolerance, which tests at scale 1 alone
// would not show.
INSTANTIATE_TEST_SUITE_P(Scales, MatrixProperties, ::testing::Values(1.0, 1e8, 1e-8));

// === Printing

TEST(MatrixPrint, StdoutFormat) {
  // Each row is printed between bars with four decimals, after a line with the label.
  EXPECT_EQ(test::CaptureStdout([] { mat_print("M", mat_identity()); }),
            "M\n"
            " |1.0000 0.0000 0.0000 0.0000|\n"
            " |0.0000 1.0000 0.0000 0.0000|\n"
            " |0.0000 0.0000 1.0000 0.0000|\n"
            " |0.0000 0.0000 0.0000 1.0000|\n");
  // Rows come out as they were given to mat_make.
  EXPECT_EQ(test::CaptureStdout([] {
              mat_print("T", mat_make(1, 2, 3, -4, 5, 6, 7, 8, 9, 10, 11, 12, 0.5, 0, 0, 1));
            }),
            "T\n"
            " |1.0000 2.0000 3.0000 -4.0000|\n"
            " |5.0000 6.0000 7.0000 8.0000|\n"
            " |9.0000 10.0000 11.0000 12.0000|\n"
            " |0.5000 0.0000 0.0000 1.0000|\n");
}

// The stream form prints the same rows without the bars. An in-memory stream catches the text, so
// no file is needed.
TEST(MatrixPrint, StreamFormat) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  ASSERT_NE(f, nullptr);
  mat_fprint(f, "T", mat_translation(1, 2, -3));
  // Closing must come before the comparison, because buf and len are only brought up to date by a
  // flush or close.
  std::fclose(f);
  EXPECT_EQ(std::string(buf, len),
            "T\n"
            " 1.0000 0.0000 0.0000 1.0000\n"
            " 0.0000 1.0000 0.0000 2.0000\n"
            " 0.0000 0.0000 1.0000 -3.0000\n"
            " 0.0000 0.0000 0.0000 1.0000\n");
  // open_memstream allocates the buffer with malloc and leaves it to the caller, and fclose does
  // not release it.
  std::free(buf);
}

}  // namespace
