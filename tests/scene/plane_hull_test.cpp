// A plane's outline: the convex hull of its inliers only, on the plane,
// counter-clockwise seen from the normal's side, whatever the number of
// blocks the points come in.
#include "scene/plane_hull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fitting/cylinder.h"
#include "fitting/shape_mesh.h"

namespace {

// A plane through survey coordinates, tilted, with its frame.
struct TiltedPlane {
  PlaneFit plane;
  AngleFrame frame;
  TiltedPlane() {
    const Vec3 n = normalized({0.1, -0.2, 0.97});
    to_array(n, plane.normal);
    to_array({4512345.678, 5234567.891, 300}, plane.point);
    Cylinder c{};
    to_array(n, c.axis);
    frame = angle_frame(c);
  }
  Vec3 at(double a, double b) const { return vec3(plane.point) + a * frame.u + b * frame.v; }
};

// The hull is the n corners (a, b) in this order, from whichever comes
// first (rounding decides between corners of the same a).
::testing::AssertionResult SameCycle(const std::vector<Vec3>& hull, const TiltedPlane& t,
                                     const double (*corners)[2], int n) {
  if ((int)hull.size() != n) return ::testing::AssertionFailure() << hull.size() << " vertices";
  int first = 0;
  while (first < n && norm(hull[first] - t.at(corners[0][0], corners[0][1])) > 1e-8) ++first;
  for (int k = 0; k < n; ++k)
    if (first == n || norm(hull[(first + k) % n] - t.at(corners[k][0], corners[k][1])) > 1e-8)
      return ::testing::AssertionFailure() << "corner " << k << " not in its place";
  return ::testing::AssertionSuccess();
}

TEST(PlaneHull, TheCornersOfItsInliersOnly) {
  const TiltedPlane t;
  PointCloud cloud;
  std::vector<std::int32_t> label;
  const auto add = [&](Vec3 p, int l) {
    cloud.push_back(p.x, p.y, p.z);
    label.push_back(l);
  };
  // A 3 x 2 rectangle sampled every 0.25 (its edges hold points on a line
  // between the corners), and points of other shapes far outside it.
  for (int i = 0; i <= 12; ++i)
    for (int j = 0; j <= 8; ++j) add(t.at(i * 0.25 - 1, j * 0.25 - 1), -2);
  add(t.at(50, 50), 0);
  add(t.at(-50, 3), -3);
  add(t.at(9, -40), -1);
  const std::vector<Vec3> hull = plane_hull(cloud.view(), label, -2, t.plane);
  const double corners[4][2] = {{-1, -1}, {2, -1}, {2, 1}, {-1, 1}};  // counter-clockwise
  EXPECT_TRUE(SameCycle(hull, t, corners, 4));
  for (int k = 0; k < 4; ++k) {
    EXPECT_LT(std::fabs(dot(hull[k] - vec3(t.plane.point), vec3(t.plane.normal))), 1e-8) << k;
  }
  // Its fan faces the normal's side.
  const TriangleMesh fan = polygon_fan(hull);
  for (const auto& tri : fan.triangles) {
    const Vec3 a = fan.vertices[tri[0]];
    EXPECT_GT(dot(cross(fan.vertices[tri[1]] - a, fan.vertices[tri[2]] - a), vec3(t.plane.normal)),
              0);
  }
}

TEST(PlaneHull, ManyBlocksGiveTheSameHull) {
  // Random points inside a triangle, its three corners among them, over
  // several blocks: the hull is the three corners.
  const TiltedPlane t;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> unit(0, 1);
  PointCloud cloud;
  const double corners[3][2] = {{0, 0}, {4, 0}, {0, 3}};
  const std::size_t n = 3 * kHullBlock + 17;
  for (std::size_t i = 0; i < n; ++i) {
    double s = unit(rng), r = unit(rng);
    if (s + r > 1) s = 1 - s, r = 1 - r;
    if (i == kHullBlock + 5) s = 1, r = 0;  // corner (4, 0)
    if (i == n - 1) s = 0, r = 1;           // corner (0, 3)
    if (i == 2) s = 0, r = 0;               // corner (0, 0)
    const Vec3 p = t.at(4 * s, 3 * r);
    cloud.push_back(p.x, p.y, p.z);
  }
  const std::vector<std::int32_t> label(n, -2);
  const std::vector<Vec3> hull = plane_hull(cloud.view(), label, -2, t.plane);
  EXPECT_TRUE(SameCycle(hull, t, corners, 3));
}

TEST(PlaneHull, NoAreaGivesNoPolygon) {
  const TiltedPlane t;
  PointCloud cloud;
  for (int i = 0; i < 5; ++i) {
    const Vec3 p = t.at(i, 2 * i);
    cloud.push_back(p.x, p.y, p.z);
  }
  EXPECT_TRUE(plane_hull(cloud.view(), std::vector<std::int32_t>(5, -1), -2, t.plane).empty());
  EXPECT_EQ(plane_hull(cloud.view(), std::vector<std::int32_t>(5, -2), -2, t.plane).size(), 2u);
  EXPECT_TRUE(polygon_fan(plane_hull(cloud.view(), std::vector<std::int32_t>(5, -2), -2, t.plane))
                  .triangles.empty());
}

}  // namespace
