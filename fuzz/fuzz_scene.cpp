// Fuzz target: scene segmentation on finite clouds of mixed shapes at every
// scale.
//
// The bytes are decoded into a cloud whose points come, one by one, from a
// plane patch, a cylinder (partial or whole, noisy), a second cylinder
// beside it, a uniform volume, a few repeated points or raw bit patterns,
// all scaled by a spread and moved by an offset whose magnitudes run from
// subnormal to near the largest double; then segmented with one of a few
// option sets (radius free, fixed or in a range; one or several
// cylinders; planes all found or not; robust or not; one or three
// threads). Every result must have an assignment of one entry per point
// naming a cylinder or plane it has (or -1), as many points assigned to
// each shape as it counts inliers, every figure finite, unit axes and
// normals with their largest component positive, and, when it fails, a
// one-line reason and no cylinder.
//
// Input layout (missing bytes read as 0):
//   count, spread exponent, offset exponent, option byte, radius, shape
//   parameters, then per point a source byte and its coordinates, 2 bytes
//   each.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_fit_check.h"
#include "fuzz_support.h"
#include "geometry/numeric.h"
#include "scene/scene.h"

namespace {

using fuzz::Bytes;

// Enough points for a few shapes to be supported, few enough for many runs.
constexpr int kMaxCloud = 600;

struct Decoded {
  PointCloud cloud;
  double radius;     // for the fixed radius and the range
  unsigned options;  // bits choosing the option set
};

Decoded decode(Bytes& in) {
  Decoded d;
  const int count = static_cast<int>(in.u16() % (kMaxCloud + 1));
  const double spread = in.magnitude();
  const double shift = in.magnitude();
  d.options = in.byte();
  d.radius = spread * (0.05 + 2.0 * std::fabs(in.unit()));
  const double offset[3] = {shift * in.unit(), shift * in.unit(), shift * in.unit()};
  const double u[3] = {in.unit(), in.unit(), in.unit()}, v[3] = {in.unit(), in.unit(), in.unit()};
  const double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
  const double r = 0.05 + std::fabs(in.unit());
  const double arc = kPi * (0.05 + std::fabs(in.unit()));
  const double noise = std::fabs(in.unit()) * 0.02;
  const double repeated[3] = {in.unit(), in.unit(), in.unit()};
  auto push = [&](double a, double b, double c) {
    double p[3] = {offset[0] + spread * a, offset[1] + spread * b, offset[2] + spread * c};
    // Offset plus spread can round past the largest double; keep it finite.
    for (double& x : p)
      if (!std::isfinite(x)) x = 0.0;
    d.cloud.push_back(p[0], p[1], p[2]);
  };
  for (int i = 0; i < count; ++i) {
    switch (in.byte() % 6) {
      case 0: {  // a plane spanned by u and v, 1.5 below the cylinder's axis along w
        const double s = in.unit(), t = in.unit(), n = noise * in.unit();
        push(s * u[0] + t * v[0] + (n - 1.5) * w[0], s * u[1] + t * v[1] + (n - 1.5) * w[1],
             s * u[2] + t * v[2] + (n - 1.5) * w[2]);
        break;
      }
      case 1:
      case 2: {  // a cylinder about u, or a second one 3r beside it
        const double a = arc * in.unit(), t = in.unit();
        const double rr = r * (1.0 + noise * in.unit());
        const double side = (i % 2) ? 3.0 * r : 0.0;
        const double c = rr * std::cos(a), s = rr * std::sin(a);
        push(t * u[0] + c * v[0] + s * w[0] + side * v[0],
             t * u[1] + c * v[1] + s * w[1] + side * v[1],
             t * u[2] + c * v[2] + s * w[2] + side * v[2]);
        break;
      }
      case 3: push(in.unit(), in.unit(), in.unit()); break;
      case 4: push(repeated[0], repeated[1], repeated[2]); break;
      default: d.cloud.push_back(in.raw(), in.raw(), in.raw()); break;
    }
  }
  return d;
}

void check(const SceneResult& r, std::size_t n) {
  FUZZ_CHECK(r.assignment.size() == n, "assignment of %zu for %zu points", r.assignment.size(), n);
  FUZZ_CHECK(r.ok ? r.error.empty() : !r.error.empty() && r.error.find('\n') == std::string::npos,
             "ok %d with error \"%s\"", r.ok, r.error.c_str());
  FUZZ_CHECK(r.ok == !r.cylinders.empty(), "ok %d with %zu cylinders", r.ok, r.cylinders.size());
  const auto cylinders = static_cast<std::int32_t>(r.cylinders.size());
  const auto planes = static_cast<std::int32_t>(r.planes.size());
  std::vector<std::uint64_t> on_cylinder(r.cylinders.size(), 0), on_plane(r.planes.size(), 0);
  for (std::int32_t a : r.assignment) {
    FUZZ_CHECK(a >= -1 - planes && a < cylinders, "assignment %d with %d cylinders, %d planes", a,
               cylinders, planes);
    if (a >= 0) ++on_cylinder[static_cast<std::size_t>(a)];
    if (a <= -2) ++on_plane[static_cast<std::size_t>(-2 - a)];
  }
  for (std::size_t k = 0; k < r.cylinders.size(); ++k)
    fuzz::check_cylinder(r.cylinders[k], k, on_cylinder[k]);
  for (std::size_t j = 0; j < r.planes.size(); ++j) {
    const PlaneFit& p = r.planes[j];
    fuzz::check_direction(p.normal, "plane normal", j);
    for (double x : {p.point[0], p.point[1], p.point[2], p.rms, p.extent[0], p.extent[1]})
      FUZZ_CHECK(std::isfinite(x), "plane %zu has a figure %g", j, x);
    FUZZ_CHECK(p.rms >= 0.0 && p.extent[0] >= p.extent[1] && p.extent[1] >= 0.0,
               "plane %zu rms %g extent %g %g", j, p.rms, p.extent[0], p.extent[1]);
    FUZZ_CHECK(p.inliers == on_plane[j], "plane %zu has %llu inliers, %llu assigned", j,
               static_cast<unsigned long long>(p.inliers),
               static_cast<unsigned long long>(on_plane[j]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_quiet_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const Decoded d = decode(in);

  SceneOptions o;
  o.threads = (d.options & 1) ? 3 : 1;
  o.max_cylinders = 1 + static_cast<int>((d.options >> 1) % 3);
  o.all_planes = (d.options & 8) != 0;
  o.robust = (d.options & 16) == 0;
  o.max_steps = (d.options & 32) ? 3 : 200;
  switch ((d.options >> 6) % 3) {
    case 0: break;
    case 1:
      o.radius_mode = RadiusMode::kFixed;
      o.radius = d.radius;
      break;
    default:
      o.radius_mode = RadiusMode::kRange;
      o.radius_min = 0.5 * d.radius;
      o.radius_max = 2.0 * d.radius;
      break;
  }
  check(segment_scene(d.cloud.view(), o), d.cloud.size());
  return 0;
}
