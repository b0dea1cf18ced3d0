// Million-point benchmark: a 1,000,000-point scan of a 90-degree arc
// (radius 51, axis 20 degrees from x, length 200, noise 0.5) as a text file
// and as a binary PLY file, and what arcball-fit does with it, per point,
// each beside two baselines measured in the same run:
//   - a bare read of the file's bytes in the reader's block size (what any
//     reader pays to get the bytes);
//   - the memory floor of one pass over the cloud: the 24 bytes of a point's
//     x, y and z at the memcpy bandwidth over a working set of the cloud's
//     size (what any pass over the cloud pays; a fit makes many).
// Measured: read_scan_file on each file, fit_cylinders on the cloud with 1
// and 2 threads, and the whole command (arcball-fit FILE --json, standard
// output thrown away) when that program runs.
//
// Usage: scan_bench [benchmark flags] [--dir=DIR] [--cli=PROGRAM]
//   DIR holds the two files (made there when missing).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cloud_io/scan_reader.h"
#include "fitting/cylinder_fit.h"
#include "scan_generator.h"

namespace {

std::string g_dir = SCAN_BENCH_DIR;
std::string g_cli = ARCBALL_FIT_EXE;
std::string g_text_path, g_ply_path;
std::size_t g_points = 0;
PointCloud g_cloud;  // the text file's cloud, read once
double g_memcpy_bytes_per_s = 0;
double g_bare_s_per_point[2] = {0, 0};  // text, PLY
bool g_cli_runs = false;

constexpr double kPassBytesPerPoint = 24.0;           // x, y and z as doubles
constexpr std::size_t kBlock = std::size_t{4} << 20;  // the reader's block size

// === The files

bool WriteFiles() {
  const Scan scan = make_scan(ScanKind::kMillion90);
  const PointCloud& c = scan.cloud;
  std::FILE* t = std::fopen(g_text_path.c_str(), "w");
  std::FILE* p = std::fopen(g_ply_path.c_str(), "wb");
  if (t == nullptr || p == nullptr) {
    if (t) std::fclose(t);
    if (p) std::fclose(p);
    return false;
  }
  // Six decimals in the text, float32 in the PLY: what scanners' exports
  // commonly hold.
  for (std::size_t i = 0; i < c.size(); ++i)
    std::fprintf(t, "%.6f %.6f %.6f\n", c.x[i], c.y[i], c.z[i]);
  std::fprintf(p,
               "ply\nformat binary_little_endian 1.0\ncomment 90-degree arc, radius 51\n"
               "element vertex %zu\nproperty float x\nproperty float y\nproperty float z\n"
               "end_header\n",
               c.size());
  for (std::size_t i = 0; i < c.size(); ++i) {
    const float v[3] = {static_cast<float>(c.x[i]), static_cast<float>(c.y[i]),
                        static_cast<float>(c.z[i])};
    std::fwrite(v, sizeof v, 1, p);
  }
  const bool ok = std::fclose(t) == 0;
  return std::fclose(p) == 0 && ok;
}

// Reads the whole file in the reader's block size; returns the bytes.
std::size_t BareRead(const std::string& path, char* buf) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::size_t total = 0;
  ssize_t got;
  while ((got = ::read(fd, buf, kBlock)) > 0) total += static_cast<std::size_t>(got);
  ::close(fd);
  return total;
}

double BestBareRead(const std::string& path) {
  std::unique_ptr<char[]> buf(new char[kBlock]);
  double best = 1e30;
  for (int rep = 0; rep < 20; ++rep) {  // the best of several: page cache warm
    const double t0 = bench::now();
    benchmark::DoNotOptimize(BareRead(path, buf.get()));
    best = std::min(best, bench::now() - t0);
  }
  return best;
}

double MeasureMemcpy(std::size_t bytes) {
  std::vector<char> src(bytes, 1), dst(bytes, 0);
  double best = 1e30;
  for (int rep = 0; rep < 30; ++rep) {
    const double t0 = bench::now();
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
    best = std::min(best, bench::now() - t0);
  }
  benchmark::DoNotOptimize(dst.data());
  return 2.0 * bytes / best;  // read once, written once
}

// Runs the command line on path with its output thrown away; the exit
// status, or -1 when it could not run.
int RunCli(const std::string& path) { return bench::run_quietly({g_cli, path, "--json"}); }

// The reader's peak memory per point: the growth of the peak resident size
// of a fresh child process that reads the file (before the benchmarks, so
// the parent's own cloud is not counted). -1 when it cannot be measured.
double PeakBytesPerPoint(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    struct rusage before, after;
    ::getrusage(RUSAGE_SELF, &before);
    const ScanReadResult r = read_scan_file(path);
    ::getrusage(RUSAGE_SELF, &after);
    double per_point = -1;
    if (r.ok) per_point = (after.ru_maxrss - before.ru_maxrss) * 1024.0 / r.cloud.size();
    const ssize_t wrote = ::write(fds[1], &per_point, sizeof per_point);
    _exit(wrote == sizeof per_point ? 0 : 1);
  }
  ::close(fds[1]);
  double per_point = -1;
  if (pid < 0 || ::read(fds[0], &per_point, sizeof per_point) != sizeof per_point) per_point = -1;
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return per_point;
}

