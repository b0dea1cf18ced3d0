// Shared set-up for the desktop store's tests. The store is global, so each
// test starts from a cleared store and the estimate's initial values, and
// writes its points files as small temporary files (temp_file.h).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop_store/axes.h"
#include "desktop_store/icp.h"
#include "desktop_store/points.h"
#include "temp_file.h"

namespace test {

struct Point {
  double x, y, z;
};

// Back to the state at program start.
inline void ResetFittingState() {
  std::memset(point_x, 0, sizeof point_x);
  std::memset(point_y, 0, sizeof point_y);
  std::memset(point_z, 0, sizeof point_z);
  std::memset(closest_x, 0, sizeof closest_x);
  std::memset(closest_y, 0, sizeof closest_y);
  std::memset(closest_z, 0, sizeof closest_z);
  n_points = 0;
  closest_valid = 0;
  const double zero[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  const double axis[3] = {0, 1, 1};
  std::memcpy(centroid, zero, sizeof centroid);
  std::memcpy(e1, x, sizeof e1);
  std::memcpy(e2, y, sizeof e2);
  std::memcpy(e3, z, sizeof e3);
  std::memcpy(cyl_point, zero, sizeof cyl_point);
  std::memcpy(cyl_axis, axis, sizeof cyl_axis);
  cyl_radius = 51.0;
  std::memcpy(centroid_p, zero, sizeof centroid_p);
  std::memcpy(centroid_q, zero, sizeof centroid_q);
}

// Puts the points straight into the store.
inline void StorePoints(const std::vector<Point>& points) {
  for (size_t i = 0; i < points.size(); ++i) {
    point_x[i] = points[i].x;
    point_y[i] = points[i].y;
    point_z[i] = points[i].z;
  }
  n_points = static_cast<int>(points.size());
}

inline void SetEstimate(const double point[3], const double axis[3]) {
  std::memcpy(cyl_point, point, 3 * sizeof(double));
  std::memcpy(cyl_axis, axis, 3 * sizeof(double));
}

class FittingTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFittingState(); }
};

// Runs fn with standard output thrown away (the step prints a lot).
template <class Fn>
void Silently(Fn fn) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  ::testing::internal::GetCapturedStdout();
}

}  // namespace test
