// Fuzz target: arbitrary bytes as a points file.
//
// The reader must take exactly what the C library's fscanf(" %lf %lf %lf")
// loop takes, stopping at a triple that is not whole, at a value that is not
// finite, and after MAX_POINTS points; never store more than MAX_POINTS or
// a value that is not finite; and write a note naming the file on standard
// error exactly when it stopped at a non-finite value or left content after
// MAX_POINTS points (the principal axes may add a line of their own).
//
// Input: the file's bytes. To reach the store's limit from a small input,
// an input that begins with "#R" and a count byte k stands for the rest of
// the input repeated 1024 * (k + 1) times (at most 1 MiB in all).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fitting/axes.h"
#include "fitting/points.h"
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
  bool more_after_limit = false;
};

// The loop the reader stands for, run by the C library.
Reference reference_read(const char* path) {
  Reference r;
  std::FILE* f = std::fopen(path, "r");
  FUZZ_CHECK(f != nullptr, "cannot reopen %s", path);
  double x, y, z;
  while (r.values.size() < 3u * MAX_POINTS && std::fscanf(f, " %lf %lf %lf", &x, &y, &z) == 3) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
      r.non_finite = true;
      break;
    }
    r.values.insert(r.values.end(), {x, y, z});
  }
  if (r.values.size() == 3u * MAX_POINTS) {
    char c;
    r.more_after_limit = std::fscanf(f, " %c", &c) == 1;
  }
  std::fclose(f);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::init_quiet_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::MemFile file(expand(data, size));
  const Reference ref = reference_read(file.path().c_str());

  n_points = -1;  // the reader must set it
  double xc = 0, yc = 0, zc = 0, radius = 1;
  const std::string err = fuzz::capture_stderr(
      [&] { read_points_file(file.path().c_str(), &xc, &yc, &zc, &radius); });

  FUZZ_CHECK(n_points >= 0 && n_points <= MAX_POINTS, "n_points = %d", n_points);
  for (int i = 0; i < n_points; ++i) {
    FUZZ_CHECK(std::isfinite(point_x[i]) && std::isfinite(point_y[i]) && std::isfinite(point_z[i]),
               "point %d = (%g, %g, %g)", i, point_x[i], point_y[i], point_z[i]);
  }
  const int expected = static_cast<int>(ref.values.size() / 3);
  FUZZ_CHECK(n_points == expected, "read %d points, fscanf %d", n_points, expected);
  for (int i = 0; i < n_points; ++i) {
    const double got[3] = {point_x[i], point_y[i], point_z[i]};
    FUZZ_CHECK(std::memcmp(got, &ref.values[3 * i], sizeof got) == 0,
               "point %d: (%.17g, %.17g, %.17g), fscanf (%.17g, %.17g, %.17g)", i, got[0], got[1],
               got[2], ref.values[3 * i], ref.values[3 * i + 1], ref.values[3 * i + 2]);
  }
  // The reader's notes name the file; any other line comes from the
  // principal axes (coordinates too large for them), which run only when
  // points were read.
  int reader_notes = 0;
  bool other_lines = false;
  for (size_t start = 0; start < err.size();) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(start, end - start);
    if (line.find(file.path()) != std::string::npos) {
      ++reader_notes;
    } else {
      other_lines = true;
    }
    start = end + 1;
  }
  const bool note_due = ref.non_finite || ref.more_after_limit;
  FUZZ_CHECK(reader_notes == (note_due ? 1 : 0), "note due %d, standard error: \"%s\"", note_due,
             err.c_str());
  FUZZ_CHECK(!other_lines || n_points > 0, "standard error: \"%s\"", err.c_str());
  return 0;
}
