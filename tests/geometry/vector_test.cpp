// Tests of the homogeneous vectors: the w rule of every operation, the
// thresholds, refraction, the variadic combination and the print formats.
#include "geometry/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "geometry/geometry_near.h"

namespace {

// === Operations and their w rules

struct VectorCase {
  const char* name;
  Vector (*op)();
  Vector expected;
  double tol;
};

const double kSqrt075 = std::sqrt(0.75);

const VectorCase kVectorCases[] = {
    // w comes from the first operand of add and sub.
    {"AddTakesFirstW",
     [] { return vec_add(vec_make(1, 2, 3, 1), vec_make(1, 1, 1, 0)); },
     {2, 3, 4, 1},
     0},
    {"SubTakesFirstW",
     [] { return vec_sub(vec_make(1, 1, 1, 0), vec_make(1, 2, 3, 1)); },
     {0, -1, -2, 0},
     0},
    {"ScaleKeepsW", [] { return vec_scale(2.0, vec_make(1, -2, 3, 0.5)); }, {2, -4, 6, 0.5}, 0},
    {"NegateKeepsW", [] { return vec_negate(vec_make(1, -2, 3, 7)); }, {-1, 2, -3, 7}, 0},
    {"CrossOfDirectionsHasW1",
     [] { return vec_cross(vec_make(1, 0, 0, 0), vec_make(0, 1, 0, 0)); },
     {0, 0, 1, 1},
     0},
    {"CrossIsAntiCommutative",
     [] { return vec_cross(vec_make(0, 1, 0, 0), vec_make(1, 0, 0, 0)); },
     {0, 0, -1, 1},
     0},
    // Normalisation: strictly above 1e-9, w kept; at or below, unchanged.
    {"NormalizeZeroUnchanged", [] { return vec_normalize(vec_make(0, 0, 0, 1)); }, {0, 0, 0, 1}, 0},
    {"NormalizeKeepsW",
     [] { return vec_normalize(vec_make(3, 0, 4, 7)); },
     {0.6, 0, 0.8, 7},
     1e-15},
    {"NormalizeAtThresholdUnchanged",
     [] { return vec_normalize(vec_make(1e-9, 0, 0, 2)); },
     {1e-9, 0, 0, 2},
     0},
    {"NormalizeJustAboveThreshold",
     [] { return vec_normalize(vec_make(0, 2e-9, 0, 2)); },
     {0, 1, 0, 2},
     1e-15},
    // Dehomogenisation: |w| <= 1e-9 leaves the vector alone.
    {"DehomogenizeDivides", [] { return vec_dehomogenize(vec_make(2, 4, 6, 2)); }, {1, 2, 3, 1}, 0},
    {"DehomogenizeNegativeW",
     [] { return vec_dehomogenize(vec_make(1, 2, 3, -2)); },
     {-0.5, -1, -1.5, 1},
     0},
    {"DehomogenizeZeroWUnchanged",
     [] { return vec_dehomogenize(vec_make(1, 2, 3, 0)); },
     {1, 2, 3, 0},
     0},
    {"DehomogenizeTinyWUnchanged",
     [] { return vec_dehomogenize(vec_make(1, 2, 3, 1e-10)); },
     {1, 2, 3, 1e-10},
     0},
    {"DehomogenizeWAtThresholdUnchanged",
     [] { return vec_dehomogenize(vec_make(1, 2, 3, -1e-9)); },
     {1, 2, 3, -1e-9},
     0},
    // Projection takes the second operand's w; reflection the normal's.
    {"ProjectTakesSecondW",
     [] { return vec_project(vec_make(1, 1, 0, 1), vec_make(2, 0, 0, 0)); },
     {1, 0, 0, 0},
     0},
    {"ProjectOntoNonUnitLine",
     [] { return vec_project(vec_make(3, 4, 0, 1), vec_make(0, 5, 0, 1)); },
     {0, 4, 0, 1},
     1e-15},
    {"ReflectAboutNormal",
     [] { return vec_reflect(vec_make(1, 1, 0, 1), vec_make(0, 1, 0, 1)); },
     {-1, 1, 0, 1},
     0},
    {"ReflectTakesNormalW",
     [] { return vec_reflect(vec_make(1, 1, 0, 1), vec_make(0, 3, 0, 0)); },
     {-1, 1, 0, 0},
     1e-15},
    // Combination: w of the terms ignored, result w 1.
    {"CombineNone", [] { return vec_combine(0); }, {0, 0, 0, 1}, 0},
    {"CombineTwo",
     [] { return vec_combine(2, 2.0, vec_make(1, 0, 0, 5), 3.0, vec_make(0, 1, 0, 5)); },
     {2, 3, 0, 1},
     0},
    {"CombineThreeInOrder",
     [] {
       return vec_combine(3, 1.0, vec_make(1, 2, 3, 0), -2.0, vec_make(1, 1, 1, 0), 0.5,
                          vec_make(4, 0, -2, 9));
     },
     {1, 0, 0, 1},
     0},
    // Refraction through a surface with normal +y.
    {"RefractSameIndexPassesStraight",
     [] { return vec_refract(vec_make(0.5, -kSqrt075, 0, 0), vec_make(0, 1, 0, 0), 1.0, 1.0); },
     {0.5, -kSqrt075, 0, 1},
     1e-15},
    {"RefractIntoDenserBends",  // sin 30 / 1.5 = 1/3
     [] { return vec_refract(vec_make(0.5, -kSqrt075, 0, 0), vec_make(0, 1, 0, 0), 1.0, 1.5); },
     {1.0 / 3.0, -std::sqrt(8.0) / 3.0, 0, 1},
     1e-15},
    {"RefractNormalIncidence",
     [] { return vec_refract(vec_make(0, -1, 0, 0), vec_make(0, 1, 0, 0), 1.0, 1.5); },
     {0, -1, 0, 1},
     0},
    // 1.5 sin 60 > 1: the unit tangent comes back with the normal's w.
    {"RefractTotalInternalReflection",
     [] { return vec_refract(vec_make(kSqrt075, -0.5, 0, 0), vec_make(0, 1, 0, 0.5), 1.5, 1.0); },
     {1, 0, 0, 0.5},
     1e-15},
    // The normal part comes from -d as given, so a ray that is not of
    // unit length keeps some of it in vt. Incidence at 30 degrees:
    // length 4: -d = (-2, 2 sqrt3), v = (-1/2, sqrt3/2), vn = (0, 2 sqrt3),
    // vt = (1/2, 3 sqrt3/2) of length sqrt7; into index 1.5 sin_t = sqrt7/1.5
    // exceeds 1 and t = vt/sqrt7 comes back; into index 3 sin_t = sqrt7/3,
    // cos_t = sqrt2/3, r = (1/6, sqrt3/2 - sqrt2/3).
    {"RefractLongRayCannotPass",
     [] { return vec_refract(vec_make(2.0, -4 * kSqrt075, 0, 0), vec_make(0, 1, 0, 0), 1.0, 1.5); },
     {0.5 / std::sqrt(7.0), 1.5 * std::sqrt(3.0) / std::sqrt(7.0), 0, 0},
     1e-15},
    {"RefractLongRayIntoIndex3",
     [] { return vec_refract(vec_make(2.0, -4 * kSqrt075, 0, 0), vec_make(0, 1, 0, 0), 1.0, 3.0); },
     {1.0 / 6.0, std::sqrt(3.0) / 2.0 - std::sqrt(2.0) / 3.0, 0, 1},
     1e-15},
    // Length 1/2: vn = (0, sqrt3/4), vt = (1/2, -sqrt3/4) of length sqrt7/4,
    // sin_t = sqrt7/6, cos_t = sqrt29/6, r = (1/3, -(sqrt3 + sqrt29)/6).
    {"RefractShortRay",
     [] {
       return vec_refract(vec_make(0.25, -kSqrt075 / 2, 0, 0), vec_make(0, 1, 0, 0), 1.0, 1.5);
     },
     {1.0 / 3.0, -(std::sqrt(3.0) + std::sqrt(29.0)) / 6.0, 0, 1},
     1e-15},
};

void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

class VectorOps : public ::testing::TestWithParam<VectorCase> {};

TEST_P(VectorOps, GivesValueAndW) {
  const VectorCase& c = GetParam();
  EXPECT_VEC_NEAR(c.op(), c.expected, c.tol);
}

INSTANTIATE_TEST_SUITE_P(Vector, VectorOps, ::testing::ValuesIn(kVectorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// === Scalars and access

TEST(VectorScalars, LengthAndDotIgnoreWDot4IncludesIt) {
  Vector a = vec_make(1, 2, 3, 4), b = vec_make(5, 6, 7, 8);
  EXPECT_EQ(vec_dot(a, b), 38.0);
  EXPECT_EQ(vec_dot4(a, b), 70.0);
  EXPECT_EQ(vec_length(vec_make(2, 3, 6, 100)), 7.0);
}

TEST(VectorAccess, ComponentsAndArrayWithFixedW) {
  Vector v = vec_make(1, 2, 3, 0);
  EXPECT_EQ(vec_x(v), 1.0);
  EXPECT_EQ(vec_y(v), 2.0);
  EXPECT_EQ(vec_z(v), 3.0);
  EXPECT_EQ(vec_w(v), 0.0);
  double out[4] = {-1, -1, -1, -1};
  vec_to_array(v, out);  // the fourth slot is 1 whatever w is
  const double expected[4] = {1, 2, 3, 1};
  EXPECT_ARRAY_NEAR(out, expected, 4, 0.0);
}

// === The same operations at scales 1, 1e8 and 1e-8

class VectorScaled : public ::testing::TestWithParam<double> {};

TEST_P(VectorScaled, OperationsScaleAsExpected) {
  const double s = GetParam();
  const double eps = 1e-15;
  EXPECT_NEAR(vec_length(vec_make(3 * s, 0, 4 * s, 1)), 5 * s, 5 * s * eps);
  // 5e-8 is still above the normalisation threshold.
  EXPECT_VEC_NEAR(vec_normalize(vec_make(3 * s, 0, 4 * s, 7)), vec_make(0.6, 0, 0.8, 7), eps);
  EXPECT_VEC_NEAR(vec_dehomogenize(vec_make(2 * s, 4 * s, 6 * s, 2)), vec_make(s, 2 * s, 3 * s, 1),
                  3 * s * eps);
  EXPECT_VEC_NEAR(vec_cross(vec_make(s, 2 * s, 3 * s, 0), vec_make(4 * s, 5 * s, 6 * s, 0)),
                  vec_make(-3 * s * s, 6 * s * s, -3 * s * s, 1), 1e-14 * s * s);
  EXPECT_NEAR(vec_dot(vec_make(s, 2 * s, 3 * s, 0), vec_make(4 * s, 5 * s, 6 * s, 0)), 32 * s * s,
              32 * s * s * eps);
  EXPECT_VEC_NEAR(vec_project(vec_make(s, s, 0, 1), vec_make(2 * s, 0, 0, 0)), vec_make(s, 0, 0, 0),
                  s * eps);
  EXPECT_VEC_NEAR(vec_reflect(vec_make(s, s, 0, 1), vec_make(0, s, 0, 1)), vec_make(-s, s, 0, 1),
                  s * eps);
  EXPECT_VEC_NEAR(vec_combine(2, 2.0, vec_make(s, 0, 0, 5), 3.0, vec_make(0, s, 0, 5)),
                  vec_make(2 * s, 3 * s, 0, 1), 3 * s * eps);
}

INSTANTIATE_TEST_SUITE_P(Scales, VectorScaled, ::testing::Values(1.0, 1e8, 1e-8));

// === Printing

TEST(VectorPrint, StdoutFormat) {
  EXPECT_EQ(test::CaptureStdout([] { vec_print("p", vec_make(1, 2, 3, 1)); }),
            "p, [1.0000,2.0000,3.0000,1.0000]\n");
  EXPECT_EQ(test::CaptureStdout([] { vec_print("v", vec_make(-0.5, 0, 1234.56789, 0)); }),
            "v, [-0.5000,0.0000,1234.5679,0.0000]\n");
}

TEST(VectorPrint, StreamFormat) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  ASSERT_NE(f, nullptr);
  vec_fprint(f, "p", vec_make(1, 2, 3, 1));
  vec_fprint(f, "q", vec_make(-0.25, 0, 0, 0));
  std::fclose(f);
  EXPECT_EQ(std::string(buf, len),
            "p\n 1.0000 2.0000 3.0000 1.0000\n"
            "q\n -0.2500 0.0000 0.0000 0.0000\n");
  std::free(buf);
}

}  // namespace
