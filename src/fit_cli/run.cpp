// Running the command: each file read, fitted and reported in turn.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop_store/icp.h"
#include "desktop_store/points.h"
#include "fit_cli/deviation_map.h"
#include "fit_cli/fit_cli.h"
#include "fit_cli/progress.h"

namespace {

std::string display_name(const std::string& path) { return path == "-" ? "stdin" : path; }

void error_line(const std::string& text) {
  std::fprintf(stderr, "arcball-fit: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

FileReport fit_file(const std::string& path, const CliOptions& options, PointCloud* cloud,
                    Progress* progress) {
  const auto start = std::chrono::steady_clock::now();
  FileReport report;
  report.file = path;
  const std::string name = display_name(path);

  ReadProgress on_read;
  if (progress)
    on_read = [&](std::uint64_t done, std::uint64_t total) {
      progress->update(name, "reading", total ? (double)done / (double)total : -1.0);
    };
  ScanReadResult read = read_scan_file(path, on_read);
  if (!read.ok) {
    report.error = read.error.empty() ? name + ": cannot be read" : read.error;
    *cloud = PointCloud();
    return report;
  }
  report.format = read.format;
  report.points = read.cloud.size();
  *cloud = std::move(read.cloud);

  FitOptions fo;
  fo.fixed_radius = !options.radius_auto;
  fo.radius = options.radius;
  fo.robust = options.outliers_auto;
  fo.max_cylinders = options.cylinders;
  fo.max_steps = options.max_steps;
  fo.threads = options.threads;
  fo.trace = options.trace;
  if (progress)
    fo.progress = [&](const char* stage, double fraction) {
      progress->update(name, stage, fraction);
    };
  report.fit = fit_cylinders(cloud->view(), fo);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!report.fit.ok || report.fit.cylinders.empty()) {
    report.error = name + ": " +
                   (report.fit.error.empty() ? std::string("no cylinder found") : report.fit.error);
    return report;
  }
  for (const CylinderFit& c : report.fit.cylinders)
    if (!fit_is_finite(c)) {
      report.error = name + ": the fit gave a non-finite figure";
      return report;
    }
  if (report.fit.assignment.size() != cloud->size()) {
    report.error = name + ": the fit did not assign every point";
    return report;
  }
  report.ok = true;
  return report;
}

FileReport fit_file(const std::string& path, const CliOptions& options, PointCloud* cloud) {
  return fit_file(path, options, cloud, nullptr);
}

int run_cli(const CliOptions& options) {
  if (options.gui_steps >= 0) return gui_steps(options.files.front(), options.gui_steps);

  bool failed = false, max_steps = false;
  Progress progress(stderr_is_terminal());
  for (const std::string& path : options.files) {
    PointCloud cloud;
    FileReport report = fit_file(path, options, &cloud, &progress);
    progress.clear();
    if (!report.ok) {
      failed = true;
      error_line(report.error);
    } else {
      for (const CylinderFit& c : report.fit.cylinders)
        if (c.stop_reason == StopReason::kMaxSteps) max_steps = true;
    }
    const std::string text =
        options.json ? file_json_lines(report, options.trace) : file_table(report, options.trace);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);

    if (!report.ok) continue;
    std::string error;
    if (!options.residuals_path.empty() &&
        !write_residuals(options.residuals_path, cloud.view(), report.fit, &error)) {
      failed = true;
      error_line(error);
    }
    if (!options.map_path.empty()) {
      DeviationMap map = render_deviation_map(cloud.view(), report.fit, 0);
      if (!write_deviation_map_png(options.map_path, map, &error)) {
        failed = true;
        error_line(error);
      }
    }
  }
  if (failed) return kExitFileFailed;
  return max_steps ? kExitMaxSteps : kExitOk;
}

int gui_steps(const std::string& path, int steps) {
  // The desktop reads by name; standard input has one too.
  const std::string file = path == "-" ? "/dev/stdin" : path;
  // The desktop says nothing about a file it cannot open; say it here, on
  // standard error, so that the exit status has its reason.
  if (path != "-") {
    std::FILE* probe = std::fopen(file.c_str(), "r");
    if (!probe) {
      error_line(path + ": " + std::strerror(errno));
      return kExitFileFailed;
    }
    std::fclose(probe);
  }
  double xc = 0, yc = 0, zc = 0, radius = 1;
  read_points_file(file.c_str(), &xc, &yc, &zc, &radius);
  std::fflush(stdout);
  for (int i = 0; i < steps; ++i) {
    icp_step();
    std::fflush(stdout);
  }
  return kExitOk;
}

int fit_cli_main(int argc, const char* const* argv) {
  CliOptions options;
  int status = parse_cli(argc, argv, &options, stdout, stderr);
  if (status >= 0) return status;
  return run_cli(options);
}
