// scene_table: segments every synthetic scene (tools/scene_generator.h)
// asking for as many cylinders as it holds (at least one), planes too, and
// prints each shape found beside the nearest truth as a Markdown table,
// with the time of the whole segmentation (wall clock and processor time).
//
// Usage: scene_table [--threads N] [--seeds N] [NAME...]   (default: every scene)
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/numeric.h"
#include "scan_generator.h"
#include "scene/scene.h"
#include "scene_generator.h"
#include "truth_errors.h"

namespace {

// Processor time of the whole process, summed over its threads, so only the difference of two
// calls means anything. Four threads busy for 0.5 s add about 2 s here, which is how the table's
// last column can exceed the wall clock's.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Prints one row for the scene, then one per shape found. Each shape picks its nearest truth on
// its own, so two shapes may name the same truth, and a truth that is nearest to none gets no row.
void report(const Scene& scene, const SceneResult& r, double seconds, double cpu) {
  // A depth image marks an invalid pixel with NaN in all three coordinates, so testing x alone is
  // enough.
  std::size_t finite = 0;
  for (std::size_t i = 0; i < scene.cloud.size(); ++i)
    finite += std::isfinite(scene.cloud.x[i]) ? 1 : 0;
  // When segmentation fails, its message takes the "shape found" cell.
  std::printf("| %s | %zu | %s | | | | | | %.3f | %.3f |\n", scene.name.c_str(), finite,
              r.ok ? "" : r.error.c_str(), seconds, cpu);
  for (std::size_t k = 0; k < r.cylinders.size(); ++k) {
    const CylinderFit& f = r.cylinders[k];
    // The nearest truth by axis line and radius: an open vessel's two
    // walls share their axis.
    auto off = [&](const ScanTruth& t) {
      // Both terms are lengths, so they add. For the open vessel (radius 30, wall 3) a fit of
      // radius 27.1 on the shared axis scores 2.9 against the outer wall and 0.1 against the
      // inner.
      return truth::distance_to_line(t.point, f.cylinder.point, f.cylinder.axis) +
             std::fabs(f.cylinder.radius - t.radius);
    };
    std::size_t best = 0;
    for (std::size_t t = 1; t < scene.cylinders.size(); ++t)
      if (off(scene.cylinders[t]) < off(scene.cylinders[best])) best = t;
    // Must come before cylinders[best] is read: the cube has no truth, yet one cylinder is still
    // asked for there.
    if (scene.cylinders.empty()) {
      std::printf("| | | cylinder %zu, radius %.6g | no truth | | | | %llu | | |\n", k + 1,
                  f.cylinder.radius, static_cast<unsigned long long>(f.inliers));
      continue;
    }
    const ScanTruth& t = scene.cylinders[best];
    // The radius error keeps its sign: positive means the fit is too large.
    std::printf("| | | cylinder %zu | radius %g | %.3g | %.3g | %.3g | %llu | | |\n", k + 1,
                t.radius, truth::line_angle_deg(f.cylinder.axis, t.axis),
                truth::distance_to_line(t.point, f.cylinder.point, f.cylinder.axis),
                f.cylinder.radius - t.radius, static_cast<unsigned long long>(f.inliers));
  }
  for (std::size_t j = 0; j < r.planes.size(); ++j) {
    const PlaneFit& p = r.planes[j];
    std::size_t best = 0;
    // Chosen by the truth point's distance to the fitted plane alone; the angle between the
    // normals is printed but has no say.
    for (std::size_t t = 1; t < scene.planes.size(); ++t)
      if (truth::distance_to_plane(scene.planes[t].point, p.point, p.normal) <
          truth::distance_to_plane(scene.planes[best].point, p.point, p.normal))
        best = t;
    if (scene.planes.empty()) {
      std::printf("| | | plane %zu | no truth | | | | %llu | | |\n", j + 1,
                  static_cast<unsigned long long>(p.inliers));
      continue;
    }
    const PlaneTruth& t = scene.planes[best];
    std::printf("| | | plane %zu (%.3g x %.3g) | plane %zu | %.3g | %.3g | | %llu | | |\n", j + 1,
                p.extent[0], p.extent[1], best + 1, truth::line_angle_deg(p.normal, t.normal),
                truth::distance_to_plane(t.point, p.point, p.normal),
                static_cast<unsigned long long>(p.inliers));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 0;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    // A trailing --threads without a value falls through to the usage message.
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: scene_table [--threads N] [NAME...]\n");
      return 2;
    } else {
      names.push_back(argv[i]);
    }
  }
  // Ten columns: every row printed by report must fill or leave blank the same ten.
  std::printf(
      "| scene | finite points | shape found | nearest truth | axis or normal error (deg) | "
      "axis line or plane offset | radius error | inliers | seconds | cpu seconds |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (SceneKind kind : scene_kinds()) {
    const std::string name = scene_kind_name(kind);
    bool wanted = names.empty();
    for (const std::string& n : names) wanted = wanted || n == name;
    if (!wanted) continue;
    // Built before either clock is read, so generating the points is not timed.
    const Scene scene = make_scene(kind);
    SceneOptions options;
    options.threads = threads;
    // Five for the pipe rack; the cube's 0 becomes 1, so a cylinder found in mere noise can show.
    options.max_cylinders = std::max<int>(1, static_cast<int>(scene.cylinders.size()));
    options.all_planes = true;
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const SceneResult r = segment_scene(scene.cloud.view(), options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The processor clock is read while the arguments are evaluated, before report prints
    // anything.
    report(scene, r, seconds, cpu_seconds() - c0);
  }
  return 0;
}
