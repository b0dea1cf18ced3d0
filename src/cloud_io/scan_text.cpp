// Text scans: the first three numbers of each line.
#include <cstring>

#include "cloud_io/scan_input.h"

namespace scan {

namespace {

// "1 2 3\n" is the shortest line that holds a point.
constexpr std::uint64_t kMinBytesPerPoint = 6;
// After this many points the file's own line length sizes the arrays.
constexpr std::size_t kSamplePoints = 4096;

bool is_end_or_separator(char c) { return is_separator(c); }

}  // namespace

bool read_text(Input& in, PointCloud& cloud, std::string& error) {
  // Room for the first points, then for the rest at the bytes per point
  // seen so far (with a margin: lines vary). Room never used is address
  // space only; a guess too small costs one copy as the arrays grow.
  cloud.reserve(clamp_reserve(in, kSamplePoints, kMinBytesPerPoint));
  const std::uint64_t start = in.consumed();
  // A triple may be split over lines: the numbers of short lines wait here.
  double pending[3];
  int npending = 0;
  std::uint64_t pending_line = 0;  // where the pending numbers began
  bool seen_content = false;
  for (bool first_line = true;; first_line = false) {
    const char* p;
    std::size_t length;
    switch (in.next_line(&p, &length, error)) {
      case Input::Line::kLine: break;
      case Input::Line::kEnd:
        if (npending != 0) {
          error = scan_error(
              in.name(), pending_line,
              "a point needs three numbers; the file ends after " + std::to_string(npending));
          return false;
        }
        return true;
      case Input::Line::kError: return false;
    }
    const char* end = p + length;
    // A byte order mark (spreadsheets write one) is not part of the data.
    if (first_line && length >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    while (p != end && is_separator(*p)) ++p;
    if (p == end || *p == '#' || (*p == '/' && p + 1 != end && p[1] == '/')) continue;
    const bool header_allowed = !seen_content;
    seen_content = true;
    while (npending < 3) {
      while (p != end && is_separator(*p)) ++p;
      if (p == end) break;
      double v;
      const char* next;
      const Number got = parse_number(p, end, is_end_or_separator, &v, &next);
      if (got == Number::kOk) {
        if (npending == 0) pending_line = in.line();
        pending[npending++] = v;
        p = next;
        continue;
      }
      // The first line may name the columns (x,y,z,intensity).
      if (header_allowed && npending == 0) break;
      return line_error(in, number_error(got, p, end), error);
    }
    if (npending == 3) {
      cloud.push_back(pending[0], pending[1], pending[2]);
      npending = 0;
      if (cloud.size() == kSamplePoints && in.size_known()) {
        const double per_point = static_cast<double>(in.consumed() - start) / kSamplePoints;
        const double rest = static_cast<double>(in.remaining_known()) / per_point;
        cloud.reserve(kSamplePoints + static_cast<std::size_t>(1.25 * rest) + 1024);
      }
    }
  }
}

}  // namespace scan
