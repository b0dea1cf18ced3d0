// Fitting benchmark: loading a 50000-point file and one ICP step on 50000
// points, through the desktop store (what the program does) and through
// the core alone (a PointCloud, no store; the step also on 200000 points,
// beyond the store's limit), reported per point, each beside a baseline
// measured in the same run:
//   - loading beside a bare read of the file's bytes (what any reader pays);
//   - the step beside its memory floor: the bytes it touches (per point it
//     reads x, y, z and writes the closest x, y, z in the pairing pass, then
//     reads both again for the cross-covariance: 96 bytes) divided by the
//     memcpy bandwidth over a working set of the same size.
// Standard output goes to /dev/null during the timed calls, so the figures
// are the work plus formatting the console text, not the terminal; the
// StepPrinting benchmarks measure that formatting alone.
//
// Usage: fitting_bench [benchmark flags] [--points=FILE]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop_store/axes.h"
#include "desktop_store/icp.h"
#include "desktop_store/points.h"
#include "fitting/fitting.h"
#include "linalg/dense.h"

namespace {

std::string g_points_path = FITTING_BENCH_POINTS;
int g_file_points = 0;            // points in the file, counted once
double g_memcpy_bytes_per_s = 0;  // measured before the benchmarks run
double g_bare_read_s_per_point = 0;

constexpr double kStepBytesPerPoint = 96.0;

// Sends standard output to /dev/null for the life of the object.
class SilencedStdout {
 public:
  SilencedStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    close(null_fd);
  }
  ~SilencedStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  SilencedStdout(const SilencedStdout&) = delete;
  SilencedStdout& operator=(const SilencedStdout&) = delete;

 private:
  int saved_;
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reads the whole file the way the reader does (text mode, 256 KiB at a
// time) and returns the number of bytes.
size_t BareRead(const char* path, char* buf, size_t cap) {
  std::FILE* f = std::fopen(path, "rt");
  if (f == nullptr) return 0;
  size_t total = 0, got;
  while ((got = std::fread(buf, 1, cap, f)) > 0) total += got;
  std::fclose(f);
  return total;
}

// Per-point counters from the time of the benchmark loop (measured around
// it, so the loop's own bookkeeping is included; it is negligible at these
// sizes), and the multiple of a baseline time per point.
class PerPoint {
 public:
  explicit PerPoint(benchmark::State& state) : state_(state), t0_(Now()) {}
  void Report(int points, double baseline_s_per_point, const char* baseline_name) {
    const double elapsed = Now() - t0_;
    const double iterations = static_cast<double>(state_.iterations());
    const double s_per_point = elapsed / (iterations * points);
    state_.SetItemsProcessed(state_.iterations() * points);
    state_.counters["ns_per_point"] = s_per_point * 1e9;
    if (baseline_s_per_point > 0) {
      state_.counters[std::string(baseline_name) + "_ns_per_point"] = baseline_s_per_point * 1e9;
      state_.counters[std::string("x_") + baseline_name] = s_per_point / baseline_s_per_point;
    }
  }

 private:
  benchmark::State& state_;
  double t0_;
};

// === Loading

void BM_BareRead(benchmark::State& state) {
  constexpr size_t kCap = 1 << 18;
  std::unique_ptr<char[]> buf(new char[kCap]);
  PerPoint timer(state);
  for (auto _ : state) benchmark::DoNotOptimize(BareRead(g_points_path.c_str(), buf.get(), kCap));
  timer.Report(g_file_points, 0, "");
}

void BM_Load(benchmark::State& state) {
  double xc, yc, zc, radius;
  PerPoint timer(state);
  {
    SilencedStdout quiet;
    for (auto _ : state) read_points_file(g_points_path.c_str(), &xc, &yc, &zc, &radius);
  }
  timer.Report(g_file_points, g_bare_read_s_per_point, "bare_read");
  if (n_points != g_file_points) state.SkipWithError("the file did not load whole");
}

// For comparison: the plain fscanf(" %lf %lf %lf") loop into the store,
// which the reader replaces (the rest of a load is left out).
void BM_FscanfLoop(benchmark::State& state) {
  PerPoint timer(state);
  int count = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(g_points_path.c_str(), "rt");
    count = 0;
    while (count < MAX_POINTS &&
           std::fscanf(f, " %lf %lf %lf", &point_x[count], &point_y[count], &point_z[count]) == 3)
      ++count;
    std::fclose(f);
  }
  timer.Report(g_file_points, g_bare_read_s_per_point, "bare_read");
  if (count != g_file_points) state.SkipWithError("the file did not scan whole");
}

// The core reader alone: the whole file into a PointCloud whose storage is
// kept from one read to the next, as the desktop store keeps it.
void BM_CoreRead(benchmark::State& state) {
  PerPoint timer(state);
  size_t count = 0;
  PointsRead r;
  for (auto _ : state) {
    read_points_path_reusing(g_points_path.c_str(), r);
    count = r.cloud.size();
    benchmark::DoNotOptimize(count);
  }
  timer.Report(g_file_points, g_bare_read_s_per_point, "bare_read");
  if (count != static_cast<size_t>(g_file_points))
    state.SkipWithError("the file did not read whole");
}

// === One ICP step

// The first `count` points of the file, and the first estimate of a load.
void LoadPrefix(int count) {
  double xc, yc, zc, radius;
  SilencedStdout quiet;
  read_points_file(g_points_path.c_str(), &xc, &yc, &zc, &radius);
  n_points = std::min(n_points, count);
  compute_principal_axes(&xc, &yc, &zc, &radius);
}

void BM_IcpStep(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  LoadPrefix(count);
  if (n_points != count) {
    state.SkipWithError("the file has too few points");
    return;
  }
  PerPoint timer(state);
  {
    SilencedStdout quiet;
    for (auto _ : state) icp_step();
  }
  timer.Report(count, kStepBytesPerPoint / g_memcpy_bytes_per_s, "floor");
}

// The core's step on the file's cloud, repeated with a small shift up to
// the asked size, from the file's first estimate; nothing printed.
void BM_CoreIcpStep(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const PointsRead file = read_points_path(g_points_path.c_str());
  if (file.cloud.empty()) {
    state.SkipWithError("no points");
    return;
  }
  PointCloud cloud;
  cloud.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t k = i % file.cloud.size();
    const double shift = 1e-3 * static_cast<double>(i / file.cloud.size());
    cloud.push_back(file.cloud.x[k] + shift, file.cloud.y[k], file.cloud.z[k] - shift);
  }
  const Cylinder start = first_estimate(principal_axes(cloud.view()), cloud.view());
  std::vector<double> qx(count), qy(count), qz(count);
  PerPoint timer(state);
  for (auto _ : state) {
    const IcpStep step = icp_step(cloud.view(), start, {qx.data(), qy.data(), qz.data()});
    benchmark::DoNotOptimize(step.cylinder.point[0]);
  }
  timer.Report(static_cast<int>(count), kStepBytesPerPoint / g_memcpy_bytes_per_s, "floor");
}

