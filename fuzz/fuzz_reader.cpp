// Fuzz target: arbitrary bytes as a points file.
//
// The core reader must take exactly what the C library's fscanf(" %lf %lf
// %lf") loop takes, stopping at a triple that is not whole or at a value
// that is not finite, and hold no more of the file at a time than its fixed
// window or one and a half times its longest run of characters that are
// not white space; its capped read must count the same points and keep the
// first of them. The desktop store must then hold the file's first
// MAX_POINTS points, never a value that is not finite, and write a note
// naming the file on standard error for each of: a non-finite value, a file
// of more than MAX_POINTS points, a file without points (the principal
// axes may add a line of their own). Content that the scan readers' format
// detection does not call text goes to them instead: the store then holds
// an even sample of what they read, or nothing with one note.
//
// Input: the file's bytes. To reach the store's limit from a small input,
// an input that begins with "#R" and a count byte k stands for the rest of
// the input repeated 1024 * (k + 1) times (at most 1 MiB in all).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cloud_io/scan_reader.h"
#include "desktop_store/axes.h"
#include "desktop_store/points.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kMaxExpanded = 1u << 20;

std::string expand(const uint8_t* data, size_t size) {
  if (size >= 4 && data[0] == '#' && data[1] == 'R') {
    const std::string body(reinterpret_cast<const char*>(data) + 3, size - 3);
    size_t times = 1024u * (data[2] + 1u);
    if (body.size() * times > kMaxExpanded) times = kMaxExpanded / body.size();
    std::string out;
    out.reserve(body.size() * times);
    for (size_t i = 0; i < times; ++i) out += body;
    return out;
  }
  return std::string(reinterpret_cast<const char*>(data), size);
}

struct Reference {
  std::vector<double> values;  // x, y, z of each point
  bool non_finite = false;     // stopped at a value that is not finite
};

// The loop the reader stands for, run by the C library.
Reference reference_read(const char* path) {
  Reference r;
  std::FILE* f = std::fopen(path, "r");
  FUZZ_CHECK(f != nullptr, "cannot reopen %s", path);
  double x, y, z;
  while (std::fscanf(f, " %lf %lf %lf", &x, &y, &z) == 3) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
      r.non_finite = true;
      break;
    }
    r.values.insert(r.values.end(), {x, y, z});
  }
  std::fclose(f);
  return r;
}

// The reader's fixed window: what it holds for a file of one short line.
size_t window() {
  static const size_t bytes = [] {
    const fuzz::MemFile small("1 2 3\n");
    return read_points_path(small.path().c_str()).buffer_peak;
  }();
  return bytes;
}

// The reader's notes name the file; any other line comes from the
// principal axes (coordinates too large for them), which run only when
// points were read.
void check_notes(const std::string& err, const std::string& path, int due) {
  int reader_notes = 0;
  bool other_lines = false;
  for (size_t start = 0; start < err.size();) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(start, end - start);
    if (line.find(path) != std::string::npos) {
      ++reader_notes;
    } else {
      other_lines = true;
    }
    start = end + 1;
  }
  FUZZ_CHECK(reader_notes == due, "notes due %d, standard error: \"%s\"", due, err.c_str());
  FUZZ_CHECK(!other_lines || n_points > 0, "standard error: \"%s\"", err.c_str());
}

