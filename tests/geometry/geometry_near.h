// Near-equality for the geometry value types, naming the failing element.
#pragma once

#include <gtest/gtest.h>

#include <random>

#include "geometry/matrix.h"
#include "geometry/quaternion.h"
#include "geometry/vector.h"
#include "test_common.h"

namespace test {

inline ::testing::AssertionResult VectorNear(Vector a, Vector b, double tol) {
  const double x[4] = {a.x, a.y, a.z, a.w}, y[4] = {b.x, b.y, b.z, b.w};
  auto r = ArrayNear(x, y, 4, tol);
  if (!r) r << " [element 0..3 = x, y, z, w]";
  return r;
}

inline ::testing::AssertionResult QuatNear(Quaternion a, Quaternion b, double tol) {
  const double x[4] = {a.s, a.x, a.y, a.z}, y[4] = {b.s, b.x, b.y, b.z};
  auto r = ArrayNear(x, y, 4, tol);
  if (!r) r << " [element 0..3 = s, x, y, z]";
  return r;
}

// Compares element (r, c) with (r, c), reporting rows and columns as written
// on paper rather than storage indices.
inline ::testing::AssertionResult MatrixNear(Matrix a, Matrix b, double tol) {
  double x[16], y[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      x[4 * r + c] = a.m[4 * c + r];
      y[4 * r + c] = b.m[4 * c + r];
    }
  return ArrayNear(x, y, 16, tol, 4);
}

// Random unit quaternion, uniform over rotations.
inline Quaternion RandomUnitQuat(std::mt19937& rng) {
  std::normal_distribution<double> g(0.0, 1.0);
  return quat_normalize(quat_make(g(rng), g(rng), g(rng), g(rng)));
}

}  // namespace test

#define EXPECT_VEC_NEAR(a, b, tol) EXPECT_TRUE(::test::VectorNear((a), (b), (tol)))
#define EXPECT_QUAT_NEAR(a, b, tol) EXPECT_TRUE(::test::QuatNear((a), (b), (tol)))
#define EXPECT_MAT_NEAR(a, b, tol) EXPECT_TRUE(::test::MatrixNear((a), (b), (tol)))
