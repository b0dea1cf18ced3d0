// Tests of the quaternions: the Hamilton product's order, conversions to
// and from rotation matrices, interpolation, thresholds and printing.
#include "geometry/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>

#include "geometry/geometry_near.h"

namespace {

// Checks quaternions written as w, x, y, z, first on fixed inputs and then on seeded random ones.
// Rows of kQuatCases pair a call with its expected value and tolerance, and QuaternionOps runs
// each row as a separate test. Other tests reach one result by two routes, such as the quaternion
// and the matrix functions. Where a sign may be lost on the way, SameRotation accepts both.
// kHalfRoot2 is cos 45 = sin 45, the half angle of a quarter turn; it must stay above the table,
// since globals of one file are initialised in order.
const double kHalfRoot2 = std::sqrt(0.5);

// q and -q are the same rotation.
::testing::AssertionResult SameRotation(Quaternion a, Quaternion b, double tol) {
  // Tries b first and then -b, so when both fail the message reported is the one for the
  // comparison with -b.
  if (test::QuatNear(a, b, tol)) return ::testing::AssertionSuccess();
  return test::QuatNear(a, quat_scale(-1.0, b), tol);
}

// === Operations

struct QuatCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; the call is made when
  // the test runs, not when the table is built.
  Quaternion (*op)();
  Quaternion expected;
  // 0 leaves no room for rounding; rows that go through a sine, cosine or square root may need a
  // few units of 1e-16.
  double tol;
};

