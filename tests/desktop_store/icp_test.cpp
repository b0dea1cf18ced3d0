// The ICP step: fixed points of the fit, the pairing, convergence on a
// partial cylinder, degenerate clouds that must leave a finite estimate,
// and the layout of what it prints.
#include "desktop_store/icp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "desktop_store/axes.h"
#include "desktop_store/points.h"
#include "geometry/vector.h"
#include "store_fixture.h"
#include "test_common.h"

namespace {

using test::Point;

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Norm(const double* a) { return std::sqrt(Dot(a, a)); }

// Distance of (x, y, z) from the line through point along axis.
double DistanceToAxis(double x, double y, double z, const double* point, const double* axis) {
  const double v[3] = {x - point[0], y - point[1], z - point[2]};
  const double t = Dot(v, axis) / Dot(axis, axis);
  const double w[3] = {v[0] - t * axis[0], v[1] - t * axis[1], v[2] - t * axis[2]};
  return Norm(w);
}

// Unit u, v completing the unit axis a to a frame.
void Frame(const double* a, double* u, double* v) {
  const double helper[3] = {std::fabs(a[0]) < 0.9 ? 1.0 : 0.0, std::fabs(a[0]) < 0.9 ? 0.0 : 1.0,
                            0.0};
  u[0] = a[1] * helper[2] - a[2] * helper[1];
  u[1] = a[2] * helper[0] - a[0] * helper[2];
  u[2] = a[0] * helper[1] - a[1] * helper[0];
  const double n = Norm(u);
  for (int k = 0; k < 3; ++k) u[k] /= n;
  v[0] = a[1] * u[2] - a[2] * u[1];
  v[1] = a[2] * u[0] - a[0] * u[2];
  v[2] = a[0] * u[1] - a[1] * u[0];
}

// Points at distance radius (+ noise) from the line through centre along
// the unit axis, over the given arc of angles and length of the axis.
std::vector<Point> CylinderCloud(const double* centre, const double* axis, double radius,
                                 double arc_degrees, double length, double noise, int count,
                                 unsigned seed) {
  double u[3], v[3];
  Frame(axis, u, v);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> angle(0, arc_degrees * M_PI / 180),
      along(-length / 2, length / 2);
  std::normal_distribution<double> radial(0, noise);
  std::vector<Point> cloud;
  for (int i = 0; i < count; ++i) {
    const double th = angle(rng), t = along(rng), r = radius + (noise > 0 ? radial(rng) : 0.0);
    const double c = std::cos(th), s = std::sin(th);
    cloud.push_back({centre[0] + t * axis[0] + r * (c * u[0] + s * v[0]),
                     centre[1] + t * axis[1] + r * (c * u[1] + s * v[1]),
                     centre[2] + t * axis[2] + r * (c * u[2] + s * v[2])});
  }
  return cloud;
}

void Steps(int count) {
  test::Silently([count] {
    for (int i = 0; i < count; ++i) icp_step();
  });
}

bool EstimateFinite() {
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(cyl_point[k]) || !std::isfinite(cyl_axis[k])) return false;
  return true;
}

class Icp : public test::FittingTest {};

// === Fixed points of the fit

TEST_F(Icp, PointsOnTheCylinderLeaveItUnchanged) {
  // A full ring sampled along a length of the axis, exactly on the current
  // cylinder; the axis is given a length of 2.5, which must carry over.
  const double centre[3] = {1, 2, 3};
  const double len = std::sqrt(0.2 * 0.2 + 0.3 * 0.3 + 0.9 * 0.9);
  const double unit[3] = {0.2 / len, 0.3 / len, 0.9 / len};
  double u[3], v[3];
  Frame(unit, u, v);
  std::vector<Point> cloud;
  for (int ring = -4; ring <= 4; ++ring) {
    for (int k = 0; k < 36; ++k) {
      const double th = k * M_PI / 18, t = ring * 10.0;
      const double c = std::cos(th), s = std::sin(th);
      cloud.push_back({centre[0] + t * unit[0] + 51 * (c * u[0] + s * v[0]),
                       centre[1] + t * unit[1] + 51 * (c * u[1] + s * v[1]),
                       centre[2] + t * unit[2] + 51 * (c * u[2] + s * v[2])});
    }
  }
  test::StorePoints(cloud);
  const double axis[3] = {2.5 * unit[0], 2.5 * unit[1], 2.5 * unit[2]};
  test::SetEstimate(centre, axis);
  Steps(1);
  EXPECT_ARRAY_NEAR(cyl_point, centre, 3, 1e-9);
  EXPECT_ARRAY_NEAR(cyl_axis, axis, 3, 1e-12);
  EXPECT_EQ(closest_valid, 1);
  EXPECT_ARRAY_NEAR(centroid_p, centroid_q, 3, 1e-9);
  for (size_t i = 0; i < cloud.size(); ++i) {
    const double got[3] = {closest_x[i], closest_y[i], closest_z[i]};
    const double want[3] = {cloud[i].x, cloud[i].y, cloud[i].z};
    ASSERT_TRUE(test::ArrayNear(got, want, 3, 1e-9)) << "point " << i;
  }
}

