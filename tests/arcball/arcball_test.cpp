// Tests of the arcball controller: lifting window points onto the sphere,
// the two drag methods and their factor of two, degenerate drags, the frame
// that must track the accumulated model-view, and the null record.
#include "arcball/arcball.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>

#include "geometry/geometry_near.h"

namespace {

const Vector kX = {1, 0, 0, 1}, kY = {0, 1, 0, 1}, kZ = {0, 0, 1, 1};
const double kCos30 = std::sqrt(0.75);

// The rotation part of m as a frame: rows 0, 1 and 2, w = 1.
Vector Row(Matrix m, int r) { return vec_make(m.m[r], m.m[4 + r], m.m[8 + r], 1.0); }

::testing::AssertionResult FrameIsRowsOf(const ArcBall* ab, Matrix m, double tol) {
  const Vector frame[3] = {ab->x_axis, ab->y_axis, ab->z_axis};
  for (int r = 0; r < 3; ++r) {
    auto res = test::VectorNear(frame[r], Row(m, r), tol);
    if (!res) return res << " (frame vector " << r << " against row " << r << ")";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult FrameIs(const ArcBall* ab, Vector x, Vector y, Vector z) {
  auto res = test::VectorNear(ab->x_axis, x, 0.0);
  if (res) res = test::VectorNear(ab->y_axis, y, 0.0);
  if (res) res = test::VectorNear(ab->z_axis, z, 0.0);
  return res;
}

// The start-up arcball: the 600x600 canvas's inscribed circle, identity frame.
class ArcBallStartUp : public ::testing::Test {
 protected:
  void SetUp() override { ab = arcball_create(300, 300, 300, kX, kY, kZ); }
  void TearDown() override { arcball_destroy(ab); }
  ArcBall* ab = nullptr;
};

TEST_F(ArcBallStartUp, CreateStoresCircleAndFrame) {
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(ab->center_x, 300.0);
  EXPECT_EQ(ab->center_y, 300.0);
  EXPECT_EQ(ab->radius, 300.0);
  EXPECT_TRUE(FrameIs(ab, kX, kY, kZ));
}

// === Lifting window points onto the sphere

struct LiftCase {
  const char* name;
  int px, py;
  Vector expected;
  double tol;
};

const LiftCase kLiftCases[] = {
    {"Centre", 300, 300, {0, 0, 1, 1}, 0},
    {"RightRimHasZExactlyZero", 600, 300, {1, 0, 0, 1}, 0},
    {"BottomRim", 300, 0, {0, -1, 0, 1}, 0},
    {"OutsideLandsOnRim", 900, 300, {1, 0, 0, 1}, 0},
    {"FurtherOutSamePoint", 1200, 300, {1, 0, 0, 1}, 0},
    {"OutsideOnDiagonal", 900, 900, {std::sqrt(0.5), std::sqrt(0.5), 0, 1}, 2e-16},
    {"OutsideLeftOfCanvas", -100, 300, {-1, 0, 0, 1}, 0},
    {"InsideHalfRadius", 450, 300, {0.5, 0, kCos30, 1}, 0},
    {"InsideUpwards", 300, 480, {0, 0.6, 0.8, 1}, 1e-16},
};

void PrintTo(const LiftCase& c, std::ostream* os) { *os << c.name; }

class ArcBallLift : public ArcBallStartUp, public ::testing::WithParamInterface<LiftCase> {};

TEST_P(ArcBallLift, PointAndQuaternionAgree) {
  const LiftCase& c = GetParam();
  Vector p = arcball_sphere_point(ab, c.px, c.py);
  EXPECT_VEC_NEAR(p, c.expected, c.tol);
  EXPECT_QUAT_NEAR(arcball_sphere_quat(ab, c.px, c.py), quat_make(0, p.x, p.y, p.z), 0.0);
}

INSTANTIATE_TEST_SUITE_P(ArcBall, ArcBallLift, ::testing::ValuesIn(kLiftCases),
                         [](const auto& info) { return std::string(info.param.name); });

// === A known drag with each method

TEST_F(ArcBallStartUp, MatrixDragTurnsByArcAngle) {
  // (0, 0, 1) to (0.5, 0, cos 30): 30 degrees about the window's y axis.
  Matrix r = arcball_rotation(ab, 300, 300, 450, 300);
  EXPECT_MAT_NEAR(r, mat_rotation(30, 0, 1, 0), 1e-15);
  EXPECT_VEC_NEAR(mat_mul_vec(r, vec_make(0, 0, 1, 1)), vec_make(0.5, 0, kCos30, 1), 1e-15);
  EXPECT_VEC_NEAR(ab->x_axis, vec_make(kCos30, 0, 0.5, 1), 1e-15);
  EXPECT_VEC_NEAR(ab->y_axis, kY, 1e-15);
  EXPECT_VEC_NEAR(ab->z_axis, vec_make(-0.5, 0, kCos30, 1), 1e-15);
}

TEST_F(ArcBallStartUp, QuaternionDragTurnsByTwiceArcAngle) {
  Quaternion q = arcball_quaternion(ab, 300, 300, 450, 300);
  EXPECT_QUAT_NEAR(q, quat_make(kCos30, 0, 0.5, 0), 1e-15);
  // 60 degrees about y.
  EXPECT_VEC_NEAR(ab->x_axis, vec_make(0.5, 0, kCos30, 1), 1e-15);
  EXPECT_VEC_NEAR(ab->y_axis, kY, 1e-15);
  EXPECT_VEC_NEAR(ab->z_axis, vec_make(-kCos30, 0, 0.5, 1), 1e-15);
}

// === Centre to rim: 90 degrees by matrix, 180 by quaternion, any radius

class ArcBallCentreToRim : public ::testing::TestWithParam<int> {};

TEST_P(ArcBallCentreToRim, QuarterTurnAndHalfTurn) {
  const int r = GetParam();
  ArcBall* m = arcball_create(r, r, r, kX, kY, kZ);
  ArcBall* q = arcball_create(r, r, r, kX, kY, kZ);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(q, nullptr);
  // Rightwards: about +y. Upwards: z turns towards y, about -x.
  EXPECT_MAT_NEAR(arcball_rotation(m, r, r, 2 * r, r), mat_rotation(90, 0, 1, 0), 1e-15);
  Quaternion half = arcball_quaternion(q, r, r, 2 * r, r);
  EXPECT_NEAR(quat_angle(half), 180.0, 1e-13);
  EXPECT_QUAT_NEAR(half, quat_make(0, 0, 1, 0), 1e-15);
  // The frame has turned with the model: the window's x axis is now the
  // model's z, so the upward drag turns about -z.
  EXPECT_MAT_NEAR(arcball_rotation(m, r, r, r, 2 * r), mat_rotation(90, 0, 0, -1), 1e-15);
  EXPECT_NEAR(quat_angle(arcball_quaternion(q, r, r, r, 2 * r)), 180.0, 1e-13);
  arcball_destroy(m);
  arcball_destroy(q);
}

INSTANTIATE_TEST_SUITE_P(Radii, ArcBallCentreToRim, ::testing::Values(1, 300, 100000000));

// === Degenerate drags: identity, frame unchanged

struct DegenerateCase {
  const char* name;
  int x0, y0, x1, y1;
};

const DegenerateCase kDegenerateCases[] = {
    {"ZeroLengthAtCentre", 300, 300, 300, 300},
    {"ZeroLengthInside", 450, 200, 450, 200},
    {"ZeroLengthOutside", 1000, 50, 1000, 50},
    {"OutsideOnOneRay", 900, 300, 1200, 300},
    {"OutsideOnOneDiagonalRay", 900, 900, 1200, 1200},
    {"RimToOutsideOnOneRay", 300, 600, 300, 5000},
    {"OppositeRimPoints", 0, 300, 600, 300},
    {"OppositeOutside", -300, 300, 900, 300},
};

void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

class ArcBallDegenerate : public ::testing::TestWithParam<DegenerateCase> {
 protected:
  // A turned frame, so that "unchanged" cannot pass by accident.
  void SetUp() override {
    Matrix m = mat_rotation(37, 1, 2, 3);
    x = Row(m, 0);
    y = Row(m, 1);
    z = Row(m, 2);
    ab = arcball_create(300, 300, 300, x, y, z);
    ASSERT_NE(ab, nullptr);
  }
  void TearDown() override { arcball_destroy(ab); }
  ArcBall* ab = nullptr;
  Vector x, y, z;
};

TEST_P(ArcBallDegenerate, MatrixIsIdentityAndFrameUnchanged) {
  const DegenerateCase& c = GetParam();
  EXPECT_MAT_NEAR(arcball_rotation(ab, c.x0, c.y0, c.x1, c.y1), mat_identity(), 0.0);
  EXPECT_TRUE(FrameIs(ab, x, y, z));
}

TEST_P(ArcBallDegenerate, QuaternionIsIdentityAndFrameUnchanged) {
  const DegenerateCase& c = GetParam();
  EXPECT_QUAT_NEAR(arcball_quaternion(ab, c.x0, c.y0, c.x1, c.y1), quat_make(1, 0, 0, 0), 0.0);
  EXPECT_TRUE(FrameIs(ab, x, y, z));
}

INSTANTIATE_TEST_SUITE_P(ArcBall, ArcBallDegenerate, ::testing::ValuesIn(kDegenerateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArcBallDegenerate, ZeroRadiusNeverPutsNaNInTheFrame) {
  ArcBall* ab = arcball_create(300, 300, 0, kX, kY, kZ);
  ASSERT_NE(ab, nullptr);
  EXPECT_MAT_NEAR(arcball_rotation(ab, 300, 300, 450, 320), mat_identity(), 0.0);
  EXPECT_QUAT_NEAR(arcball_quaternion(ab, 310, 300, 450, 320), quat_make(1, 0, 0, 0), 0.0);
  EXPECT_TRUE(FrameIs(ab, kX, kY, kZ));
  arcball_destroy(ab);
}

// === The null record

TEST(ArcBallNull, EveryOperationIsANoOp) {
  EXPECT_MAT_NEAR(arcball_rotation(nullptr, 300, 300, 450, 300), mat_identity(), 0.0);
  EXPECT_QUAT_NEAR(arcball_quaternion(nullptr, 300, 300, 450, 300), quat_make(1, 0, 0, 0), 0.0);
  EXPECT_VEC_NEAR(arcball_sphere_point(nullptr, 450, 300), vec_make(0, 0, 1, 1), 0.0);
  EXPECT_QUAT_NEAR(arcball_sphere_quat(nullptr, 450, 300), quat_make(0, 0, 0, 1), 0.0);
  arcball_destroy(nullptr);
}

// === Rounding near the identity

TEST(ArcBallRounding, NeighbouringPointsOnAHugeBallStayFinite) {
  // On a ball of radius 1e9 these two neighbouring pixels lift to points
  // whose computed cosine is just above 1, where acos has no value.
  ArcBall* ab = arcball_create(0, 0, 1000000000, kX, kY, kZ);
  ASSERT_NE(ab, nullptr);
  const int x0 = -301404218, y0 = -100468072, x1 = x0 + 1;
  Quaternion cosine =
      quat_mul(arcball_sphere_quat(ab, x1, y0), quat_conjugate(arcball_sphere_quat(ab, x0, y0)));
  ASSERT_GT(cosine.s, 1.0) << "the case no longer exercises the rounding";
  Quaternion q = arcball_quaternion(ab, x0, y0, x1, y0);
  EXPECT_NEAR(quat_norm(q), 1.0, 1e-15);
  EXPECT_QUAT_NEAR(q, quat_make(1, 0, 0, 0), 1e-8);
  EXPECT_VEC_NEAR(ab->x_axis, kX, 1e-8);
  EXPECT_VEC_NEAR(ab->y_axis, kY, 1e-8);
  EXPECT_VEC_NEAR(ab->z_axis, kZ, 1e-8);
  Matrix r = arcball_rotation(ab, x0, y0, x1, y0);
  EXPECT_MAT_NEAR(r, mat_identity(), 1e-8);
  arcball_destroy(ab);
}

// === Random drags: the frame tracks the accumulated model-view

enum class Method { kMatrix, kQuaternion };

class ArcBallRandomDrags : public ::testing::TestWithParam<Method> {};

TEST_P(ArcBallRandomDrags, FrameEqualsRowsOfAccumulatedMatrix) {
  const bool by_quaternion = GetParam() == Method::kQuaternion;
  std::mt19937 rng(by_quaternion ? 1301 : 1300);
  // Points inside and outside the circle, off the canvas included.
  std::uniform_int_distribution<int> pixel(-100, 700);
  for (int sequence = 0; sequence < 4; ++sequence) {
    // The first sequence starts from the start-up frame, the others from
    // a turned model-view.
    Matrix acc = sequence == 0 ? mat_identity() : quat_to_matrix(test::RandomUnitQuat(rng));
    ArcBall* ab = arcball_create(300, 300, 300, Row(acc, 0), Row(acc, 1), Row(acc, 2));
    ASSERT_NE(ab, nullptr);
    for (int drag = 0; drag < 100; ++drag) {
      int x0 = pixel(rng), y0 = pixel(rng), x1 = pixel(rng), y1 = pixel(rng);
      Vector p0 = arcball_sphere_point(ab, x0, y0), p1 = arcball_sphere_point(ab, x1, y1);
      Vector axis = vec_cross(p0, p1);
      // The drag's rotation in window coordinates: by the arc angle about
      // p0 x p1, so that it carries p0 to p1.
      Matrix window = mat_rotation_cs(vec_dot(p0, p1), vec_length(axis), axis.x, axis.y, axis.z);
      Matrix r = by_quaternion ? quat_to_matrix(arcball_quaternion(ab, x0, y0, x1, y1))
                               : arcball_rotation(ab, x0, y0, x1, y1);
      // Seen from the window, the rotation turns by the arc angle or by
      // twice it.
      Matrix seen = mat_mul(acc, mat_mul(r, mat_transpose(acc)));
      EXPECT_MAT_NEAR(seen, by_quaternion ? mat_mul(window, window) : window, 1e-12)
          << "sequence " << sequence << " drag " << drag;
      if (!by_quaternion) {
        EXPECT_VEC_NEAR(mat_mul_vec(seen, p0), p1, 1e-12)
            << "sequence " << sequence << " drag " << drag;
      }
      EXPECT_MAT_NEAR(mat_mul(mat_transpose(r), r), mat_identity(), 1e-14)
          << "sequence " << sequence << " drag " << drag;
      acc = mat_mul(acc, r);
      EXPECT_TRUE(FrameIsRowsOf(ab, acc, 1e-12)) << "sequence " << sequence << " drag " << drag;
    }
    arcball_destroy(ab);
  }
}

INSTANTIATE_TEST_SUITE_P(ArcBall, ArcBallRandomDrags,
                         ::testing::Values(Method::kMatrix, Method::kQuaternion),
                         [](const auto& info) {
                           return std::string(info.param == Method::kMatrix ? "Matrix"
                                                                            : "Quaternion");
                         });

}  // namespace
