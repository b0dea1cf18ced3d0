// Text scans: the first three numbers of each line.
#include <cstring>

#include "fitting/scan_input.h"

namespace scan {

namespace {

// "1 2 3\n" is the shortest line that holds a point.
constexpr std::uint64_t kMinBytesPerPoint = 6;

bool is_end_or_separator(char c) { return is_separator(c); }

}  // namespace

bool read_text(Input& in, const std::string& name, PointCloud& cloud, std::string& error) {
  cloud.reserve(clamp_reserve(in, ~std::uint64_t{0}, kMinBytesPerPoint));
  // A triple may be split over lines: the numbers of short lines wait here.
  double pending[3];
  int npending = 0;
  bool seen_content = false;
  for (bool first_line = true;; first_line = false) {
    const char* p;
    std::size_t length;
    switch (in.next_line(&p, &length)) {
      case Input::Line::kLine: break;
      case Input::Line::kEnd:
        if (npending != 0) {
          error = scan_error(name, in.line(),
                             "a point needs three numbers; the file ends after " +
                                 std::to_string(npending));
          return false;
        }
        return true;
      case Input::Line::kTooLong:
        error = scan_error(name, in.line(),
                           "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
        return false;
      case Input::Line::kReadError: return false;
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
        pending[npending++] = v;
        p = next;
        continue;
      }
      // The first line may name the columns (x,y,z,intensity).
      if (header_allowed && npending == 0) break;
      error = scan_error(name, in.line(),
                         quote_token(p, end) + (got == Number::kNotFinite
                                                    ? " is not a finite number"
                                                    : " is not a number"));
      return false;
    }
    if (npending == 3) {
      cloud.push_back(pending[0], pending[1], pending[2]);
      npending = 0;
    }
  }
}

}  // namespace scan
