// The core's principal axes and first estimate, on clouds built as values.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "fitting/fitting.h"
#include "test_common.h"

namespace {

// Collects what print writes to a FILE* into a string, through a memory stream. The stream must be
// closed before text and size are read, since only a flush or close brings them up to date, and
// the buffer it allocated is the caller's to free.
template <class Print>
std::string Printed(Print print) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  print(out);
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

// Each inner list needs at least three values: they are read by position with no check of the
// length.
PointCloud Cloud(std::initializer_list<std::initializer_list<double>> points) {
  PointCloud c;
  for (const auto& p : points) c.push_back(p.begin()[0], p.begin()[1], p.begin()[2]);
  return c;
}

TEST(AxesCore, SinglePointGivesTheCoordinateAxesAndItsEstimate) {
  const PointCloud cloud = Cloud({{1, 2, 3}});
  const Axes axes = principal_axes(cloud.view());
  const double centre[3] = {1, 2, 3}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  EXPECT_ARRAY_NEAR(axes.centroid, centre, 3, 0.0);
  EXPECT_ARRAY_NEAR(axes.box_centre, centre, 3, 0.0);
  EXPECT_EQ(axes.half_diagonal, 0.0);
  // One point has a zero covariance, for which any orthonormal basis would serve as principal
  // axes; the coordinate axes are pinned here exactly, in order and sign.
  EXPECT_ARRAY_NEAR(axes.e1, x, 3, 0.0);
  EXPECT_ARRAY_NEAR(axes.e2, y, 3, 0.0);
  EXPECT_ARRAY_NEAR(axes.e3, z, 3, 0.0);

  const Cylinder c = first_estimate(axes, cloud.view());
  // The only point is also the lowest along e3, so z is 3 + 51 = 54; the half diagonal is 0, so
  // the shifts vanish.
  const double point[3] = {1, 2, 54};
  EXPECT_ARRAY_NEAR(c.point, point, 3, 0.0);
  EXPECT_ARRAY_NEAR(c.axis, x, 3, 0.0);
  EXPECT_EQ(c.radius, 51.0);

  const std::string zero_row = "\n    0.000000     0.000000     0.000000 ";
  const std::string text = Printed([&](std::FILE* out) { print_axes(out, axes); });
  const std::string head = "\nM" + zero_row + zero_row + zero_row +
                           "\n\nEixos principais:\n"
                           "e1=(1.000000,0.000000,0.000000)\n"
                           "e2=(0.000000,1.000000,0.000000)\n"
                           "e3=(0.000000,0.000000,1.000000)\n"
                           "\n[U]";
  const std::string tail = "\n[D]" + zero_row +
                           "\n[V]"
                           "\n    1.000000     0.000000     0.000000 "
                           "\n    0.000000     1.000000     0.000000 "
                           "\n    0.000000     0.000000     1.000000 ";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // A text shorter than the tail would make the unsigned subtraction below wrap and substr throw.
  // What is printed between head and tail, the rows of [U], is not compared.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(AxesCore, CovarianceDividesByNAndTheBoxIsHalved) {
  const PointCloud cloud = Cloud({{0, 0, 0}, {2, 0, 0}});
  const Axes axes = principal_axes(cloud.view());
  // The mean x is 1, so M[0] is (1 + 1) / 2 = 1; dividing by n - 1 would give 2.
  EXPECT_EQ(axes.M[0], 1.0);
  const double centre[3] = {1, 0, 0};
  EXPECT_ARRAY_NEAR(axes.box_centre, centre, 3, 0.0);
  EXPECT_EQ(axes.half_diagonal, 1.0);
  // An eigenvector's sign is arbitrary, so only the size is checked.
  EXPECT_EQ(std::fabs(axes.e1[0]), 1.0);
}

// The first estimate goes from the centroid to the cloud's lowest e3
// extreme, then 51 up e3, then shifts by fractions of the half diagonal.
TEST(AxesCore, FirstEstimateStartsFromTheLowestPointAlongE3) {
  // A diagonal covariance (x 8/6, y 2/6, z 0.18/6): e1 = +-x, e3 = +-z,
  // centroid 0, and the lowest projection on e3 is -0.3 whatever its sign.
  const PointCloud cloud =
      Cloud({{-2, 0, 0}, {2, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -0.3}, {0, 0, 0.3}});
  const Axes axes = principal_axes(cloud.view());
  ASSERT_NEAR(std::fabs(axes.e3[2]), 1.0, 1e-12);
  const double s = axes.e3[2] > 0 ? 1.0 : -1.0;
  const double h = std::sqrt(4 + 1 + 0.09);  // box -2..2, -1..1, -0.3..0.3
  EXPECT_NEAR(axes.half_diagonal, h, 1e-12);
  const Cylinder c = first_estimate(axes, cloud.view());
  // With e3 = +z the start is -0.3 + 51 = 50.7, with e3 = -z it is 0.3 - 51 = -50.7. The shifts
  // are added along x, y and z whatever the sign of e3, so s does not multiply them.
  const double point[3] = {0.05 * h, 0.01 * h, s * 50.7 + 0.08 * h};
  EXPECT_ARRAY_NEAR(c.point, point, 3, 1e-9);
  EXPECT_NEAR(std::fabs(c.axis[0]), 1.0, 1e-12);
  EXPECT_EQ(c.radius, 51.0);
}

}  // namespace
