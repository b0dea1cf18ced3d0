// arcball-fit: the command-line cylinder fitter on the fitting core.
//
// CONVENTIONS
//   - Results go to standard output (an aligned table, or JSON Lines with
//     --json), diagnostics to standard error, one line each, starting with
//     "arcball-fit: " and naming the file.
//   - Exit status: 0 every file gave its cylinders; 1 some file could not be
//     read, or held no cylinder (the others are still reported; 1 wins over 3);
//     2 usage error (nothing is read); 3 some fit stopped at --max-steps.
//   - Numbers written are always finite: a fit whose figures are not all
//     finite is reported as a file that could not be fitted.
//   - Every file goes through the scene segmentation (scene/scene.h): the
//     planes are set aside, each cylinder is fitted on its own points, and
//     a file where no cylinder is supported is "FILE: no cylinder found"
//     (status 1; its planes are still reported with --planes). A point on
//     a plane is no cylinder's inlier. --outliers none gives every point
//     of a cylinder's piece full weight in its fit (the segmentation still
//     decides which points the piece holds).
//   - Cylinders and planes are numbered from 1 in everything the user
//     sees; the fitter's index (from 0) stays inside the program.
//   - "skipped" (the points left out for a coordinate that is not finite)
//     is in every JSON object of a file that was read, error objects
//     included, and in the table's header line when there are any; so is
//     "cropped" (the points outside --crop's box, taken out right after
//     reading) when --crop is given. "points" are the points fitted.
//   - The cloud is never copied: every writer reads it through a CloudView
//     and the fitter's per-point assignment.
//   - --map, --residuals, --segments and --mesh describe one file, so they
//     take one FILE; --gui-steps takes one FILE and no option that changes
//     what is printed.
//   - Outputs never destroy anything: an output file naming an input
//     (any name of the same file, "-" included) is a usage error, and all
//     are written through OutputFile (cloud_io/output_file.h), complete or
//     not at all.
//   - A write to standard output that fails is one line and status 1; a
//     reader that has gone (EPIPE) ends the program as SIGPIPE does.
//   - An allocation that fails is the error of what it was for, "FILE: out
//     of memory" (the scan, the map or the CSV); the next files still run.
//
// FUNCTIONS
//   parse_cli run_cli fit_cli_main gui_steps scene_options
//   fit_file cylinder_json plane_json file_json_lines file_table write_residuals
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud_fit/cloud_fit.h"
#include "cloud_io/scan_reader.h"
#include "fitting/cloud.h"
#include "fitting/cylinder_fit.h"
#include "scene/scene.h"

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFileFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitMaxSteps = 3;

struct CliOptions {
  std::vector<std::string> files;  // "-" is standard input
  bool radius_auto = true;
  double radius = 0.0;        // only when !radius_auto
  bool radius_range = false;  // --radius-range MIN:MAX given
  double radius_min = 0.0, radius_max = 0.0;
  bool axis_constrained = false;  // --axis X,Y,Z[:DEG] given
  double axis[3] = {0.0, 0.0, 1.0};
  double axis_tolerance_deg = kDefaultAxisToleranceDeg;
  bool crop = false;  // --crop given: keep the points in crop_box
  CropBox crop_box;
  int cylinders = 1;
  bool planes = false;  // also report the planes
  bool outliers_auto = true;
  int max_steps = 200;
  bool json = false;
  bool wide = false;  // the table with every figure
  bool trace = false;
  std::string map_path;        // empty: no map
  std::string residuals_path;  // empty: no residuals
  std::string segments_path;   // empty: no segments PLY
  std::string mesh_path;       // empty: no mesh PLY
  int gui_steps = -1;          // -1: not asked
  int threads = 0;             // 0: all cores
};

// Parses the command line. Returns -1 when the program goes on with *out
// filled; otherwise the exit status after the help, the version (0) or a
// usage error (2) was printed to `out` / `err`.
int parse_cli(int argc, const char* const* argv, CliOptions* out, std::FILE* out_stream,
              std::FILE* err_stream);

// What became of one file.
struct FileReport {
  std::string file;   // as given on the command line
  bool ok = false;    // read and fitted
  std::string error;  // one line when !ok
  ScanFormat format = ScanFormat::kText;
  bool read = false;          // the file was read: points and skipped are its own
  std::uint64_t points = 0;   // read and kept: the points fitted
  std::uint64_t skipped = 0;  // left out for a coordinate that is not finite
  bool crop = false;          // a crop box was given
  std::uint64_t cropped = 0;  // left out, outside the crop box
  SceneResult fit;            // when ok: at least one cylinder
  double seconds = 0.0;       // reading and fitting
};

// What the segmentation is asked for each file (progress not set): the
// one translation of the command line's choices, shared with the tools
// that score the segmentation as the command runs it.
SceneOptions scene_options(const CliOptions& options);

// Reads and fits one file; the cloud stays in *cloud for the writers.
FileReport fit_file(const std::string& path, const CliOptions& options, PointCloud* cloud);

// One cylinder's JSON object (index from 0).
nlohmann::ordered_json cylinder_json(const FileReport& report, int index, bool trace);
// One plane's JSON object (index from 0).
nlohmann::ordered_json plane_json(const FileReport& report, int index);
// The lines --json prints for a file: one object per cylinder, then one
// per plane when `planes`, then the error object of a failed file; each
// ends with '\n'.
std::string file_json_lines(const FileReport& report, bool trace, bool planes = false);
// The table printed for a file without --json: its header line, the
// cylinders (radius, its standard error, direction, inliers, rms, length
// and arc; every figure when `wide`), the planes when `planes`. Nothing
// for a file that was not read; a file without cylinder prints only its
// planes (its line goes to standard error).
std::string file_table(const FileReport& report, bool trace, bool planes = false,
                       bool wide = false);

// Writes the residuals CSV of a fitted file; false with *error on failure.
bool write_residuals(const std::string& path, CloudView cloud, const SceneResult& fit,
                     std::string* error);

// Runs the parsed command; returns the exit status.
int run_cli(const CliOptions& options);

// --gui-steps: what the desktop program prints after loading `path` ("-":
// standard input) and pressing ICP `steps` times, on standard output, with
// its notes on standard error. kExitFileFailed when the file cannot be
// read, holds no point or is cut short by a read error.
int gui_steps(const std::string& path, int steps);

// The whole program: parse_cli, then run_cli.
int fit_cli_main(int argc, const char* const* argv);
