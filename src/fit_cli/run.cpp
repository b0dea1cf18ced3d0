// Running the command: each file read, fitted and reported in turn.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>

#include "cloud_io/output_file.h"
#include "desktop_store/icp.h"
#include "desktop_store/points.h"
#include "fit_cli/deviation_map.h"
#include "fit_cli/fit_cli.h"
#include "fit_cli/progress.h"
#include "fit_cli/shape_files.h"

namespace {

std::string display_name(const std::string& path) { return path == "-" ? "stdin" : path; }

void error_line(const std::string& text) {
  std::fprintf(stderr, "arcball-fit: %s\n", text.c_str());
  std::fflush(stderr);
}

// Runs step(); an allocation that fails inside it is "NAME: out of memory"
// in *error. Returns what step() returned, or false.
template <class Step>
bool within_memory(const std::string& name, std::string* error, const Step& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {  // a size no array can have
  }
  *error = name + ": out of memory";
  return false;
}

// === Standard streams

// A descriptor among 0, 1 and 2 that the caller closed would be taken by
// the next file opened, and the report written into it: each is held on
// /dev/null, opened so that using it fails as using a closed one does.
void hold_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
      if (held >= 0 && held != fd) {
        ::dup2(held, fd);
        ::close(held);
      }
    }
}

// A reader of standard output that has gone (as `| head` does) ends the
// program as SIGPIPE does, quietly, even when the signal was ignored.
[[noreturn]] void end_by_sigpipe() {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  std::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

// Standard output that cannot take the report: one line and status 1.
int standard_output_failed(int err) {
  if (err == EPIPE) end_by_sigpipe();
  error_line(std::string("standard output: ") + (err ? std::strerror(err) : "write error"));
  return kExitFileFailed;
}

// Writes the report straight to the descriptor, so that its errno is known
// at once; 0 or that errno.
int write_standard_output(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    p += n;
    left -= (std::size_t)n;
  }
  return 0;
}

// What went through stdio (the help, the version, --gui-steps) is checked
// as standard output closes.
int close_standard_output(int status) {
  errno = 0;
  bool failed = std::ferror(stdout) != 0;
  if (std::fclose(stdout) != 0) failed = true;
  return failed ? standard_output_failed(errno) : status;
}

// parse_cli, with the help and the version written as the report is, so
// that a failure to write them has its reason.
int parse_command_line(int argc, const char* const* argv, CliOptions* options) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* help = open_memstream(&text, &size);
  if (!help) throw std::bad_alloc();
  const int status = parse_cli(argc, argv, options, help, stderr);
  std::fclose(help);
  const std::string written(text, size);
  std::free(text);
  const int err = write_standard_output(written);
  return err != 0 ? standard_output_failed(err) : status;
}

// === Running

}  // namespace

SceneOptions scene_options(const CliOptions& options) {
  SceneOptions so;
  so.max_cylinders = options.cylinders;
  if (!options.radius_auto) {
    so.radius_mode = RadiusMode::kFixed;
    so.radius = options.radius;
  } else if (options.radius_range) {
    so.radius_mode = RadiusMode::kRange;
    so.radius_min = options.radius_min;
    so.radius_max = options.radius_max;
  }
  so.axis_constrained = options.axis_constrained;
  for (int k = 0; k < 3; ++k) so.axis[k] = options.axis[k];
  so.axis_tolerance_deg = options.axis_tolerance_deg;
  so.robust = options.outliers_auto;
  so.max_steps = options.max_steps;
  so.all_planes = options.planes;
  so.trace = options.trace;
  so.threads = options.threads;
  return so;
}

namespace {

// An output that is one of the inputs would destroy it, and two outputs
// in one file would leave only the second: usage errors, given before
// anything is read.
bool outputs_spare_files(const CliOptions& options) {
  const struct {
    const char* option;
    const std::string& path;
  } outputs[] = {{"--map", options.map_path},
                 {"--residuals", options.residuals_path},
                 {"--segments", options.segments_path},
                 {"--mesh", options.mesh_path}};
  for (const auto& o : outputs) {
    const int i = o.path.empty() ? -1 : output_names_input(o.path, options.files);
    if (i < 0) continue;
    const std::string input = options.files[i] == "-" ? "the file on standard input"
                                                      : "the input file " + options.files[i];
    std::fprintf(stderr, "arcball-fit: %s %s would overwrite %s (see --help)\n", o.option,
                 o.path.c_str(), input.c_str());
    return false;
  }
  // Two outputs in one file: the second would replace the first.
  for (std::size_t i = 0; i < std::size(outputs); ++i)
    for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
      if (outputs[i].path.empty() || outputs[j].path.empty() ||
          !outputs_clash(outputs[i].path, outputs[j].path))
        continue;
      std::fprintf(stderr, "arcball-fit: %s %s and %s %s name the same file (see --help)\n",
                   outputs[i].option, outputs[i].path.c_str(), outputs[j].option,
                   outputs[j].path.c_str());
      return false;
    }
  return true;
}

// The lines printed for a file; a report that memory cannot hold makes the
// file a failed one.
std::string report_text(FileReport* report, const CliOptions& options) {
  std::string text;
  if (!within_memory(display_name(report->file), &report->error, [&] {
        text = options.json ? file_json_lines(*report, options.trace, options.planes)
                            : file_table(*report, options.trace, options.planes, options.wide);
        return true;
      })) {
    // A report that memory cannot hold: the error object alone.
    report->ok = false;
    report->fit.planes.clear();
    text = options.json ? file_json_lines(*report, options.trace) : "";
  }
  return text;
}

