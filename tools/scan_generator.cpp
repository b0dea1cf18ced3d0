// Synthetic cylinder scans with known truth.
#include "scan_generator.h"

#include <cmath>

namespace {

// Draws points on cylinder arcs of known axis, radius and length, and returns them with that
// truth. make_scan seeds one generator, adapts a default ArcSpec to the kind and lets make_arc
// append the points; outliers are written over them afterwards. Each draw advances that shared
// generator, so adding, dropping or reordering draws changes the points that follow.
constexpr double kPi = 3.14159265358979323846;

void cross3(const double* a, const double* b, double* c) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

std::vector<ScanKind> scan_kinds() {
  return {ScanKind::kArc120,   ScanKind::kArc120Outliers, ScanKind::kMillion90,
          ScanKind::kArc30,    ScanKind::kTwoCylinders,   ScanKind::kArc120FixedRadius,
          ScanKind::kNoiseFree};
}

const char* scan_kind_name(ScanKind kind) {
  switch (kind) {
    case ScanKind::kArc120: return "arc120";
    case ScanKind::kArc120Outliers: return "arc120_outliers";
    case ScanKind::kMillion90: return "million_arc90";
    case ScanKind::kArc30: return "arc30";
    case ScanKind::kTwoCylinders: return "two_cylinders";
    case ScanKind::kArc120FixedRadius: return "arc120_fixed_radius";
    case ScanKind::kNoiseFree: return "noise_free";
  }
  return "unknown";
}

ScanTruth scan_truth() {
  const double a = 20.0 * kPi / 180.0;
  return {{10.0, 20.0, 30.0}, {std::cos(a), std::sin(a), 0.0}, 51.0, 200.0};
}

// The shift leaves 53 bits, which a double holds exactly, so the largest result is 1 - 2^-53 and
// never rounds up to 1.
double scan_uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

double scan_gaussian(std::mt19937_64& rng) {
  // 1 - u lies in (0, 1], so the logarithm is finite.
  const double u = 1.0 - scan_uniform(rng);
  const double v = scan_uniform(rng);
  // Only the cosine half of the pair is used, so each normal costs two uniform draws and nothing
  // is kept between calls.
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * v);
}

void make_arc(const ArcSpec& spec, std::mt19937_64& rng, PointCloud* cloud) {
  const ScanTruth& t = spec.truth;
  // (0, 0, 1) made orthogonal to the axis: itself for an axis in the x-y
  // plane; x for an axis along z.
  double up[3] = {-t.axis[2] * t.axis[0], -t.axis[2] * t.axis[1], 1.0 - t.axis[2] * t.axis[2]};
  double up_len = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  // An axis along z leaves up with length 0, and dividing by it would give NaN.
  if (!(up_len > 1e-9)) {
    up[0] = 1.0, up[1] = 0.0, up[2] = 0.0;
    up_len = 1.0;
  }
  for (double& c : up) c /= up_len;
  double side[3];
  cross3(t.axis, up, side);
  const double half = 0.5 * spec.arc_deg * kPi / 180.0;
  cloud->reserve(cloud->size() + spec.points);
  for (std::size_t i = 0; i < spec.points; ++i) {
    const double along = (scan_uniform(rng) - 0.5) * t.length;
    // For a 120-degree arc, a draw of 0.75 gives half of 60 degrees: phi = 30 degrees.
    const double phi = (2.0 * scan_uniform(rng) - 1.0) * half;
    const double c = t.radius * std::cos(phi), s = t.radius * std::sin(phi);
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = t.point[k] + along * t.axis[k] + c * up[k] + s * side[k];
    // Without noise a point takes two draws instead of eight.
    if (spec.noise > 0.0)
      for (int k = 0; k < 3; ++k) p[k] += spec.noise * scan_gaussian(rng);
    cloud->push_back(p[0], p[1], p[2]);
  }
}

Scan make_scan(ScanKind kind, std::uint64_t seed) {
  Scan scan;
  scan.kind = kind;
  scan.name = scan_kind_name(kind);
  std::mt19937_64 rng(seed + static_cast<std::uint64_t>(kind) * 7919u);
  const ScanTruth truth = scan_truth();
  ArcSpec spec = {truth, 120.0, 3000, 0.5};
  switch (kind) {
    case ScanKind::kArc120:
    case ScanKind::kArc120FixedRadius:
      // The same cloud for both: one seed, whatever the kind.
      rng.seed(seed);
      scan.fixed_radius = kind == ScanKind::kArc120FixedRadius;
      break;
    case ScanKind::kArc120Outliers: break;
    case ScanKind::kMillion90:
      spec.arc_deg = 90.0;
      spec.points = 1000000;
      break;
    case ScanKind::kArc30: spec.arc_deg = 30.0; break;
    case ScanKind::kTwoCylinders: {
      spec.points = 1500;
      const double up[3] = {0.0, 0.0, 1.0};
      double side[3];
      cross3(truth.axis, up, side);
      ScanTruth second = truth;
      // side is (sin 20, -cos 20, 0), so the second axis point is about (112.6, -261.9, 30).
      for (int k = 0; k < 3; ++k) second.point[k] += 300.0 * side[k];
      // Draws the first cylinder here; the call after the switch draws the second from the
      // replaced truth, 1500 points each.
      make_arc(spec, rng, &scan.cloud);
      spec.truth = second;
      scan.truth.push_back(truth);
      scan.truth.push_back(second);
      break;
    }
    case ScanKind::kNoiseFree: spec.noise = 0.0; break;
  }
  make_arc(spec, rng, &scan.cloud);
  if (scan.truth.empty()) scan.truth.push_back(truth);

  if (kind == ScanKind::kArc120Outliers) {
    const BoundingBox box = bounding_box(scan.cloud.view());
    // Overwrites indices 4, 9, ... 2999, so 600 of the 3000 points change and the count stays.
    for (std::size_t i = 4; i < scan.cloud.size(); i += 5) {
      double p[3];
      for (int k = 0; k < 3; ++k) p[k] = box.min[k] + scan_uniform(rng) * (box.max[k] - box.min[k]);
      scan.cloud.x[i] = p[0];
      scan.cloud.y[i] = p[1];
      scan.cloud.z[i] = p[2];
    }
  }
  return scan;
}
