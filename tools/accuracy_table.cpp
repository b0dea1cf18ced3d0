// accuracy_table: fits every synthetic scan kind (tools/scan_generator.h)
// and prints a Markdown table of the errors against the known truth, the
// fit's own standard error of the radius and the time of the fit.
//
// Usage: accuracy_table [--threads N]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fitting/cylinder_fit.h"
#include "scan_generator.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Angle between two lines' directions, degrees (0 to 90).
double axis_error_deg(const double* a, const double* b) {
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
  return std::atan2(std::sqrt(dot3(c, c)), std::fabs(dot3(a, b))) * 180.0 / kPi;
}

// Distance of the true axis point from the fitted axis line.
double point_error(const Cylinder& fit, const ScanTruth& truth) {
  const double d[3] = {truth.point[0] - fit.point[0], truth.point[1] - fit.point[1],
                       truth.point[2] - fit.point[2]};
  const double t = dot3(d, fit.axis) / dot3(fit.axis, fit.axis);
  const double r[3] = {d[0] - t * fit.axis[0], d[1] - t * fit.axis[1], d[2] - t * fit.axis[2]};
  return std::sqrt(dot3(r, r));
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: accuracy_table [--threads N]\n");
      return 2;
    }
  }
  std::printf("| kind | points | axis error (deg) | radius error | axis point error | rms | "
              "radius_stderr | axis_stderr (deg) | seconds |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (ScanKind kind : scan_kinds()) {
    const Scan scan = make_scan(kind);
    FitOptions options;
    options.threads = threads;
    options.fixed_radius = scan.fixed_radius;
    options.radius = scan.truth[0].radius;
    options.max_cylinders = static_cast<int>(scan.truth.size());
    const auto t0 = std::chrono::steady_clock::now();
    const FitResult r = fit_cylinders(scan.cloud.view(), options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r.ok) {
      std::printf("| %s | %zu | failed: %s | | | | | | %.3f |\n", scan.name.c_str(),
                  scan.cloud.size(), r.error.c_str(), seconds);
      continue;
    }
    for (std::size_t k = 0; k < r.cylinders.size(); ++k) {
      const CylinderFit& f = r.cylinders[k];
      // The nearest truth (two cylinders come in either order).
      const ScanTruth* best = &scan.truth[0];
      for (const ScanTruth& t : scan.truth)
        if (point_error(f.cylinder, t) < point_error(f.cylinder, *best)) best = &t;
      std::printf("| %s%s | %zu | %.4g | %.3g | %.3g | %.4g | %.3g | %.3g | %.3f |\n",
                  scan.name.c_str(), r.cylinders.size() > 1 ? (k == 0 ? " (1)" : " (2)") : "",
                  scan.cloud.size(), axis_error_deg(f.cylinder.axis, best->axis),
                  f.cylinder.radius - best->radius, point_error(f.cylinder, *best), f.rms,
                  f.radius_stderr, f.axis_stderr_deg, seconds);
    }
    if (r.cylinders.size() < scan.truth.size())
      std::printf("| %s | %zu | found %zu of %zu cylinders | | | | | | |\n", scan.name.c_str(),
                  scan.cloud.size(), r.cylinders.size(), scan.truth.size());
  }
  return 0;
}
