// accuracy_table: fits every synthetic scan kind (tools/scan_generator.h)
// and prints a Markdown table of the errors against the known truth, the
// fit's own standard errors and the time of the fit (wall clock and the
// process's processor time, which a busy machine does not inflate).
// With --seeds N every kind is made from N seeds and the table gives the
// root mean square of each error (signed radius error with one seed).
// With --scene every scan goes through the scene segmentation
// (scene/scene.h) instead of straight to the fitter.
//
// Usage: accuracy_table [--threads N] [--seeds N] [--scene]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fitting/cylinder_fit.h"
#include "scan_generator.h"
#include "scene/scene.h"
#include "truth_errors.h"

namespace {

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Errors of one fitted cylinder against the nearest truth.
struct Row {
  double axis_deg, radius, point, rms, radius_stderr, axis_stderr_deg;
};

}  // namespace

int main(int argc, char** argv) {
  int threads = 0, seeds = 1;
  bool scene = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
      seeds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--scene") == 0) {
      scene = true;
    } else {
      std::fprintf(stderr, "usage: accuracy_table [--threads N] [--seeds N] [--scene]\n");
      return 2;
    }
  }
  if (seeds == 1) {
    std::printf(
        "| kind | points | axis error (deg) | radius error | axis point error | rms | "
        "radius_stderr | axis_stderr (deg) | seconds | cpu seconds |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  } else {
    std::printf("Root mean square over %d seeds of each error; means of the rest.\n\n", seeds);
    std::printf(
        "| kind | points | axis error (deg) | radius error | axis point error | rms | "
        "radius_stderr | axis_stderr (deg) | seconds | cpu seconds |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  }
  for (ScanKind kind : scan_kinds()) {
    std::vector<std::vector<Row>> rows;  // per cylinder, per seed
    double seconds = 0.0, cpu = 0.0;
    std::size_t points = 0;
    std::string name = scan_kind_name(kind), failure;
    for (int seed = 0; seed < seeds; ++seed) {
      const Scan scan = make_scan(kind, 20261216 + static_cast<std::uint64_t>(seed) * 1000003u);
      points = scan.cloud.size();
      FitOptions options;
      options.threads = threads;
      options.fixed_radius = scan.fixed_radius;
      options.radius = scan.truth[0].radius;
      options.max_cylinders = static_cast<int>(scan.truth.size());
      SceneOptions scene_options;
      scene_options.threads = threads;
      scene_options.radius_mode = scan.fixed_radius ? RadiusMode::kFixed : RadiusMode::kFree;
      scene_options.radius = scan.truth[0].radius;
      scene_options.max_cylinders = options.max_cylinders;
      const double c0 = cpu_seconds();
      const auto t0 = std::chrono::steady_clock::now();
      FitResult r;
      if (scene) {
        const SceneResult s = segment_scene(scan.cloud.view(), scene_options);
        r.ok = s.ok;
        r.error = s.error;
        r.cylinders = s.cylinders;
      } else {
        r = fit_cylinders(scan.cloud.view(), options);
      }
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      cpu += cpu_seconds() - c0;
      if (!r.ok) {
        failure = "failed: " + r.error;
        break;
      }
      if (r.cylinders.size() < scan.truth.size()) {
        failure = "found " + std::to_string(r.cylinders.size()) + " of " +
                  std::to_string(scan.truth.size()) + " cylinders";
        break;
      }
      rows.resize(r.cylinders.size());
      for (std::size_t k = 0; k < r.cylinders.size(); ++k) {
        const CylinderFit& f = r.cylinders[k];
        // The nearest truth (two cylinders come in either order).
        const ScanTruth* best = &scan.truth[0];
        for (const ScanTruth& t : scan.truth)
          if (truth::distance_to_line(t.point, f.cylinder.point, f.cylinder.axis) <
              truth::distance_to_line(best->point, f.cylinder.point, f.cylinder.axis))
            best = &t;
        rows[k].push_back({truth::line_angle_deg(f.cylinder.axis, best->axis),
                           f.cylinder.radius - best->radius,
                           truth::distance_to_line(best->point, f.cylinder.point, f.cylinder.axis),
                           f.rms, f.radius_stderr, f.axis_stderr_deg});
      }
    }
    if (!failure.empty()) {
      std::printf("| %s | %zu | %s | | | | | | | |\n", name.c_str(), points, failure.c_str());
      continue;
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
      Row m = {0, 0, 0, 0, 0, 0};
      for (const Row& r : rows[k]) {
        m.axis_deg += r.axis_deg * r.axis_deg;
        m.radius += seeds == 1 ? r.radius : r.radius * r.radius;
        m.point += r.point * r.point;
        m.rms += r.rms;
        m.radius_stderr += r.radius_stderr;
        m.axis_stderr_deg += r.axis_stderr_deg;
      }
      const double n = static_cast<double>(rows[k].size());
      std::printf("| %s%s | %zu | %.3g | %.3g | %.3g | %.4g | %.3g | %.3g | %.3f | %.3f |\n",
                  name.c_str(), rows.size() > 1 ? (k == 0 ? " (1)" : " (2)") : "", points,
                  std::sqrt(m.axis_deg / n), seeds == 1 ? m.radius : std::sqrt(m.radius / n),
                  std::sqrt(m.point / n), m.rms / n, m.radius_stderr / n, m.axis_stderr_deg / n,
                  seconds / seeds, cpu / seeds);
    }
  }
  return 0;
}