TEST_F(Icp, PointOnTheAxisPairsWithItself) {
  const double centre[3] = {0, 0, 0}, axis[3] = {0, 0, 1};
  std::vector<Point> cloud = CylinderCloud(centre, axis, 40, 360, 50, 0.5, 200, 1);
  cloud.push_back({0, 0, 5});
  test::StorePoints(cloud);
  test::SetEstimate(centre, axis);
  Steps(1);
  const int last = n_points - 1;
  EXPECT_EQ(closest_x[last], 0);
  EXPECT_EQ(closest_y[last], 0);
  EXPECT_EQ(closest_z[last], 5);
}

// === The pairing puts every closest point on the cylinder as it was

TEST_F(Icp, ClosestPointsLieOnThePreviousCylinderAndRadiusStays) {
  const double centre[3] = {5, -3, 8}, true_axis[3] = {0.6, 0, 0.8};
  test::StorePoints(CylinderCloud(centre, true_axis, 45, 200, 120, 2.0, 1000, 2));
  const double start_point[3] = {9, 1, 4}, start_axis[3] = {0.2, 0.3, 1.1};
  test::SetEstimate(start_point, start_axis);
  for (int step = 0; step < 5; ++step) {
    double before_point[3], before_axis[3];
    std::memcpy(before_point, cyl_point, sizeof before_point);
    std::memcpy(before_axis, cyl_axis, sizeof before_axis);
    Steps(1);
    EXPECT_EQ(cyl_radius, 51.0);
    for (int i = 0; i < n_points; ++i) {
      const double d =
          DistanceToAxis(closest_x[i], closest_y[i], closest_z[i], before_point, before_axis);
      ASSERT_NEAR(d, 51.0, 1e-9) << "step " << step << " point " << i;
    }
  }
}

// The step pairs with its own copies of the vector operations; they must
// give what the geometry library gives, bit for bit.
TEST_F(Icp, PairingMatchesTheGeometryLibraryExactly) {
  const double centre[3] = {5, -3, 8}, true_axis[3] = {0.6, 0, 0.8};
  std::vector<Point> cloud = CylinderCloud(centre, true_axis, 45, 200, 120, 2.0, 1000, 6);
  cloud.push_back({9, 1, 4});          // on the axis
  cloud.push_back({9 + 1e-12, 1, 4});  // all but on it: vec_normalize keeps it
  test::StorePoints(cloud);
  // A usual axis, and one too short to be normalised.
  const double axes[2][3] = {{0.2, 0.3, 1.1}, {2e-11, 3e-11, 1.1e-10}};
  for (const auto& axis : axes) {
    const double point[3] = {9, 1, 4};
    test::SetEstimate(point, axis);
    Steps(1);
    const Vector p0 = vec_make(point[0], point[1], point[2], 1.0);
    const Vector zc = vec_normalize(vec_make(axis[0], axis[1], axis[2], 1.0));
    for (int i = 0; i < n_points; ++i) {
      const Vector p = vec_make(point_x[i], point_y[i], point_z[i], 1.0);
      const Vector pi = vec_add(p0, vec_project(vec_sub(p, p0), zc));
      const Vector q = vec_add(pi, vec_scale(cyl_radius, vec_normalize(vec_sub(p, pi))));
      const double want[3] = {q.x, q.y, q.z};
      const double got[3] = {closest_x[i], closest_y[i], closest_z[i]};
      ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << "axis " << axis[0] << " point " << i;
    }
  }
}

// === Convergence on a partial cylinder

