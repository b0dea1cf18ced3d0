// Fuzz target: the load-then-ICP path on finite clouds.
//
// The bytes are decoded into a cloud of finite points (a shape, a count, a
// spread and an offset whose magnitudes run from subnormal to near the
// largest double, and coordinates), written as a points file with every
// digit, loaded through read_points_file and stepped a few times with
// icp_step. After the load and after every step the estimate (cyl_point,
// cyl_axis) must be finite and cyl_radius 51; the file must read back to
// exactly the cloud that was written; and the core's icp_step on the same
// cloud as a PointCloud, from the same cylinder, must give the desktop's
// closest points and moved cylinder bit for bit.
//
// Input layout (missing bytes read as 0):
//   shape, count (2 bytes), spread exponent, offset exponent, steps,
//   then per-shape parameters and coordinates, 2 bytes each.
//
// To replay an input in the real program, run the target on it with
// ARCBALL_FUZZ_DUMP=FILE: the points file it made is written to FILE.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop_store/axes.h"
#include "desktop_store/icp.h"
#include "desktop_store/points.h"
#include "fitting/fitting.h"
#include "fuzz_support.h"

namespace {

using fuzz::Bytes;

constexpr int kMaxCloud = 2000;

struct P {
  double x, y, z;
};

enum Shape { kSpread, kLine, kPlane, kFewRepeated, kCylinder, kRawBits, kShapes };

std::vector<P> decode(Bytes& in, int* steps) {
  const int shape = static_cast<int>(in.byte() % kShapes);
  const int count = 1 + static_cast<int>(in.u16() % kMaxCloud);
  const double spread = in.magnitude();
  const double shift = in.magnitude();
  *steps = 1 + static_cast<int>(in.byte() % 6);
  const P offset = {shift * in.unit(), shift * in.unit(), shift * in.unit()};
  auto at = [&](double a, double b, double c) {
    return P{offset.x + spread * a, offset.y + spread * b, offset.z + spread * c};
  };
  const P u = {in.unit(), in.unit(), in.unit()}, v = {in.unit(), in.unit(), in.unit()};

  std::vector<P> cloud;
  std::vector<P> few;
  if (shape == kFewRepeated) {
    const int distinct = 1 + static_cast<int>(in.byte() % 4);
    for (int k = 0; k < distinct; ++k) few.push_back(at(in.unit(), in.unit(), in.unit()));
  }
  for (int i = 0; i < count; ++i) {
    switch (shape) {
      case kSpread: cloud.push_back(at(in.unit(), in.unit(), in.unit())); break;
      case kLine: {
        const double t = in.unit();
        cloud.push_back(at(t * u.x, t * u.y, t * u.z));
        break;
      }
      case kPlane: {
        const double s = in.unit(), t = in.unit();
        cloud.push_back(at(s * u.x + t * v.x, s * u.y + t * v.y, s * u.z + t * v.z));
        break;
      }
      case kFewRepeated: cloud.push_back(few[static_cast<size_t>(i) % few.size()]); break;
      case kCylinder: {
        // Radius 51 about the axis u through the offset, whatever the spread
        // along it: near the fit's own radius.
        const double a = M_PI * in.unit(), t = in.unit();
        const P w = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const double c = 51.0 * std::cos(a), s = 51.0 * std::sin(a);
        cloud.push_back({offset.x + spread * t * u.x + c * v.x + s * w.x,
                         offset.y + spread * t * u.y + c * v.y + s * w.y,
                         offset.z + spread * t * u.z + c * v.z + s * w.z});
        break;
      }
      default: cloud.push_back({in.raw(), in.raw(), in.raw()}); break;
    }
    P& p = cloud.back();
    // Offset plus spread can round past the largest double only in the
    // cylinder shape's sums; keep the cloud finite.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) p = {0.0, 0.0, 0.0};
  }
  return cloud;
}

std::string to_text(const std::vector<P>& cloud) {
  std::string s;
  char line[96];
  for (const P& p : cloud) {
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", p.x, p.y, p.z);
    s += line;
  }
  return s;
}

void check_estimate(const char* when, int step) {
  FUZZ_CHECK(std::isfinite(cyl_point[0]) && std::isfinite(cyl_point[1]) &&
                 std::isfinite(cyl_point[2]) && std::isfinite(cyl_axis[0]) &&
                 std::isfinite(cyl_axis[1]) && std::isfinite(cyl_axis[2]),
             "%s %d: cyl_point (%g, %g, %g), cyl_axis (%g, %g, %g)", when, step, cyl_point[0],
             cyl_point[1], cyl_point[2], cyl_axis[0], cyl_axis[1], cyl_axis[2]);
  FUZZ_CHECK(cyl_radius == 51.0, "%s %d: cyl_radius %g", when, step, cyl_radius);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_quiet_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  int steps = 1;
  const std::vector<P> cloud = decode(in, &steps);
  const std::string text = to_text(cloud);
  const fuzz::MemFile file(text);
  if (const char* dump = std::getenv("ARCBALL_FUZZ_DUMP")) {
    if (std::FILE* f = std::fopen(dump, "w")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }

  // The notes on standard error (a cloud on a line or in a plane) are
  // expected here; only the values are checked.
  fuzz::capture_stderr([&] {
    double xc = 0, yc = 0, zc = 0, radius = 1;
    read_points_file(file.path().c_str(), &xc, &yc, &zc, &radius);
  });
  FUZZ_CHECK(n_points == static_cast<int>(cloud.size()), "read %d of %zu points", n_points,
             cloud.size());
  for (int i = 0; i < n_points; ++i) {
    const P& p = cloud[static_cast<size_t>(i)];
    FUZZ_CHECK(point_x[i] == p.x && point_y[i] == p.y && point_z[i] == p.z,
               "point %d read as (%.17g, %.17g, %.17g), written (%.17g, %.17g, %.17g)", i,
               point_x[i], point_y[i], point_z[i], p.x, p.y, p.z);
  }
  check_estimate("after the load, step", 0);
  PointCloud values;
  for (const P& p : cloud) values.push_back(p.x, p.y, p.z);
  std::vector<double> qx(cloud.size()), qy(cloud.size()), qz(cloud.size());
  for (int step = 1; step <= steps; ++step) {
    Cylinder start;
    std::memcpy(start.point, cyl_point, sizeof start.point);
    std::memcpy(start.axis, cyl_axis, sizeof start.axis);
    start.radius = cyl_radius;
    const IcpStep core = icp_step(values.view(), start, {qx.data(), qy.data(), qz.data()});
    fuzz::capture_stderr([] { icp_step(); });
    check_estimate("after step", step);
    FUZZ_CHECK(core.n == cloud.size(), "step %d paired %zu points", step, core.n);
    FUZZ_CHECK(std::memcmp(core.cylinder.point, cyl_point, sizeof cyl_point) == 0 &&
                   std::memcmp(core.cylinder.axis, cyl_axis, sizeof cyl_axis) == 0,
               "step %d: the core and the desktop moved the cylinder differently", step);
    FUZZ_CHECK(std::memcmp(qx.data(), closest_x, qx.size() * sizeof(double)) == 0 &&
                   std::memcmp(qy.data(), closest_y, qy.size() * sizeof(double)) == 0 &&
                   std::memcmp(qz.data(), closest_z, qz.size() * sizeof(double)) == 0,
               "step %d: the core and the desktop paired differently", step);
  }
  return 0;
}