// === Reporting: ns per point and the ratios to both baselines

void Report(benchmark::State& state, double elapsed, int bare_index) {
  const double s_per_point = elapsed / (static_cast<double>(state.iterations()) * g_points);
  const double floor_s = kPassBytesPerPoint / g_memcpy_bytes_per_s;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_points));
  state.counters["ns_per_point"] = s_per_point * 1e9;
  state.counters["bare_read_ns_per_point"] = g_bare_s_per_point[bare_index] * 1e9;
  state.counters["x_bare_read"] = s_per_point / g_bare_s_per_point[bare_index];
  state.counters["floor_ns_per_point"] = floor_s * 1e9;
  state.counters["x_floor"] = s_per_point / floor_s;
}

const std::string& PathOf(int index) { return index == 0 ? g_text_path : g_ply_path; }

// === Benchmarks (argument 0: the text file, 1: the PLY file)

void BM_BareRead(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  std::unique_ptr<char[]> buf(new char[kBlock]);
  const double t0 = bench::now();
  for (auto _ : state) benchmark::DoNotOptimize(BareRead(PathOf(index), buf.get()));
  Report(state, bench::now() - t0, index);
}

void BM_ReadScan(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  std::size_t n = 0;
  const double t0 = bench::now();
  for (auto _ : state) {
    const ScanReadResult r = read_scan_file(PathOf(index));
    n = r.cloud.size();
  }
  Report(state, bench::now() - t0, index);
  if (n != g_points) state.SkipWithError("the file did not read whole");
}

void BM_FitCylinders(benchmark::State& state) {
  FitOptions options;
  options.threads = static_cast<int>(state.range(0));
  bool ok = false;
  const double t0 = bench::now();
  for (auto _ : state) {
    const FitResult r = fit_cylinders(g_cloud.view(), options);
    ok = r.ok;
  }
  Report(state, bench::now() - t0, 0);
  if (!ok) state.SkipWithError("fit_cylinders found no cylinder");
}

void BM_Command(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  if (!g_cli_runs) {
    state.SkipWithError("arcball-fit FILE --json does not run here (not built yet?)");
    return;
  }
  int status = 0;
  const double t0 = bench::now();
  for (auto _ : state) status = RunCli(PathOf(index));
  Report(state, bench::now() - t0, index);
  if (status != 0) state.SkipWithError("arcball-fit failed");
}

BENCHMARK(BM_BareRead)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadScan)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitCylinders)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Command)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!bench::parse_dir_and_cli(argc, argv, &g_dir, &g_cli)) return 2;
  ::mkdir(g_dir.c_str(), 0777);
  g_text_path = g_dir + "/arc90_1m.txt";
  g_ply_path = g_dir + "/arc90_1m.ply";
  if (!bench::exists(g_text_path) || !bench::exists(g_ply_path)) {
    std::fprintf(stderr, "writing %s and %s\n", g_text_path.c_str(), g_ply_path.c_str());
    if (!WriteFiles()) {
      std::fprintf(stderr, "cannot write the files in %s\n", g_dir.c_str());
      return 1;
    }
  }
  // Measured first, while this process is small (the child is a copy).
  const double peak_text = PeakBytesPerPoint(g_text_path);
  const double peak_ply = PeakBytesPerPoint(g_ply_path);
  const ScanReadResult r = read_scan_file(g_text_path);
  if (!r.ok) {
    std::fprintf(stderr, "%s\n", r.error.c_str());
    return 1;
  }
  g_cloud = r.cloud;
  g_points = g_cloud.size();

  // The baselines, taken once before the benchmarks run.
  g_memcpy_bytes_per_s = MeasureMemcpy(static_cast<std::size_t>(kPassBytesPerPoint * g_points));
  g_bare_s_per_point[0] = BestBareRead(g_text_path) / g_points;
  g_bare_s_per_point[1] = BestBareRead(g_ply_path) / g_points;
  g_cli_runs = RunCli(g_ply_path) == 0;

  char text[96];
  std::snprintf(text, sizeof text, "%zu points", g_points);
  benchmark::AddCustomContext("scan", g_dir + "/arc90_1m.{txt,ply} (" + text + ")");
  std::snprintf(text, sizeof text, "%.2f GB/s", g_memcpy_bytes_per_s / 1e9);
  benchmark::AddCustomContext("memcpy_bandwidth", text);
  std::snprintf(text, sizeof text, "text %.1f, PLY %.1f (the coordinates as doubles: 24)",
                peak_text, peak_ply);
  benchmark::AddCustomContext("reader_peak_bytes_per_point", text);
  benchmark::AddCustomContext("arcball_fit", g_cli_runs ? g_cli : g_cli + " (does not run)");

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