// Mean of |distance to the axis - 51| over the cloud, and the angle in
// degrees between the estimate's axis and the true one.
void Fit(const double* true_axis, double* mean_gap, double* angle) {
  double sum = 0;
  for (int i = 0; i < n_points; ++i)
    sum += std::fabs(DistanceToAxis(point_x[i], point_y[i], point_z[i], cyl_point, cyl_axis) - 51);
  *mean_gap = sum / n_points;
  const double c = std::fabs(Dot(cyl_axis, true_axis)) / (Norm(cyl_axis) * Norm(true_axis));
  *angle = std::acos(std::fmin(1.0, c)) * 180 / M_PI;
}

TEST_F(Icp, PartialCylinderFromItsFirstEstimateConverges) {
  // data/partial_cylinder.txt: radius 51 about the line through
  // (12, -7.5, 30) along (0.35, 0.85, 0.4), a 120-degree arc, 200 long,
  // radial noise of sigma 0.1 (mean |noise| 0.08).
  const std::string path = std::string(TEST_DATA_DIR) + "/partial_cylinder.txt";
  double xc, yc, zc, radius;
  test::Silently([&] { read_points_file(path.c_str(), &xc, &yc, &zc, &radius); });
  ASSERT_EQ(n_points, 3000);
  const double true_axis[3] = {0.35, 0.85, 0.4};
  const double noise_mean = 0.1 * std::sqrt(2 / M_PI);
  double gap, angle;
  Fit(true_axis, &gap, &angle);
  ASSERT_GT(gap, 10 * noise_mean) << "the first estimate already fits";
  Steps(20);
  Fit(true_axis, &gap, &angle);
  EXPECT_LT(gap, 1.1 * noise_mean);
  EXPECT_LT(angle, 0.05);
}

TEST_F(Icp, PartialCylinderFromATurnedAndShiftedStartConverges) {
  const double centre[3] = {-20, 10, 4};
  const double true_axis[3] = {0.48, -0.6, 0.64};  // unit length
  const double noise = 0.05;
  test::StorePoints(CylinderCloud(centre, true_axis, 51, 120, 150, noise, 4000, 3));
  // Start about 4 degrees off and a few units away, on the arc's hollow side.
  const double start_axis[3] = {0.48 + 0.05, -0.6 + 0.03, 0.64};
  const double start_point[3] = {centre[0] + 3, centre[1] - 2, centre[2] + 2};
  test::SetEstimate(start_point, start_axis);
  const double noise_mean = noise * std::sqrt(2 / M_PI);
  Steps(20);
  double gap, angle;
  Fit(true_axis, &gap, &angle);
  EXPECT_LT(gap, 1.1 * noise_mean);
  EXPECT_LT(angle, 0.05);
  EXPECT_NEAR(DistanceToAxis(centre[0], centre[1], centre[2], cyl_point, cyl_axis), 0.0, 0.1);
}

// === Degenerate clouds

TEST_F(Icp, EmptyCloudChangesAndPrintsNothing) {
  const double point[3] = {1, 2, 3}, axis[3] = {0, 1, 1};
  test::SetEstimate(point, axis);
  centroid_p[0] = 7;
  const std::string out = test::CaptureStdout([] { icp_step(); });
  EXPECT_EQ(out, "");
  EXPECT_ARRAY_NEAR(cyl_point, point, 3, 0.0);
  EXPECT_ARRAY_NEAR(cyl_axis, axis, 3, 0.0);
  EXPECT_EQ(closest_valid, 0);
  EXPECT_EQ(centroid_p[0], 7);
}

struct DegenerateCase {
  const char* name;
  std::vector<Point> cloud;
};

void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

std::vector<Point> Plane() {
  std::vector<Point> p;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-60, 60);
  for (int i = 0; i < 500; ++i) p.push_back({u(rng), u(rng), 7.0});
  return p;
}

std::vector<Point> TiltedPlane() {
  std::vector<Point> p;
  for (int i = -10; i <= 10; ++i)
    for (int j = -10; j <= 10; ++j) p.push_back({3.0 * i, 2.0 * j, 1.5 * i - 0.5 * j});
  return p;
}

std::vector<Point> Line() {
  std::vector<Point> p;
  for (int i = 0; i < 300; ++i) p.push_back({1.0 + i, 2.0 + 0.5 * i, -3.0 - 2.0 * i});
  return p;
}

const DegenerateCase kDegenerate[] = {
    {"Plane", Plane()},
    {"TiltedPlane", TiltedPlane()},
    {"Line", Line()},
    {"SinglePoint", {{4, 5, 6}}},
    {"TwoPoints", {{4, 5, 6}, {10, 0, -2}}},
    {"AllOnePoint", std::vector<Point>(50, Point{1, 1, 1})},
};