// --segments and --mesh of a fitted file. Each false when it failed (its
// line printed).
bool write_shape_files(const CliOptions& options, CloudView cloud, const SceneResult& scene) {
  bool ok = true;
  std::string error;
  const struct {
    const std::string& path;
    bool (*write)(const std::string&, CloudView, const SceneResult&, bool, std::string*);
  } files[] = {{options.segments_path, write_segments}, {options.mesh_path, write_mesh}};
  for (const auto& f : files)
    if (!f.path.empty() && !within_memory(f.path, &error, [&] {
          return f.write(f.path, cloud, scene, options.planes, &error);
        })) {
      ok = false;
      error_line(error);
    }
  return ok;
}

// --residuals, --map, --segments and --mesh of a fitted file; false when
// one failed (its line printed).
bool write_outputs(const CliOptions& options, CloudView cloud, const SceneResult& fit) {
  bool ok = write_shape_files(options, cloud, fit);
  std::string error;
  const std::string& csv = options.residuals_path;
  if (!csv.empty() &&
      !within_memory(csv, &error, [&] { return write_residuals(csv, cloud, fit, &error); })) {
    ok = false;
    error_line(error);
  }
  const std::string& png = options.map_path;
  if (!png.empty() && !within_memory(png, &error, [&] {
        return write_deviation_map_png(
            png, render_deviation_map(cloud, fit.cylinders, fit.assignment, 0), &error);
      })) {
    ok = false;
    error_line(error);
  }
  return ok;
}

}  // namespace

FileReport fit_file(const std::string& path, const CliOptions& options, PointCloud* cloud,
                    Progress* progress) {
  const auto start = std::chrono::steady_clock::now();
  FileReport report;
  report.file = path;
  const std::string name = display_name(path);

  FileProgress whole(progress, name);
  ReadProgress on_read;
  if (progress)
    on_read = [&](std::uint64_t done, std::uint64_t total) {
      whole.reading(total ? (double)done / (double)total : -1.0);
    };
  ScanReadResult read;
  if (!within_memory(name, &report.error, [&] {
        read = read_scan_file(path, on_read);
        return true;
      }))
    return report;
  if (!read.ok) {
    report.error = read.error.empty() ? name + ": cannot be read" : read.error;
    *cloud = PointCloud();
    return report;
  }
  report.read = true;
  report.format = read.format;
  report.skipped = read.skipped;
  *cloud = std::move(read.cloud);
  // Before anything else: the segmentation sees only the points kept.
  report.crop = options.crop;
  if (options.crop) report.cropped = crop_cloud(cloud, options.crop_box);
  report.points = cloud->size();

  SceneOptions so = scene_options(options);
  if (progress)
    so.progress = [&](const char* stage, double fraction) { whole.segmenting(stage, fraction); };
  CloudFit fit;
  const bool fitted = within_memory(name, &report.error, [&] {
    fit = fit_cloud(cloud->view(), so);
    return true;
  });
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!fitted) {
    *cloud = PointCloud();
    return report;
  }
  report.fit = std::move(fit.scene);
  if (!fit.ok) {
    report.error = name + ": " + fit.error;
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
  if (!outputs_spare_files(options)) return kExitUsage;

  bool failed = false, max_steps = false;
  Progress progress(stderr_is_terminal());
  for (const std::string& path : options.files) {
    PointCloud cloud;
    FileReport report = fit_file(path, options, &cloud, &progress);
    progress.clear();
    const std::string text = report_text(&report, options);
    if (!report.ok) {
      failed = true;
      error_line(report.error);
    } else {
      for (const CylinderFit& c : report.fit.cylinders)
        if (c.stop_reason == StopReason::kMaxSteps) max_steps = true;
    }
    // Nothing more can be reported once standard output fails.
    const int err = write_standard_output(text);
    if (err != 0) return standard_output_failed(err);
    if (report.ok && !write_outputs(options, cloud.view(), report.fit)) failed = true;
  }
  if (failed) return kExitFileFailed;
  return max_steps ? kExitMaxSteps : kExitOk;
}

int gui_steps(const std::string& path, int steps) {
  // The desktop's own load: the same count line and notes, and a file that
  // cannot be read (or is not a regular file) gets its line on standard
  // error. Standard input is read as it stands, pipe or file.
  double xc = 0, yc = 0, zc = 0, radius = 1;
  const PointsLoad loaded = path == "-"
                                ? read_points_file_stream(stdin, "stdin", &xc, &yc, &zc, &radius)
                                : read_points_file(path.c_str(), &xc, &yc, &zc, &radius);
  std::fflush(stdout);
  if (loaded == PointsLoad::kFailed) return kExitFileFailed;
  // The presses print what they print in the window (nothing on an empty
  // store); a file without points, or cut short by a read error, still
  // fails: the store has said why.
  for (int i = 0; i < steps; ++i) {
    icp_step();
    std::fflush(stdout);
  }
  return loaded == PointsLoad::kLoaded ? kExitOk : kExitFileFailed;
}

int fit_cli_main(int argc, const char* const* argv) {
  hold_standard_descriptors();
  int status = kExitFileFailed;
  try {
    CliOptions options;
    status = parse_command_line(argc, argv, &options);
    if (status < 0) status = run_cli(options);
  } catch (const std::bad_alloc&) {
    // Beyond what each file's steps catch: said without allocating.
    std::fputs("arcball-fit: out of memory\n", stderr);
    status = kExitFileFailed;
  }
  return close_standard_output(status);
}
