// The core's ICP step, on clouds and cylinders built as values.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fitting/fitting.h"
#include "test_common.h"

namespace {

// Reads exactly three coordinates from each inner list, so a shorter list would be read past its
// end.
PointCloud Cloud(std::initializer_list<std::initializer_list<double>> points) {
  PointCloud c;
  for (const auto& p : points) c.push_back(p.begin()[0], p.begin()[1], p.begin()[2]);
  return c;
}

// Room for the closest points of n points.
struct Closest {
  // Every slot starts at -1 so that a test can tell an entry the step wrote from one it left
  // alone.
  explicit Closest(std::size_t n) : x(n, -1.0), y(n, -1.0), z(n, -1.0) {}
  // The pointers lead into this object's own vectors, so they hold only while it lives and the
  // vectors are not resized.
  ClosestPoints out() { return {x.data(), y.data(), z.data()}; }
  std::vector<double> x, y, z;
};

// The axis is stored at the length given, not normalised, which lets the tests check that a step
// carries that length over.
Cylinder MakeCylinder(std::initializer_list<double> point, std::initializer_list<double> axis,
                      double radius) {
  Cylinder c;
  for (int k = 0; k < 3; ++k) {
    c.point[k] = point.begin()[k];
    c.axis[k] = axis.begin()[k];
  }
  c.radius = radius;
  return c;
}

// The angle between two lines rather than two directions: fabs drops the sign, so opposite vectors
// give 0 and the result stays within 0 to 90. The fmin keeps a cosine that rounds to just above 1
// from turning acos into NaN. Neither vector may be zero, since the lengths are the divisor.
double AngleDegrees(const double* a, const double* b) {
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  return std::acos(std::fmin(1.0, std::fabs(dot) / (na * nb))) * 180 / M_PI;
}

// Radius 51 about the z axis: (50, 0, 0) is 1 inside, (0, 53, 0) 2 outside.
// Both pair with the surface point on their ray; two points give a rank-one
// M, so the cylinder cannot move.
TEST(IcpCore, PairsWithTheSurfaceAndMeasuresTheDistances) {
  const PointCloud cloud = Cloud({{50, 0, 0}, {0, 53, 0}});
  const Cylinder start = MakeCylinder({0, 0, 0}, {0, 0, 2}, 51);
  Closest closest(2);
  const IcpStep step = icp_step(cloud.view(), start, closest.out());
  EXPECT_EQ(step.n, 2u);
  EXPECT_EQ(closest.x[0], 51);
  EXPECT_EQ(closest.y[0], 0);
  EXPECT_EQ(closest.x[1], 0);
  EXPECT_EQ(closest.y[1], 51);
  // Means of the two pairs: the cloud gives (50 + 0) / 2 = 25 and (0 + 53) / 2 = 26.5, the surface
  // points (51, 0, 0) and (0, 51, 0) give 25.5 twice.
  const double cp[3] = {25, 26.5, 0}, cq[3] = {25.5, 25.5, 0};
  EXPECT_ARRAY_NEAR(step.CP, cp, 3, 0.0);
  EXPECT_ARRAY_NEAR(step.CQ, cq, 3, 0.0);
  // The distances are 1 and 2, so the mean square is (1 + 4) / 2 = 2.5.
  EXPECT_NEAR(step.rms_distance, std::sqrt(2.5), 1e-12);
  EXPECT_EQ(step.max_distance, 2.0);
  EXPECT_FALSE(step.moved);
  EXPECT_ARRAY_NEAR(step.cylinder.point, start.point, 3, 0.0);
  EXPECT_ARRAY_NEAR(step.cylinder.axis, start.axis, 3, 0.0);
  EXPECT_EQ(step.axis_turn_degrees, 0.0);
  EXPECT_EQ(step.point_shift, 0.0);
}

TEST(IcpCore, PointsOnTheCylinderLeaveItWhereItIs) {
  PointCloud ring;
  // Three rings of eight points at heights -7, 3 and 13, all at distance 51 from the start
  // cylinder's axis.
  for (int h = -1; h <= 1; ++h)
    for (int k = 0; k < 8; ++k)
      ring.push_back(1 + 51 * std::cos(k * M_PI / 4), 2 + 51 * std::sin(k * M_PI / 4), 3 + 10 * h);
  const Cylinder start = MakeCylinder({1, 2, -7}, {0, 0, 3}, 51);
  Closest closest(ring.size());
  const IcpStep step = icp_step(ring.view(), start, closest.out());
  // The flag says that a motion was solved for, not that the cylinder went anywhere: here it is
  // true while the shift stays below 1e-9.
  ASSERT_TRUE(step.moved);
  EXPECT_LT(step.rms_distance, 1e-12);
  EXPECT_LT(step.max_distance, 1e-12);
  EXPECT_LT(step.axis_turn_degrees, 1e-6);
  EXPECT_LT(step.point_shift, 1e-9);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_ARRAY_NEAR(step.R, identity, 9, 1e-9);
  EXPECT_EQ(step.cylinder.radius, 51);
  EXPECT_NEAR(step.cylinder.axis[2], 3, 1e-9);  // length carried over
}

TEST(IcpCore, EmptyCloudWritesNothingAndKeepsTheCylinder) {
  const PointCloud empty;
  const Cylinder start = MakeCylinder({1, 2, 3}, {0, 1, 1}, 51);
  // Null outputs are allowed here because an empty cloud has no closest point to write.
  const IcpStep step = icp_step(empty.view(), start, {nullptr, nullptr, nullptr});
  EXPECT_EQ(step.n, 0u);
  EXPECT_FALSE(step.moved);
  EXPECT_ARRAY_NEAR(step.cylinder.point, start.point, 3, 0.0);
}

// Four times the desktop store's limit: a partial cylinder (a 120-degree arc
// of radius 51 about a tilted axis, with radial noise of sigma 0.05) fitted
// from a start a few degrees off and a few units away.
TEST(IcpCore, FitsACloudBeyondTheDesktopLimit) {
  const std::size_t n = 200000;
  const double centre[3] = {-20, 10, 4};
  const double axis[3] = {0.48, -0.6, 0.64};  // unit
  const double u[3] = {0.8, 0.6, 0.0};        // unit, normal to axis
  // The cross product of axis and u, so v is a unit vector normal to both and an angle measured
  // from u towards v sweeps a true circle.
  const double v[3] = {axis[1] * u[2] - axis[2] * u[1], axis[2] * u[0] - axis[0] * u[2],
                       axis[0] * u[1] - axis[1] * u[0]};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> angle(0, 2 * M_PI / 3), along(-75, 75);
  std::normal_distribution<double> noise(0, 0.05);
  PointCloud cloud;
  cloud.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The declarators are evaluated left to right, so each point draws its angle, height and
    // radius in that order from the seeded generator.
    const double th = angle(rng), t = along(rng), r = 51 + noise(rng);
    const double c = std::cos(th), s = std::sin(th);
    cloud.push_back(centre[0] + t * axis[0] + r * (c * u[0] + s * v[0]),
                    centre[1] + t * axis[1] + r * (c * u[1] + s * v[1]),
                    centre[2] + t * axis[2] + r * (c * u[2] + s * v[2]));
  }
  // The start is off by (3, -2, 2), about 4.1 units, and its axis is tilted by about 3.3 degrees.
  // The radius is already the true one.
  Cylinder cylinder = MakeCylinder({centre[0] + 3, centre[1] - 2, centre[2] + 2},
                                   {0.48 + 0.05, -0.6 + 0.03, 0.64}, 51);
  Closest closest(n);
  IcpStep first;
  IcpStep step;
  // Each step starts from the cylinder the last one returned, and the same closest-point buffers
  // are overwritten every time.
  for (int i = 0; i < 20; ++i) {
    step = icp_step(cloud.view(), cylinder, closest.out());
    ASSERT_TRUE(step.moved) << "step " << i;
    if (i == 0) first = step;
    cylinder = step.cylinder;
  }
  EXPECT_GT(first.rms_distance, 1.0);
  EXPECT_GT(first.axis_turn_degrees, 1.0);
  EXPECT_LT(step.rms_distance, 0.06);  // the noise's own: 0.05
  // Convergence is judged against the first step: the last turn must be less than a hundredth of
  // it.
  EXPECT_LT(step.axis_turn_degrees, 0.01 * first.axis_turn_degrees);
  EXPECT_LT(AngleDegrees(cylinder.axis, axis), 0.05);
  EXPECT_EQ(closest.x.size(), n);
  // The last slot no longer holds its fill value, so the pairing reached the end of the cloud.
  EXPECT_NE(closest.x[n - 1], -1.0);
}

}  // namespace
