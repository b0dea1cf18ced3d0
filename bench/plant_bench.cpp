// Plant benchmark: arcball-fit on plants of 1, 5 and 10 tiles of
// 1,000,000 points (make_plant in tools/scene_generator.h: eight pipes of
// radius 5 to 40 over a floor before a wall on each tile), written as
// binary PLY files of float coordinates. For each file, in one run:
//   - the baseline: `cat FILE > /dev/null`, the best of 5 (the page cache
//     warm), what any reader pays to get the file's bytes;
//   - `arcball-fit --json --cylinders 8N FILE` as a child process: its
//     wall time, its processor time (user and system: on a machine others
//     share, the steadier figure) and its peak resident size (wait4's
//     ru_maxrss);
//   - the cylinders it reports scored against the truth: a pipe is found
//     by a cylinder whose axis lies within 1 degree of the pipe's, whose
//     axis line passes within 0.1 r of the pipe's middle and whose radius
//     is within 5% of r; a cylinder that finds no pipe is false, a second
//     one on a pipe already found a duplicate.
// Printed as a Markdown table, one row per plant: points, pipes found of
// the truth's, false cylinders, duplicates, seconds, processor seconds,
// the baseline's ms, the ratio of seconds to it, peak MB and MB per
// million points (MB: 10^6 bytes); then how close to the truth the pipes found lie, and by tile
// and radius what each plant missed, duplicated or made up. Tile 0 of
// every plant is the same points as the 1-tile plant, so a pipe the
// 1-tile plant finds is expected in every row.
//
// The harness itself stays small: the files are written by a child of its
// own, and the truth is made without points. A child that posix_spawn
// starts shares the harness's memory until it runs the program, and Linux
// counts the harness's peak into the child's ru_maxrss; the harness's own
// peak is printed beside the table to show it is no part of the figures.
//
// Each arcball-fit's output is kept beside its file (plant_Nm.json) for a
// look at what it found. A file is reused when present and made for the
// same plant (its header's comment names the tiles, points and seed).
//
// Usage: plant_bench [--dir=DIR] [--cli=PROGRAM] [--tiles=N,N,...]
//   DIR holds the files (default in the build tree), PROGRAM is
//   arcball-fit, and the plants are of 1, 5 and 10 tiles unless --tiles
//   names others.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "cloud_io/ply_writer.h"
#include "scene_generator.h"
#include "truth_errors.h"

namespace {

constexpr std::uint64_t kSeed = 20261216;
constexpr int kBaselineRuns = 5;
// What makes a cylinder the pipe it lies on.
constexpr double kAxisDeg = 1.0;
constexpr double kLineShareOfRadius = 0.1;
constexpr double kRadiusShare = 0.05;
constexpr double kBytesPerMB = 1e6;

struct Arguments {
  std::string dir = PLANT_BENCH_DIR;
  std::string cli = ARCBALL_FIT_EXE;
  std::vector<int> tiles = {1, 5, 10};
};

// "1,5,10" as tile counts above 0; false for anything else.
bool parse_tiles(const char* text, std::vector<int>* tiles) {
  tiles->clear();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const long n = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || n < 1 || n > 1000) return false;
    tiles->push_back(static_cast<int>(n));
  }
  return !tiles->empty();
}

bool parse_arguments(int argc, char** argv, Arguments* a) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      a->dir = argv[i] + 6;
    } else if (std::strncmp(argv[i], "--cli=", 6) == 0) {
      a->cli = argv[i] + 6;
    } else if (std::strncmp(argv[i], "--tiles=", 8) != 0 || !parse_tiles(argv[i] + 8, &a->tiles)) {
      std::fprintf(stderr,
                   "plant_bench: bad argument %s\n"
                   "usage: %s [--dir=DIR] [--cli=PROGRAM] [--tiles=N,N,...]\n",
                   argv[i], argv[0]);
      return false;
    }
  }
  return true;
}

// === The files

std::string plant_comment(int tiles) {
  return "plant: " + std::to_string(tiles) + " x " + std::to_string(kPlantTilePoints) +
         " points (tiles x points a tile), seed " + std::to_string(kSeed);
}

// Whether the file at path was written for this plant: its header holds
// the plant's comment line.
bool made_for(const std::string& path, int tiles) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (int k = 0; k < 8 && std::getline(in, line); ++k)
    if (line == "comment " + plant_comment(tiles)) return true;
  return false;
}

// Writes the plant as binary PLY through a temporary file renamed into
// place, in a child process so that the plant's points never count in the
// harness's memory. False, with the reason on standard error, on failure.
bool write_plant(int tiles, const std::string& path) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const Scene plant = make_plant(tiles, kPlantTilePoints, kSeed);
    const PointCloud& c = plant.cloud;
    PlyWriter ply;
    bool ok = ply.open(path,
                       {{"vertex",
                         c.size(),
                         {{"x", PlyType::kFloat}, {"y", PlyType::kFloat}, {"z", PlyType::kFloat}}}},
                       plant_comment(tiles));
    for (std::size_t i = 0; ok && i < c.size(); ++i) ok = ply.record({c.x[i], c.y[i], c.z[i]});
    ok = ok && ply.commit();
    if (!ok) {
      std::fprintf(stderr, "plant_bench: %s\n", ply.error().c_str());
      ply.abandon();
    }
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// === Running

