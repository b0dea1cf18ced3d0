// Scene benchmark: the scene segmentation on two 1,000,000-point text
// files, each beside `wc -l` of the same file run in the same process (the
// baseline the command's speed is judged by):
//   - arc: one cylinder, a 90-degree arc (radius 51, noise 0.5), as the
//     million-point benchmark's scan;
//   - rack: five pipes over a floor (tools/scene_generator.h).
// Measured per file: wc -l; read_scan_file; segment_scene on the cloud
// with 1 and 2 threads; reading and segmenting together; the whole
// arcball-fit command (FILE --json --cylinders N, output thrown away), which
// reads and segments every file; and, on the arc, fit_cylinders alone (the
// fitter without the segmentation), with and without reading.
// Counters: ms and the ratio to wc -l of the same file (x_wc).
//
// Usage: scene_bench [benchmark flags] [--dir=DIR] [--cli=PROGRAM]   DIR
// holds the files (written there when missing).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "cloud_io/scan_reader.h"
#include "fitting/cylinder_fit.h"
#include "scan_generator.h"
#include "scene/scene.h"
#include "scene_generator.h"

namespace {

std::string g_dir = SCENE_BENCH_DIR;
std::string g_cli = ARCBALL_FIT_EXE;
std::string g_path[2];  // 0: the arc, 1: the rack
PointCloud g_cloud[2];
double g_wc_seconds[2] = {0.0, 0.0};
const char* const kNames[2] = {"arc", "rack"};
// Cylinders asked of each file: the arc holds one, the rack five.
const int kCylinders[2] = {1, 5};

// Six decimals, as scanners' exports commonly hold; through a temporary
// file renamed into place.
bool WriteText(const std::string& path, const PointCloud& c) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return false;
  for (std::size_t i = 0; i < c.size(); ++i)
    std::fprintf(f, "%.6f %.6f %.6f\n", c.x[i], c.y[i], c.z[i]);
  const bool ok = !std::ferror(f);
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// Runs `wc -l path` with its output thrown away; true when it ran and
// succeeded.
bool RunWc(const std::string& path) { return bench::run_quietly({"wc", "-l", path}) == 0; }

// Runs `arcball-fit path --json --cylinders N` with its output thrown
// away; its exit status, or -1 when it could not run.
int RunCli(const std::string& path, int cylinders) {
  return bench::run_quietly({g_cli, path, "--json", "--cylinders", std::to_string(cylinders)});
}

double BestWc(const std::string& path) {
  double best = 1e30;
  for (int rep = 0; rep < 20; ++rep) {  // the best of several: page cache warm
    const double t0 = bench::now();
    if (!RunWc(path)) return -1.0;
    best = std::min(best, bench::now() - t0);
  }
  return best;
}

void Report(benchmark::State& state, double elapsed, int file) {
  const double per_run = elapsed / static_cast<double>(state.iterations());
  state.counters["ms"] = per_run * 1e3;
  state.counters["wc_ms"] = g_wc_seconds[file] * 1e3;
  state.counters["x_wc"] = per_run / g_wc_seconds[file];
}

SceneOptions Options(int file, int threads) {
  SceneOptions o;
  o.max_cylinders = kCylinders[file];
  o.threads = threads;
  return o;
}

// === Benchmarks (first argument: 0 the arc, 1 the rack)

void BM_Wc(benchmark::State& state) {
  const int file = static_cast<int>(state.range(0));
  const double t0 = bench::now();
  for (auto _ : state) RunWc(g_path[file]);
  Report(state, bench::now() - t0, file);
}

void BM_Read(benchmark::State& state) {
  const int file = static_cast<int>(state.range(0));
  const double t0 = bench::now();
  for (auto _ : state) benchmark::DoNotOptimize(read_scan_file(g_path[file]).cloud.size());
  Report(state, bench::now() - t0, file);
}

// Second argument: threads.
void BM_Segment(benchmark::State& state) {
  const int file = static_cast<int>(state.range(0));
  const SceneOptions o = Options(file, static_cast<int>(state.range(1)));
  std::size_t found = 0;
  const double t0 = bench::now();
  for (auto _ : state) found = segment_scene(g_cloud[file].view(), o).cylinders.size();
  Report(state, bench::now() - t0, file);
  if (found != static_cast<std::size_t>(kCylinders[file]))
    state.SkipWithError("the scene did not give every cylinder");
}

void BM_ReadAndSegment(benchmark::State& state) {
  const int file = static_cast<int>(state.range(0));
  const SceneOptions o = Options(file, static_cast<int>(state.range(1)));
  const double t0 = bench::now();
  for (auto _ : state) {
    const ScanReadResult r = read_scan_file(g_path[file]);
    benchmark::DoNotOptimize(segment_scene(r.cloud.view(), o).ok);
  }
  Report(state, bench::now() - t0, file);
}

void BM_FitOnly(benchmark::State& state) {
  FitOptions o;
  o.threads = static_cast<int>(state.range(1));
  const double t0 = bench::now();
  for (auto _ : state) benchmark::DoNotOptimize(fit_cylinders(g_cloud[0].view(), o).ok);
  Report(state, bench::now() - t0, 0);
}

void BM_ReadAndFit(benchmark::State& state) {
  FitOptions o;
  o.threads = static_cast<int>(state.range(1));
  const double t0 = bench::now();
  for (auto _ : state) {
    const ScanReadResult r = read_scan_file(g_path[0]);
    benchmark::DoNotOptimize(fit_cylinders(r.cloud.view(), o).ok);
  }
  Report(state, bench::now() - t0, 0);
}

// The command as a user runs it: reading, the segmentation, the report.
void BM_Command(benchmark::State& state) {
  const int file = static_cast<int>(state.range(0));
  int status = 0;
  const double t0 = bench::now();
  for (auto _ : state) status = RunCli(g_path[file], kCylinders[file]);
  Report(state, bench::now() - t0, file);
  if (status < 0) state.SkipWithError("arcball-fit does not run here (not built yet?)");
  if (status > 0) state.SkipWithError("arcball-fit did not find the file's cylinders");
}

BENCHMARK(BM_Wc)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Segment)
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndSegment)
    ->Args({0, 2})
    ->Args({1, 2})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitOnly)->Args({0, 1})->Args({0, 2})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndFit)->Args({0, 2})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Command)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!bench::parse_dir_and_cli(argc, argv, &g_dir, &g_cli)) return 2;
  ::mkdir(g_dir.c_str(), 0777);
  g_path[0] = g_dir + "/arc90_1m.txt";
  g_path[1] = g_dir + "/rack_floor_1m.txt";
  for (int f = 0; f < 2; ++f) {
    if (bench::exists(g_path[f])) continue;
    std::fprintf(stderr, "writing %s\n", g_path[f].c_str());
    const PointCloud c = f == 0 ? make_scan(ScanKind::kMillion90).cloud
                                : make_scene(SceneKind::kRackFloorMillion).cloud;
    if (!WriteText(g_path[f], c)) {
      std::fprintf(stderr, "cannot write %s\n", g_path[f].c_str());
      return 1;
    }
  }
  for (int f = 0; f < 2; ++f) {
    const ScanReadResult r = read_scan_file(g_path[f]);
    if (!r.ok) {
      std::fprintf(stderr, "%s\n", r.error.c_str());
      return 1;
    }
    g_cloud[f] = r.cloud;
    g_wc_seconds[f] = BestWc(g_path[f]);
    if (!(g_wc_seconds[f] > 0.0)) {
      std::fprintf(stderr, "wc -l %s does not run\n", g_path[f].c_str());
      return 1;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s (%zu points), wc -l best of 20: %.2f ms",
                  g_path[f].c_str(), g_cloud[f].size(), g_wc_seconds[f] * 1e3);
    benchmark::AddCustomContext(kNames[f], text);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
