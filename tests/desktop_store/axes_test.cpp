// Principal axes and the first cylinder estimate: degenerate and hand-worked
// clouds, the exact console block of a load, index sorting, and a load
// replacing an estimate that ICP steps had moved.
#include "desktop_store/axes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "desktop_store/icp.h"
#include "desktop_store/points.h"
#include "store_fixture.h"
#include "test_common.h"

namespace {

class Axes : public test::FittingTest {
 protected:
  std::string out;
  double xc = -7, yc = -7, zc = -7, radius = -7;
  void Compute() {
    out = test::CaptureStdout([&] { compute_principal_axes(&xc, &yc, &zc, &radius); });
  }
  void LoadText(const std::string& content) {
    test::TempFile file(content);
    out = test::CaptureStdout([&] { read_points_file(file.path(), &xc, &yc, &zc, &radius); });
  }
};

// === The single point (1, 2, 3): the exact console block, every value

TEST_F(Axes, SinglePoint) {
  LoadText("1 2 3\n");
  EXPECT_EQ(xc, 1);
  EXPECT_EQ(yc, 2);
  EXPECT_EQ(zc, 3);
  EXPECT_EQ(radius, 0);
  const double c[3] = {1, 2, 3}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  EXPECT_ARRAY_NEAR(centroid, c, 3, 0.0);
  EXPECT_ARRAY_NEAR(e1, x, 3, 0.0);
  EXPECT_ARRAY_NEAR(e2, y, 3, 0.0);
  EXPECT_ARRAY_NEAR(e3, z, 3, 0.0);
  // a = 0, so the point is 51 along e3 from the centroid, with no offset.
  const double point[3] = {1, 2, 54};
  EXPECT_ARRAY_NEAR(cyl_point, point, 3, 0.0);
  EXPECT_ARRAY_NEAR(cyl_axis, x, 3, 0.0);
  EXPECT_EQ(cyl_radius, 51);
  // M is zero; its decomposition is U = V = I, D = 0.
  EXPECT_EQ(out,
            "1 pontos lidos\n"
            "\nM"
            "\n    0.000000     0.000000     0.000000 "
            "\n    0.000000     0.000000     0.000000 "
            "\n    0.000000     0.000000     0.000000 "
            "\n\nEixos principais:\n"
            "e1=(1.000000,0.000000,0.000000)\n"
            "e2=(0.000000,1.000000,0.000000)\n"
            "e3=(0.000000,0.000000,1.000000)\n"
            "\n[U]"
            "\n    1.000000     0.000000     0.000000 "
            "\n    0.000000     1.000000     0.000000 "
            "\n    0.000000     0.000000     1.000000 "
            "\n[D]"
            "\n    0.000000     0.000000     0.000000 "
            "\n[V]"
            "\n    1.000000     0.000000     0.000000 "
            "\n    0.000000     1.000000     0.000000 "
            "\n    0.000000     0.000000     1.000000 ");
}

// === An axis-aligned cloud with covariance diag(4, 1, 2), worked by hand
//
// Offsets from the centroid (1, 2, 3): x is +-2 throughout, y +-1, z +-2 on
// four points and 0 on the others; every cross product sums to zero, so
// M = diag(4, 1, 2). On a diagonal matrix the reduction gives U = 2 diag,
// w = -diag; accumulating U turns its diagonal into -1 and leaves -0 below
// it (0 times a negative 1/w); every w is then negative, so its column of V
// is negated: V = -I with -0 everywhere off the diagonal. D = (4, 1, 2)
// sorts as 0, 2, 1: e1 = (-1, -0, -0), e2 = column 2, e3 = column 1.
TEST_F(Axes, DiagonalCloudConsoleBlock) {
  LoadText(
      "3 3 5\n3 1 1\n-1 3 1\n-1 1 5\n"
      "3 3 3\n3 1 3\n-1 3 3\n-1 1 3\n");
  EXPECT_EQ(out,
            "8 pontos lidos\n"
            "\nM"
            "\n    4.000000     0.000000     0.000000 "
            "\n    0.000000     1.000000     0.000000 "
            "\n    0.000000     0.000000     2.000000 "
            "\n\nEixos principais:\n"
            "e1=(-1.000000,-0.000000,-0.000000)\n"
            "e2=(-0.000000,-0.000000,-1.000000)\n"
            "e3=(-0.000000,-1.000000,-0.000000)\n"
            "\n[U]"
            "\n   -1.000000     0.000000     0.000000 "
            "\n   -0.000000    -1.000000     0.000000 "
            "\n   -0.000000    -0.000000    -1.000000 "
            "\n[D]"
            "\n    4.000000     1.000000     2.000000 "
            "\n[V]"
            "\n   -1.000000    -0.000000    -0.000000 "
            "\n   -0.000000    -1.000000    -0.000000 "
            "\n   -0.000000    -0.000000    -1.000000 ");
  // Box x -1..3, y 1..3, z 1..5: centre (1, 2, 3), half diagonal 3.
  EXPECT_EQ(xc, 1);
  EXPECT_EQ(yc, 2);
  EXPECT_EQ(zc, 3);
  EXPECT_EQ(radius, 3);
  // The smallest projection on e3 = -y is -1: the axis point is 50 along
  // e3 from the centroid, shifted by (0.05, 0.01, 0.08) * 3.
  const double point[3] = {1 + 0.15, 2 - 50 + 0.03, 3 + 0.24};
  EXPECT_ARRAY_NEAR(cyl_point, point, 3, 1e-14);
  const double axis[3] = {-1, 0, 0};
  EXPECT_ARRAY_NEAR(cyl_axis, axis, 3, 0.0);
}

// === The covariance divides by n

TEST_F(Axes, TwoPointCovarianceDividesByN) {
  test::StorePoints({{0, 0, 0}, {2, 0, 0}});
  Compute();
  EXPECT_EQ(out.substr(0, 2 + 3 * 40),
            "\nM"
            "\n    1.000000     0.000000     0.000000 "
            "\n    0.000000     0.000000     0.000000 "
            "\n    0.000000     0.000000     0.000000 ");
  EXPECT_EQ(std::fabs(e1[0]), 1);
  EXPECT_EQ(xc, 1);
  EXPECT_EQ(radius, 1);
}

// === A stretched cloud: e1 along the stretch, up to sign

// Coordinates whose squares overflow: the covariance is infinite, so the
// estimate of the previous cloud and the caller's framing stay.
TEST_F(Axes, OverflowingCloudKeepsThePreviousEstimate) {
  LoadText("1 2 3\n");
  double before[12];
  std::memcpy(before, cyl_point, sizeof cyl_point);
  std::memcpy(before + 3, cyl_axis, sizeof cyl_axis);
  std::memcpy(before + 6, e3, sizeof e3);
  std::memcpy(before + 9, centroid, sizeof centroid);
  xc = yc = zc = 0.0;
  radius = 1.5;
  ::testing::internal::CaptureStderr();
  LoadText("1e300 0 0\n-1e300 0 0\n0 1e300 0\n0 0 -1e300\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("estimativa anterior"), std::string::npos) << err;
  double after[12];
  std::memcpy(after, cyl_point, sizeof cyl_point);
  std::memcpy(after + 3, cyl_axis, sizeof cyl_axis);
  std::memcpy(after + 6, e3, sizeof e3);
  std::memcpy(after + 9, centroid, sizeof centroid);
  EXPECT_ARRAY_NEAR(after, before, 12, 0.0);
  EXPECT_EQ(cyl_radius, 51.0);
  EXPECT_EQ(xc, 0.0);
  EXPECT_EQ(yc, 0.0);
  EXPECT_EQ(zc, 0.0);
  EXPECT_EQ(radius, 1.5);
  EXPECT_EQ(n_points, 4);
}

TEST_F(Axes, StretchedCloudGivesItsDirectionAsFirstAxis) {
  const double dir[3] = {1 / 3.0, 2 / 3.0, -2 / 3.0};  // unit length
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> along(-100, 100), across(-3, 3);
  std::vector<test::Point> cloud;
  for (int i = 0; i < 2000; ++i) {
    const double t = along(rng);
    cloud.push_back({10 + t * dir[0] + across(rng), -5 + t * dir[1] + across(rng),
                     7 + t * dir[2] + across(rng)});
  }
  test::StorePoints(cloud);
  Compute();
  const double dot = e1[0] * dir[0] + e1[1] * dir[1] + e1[2] * dir[2];
  EXPECT_NEAR(std::fabs(dot), 1.0, 1e-4);
  EXPECT_ARRAY_NEAR(cyl_axis, e1, 3, 0.0);
  // The axes are orthonormal.
  EXPECT_NEAR(e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2], 0.0, 1e-12);
  EXPECT_NEAR(e1[0] * e3[0] + e1[1] * e3[1] + e1[2] * e3[2], 0.0, 1e-12);
  EXPECT_NEAR(e3[0] * e3[0] + e3[1] * e3[1] + e3[2] * e3[2], 1.0, 1e-12);
}

// === A load replaces an estimate that ICP steps moved

TEST_F(Axes, LoadAfterIcpStepsResetsTheEstimate) {
  const std::string path = std::string(TEST_DATA_DIR) + "/partial_cylinder.txt";
  test::Silently([&] { read_points_file(path.c_str(), &xc, &yc, &zc, &radius); });
  ASSERT_GT(n_points, 0);
  double first_point[3], first_axis[3];
  std::memcpy(first_point, cyl_point, sizeof first_point);
  std::memcpy(first_axis, cyl_axis, sizeof first_axis);
  test::Silently([] {
    for (int i = 0; i < 3; ++i) icp_step();
  });
  cyl_radius = 40;  // as though something had changed it
  ASSERT_GT(std::fabs(cyl_point[0] - first_point[0]), 1e-3);

  test::Silently([&] { read_points_file(path.c_str(), &xc, &yc, &zc, &radius); });
  EXPECT_EQ(cyl_radius, 51);
  EXPECT_ARRAY_NEAR(cyl_axis, e1, 3, 0.0);
  EXPECT_ARRAY_NEAR(cyl_axis, first_axis, 3, 0.0);
  EXPECT_ARRAY_NEAR(cyl_point, first_point, 3, 0.0);
}

// === sort3_desc

struct SortCase {
  const char* name;
  double values[3];
  int i1, i2, i3;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const SortCase kSortCases[] = {
    {"MiddleFirst", {1, 3, 2}, 1, 2, 0},
    {"EqualEndsKeepOrder", {3, 1, 3}, 0, 2, 1},
    {"EqualTopKeepOrder", {1, 3, 3}, 1, 2, 0},
    {"AllEqual", {1, 1, 1}, 0, 1, 2},
    {"Descending", {3, 2, 1}, 0, 1, 2},
    {"Ascending", {1, 2, 3}, 2, 1, 0},
    {"LargestSecondSmallestLast", {2, 3, 1}, 1, 0, 2},
    {"LargestLastSmallestMiddle", {2, 1, 3}, 2, 0, 1},
    {"NaNFirst", {kNaN, 1, 2}, 0, 1, 2},
    {"NaNMiddle", {3, kNaN, 1}, 0, 1, 2},
    {"AllNaN", {kNaN, kNaN, kNaN}, 0, 1, 2},
};

class Sort3 : public ::testing::TestWithParam<SortCase> {};

TEST_P(Sort3, GivesIndices) {
  const SortCase& c = GetParam();
  int i1 = -5, i2 = -5, i3 = -5;
  sort3_desc(c.values, &i1, &i2, &i3);
  EXPECT_EQ(i1, c.i1);
  EXPECT_EQ(i2, c.i2);
  EXPECT_EQ(i3, c.i3);
}

INSTANTIATE_TEST_SUITE_P(Axes, Sort3, ::testing::ValuesIn(kSortCases),
                         [](const ::testing::TestParamInfo<SortCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
