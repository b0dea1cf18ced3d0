// Point clouds as data: x, y and z as separate arrays of any length.
//
// CONVENTIONS
//   - Point i is (x[i], y[i], z[i]); coordinates are in the file's units.
//   - PointCloud owns its three arrays; CloudView borrows three arrays that
//     someone else keeps alive (a PointCloud, the desktop store, a test's
//     literal arrays). Functions that only read a cloud take a CloudView.
//   - An empty cloud is valid (n == 0); its bounding box is empty
//     (min > max, both not finite) and says so through BoundingBox::empty().
//
// FUNCTIONS
//   PointCloud::view PointCloud::size PointCloud::push_back
//   bounding_box
#pragma once

#include <cstddef>
#include <vector>

struct CloudView {
  const double* x = nullptr;
  const double* y = nullptr;
  const double* z = nullptr;
  std::size_t n = 0;
};

struct PointCloud {
  std::vector<double> x, y, z;

  std::size_t size() const { return x.size(); }
  bool empty() const { return x.empty(); }
  CloudView view() const { return {x.data(), y.data(), z.data(), x.size()}; }
  void reserve(std::size_t n) {
    x.reserve(n);
    y.reserve(n);
    z.reserve(n);
  }
  void push_back(double px, double py, double pz) {
    x.push_back(px);
    y.push_back(py);
    z.push_back(pz);
  }
};

struct BoundingBox {
  double min[3];
  double max[3];
  bool empty() const { return !(min[0] <= max[0]); }
};

// The axis-aligned box of the points; an empty cloud gives an empty box.
BoundingBox bounding_box(CloudView cloud);