// The best time of `cat path > /dev/null`, seconds; -1 when it fails.
double baseline_seconds(const std::string& path) {
  double best = -1.0;
  for (int run = 0; run < kBaselineRuns; ++run) {
    const double t0 = bench::now();
    if (bench::run_quietly({"cat", path}) != 0) return -1.0;
    const double t = bench::now() - t0;
    if (best < 0.0 || t < best) best = t;
  }
  return best;
}

struct Measured {
  int status = -1;  // exit status; -1: did not run or ended by a signal
  double seconds = 0.0;
  double cpu_seconds = 0.0;  // user and system, ru_utime + ru_stime
  double peak_bytes = 0.0;   // ru_maxrss
};

// Runs args with standard output to out_path and standard error to
// err_path, timed from before the spawn to after the wait.
Measured run_measured(std::vector<std::string> args, const std::string& out_path,
                      const std::string& err_path) {
  Measured m;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid;
  const double t0 = bench::now();
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return m;
  int status = 0;
  struct rusage usage;
  if (::wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = bench::now() - t0;
  m.cpu_seconds = usage.ru_utime.tv_sec + 1e-6 * usage.ru_utime.tv_usec + usage.ru_stime.tv_sec +
                  1e-6 * usage.ru_stime.tv_usec;
  m.peak_bytes = 1024.0 * static_cast<double>(usage.ru_maxrss);
  if (WIFEXITED(status)) m.status = WEXITSTATUS(status);
  return m;
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// === Scoring

struct Cylinder {
  double point[3], axis[3], radius;
};

// The cylinders of arcball-fit's JSON Lines; false, with the reason, for
// a line that is no record or an error record.
bool read_cylinders(const std::string& path, std::vector<Cylinder>* cylinders,
                    std::uint64_t* points, std::string* error) {
  std::ifstream in(path);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      *error = path + ":" + std::to_string(number) + ": not a JSON record";
      return false;
    }
    if (j.contains("error")) {
      *error = "arcball-fit: " + j["error"].get<std::string>();
      return false;
    }
    if (j.value("shape", "") != "cylinder") continue;
    Cylinder c;
    try {
      for (int k = 0; k < 3; ++k) {
        c.point[k] = j.at("axis_point").at(k).get<double>();
        c.axis[k] = j.at("axis_direction").at(k).get<double>();
      }
      c.radius = j.at("radius").get<double>();
      *points = j.at("points").get<std::uint64_t>();
    } catch (const nlohmann::json::exception& e) {
      *error = path + ":" + std::to_string(number) + ": " + e.what();
      return false;
    }
    cylinders->push_back(c);
  }
  return true;
}

bool finds(const Cylinder& c, const ScanTruth& t) {
  return truth::line_angle_deg(c.axis, t.axis) <= kAxisDeg &&
         truth::distance_to_line(t.point, c.point, c.axis) <= kLineShareOfRadius * t.radius &&
         std::fabs(c.radius - t.radius) <= kRadiusShare * t.radius;
}

struct Score {
  int found = 0;
  // The largest errors among the pipes found: axis angle (degrees), axis
  // line over r, radius error over r.
  double worst_axis_deg = 0.0, worst_line = 0.0, worst_radius = 0.0;
  std::vector<int> missed;            // pipes (the truth's order)
  std::vector<int> duplicated;        // pipes found more than once, once per extra
  std::vector<Cylinder> false_found;  // cylinders on no pipe
};

// Each cylinder, in the order reported, takes the pipe it finds.
Score score(const std::vector<Cylinder>& cylinders, const std::vector<ScanTruth>& pipes) {
  Score s;
  std::vector<bool> taken(pipes.size(), false);
  for (const Cylinder& c : cylinders) {
    std::size_t k = 0;
    while (k < pipes.size() && !finds(c, pipes[k])) ++k;
    if (k == pipes.size()) {
      s.false_found.push_back(c);
    } else if (taken[k]) {
      s.duplicated.push_back(static_cast<int>(k));
    } else {
      const ScanTruth& t = pipes[k];
      taken[k] = true;
      ++s.found;
      s.worst_axis_deg = std::max(s.worst_axis_deg, truth::line_angle_deg(c.axis, t.axis));
      s.worst_line =
          std::max(s.worst_line, truth::distance_to_line(t.point, c.point, c.axis) / t.radius);
      s.worst_radius = std::max(s.worst_radius, std::fabs(c.radius - t.radius) / t.radius);
    }
  }
  for (std::size_t k = 0; k < pipes.size(); ++k)
    if (!taken[k]) s.missed.push_back(static_cast<int>(k));
  return s;
}