// The step's console text alone: the same calls with the same shapes.
void BM_StepPrinting(benchmark::State& state) {
  const bool line_buffered = state.range(0) != 0;
  const double v[3] = {-36.155746, 21.869745, -0.766518};
  const double m[9] = {146404.099012, 245382.809807, 6397.651360,  245382.809807, 424290.538595,
                       -8295.402648,  6397.651360,   -8295.402648, 796722.046549};
  SilencedStdout quiet;
  // A terminal gets stdout line-buffered: one write per line.
  static char buffer[BUFSIZ];
  if (line_buffered) std::setvbuf(stdout, buffer, _IOLBF, sizeof buffer);
  for (auto _ : state) {
    dvec_print("CP", v, 3);
    dvec_print("CQ", v, 3);
    dmat_print("M", m, 3, 3);
    dmat_print("Mt", m, 3, 3);
    dmat_print("MtM", m, 3, 3);
    dmat_print("MtM?", m, 3, 3);
    dvec_print("d", v, 3);
    dmat_print("U", m, 3, 3);
    dmat_print("D", m, 3, 3);
    dmat_print("V", m, 3, 3);
    dmat_print("R", m, 3, 3);
  }
  std::fflush(stdout);
  if (line_buffered) std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

// === memcpy bandwidth over the step's working set (six arrays of points)

double MeasureMemcpy(size_t bytes) {
  std::vector<char> src(bytes, 1), dst(bytes, 0);
  double best = 1e30;
  for (int rep = 0; rep < 500; ++rep) {  // the best of many: caches warm
    const double t0 = Now();
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
    best = std::min(best, Now() - t0);
  }
  benchmark::DoNotOptimize(dst.data());
  return 2.0 * bytes / best;  // read once, written once
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::vector<char> src(bytes, 1), dst(bytes, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(bytes));
}

constexpr int64_t kStepWorkingSet = 6 * int64_t{MAX_POINTS} * 8;

BENCHMARK(BM_Memcpy)->Arg(kStepWorkingSet / 2)->UseRealTime();
BENCHMARK(BM_BareRead)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FscanfLoop)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoreRead)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcpStep)->Arg(MAX_POINTS)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoreIcpStep)
    ->Arg(MAX_POINTS)
    ->Arg(4 * MAX_POINTS)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepPrinting)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--points=", 9) == 0) {
      g_points_path = argv[i] + 9;
    } else {
      std::fprintf(stderr, "unknown argument %s\nusage: %s [benchmark flags] [--points=FILE]\n",
                   argv[i], argv[0]);
      return 2;
    }
  }

  // Count the file's points once, and take the baselines.
  double xc, yc, zc, radius;
  {
    SilencedStdout quiet;
    read_points_file(g_points_path.c_str(), &xc, &yc, &zc, &radius);
  }
  g_file_points = n_points;
  if (g_file_points <= 0) {
    std::fprintf(stderr,
                 "no points read from %s (make it with tools/make_sample_data.py --bench)\n",
                 g_points_path.c_str());
    return 1;
  }
  g_memcpy_bytes_per_s = MeasureMemcpy(kStepWorkingSet / 2);
  {
    constexpr size_t kCap = 1 << 18;
    std::unique_ptr<char[]> buf(new char[kCap]);
    double best = 1e30;
    for (int rep = 0; rep < 300; ++rep) {  // the best of many: page cache warm
      const double t0 = Now();
      benchmark::DoNotOptimize(BareRead(g_points_path.c_str(), buf.get(), kCap));
      best = std::min(best, Now() - t0);
    }
    g_bare_read_s_per_point = best / g_file_points;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d", g_file_points);
  benchmark::AddCustomContext("points_file", g_points_path + " (" + text + " points)");
  std::snprintf(text, sizeof text, "%.2f GB/s", g_memcpy_bytes_per_s / 1e9);
  benchmark::AddCustomContext("memcpy_bandwidth", text);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