// A scan: the store holds an even sample of what the scan reader reads
// (of up to 2 MAX_POINTS points, point floor(i N / MAX_POINTS); of more,
// what the reader asked for that sample keeps, counting them all), or
// nothing, with one note, when it reads nothing.
void check_scan(const std::string& text, const std::string& path, const std::string& err) {
  const ScanReadResult scan = read_scan_memory(text.data(), text.size(), path);
  ScanReadOptions options;
  options.sample = MAX_POINTS;
  const ScanReadResult sample = read_scan_memory(text.data(), text.size(), path, options);
  const size_t total = scan.ok ? scan.cloud.size() : 0;
  FUZZ_CHECK(sample.ok == scan.ok && sample.points == total, "the sample counted %llu of %zu",
             static_cast<unsigned long long>(sample.points), total);
  const size_t expected = std::min<size_t>(total, MAX_POINTS);
  FUZZ_CHECK(static_cast<size_t>(n_points) == expected, "stored %d points of the scan's %zu",
             n_points, total);
  for (int i = 0; i < n_points; ++i) {
    const size_t from =
        total > MAX_POINTS ? static_cast<size_t>(i) * total / MAX_POINTS : static_cast<size_t>(i);
    const PointCloud& in = total <= 2 * static_cast<size_t>(MAX_POINTS) ? scan.cloud : sample.cloud;
    const size_t at = total <= 2 * static_cast<size_t>(MAX_POINTS) ? from : static_cast<size_t>(i);
    FUZZ_CHECK(point_x[i] == in.x[at] && point_y[i] == in.y[at] && point_z[i] == in.z[at],
               "stored point %d is not the scan's point %zu", i, at);
  }
  check_notes(err, path, !scan.ok || total > MAX_POINTS ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_quiet_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = expand(data, size);
  const fuzz::MemFile file(text);

  n_points = -1;  // the reader must set it
  double xc = 0, yc = 0, zc = 0, radius = 1;
  const std::string err =
      fuzz::capture_stderr([&] { read_points_file(file.path().c_str(), &xc, &yc, &zc, &radius); });

  FUZZ_CHECK(n_points >= 0 && n_points <= MAX_POINTS, "n_points = %d", n_points);
  for (int i = 0; i < n_points; ++i) {
    FUZZ_CHECK(std::isfinite(point_x[i]) && std::isfinite(point_y[i]) && std::isfinite(point_z[i]),
               "point %d = (%g, %g, %g)", i, point_x[i], point_y[i], point_z[i]);
  }
  if (!points_file_is_text(text.data(), std::min(text.size(), kScanHeadBytes))) {
    check_scan(text, file.path(), err);
    return 0;
  }
  const Reference ref = reference_read(file.path().c_str());
  const size_t total = ref.values.size() / 3;
  // The core: every triple, the same bits, in bounded memory.
  const PointsRead core = read_points_path(file.path().c_str());
  FUZZ_CHECK(core.ok(), "read failed: %s", core.message.c_str());
  FUZZ_CHECK(core.cloud.size() == total, "core read %zu points, fscanf %zu", core.cloud.size(),
             total);
  FUZZ_CHECK((core.non_finite != 0) == ref.non_finite, "non-finite stop %zu, fscanf %d",
             core.non_finite, ref.non_finite);
  for (size_t i = 0; i < total; ++i) {
    const double got[3] = {core.cloud.x[i], core.cloud.y[i], core.cloud.z[i]};
    FUZZ_CHECK(std::memcmp(got, &ref.values[3 * i], sizeof got) == 0,
               "point %zu: (%.17g, %.17g, %.17g), fscanf (%.17g, %.17g, %.17g)", i, got[0], got[1],
               got[2], ref.values[3 * i], ref.values[3 * i + 1], ref.values[3 * i + 2]);
  }
  size_t longest_run = 0;
  for (size_t i = 0, run = 0; i < text.size(); ++i) {
    run = std::isspace(static_cast<unsigned char>(text[i])) ? 0 : run + 1;
    if (run > longest_run) longest_run = run;
  }
  FUZZ_CHECK(core.buffer_peak <= std::max(window(), longest_run * 3 / 2),
             "window of %zu bytes for a longest run of %zu", core.buffer_peak, longest_run);

  // The capped read counts what the whole read holds and keeps the first.
  {
    std::FILE* f = std::fopen(file.path().c_str(), "r");
    FUZZ_CHECK(f != nullptr, "cannot reopen %s", file.path().c_str());
    PointsRead capped;
    read_points_stream_capped(f, MAX_POINTS, capped);
    std::fclose(f);
    FUZZ_CHECK(capped.total == total && capped.cloud.size() == std::min<size_t>(total, MAX_POINTS),
               "capped read: %zu points, %zu kept, of %zu", capped.total, capped.cloud.size(),
               total);
  }

  // The store: the first MAX_POINTS points of the text.
  const size_t expected = std::min<size_t>(total, MAX_POINTS);
  FUZZ_CHECK(static_cast<size_t>(n_points) == expected, "stored %d points of %zu", n_points, total);
  for (int i = 0; i < n_points; ++i) {
    const double got[3] = {point_x[i], point_y[i], point_z[i]};
    FUZZ_CHECK(std::memcmp(got, &ref.values[3 * i], sizeof got) == 0,
               "stored point %d is not the file's", i);
  }
  const int notes_due =
      (ref.non_finite ? 1 : 0) + (total > MAX_POINTS ? 1 : 0) + (total == 0 && !ref.non_finite);
  check_notes(err, file.path(), notes_due);
  return 0;
}
