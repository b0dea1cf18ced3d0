// Fuzz target: the robust cylinder fitter on finite clouds of every shape
// and scale.
//
// The bytes are decoded into a cloud of finite points (a shape, a count, a
// spread and an offset whose magnitudes run from subnormal to near the
// largest double, and coordinates) and fitted with one of a few option
// sets, chosen by a byte (radius free or fixed, robust or not, several
// cylinders, a step limit, one or three threads). Every result must have
// every number finite, an assignment of one entry per point naming a
// cylinder it has or -1, as many points assigned to each cylinder as it
// counts inliers, a unit axis with its largest component positive, and,
// when it fails, a one-line reason and no cylinder.
//
// Input layout (missing bytes read as 0):
//   shape, count, spread exponent, offset exponent, radius (2 bytes),
//   option byte, then per-shape parameters and coordinates, 2 bytes each.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fitting/cylinder_fit.h"
#include "fuzz_fit_check.h"
#include "fuzz_support.h"
#include "geometry/numeric.h"

namespace {

using fuzz::Bytes;

// Enough points for every path of the search, few enough for many runs.
constexpr int kMaxCloud = 160;

enum Shape { kSpread, kLine, kPlane, kFewRepeated, kCylinder, kTwoCylinders, kRawBits, kShapes };

struct Decoded {
  PointCloud cloud;
  double radius;     // for the fixed-radius fits
  unsigned options;  // bits choosing the option set
};

Decoded decode(Bytes& in) {
  Decoded d;
  const int shape = static_cast<int>(in.byte() % kShapes);
  const int count = static_cast<int>(in.byte() % (kMaxCloud + 1));
  const double spread = in.magnitude();
  const double shift = in.magnitude();
  d.radius = spread * (0.05 + 2.0 * std::fabs(in.unit()));
  d.options = in.byte();
  const double offset[3] = {shift * in.unit(), shift * in.unit(), shift * in.unit()};
  const double u[3] = {in.unit(), in.unit(), in.unit()}, v[3] = {in.unit(), in.unit(), in.unit()};
  const double w[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
  const double r = 0.1 + std::fabs(in.unit());
  const double arc = kPi * (0.05 + std::fabs(in.unit()));
  const double noise = std::fabs(in.unit()) * 0.05;
  double few[4][3];
  const int distinct = 1 + static_cast<int>(in.byte() % 4);
  for (int k = 0; k < distinct; ++k)
    for (double& c : few[k]) c = in.unit();
  auto push = [&](double a, double b, double c) {
    double p[3] = {offset[0] + spread * a, offset[1] + spread * b, offset[2] + spread * c};
    // Offset plus spread can round past the largest double; keep it finite.
    for (double& x : p)
      if (!std::isfinite(x)) x = 0.0;
    d.cloud.push_back(p[0], p[1], p[2]);
  };
  for (int i = 0; i < count; ++i) {
    switch (shape) {
      case kSpread: push(in.unit(), in.unit(), in.unit()); break;
      case kLine: {
        const double t = in.unit();
        push(t * u[0], t * u[1], t * u[2]);
        break;
      }
      case kPlane: {
        const double s = in.unit(), t = in.unit();
        push(s * u[0] + t * v[0], s * u[1] + t * v[1], s * u[2] + t * v[2]);
        break;
      }
      case kFewRepeated:
        push(few[i % distinct][0], few[i % distinct][1], few[i % distinct][2]);
        break;
      case kCylinder:
      case kTwoCylinders: {
        // About the axis u (through the offset, or 3r beside it for every
        // other point of two cylinders), radius r in units of the spread,
        // with a little noise along the normal.
        const double a = arc * in.unit(), t = in.unit();
        const double rr = r * (1.0 + noise * in.unit());
        const double side = shape == kTwoCylinders && i % 2 ? 3.0 * r : 0.0;
        const double c = rr * std::cos(a), s = rr * std::sin(a);
        push(t * u[0] + c * v[0] + s * w[0] + side * v[0],
             t * u[1] + c * v[1] + s * w[1] + side * v[1],
             t * u[2] + c * v[2] + s * w[2] + side * v[2]);
        break;
      }
      default: d.cloud.push_back(in.raw(), in.raw(), in.raw()); break;
    }
  }
  return d;
}

void check(const FitResult& r, std::size_t n) {
  FUZZ_CHECK(r.assignment.size() == n, "assignment of %zu for %zu points", r.assignment.size(), n);
  if (!r.ok) {
    FUZZ_CHECK(!r.error.empty() && r.error.find('\n') == std::string::npos && r.cylinders.empty(),
               "failure without a one-line reason, or with cylinders: \"%s\"", r.error.c_str());
  } else {
    FUZZ_CHECK(!r.cylinders.empty(), "ok without a cylinder");
  }
  std::vector<std::uint64_t> assigned(r.cylinders.size(), 0);
  for (std::int32_t a : r.assignment) {
    FUZZ_CHECK(a >= -1 && a < static_cast<std::int32_t>(r.cylinders.size()),
               "assignment %d with %zu cylinders", a, r.cylinders.size());
    if (a >= 0) ++assigned[static_cast<std::size_t>(a)];
  }
  for (std::size_t k = 0; k < r.cylinders.size(); ++k)
    fuzz::check_cylinder(r.cylinders[k], k, assigned[k]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_quiet_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const Decoded d = decode(in);

  FitOptions o;
  o.threads = (d.options & 1) ? 3 : 1;
  o.trace = (d.options & 2) != 0;
  o.max_steps = (d.options & 4) ? 3 : 200;
  switch ((d.options >> 3) % 3) {
    case 0: break;
    case 1:
      o.fixed_radius = true;
      o.radius = d.radius;
      break;
    default:
      o.robust = (d.options & 32) == 0;
      o.max_cylinders = 1 + static_cast<int>((d.options >> 6) % 3);
      o.progress = [](const char*, double f) {
        FUZZ_CHECK(f >= 0.0 && f <= 1.0, "progress fraction %g", f);
      };
      break;
  }
  check(fit_cylinders(d.cloud.view(), o), d.cloud.size());
  return 0;
}