// MulScalarParts shows how the parts mix: (2 + i)(3 + j) = 6 + 3i + 2j + k. Swapping the operands
// would turn k into -k, so the row checks the order as well.
const QuatCase kQuatCases[] = {
    {"MulIJIsK",
     [] { return quat_mul(quat_make(0, 1, 0, 0), quat_make(0, 0, 1, 0)); },
     {0, 0, 0, 1},
     0},
    {"MulJIIsMinusK",
     [] { return quat_mul(quat_make(0, 0, 1, 0), quat_make(0, 1, 0, 0)); },
     {0, 0, 0, -1},
     0},
    {"MulJKIsI",
     [] { return quat_mul(quat_make(0, 0, 1, 0), quat_make(0, 0, 0, 1)); },
     {0, 1, 0, 0},
     0},
    {"MulIIIsMinusOne",
     [] { return quat_mul(quat_make(0, 1, 0, 0), quat_make(0, 1, 0, 0)); },
     {-1, 0, 0, 0},
     0},
    {"MulScalarParts",
     [] { return quat_mul(quat_make(2, 1, 0, 0), quat_make(3, 0, 1, 0)); },
     {6, 3, 2, 1},
     0},
    {"AddSubScale",
     [] {
       // Scaling gives (2, 2, 2, 2), the sum is (3, 4, 5, 6), and taking 10 from the last part
       // leaves -4.
       return quat_sub(quat_add(quat_make(1, 2, 3, 4), quat_scale(2.0, quat_make(1, 1, 1, 1))),
                       quat_make(0, 0, 0, 10));
     },
     {3, 4, 5, -4},
     0},
    {"Conjugate", [] { return quat_conjugate(quat_make(1, 2, -3, 4)); }, {1, -2, 3, -4}, 0},
    {"InverseDividesBySquaredNorm",
     [] { return quat_inverse(quat_make(0, 0, 2, 0)); },
     {0, 0, -0.5, 0},
     0},
    {"NormalizeZeroUnchanged",
     [] { return quat_normalize(quat_make(0, 0, 0, 0)); },
     {0, 0, 0, 0},
     0},
    {"NormalizeAtThresholdUnchanged",
     [] { return quat_normalize(quat_make(0, 0, 1e-9, 0)); },
     {0, 0, 1e-9, 0},
     0},
    {"NormalizeDividesAllFour",
     [] { return quat_normalize(quat_make(1, 1, 1, 1)); },
     {0.5, 0.5, 0.5, 0.5},
     0},
    {"FromAxisAngleIgnoresAxisLength",
     [] { return quat_from_axis_angle(90, vec_make(0, 0, 2, 1)); },
     {kHalfRoot2, 0, 0, kHalfRoot2},
     2e-16},
    {"FromAxisAngleNegative",
     [] { return quat_from_axis_angle(-180, vec_make(3, 0, 0, 0)); },
     {0, -1, 0, 0},
     1e-16},
    {"FromAxisAngleZeroAxisIsIdentity",
     [] { return quat_from_axis_angle(90, vec_make(0, 0, 0, 1)); },
     {1, 0, 0, 0},
     0},
    {"FromAxisAngleTinyAxisIsIdentity",
     [] { return quat_from_axis_angle(90, vec_make(0, 1e-10, 0, 1)); },
     {1, 0, 0, 0},
     0},
    {"FromMatrixIdentity", [] { return quat_from_matrix(mat_identity()); }, {1, 0, 0, 0}, 0},
    // Half turns have trace -1 and exercise the three diagonal branches.
    {"FromMatrixHalfTurnX",
     [] { return quat_from_matrix(mat_scaling(1, -1, -1)); },
     {0, 1, 0, 0},
     0},
    {"FromMatrixHalfTurnY",
     [] { return quat_from_matrix(mat_scaling(-1, 1, -1)); },
     {0, 0, 1, 0},
     0},
    {"FromMatrixHalfTurnZ",
     [] { return quat_from_matrix(mat_scaling(-1, -1, 1)); },
     {0, 0, 0, 1},
     0},
    // About (1, 1, 0): m00 = m11 = 0, the tie goes to m00.
    {"FromMatrixHalfTurnXYTie",
     [] { return quat_from_matrix(mat_make(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1)); },
     {0, kHalfRoot2, kHalfRoot2, 0},
     2e-16},
    // Reads only the upper-left block: a translation changes nothing.
    {"FromMatrixIgnoresTranslation",
     [] { return quat_from_matrix(mat_mul(mat_translation(4, 5, 6), mat_rotation(90, 0, 0, 1))); },
     {kHalfRoot2, 0, 0, kHalfRoot2},
     2e-16},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QuatCase; without it a failing row would be shown as raw bytes.
void PrintTo(const QuatCase& c, std::ostream* os) { *os << c.name; }

class QuaternionOps : public ::testing::TestWithParam<QuatCase> {};

TEST_P(QuaternionOps, GivesValue) {
  const QuatCase& c = GetParam();
  EXPECT_QUAT_NEAR(c.op(), c.expected, c.tol);
}

// The generator names each test after its row instead of its index, so a failure points straight
// at the row.
INSTANTIATE_TEST_SUITE_P(Quaternion, QuaternionOps, ::testing::ValuesIn(kQuatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// === Scalars and axis

TEST(QuaternionScalars, DotNormAngle) {
  // 5 + 12 + 21 + 32 = 70: the scalar parts count like the other three.
  EXPECT_EQ(quat_dot(quat_make(1, 2, 3, 4), quat_make(5, 6, 7, 8)), 70.0);
  EXPECT_EQ(quat_norm(quat_make(1, 1, 1, 1)), 2.0);
  Quaternion q = quat_from_axis_angle(90, vec_make(0, 0, 2, 1));
  EXPECT_NEAR(quat_angle(q), 90.0, 1e-13);
  EXPECT_NEAR(quat_angle(quat_make(1, 0, 0, 0)), 0.0, 0.0);
  // -1 is the same rotation as 1, yet the angle is not folded back: w = -1 means a half angle of
  // 180 degrees, hence 360.
  EXPECT_NEAR(quat_angle(quat_make(-1, 0, 0, 0)), 360.0, 1e-13);
}

TEST(QuaternionAxis, UnitDirectionWithZeroW) {
  EXPECT_VEC_NEAR(quat_axis(quat_from_axis_angle(90, vec_make(0, 0, 2, 1))), vec_make(0, 0, 1, 0),
                  1e-16);
  // The vector part (0, -4, 3) has length 5 and is divided by it; the scalar 0.3 plays no part.
  EXPECT_VEC_NEAR(quat_axis(quat_make(0.3, 0, -4, 3)), vec_make(0, -0.8, 0.6, 0), 2e-16);
  // A vector part of length 1e-9 or less comes back as it is.
  EXPECT_VEC_NEAR(quat_axis(quat_make(1, 1e-10, 0, 0)), vec_make(1e-10, 0, 0, 0), 0.0);
}

TEST(QuaternionConjugate, UnitTimesConjugateIsIdentityAndInverseIsConjugate) {
  std::mt19937 rng(7);
  for (int i = 0; i < 100; ++i) {
    Quaternion q = test::RandomUnitQuat(rng);
    // The product is the squared norm in the scalar part, which is 1 only because q has unit
    // length.
    EXPECT_QUAT_NEAR(quat_mul(q, quat_conjugate(q)), quat_make(1, 0, 0, 0), 1e-15) << "case " << i;
    EXPECT_QUAT_NEAR(quat_inverse(q), quat_conjugate(q), 1e-15) << "case " << i;
  }
}

TEST(QuaternionInverse, InverseOfAnyNonZeroQuaternion) {
  std::mt19937 rng(8);
  // Keeps the squared norm between 0.25 and 9, well away from the division by zero that an inverse
  // cannot survive.
  std::uniform_real_distribution<double> size(0.5, 3.0);
  for (int i = 0; i < 100; ++i) {
    Quaternion q = quat_scale(size(rng), test::RandomUnitQuat(rng));
    EXPECT_QUAT_NEAR(quat_mul(q, quat_inverse(q)), quat_make(1, 0, 0, 0), 1e-15) << "case " << i;
    // Multiplication does not commute, so the inverse is checked on both sides.
    EXPECT_QUAT_NEAR(quat_mul(quat_inverse(q), q), quat_make(1, 0, 0, 0), 1e-15) << "case " << i;
  }
}

// === Conversions to and from matrices

TEST(QuaternionMatrix, QuarterTurnAboutZ) {
  Matrix m = quat_to_matrix(quat_from_axis_angle(90, vec_make(0, 0, 2, 1)));
  // A quarter turn about z takes x to y; the transposed matrix would give -y. The point's w of 1
  // must come through unchanged.
  EXPECT_VEC_NEAR(mat_mul_vec(m, vec_make(1, 0, 0, 1)), vec_make(0, 1, 0, 1), 1e-15);
  EXPECT_MAT_NEAR(m, mat_rotation(90, 0, 0, 1), 1e-15);
}

TEST(QuaternionMatrix, ProductAppliesRightOperandFirst) {
  Quaternion a = quat_from_axis_angle(90, vec_make(0, 0, 1, 0));
  Quaternion b = quat_from_axis_angle(90, vec_make(1, 0, 0, 0));
  // The two turns do not commute: y goes to z under b and stays there under a, but a first would
  // take y to -x, where b leaves it. A reversed product therefore cannot pass.
  EXPECT_MAT_NEAR(quat_to_matrix(quat_mul(a, b)), mat_mul(quat_to_matrix(a), quat_to_matrix(b)),
                  1e-15);
}

class QuaternionRandom : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts from this seed, whichever
  // tests ran before it.
  std::mt19937 rng{424242};
};

TEST_F(QuaternionRandom, ToMatrixAgreesWithMatRotation) {
  for (int i = 0; i < 500; ++i) {
    Quaternion q = test::RandomUnitQuat(rng);
    Vector axis = quat_axis(q);
    // Splits q into angle and axis and rebuilds the rotation from them, so an error in quat_angle
    // or quat_axis shows up here too.
    Matrix expected = mat_rotation(quat_angle(q), axis.x, axis.y, axis.z);
    EXPECT_MAT_NEAR(quat_to_matrix(q), expected, 1e-13) << "case " << i;
  }
}

TEST_F(QuaternionRandom, FromAxisAngleAgreesWithMatRotation) {
  // Covers negative angles and up to two full turns either way.
  std::uniform_real_distribution<double> angle(-720.0, 720.0), u(-1.0, 1.0);
  // Only the direction of the axis may matter, so the same agreement is asked of very long and
  // very short ones.
  for (double scale : {1.0, 1e8, 1e-8}) {
    for (int i = 0; i < 200; ++i) {
      double a = angle(rng);
      Vector axis = vec_make(scale * u(rng), scale * u(rng), scale * u(rng), 1);
      EXPECT_MAT_NEAR(quat_to_matrix(quat_from_axis_angle(a, axis)),
                      mat_rotation(a, axis.x, axis.y, axis.z), 1e-14)
          << "scale " << scale << " case " << i;
    }
  }
}

TEST_F(QuaternionRandom, FromMatrixGivesBackSameRotation) {
  for (int i = 0; i < 500; ++i) {
    Quaternion q = test::RandomUnitQuat(rng);
    // The entries of the matrix are built from products of two components, so q and -q give the
    // same matrix and the sign cannot be recovered.
    EXPECT_TRUE(SameRotation(quat_from_matrix(quat_to_matrix(q)), q, 1e-14)) << "case " << i;
  }
}

TEST_F(QuaternionRandom, FromMatrixOfHalfTurns) {
  // Trace -1: the diagonal branches carry the whole result.
  for (int i = 0; i < 200; ++i) {
    Vector n = quat_axis(test::RandomUnitQuat(rng));
    // With w = 0 and a unit vector part this is a turn of 180 degrees about n.
    Quaternion q = quat_make(0, n.x, n.y, n.z);
    EXPECT_TRUE(SameRotation(quat_from_matrix(quat_to_matrix(q)), q, 1e-14)) << "case " << i;
  }
}

// === Interpolation

TEST_F(QuaternionRandom, SlerpEndpointsAreNormalisedInputs) {
  // Inputs of length 0.1 to 10 make the normalisation inside quat_slerp visible.
  std::uniform_real_distribution<double> size(0.1, 10.0);
  for (int i = 0; i < 300; ++i) {
    Quaternion a = quat_scale(size(rng), test::RandomUnitQuat(rng));
    Quaternion b = quat_scale(size(rng), test::RandomUnitQuat(rng));
    Quaternion nb = quat_normalize(b);
    // The far end is b or -b, whichever is nearer to a.
    if (quat_dot(a, b) < 0) nb = quat_scale(-1.0, nb);
    // The start keeps the sign of a; only the far end may be flipped.
    EXPECT_QUAT_NEAR(quat_slerp(a, b, 0.0), quat_normalize(a), 1e-14) << "case " << i;
    EXPECT_QUAT_NEAR(quat_slerp(a, b, 1.0), nb, 1e-14) << "case " << i;
  }
}

TEST_F(QuaternionRandom, SlerpMidpointHalvesTheArc) {
  for (int i = 0; i < 300; ++i) {
    Quaternion a = test::RandomUnitQuat(rng);
    Quaternion b = test::RandomUnitQuat(rng);
    // Makes b the end that quat_slerp heads for and keeps theta between 0 and 90 degrees.
    if (quat_dot(a, b) < 0) b = quat_scale(-1.0, b);
    double theta = std::acos(quat_dot(a, b));
    Quaternion mid = quat_slerp(a, b, 0.5);
    EXPECT_NEAR(quat_norm(mid), 1.0, 1e-14) << "case " << i;
    // theta is measured between unit quaternions, half the angle of the turn that separates them.
    // For theta = 60 degrees the midpoint has dot product cos 30 = 0.866 with both ends, and the
    // quarter point cos 15 = 0.966 with a.
    EXPECT_NEAR(quat_dot(mid, a), std::cos(theta / 2), 1e-14) << "case " << i;
    EXPECT_NEAR(quat_dot(mid, b), std::cos(theta / 2), 1e-14) << "case " << i;
    // A quarter of the way is a quarter of the angle.
    EXPECT_NEAR(quat_dot(quat_slerp(a, b, 0.25), a), std::cos(theta / 4), 1e-14) << "case " << i;
  }
}

TEST(QuaternionSlerp, OppositeSignIsTheSameRotation) {
  Quaternion q = quat_from_axis_angle(40, vec_make(1, 2, 3, 0));
  // The dot product is -1, so -q is flipped to q and both ends coincide. Unflipped, the ends would
  // be opposite points with no single shortest arc between them.
  EXPECT_QUAT_NEAR(quat_slerp(q, quat_scale(-1.0, q), 0.5), q, 1e-15);
}

TEST(QuaternionSlerp, QuarterTurnMidpointIsEighthTurn) {
  Quaternion a = quat_make(1, 0, 0, 0);
  Quaternion b = quat_from_axis_angle(90, vec_make(0, 0, 1, 0));
  // The quaternions are 45 degrees apart, half of the 90 degree turn; halfway is 22.5, which is a
  // turn of 45.
  EXPECT_QUAT_NEAR(quat_slerp(a, b, 0.5), quat_from_axis_angle(45, vec_make(0, 0, 1, 0)), 1e-15);
}

TEST(QuaternionSlerp, NearlyEqualInterpolatesLinearly) {
  // 1 - cos of the angle between them is below 1e-6: the linear path, not
  // renormalised, so the midpoint's norm falls just short of 1.
  Quaternion a = quat_make(1, 0, 0, 0);
  Quaternion b = quat_normalize(quat_make(1, 1e-3, 0, 0));
  // Guards the premise: if the pair were further apart, the checks below would exercise the other
  // path.
  ASSERT_LT(1.0 - quat_dot(a, b), 1e-6);
  Quaternion mid = quat_slerp(a, b, 0.5);
  EXPECT_QUAT_NEAR(mid, quat_scale(0.5, quat_add(a, b)), 1e-16);
  // The angle is about 1e-3, so the average has norm cos(5e-4), about 1 - 1.25e-7; a renormalised
  // result would not fall short like this.
  EXPECT_LT(quat_norm(mid), 1.0);
  EXPECT_QUAT_NEAR(quat_slerp(a, a, 0.3), a, 1e-16);
}

// === Printing

TEST(QuaternionPrint, ScalarComesLast) {
  EXPECT_EQ(test::CaptureStdout([] { quat_print("q", quat_make(1, 0, 0, 0)); }), "q, [0,0,0,1]\n");
  // Numbers print with up to six significant digits and no trailing zeros, with an exponent when
  // very small or large; w moves from first place to last.
  EXPECT_EQ(test::CaptureStdout([] { quat_print("r", quat_make(0.5, 1, -2, 1e-7)); }),
            "r, [1,-2,1e-07,0.5]\n");
  EXPECT_EQ(test::CaptureStdout([] { quat_print("t", quat_make(0.25, 123456789, 0, 0)); }),
            "t, [1.23457e+08,0,0,0.25]\n");
}

}  // namespace