// "tile 3 r 5, tile 7 r 5" for pipes in the truth's order.
std::string pipe_list(const std::vector<int>& pipes) {
  std::string text;
  for (int k : pipes) {
    char item[48];
    std::snprintf(item, sizeof item, "%stile %d r %g", text.empty() ? "" : ", ", k / kPlantPipes,
                  kPlantRadii[k % kPlantPipes]);
    text += item;
  }
  return text;
}

std::string cylinder_list(const std::vector<Cylinder>& cylinders) {
  std::string text;
  for (const Cylinder& c : cylinders) {
    char item[160];
    std::snprintf(item, sizeof item, "%sr %.4g axis (%.3f, %.3f, %.3f) through (%.1f, %.1f, %.1f)",
                  text.empty() ? "" : "; ", c.radius, c.axis[0], c.axis[1], c.axis[2], c.point[0],
                  c.point[1], c.point[2]);
    text += item;
  }
  return text;
}

double load_average() {
  double load[1] = {-1.0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments a;
  if (!parse_arguments(argc, argv, &a)) return 2;
  ::mkdir(a.dir.c_str(), 0777);
  std::printf("Load average (1 min) at the start: %.2f on %ld cores\n\n", load_average(),
              ::sysconf(_SC_NPROCESSORS_ONLN));
  std::printf(
      "| points | found / total | false | duplicates | seconds | cpu s | cat ms | x cat | peak MB "
      "| MB per M points |\n|---|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  std::vector<std::string> notes;
  int failures = 0;
  for (const int tiles : a.tiles) {
    const std::string stem = a.dir + "/plant_" + std::to_string(tiles) + "m";
    const std::string path = stem + ".ply";
    if (!bench::exists(path) || !made_for(path, tiles)) {
      std::fprintf(stderr, "writing %s\n", path.c_str());
      if (!write_plant(tiles, path)) {
        std::fprintf(stderr, "plant_bench: cannot write %s\n", path.c_str());
        return 1;
      }
    }
    const std::size_t points = static_cast<std::size_t>(tiles) * kPlantTilePoints;
    const Scene truth = make_plant(tiles, 0, kSeed);
    const double cat_s = baseline_seconds(path);
    const std::string out = stem + ".json", err = stem + ".stderr";
    const Measured m =
        run_measured({a.cli, "--json", "--cylinders", std::to_string(kPlantPipes * tiles), path},
                     out + ".tmp", err);
    std::rename((out + ".tmp").c_str(), out.c_str());
    std::vector<Cylinder> cylinders;
    std::uint64_t read_points = points;
    std::string error;
    const bool read = read_cylinders(out, &cylinders, &read_points, &error);
    const Score s = score(cylinders, truth.cylinders);
    const double mb = m.peak_bytes / kBytesPerMB;
    std::printf("| %zu | %d/%zu | %zu | %zu | %.1f | %.1f | %.0f | %.0f | %.0f | %.1f |\n", points,
                s.found, truth.cylinders.size(), s.false_found.size(), s.duplicated.size(),
                m.seconds, m.cpu_seconds, cat_s * 1e3, m.seconds / cat_s, mb, mb / (points / 1e6));
    std::fflush(stdout);

    const std::string name = std::to_string(tiles) + " tile" + (tiles == 1 ? "" : "s");
    if (m.status < 0) {
      ++failures;
      notes.push_back(name + ": " + a.cli + " did not run, or ended by a signal");
    } else if (m.status > 0) {
      ++failures;
      notes.push_back(name + ": arcball-fit exit status " + std::to_string(m.status) + ": " +
                      first_line(err));
    }
    if (!read) {
      ++failures;
      notes.push_back(name + ": " + error);
    }
    if (read_points != points)
      notes.push_back(name + ": arcball-fit read " + std::to_string(read_points) + " points of " +
                      std::to_string(points));
    if (s.found > 0) {
      char worst[160];
      std::snprintf(worst, sizeof worst,
                    ": the pipes found lie within %.2g degrees, %.2g r of the axis line and "
                    "%.2g%% of r of their truth",
                    s.worst_axis_deg, s.worst_line, 100.0 * s.worst_radius);
      notes.push_back(name + worst);
    }
    if (!s.missed.empty()) notes.push_back(name + ": missed " + pipe_list(s.missed));
    if (!s.duplicated.empty()) notes.push_back(name + ": found twice " + pipe_list(s.duplicated));
    if (!s.false_found.empty()) notes.push_back(name + ": false " + cylinder_list(s.false_found));
    if (!(cat_s > 0.0)) notes.push_back(name + ": cat did not run; no ratio");
  }
  std::printf("\n");
  for (const std::string& note : notes) std::printf("- %s\n", note.c_str());
  struct rusage self;
  ::getrusage(RUSAGE_SELF, &self);
  std::printf(
      "\nLoad average (1 min) at the end: %.2f. The harness's own peak: %.0f MB (a child's peak "
      "includes it).\nArcball-fit's output: %s/plant_*m.json\n",
      load_average(), 1024.0 * static_cast<double>(self.ru_maxrss) / kBytesPerMB, a.dir.c_str());
  return failures == 0 ? 0 : 1;
}