class IcpDegenerate : public test::FittingTest,
                      public ::testing::WithParamInterface<DegenerateCase> {};

TEST_P(IcpDegenerate, EstimateStaysFinite) {
  test::StorePoints(GetParam().cloud);
  // From the program's initial estimate, and from the first estimate of a load.
  for (int start = 0; start < 2; ++start) {
    if (start == 1) {
      double xc, yc, zc, radius;
      test::Silently([&] { compute_principal_axes(&xc, &yc, &zc, &radius); });
    }
    ::testing::internal::CaptureStderr();
    Steps(10);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(EstimateFinite()) << "start " << start << ": (" << cyl_point[0] << ", "
                                  << cyl_point[1] << ", " << cyl_point[2] << ") along ("
                                  << cyl_axis[0] << ", " << cyl_axis[1] << ", " << cyl_axis[2]
                                  << ")";
    EXPECT_EQ(cyl_radius, 51.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Icp, IcpDegenerate, ::testing::ValuesIn(kDegenerate),
                         [](const ::testing::TestParamInfo<DegenerateCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(Icp, SinglePointKeepsTheEstimateExactly) {
  // M is zero, so d is zero and D infinite: nothing can move the cylinder.
  test::StorePoints({{4, 5, 6}});
  const double point[3] = {1, 2, 3}, axis[3] = {0, 1, 1};
  test::SetEstimate(point, axis);
  ::testing::internal::CaptureStderr();
  Steps(1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_ARRAY_NEAR(cyl_point, point, 3, 0.0);
  EXPECT_ARRAY_NEAR(cyl_axis, axis, 3, 0.0);
  EXPECT_NE(err, "");
}

// === What a step prints

// Checks that text is a sequence of blocks "\n<label>" followed by rows of
// "\n" and three fields, each exactly as "%12.6lf " prints the number it
// reads as (a field is wider than 12 only when the number needs it).
::testing::AssertionResult HasBlocks(const std::string& text,
                                     const std::vector<std::pair<std::string, int>>& blocks) {
  size_t pos = 0;
  for (const auto& block : blocks) {
    const std::string head = "\n" + block.first;
    if (text.compare(pos, head.size(), head) != 0)
      return ::testing::AssertionFailure()
             << "expected label " << block.first << " at " << pos << ": " << text.substr(pos, 40);
    pos += head.size();
    const int rows = block.second == 3 ? 1 : 3;  // a 3-array or a 3x3 matrix
    for (int r = 0; r < rows; ++r) {
      if (text.compare(pos, 1, "\n") != 0)
        return ::testing::AssertionFailure() << "no row break in " << block.first;
      ++pos;
      for (int c = 0; c < 3; ++c) {
        size_t end = text.find_first_not_of(' ', pos);
        if (end != std::string::npos) end = text.find(' ', end);
        if (end == std::string::npos) return ::testing::AssertionFailure() << "text ends early";
        const std::string field = text.substr(pos, end + 1 - pos);
        double value = 0;
        char again[64];
        if (std::sscanf(field.c_str(), "%lf", &value) != 1)
          return ::testing::AssertionFailure() << "not a number: '" << field << "'";
        std::snprintf(again, sizeof again, "%12.6lf ", value);
        if (field != again)
          return ::testing::AssertionFailure()
                 << "field '" << field << "' of " << block.first << " is not in %12.6lf layout";
        pos = end + 1;
      }
    }
  }
  if (pos != text.size())
    return ::testing::AssertionFailure() << "text left over: " << text.substr(pos, 40);
  return ::testing::AssertionSuccess();
}

TEST_F(Icp, PrintsTheBlocksInOrder) {
  const double centre[3] = {0, 0, 0}, axis[3] = {0, 0, 1};
  test::StorePoints(CylinderCloud(centre, axis, 51, 120, 100, 0.5, 300, 4));
  const double start[3] = {1, 0.5, 0};
  test::SetEstimate(start, axis);
  const std::string out = test::CaptureStdout([] { icp_step(); });
  EXPECT_TRUE(HasBlocks(out, {{"CP", 3},
                              {"CQ", 3},
                              {"M", 9},
                              {"Mt", 9},
                              {"MtM", 9},
                              {"MtM?", 9},
                              {"d", 3},
                              {"U", 9},
                              {"D", 9},
                              {"V", 9},
                              {"R", 9}}))
      << out;
}

}  // namespace
