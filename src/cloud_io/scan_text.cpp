// Text scans: one point per line, from the columns a header names or the
// first three.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "cloud_io/scan_input.h"

namespace scan {

namespace {

// "1 2 3\n" is the shortest line that holds a point.
constexpr std::uint64_t kMinBytesPerPoint = 6;
// After this many points the file's own line length sizes the arrays.
constexpr std::size_t kSamplePoints = 4096;

// Blanks, tabs, commas and semicolons (and the other ASCII white space).
struct AnySeparator {
  bool operator()(char c) const { return is_blank(c) || c == ',' || c == ';'; }
};
// With semicolons as separators, a comma belongs to the number.
struct SemicolonSeparator {
  bool operator()(char c) const { return is_blank(c) || c == ';'; }
};
constexpr AnySeparator is_separator;
constexpr SemicolonSeparator is_semicolon_separator;

bool is_comment(const char* p, const char* end) {
  return *p == '#' || (*p == '/' && p + 1 != end && p[1] == '/');
}

// How the file's lines are cut into fields and which of them are x, y, z:
// decided by its first line of content.
struct Columns {
  bool semicolons = false;        // ';' separates and ',' is a decimal comma
  bool named = false;             // a header named the columns
  std::size_t at[3] = {0, 1, 2};  // the fields of x, y and z
  std::size_t needed = 3;         // fields a line must reach: the last of at, plus one
};

class TextReader {
 public:
  TextReader(Input& in, ScanPoints& out, std::string& error) : in_(in), out_(out), error_(error) {}

  bool read() {
    // Room for the first points, then for the rest at the bytes per point
    // seen so far (with a margin: lines vary). Room never used is address
    // space only; a guess too small costs one copy as the arrays grow.
    out_.reserve(clamp_reserve(in_, kSamplePoints, kMinBytesPerPoint));
    start_ = in_.consumed();
    for (bool first_line = true;; first_line = false) {
      const char* p;
      std::size_t length;
      switch (in_.next_line(&p, &length, error_)) {
        case Input::Line::kLine: break;
        case Input::Line::kEnd: return true;
        case Input::Line::kError: return false;
      }
      const char* end = p + length;
      // A byte order mark (spreadsheets write one) is not part of the data.
      if (first_line && length >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
      while (p != end && is_separator(*p)) ++p;
      if (p == end) continue;
      if (!seen_content_) {
        if (!before_content(p, end)) continue;
      } else if (is_comment(p, end)) {
        continue;
      }
      if (!(columns_.semicolons ? point_line(p, end, is_semicolon_separator)
                                : point_line(p, end, is_separator)))
        return false;
    }
  }

 private:
  // A line before the first line of content (p is at its first field):
  // a comment, a PTS count, a header, or the first point, which settles
  // the separators and the columns. False when the line is used up.
  bool before_content(const char* p, const char* end) {
    if (*p == '#') return false;
    const bool semicolons = std::memchr(p, ';', static_cast<std::size_t>(end - p)) != nullptr;
    if (*p == '/' && p + 1 != end && p[1] == '/') {
      // A comment, unless it names the columns.
      if (name_columns(p + 2, end, semicolons)) seen_content_ = true;
      return false;
    }
    if (!seen_count_ && is_count(p, end)) {
      seen_count_ = true;
      return false;
    }
    seen_content_ = true;
    columns_.semicolons = semicolons;
    double v;
    const char* next;
    const bool number = parse_number(p, end, is_separator, &v, &next) != Number::kNotNumber ||
                        (semicolons && parse_number<','>(p, end, is_semicolon_separator, &v,
                                                         &next) != Number::kNotNumber);
    if (number) return true;
    name_columns(p, end, semicolons);  // a header, whether it names them or not
    return false;
  }

  // One integer alone on the line: a PTS file's point count.
  static bool is_count(const char* p, const char* end) {
    const char* q = p;
    while (q != end && *q >= '0' && *q <= '9') ++q;
    if (q == p) return false;
    while (q != end && is_separator(*q)) ++q;
    return q == end;
  }

  // A header line: true, with the columns and separators set, when it
  // names columns x, y and z (any case, maybe in double quotes) once each.
  bool name_columns(const char* p, const char* end, bool semicolons) {
    if (semicolons) return name_columns_split_by(p, end, is_semicolon_separator);
    return name_columns_split_by(p, end, is_separator);
  }
  template <class Sep>
  bool name_columns_split_by(const char* p, const char* end, Sep sep) {
    const bool semicolons = std::is_same<Sep, SemicolonSeparator>::value;
    std::size_t found[3] = {0, 0, 0};
    int times[3] = {0, 0, 0};
    for (std::size_t field = 0;; ++field) {
      while (p != end && sep(*p)) ++p;
      if (p == end) break;
      const char* t = p;
      while (p != end && !sep(*p)) ++p;
      const char* e = p;
      if (e - t == 3 && *t == '"' && e[-1] == '"') ++t, --e;
      if (e - t != 1) continue;
      const char c = static_cast<char>(*t | 0x20);  // lower case
      if (c >= 'x' && c <= 'z') {
        found[c - 'x'] = field;
        ++times[c - 'x'];
      }
    }
    if (times[0] != 1 || times[1] != 1 || times[2] != 1) return false;
    columns_.semicolons = semicolons;
    // "x y z" names the columns a line holds anyway.
    columns_.named = found[0] != 0 || found[1] != 1 || found[2] != 2;
    std::copy(found, found + 3, columns_.at);
    columns_.needed = 1 + *std::max_element(found, found + 3);
    return true;
  }

  // The next field's number at p into *v (NaN when it is not finite); false
  // with the error set when it is not a number.
  template <class Sep>
  [[gnu::always_inline]] bool field_number(const char*& p, const char* end, Sep sep, double* v) {
    const char* next = p;
    Number got = parse_number(p, end, sep, v, &next);
    if (got == Number::kNotNumber && columns_.semicolons)
      got = parse_number<','>(p, end, sep, v, &next);
    if (got == Number::kNotNumber) {
      const char* t = p;
      while (t != end && !sep(*t)) ++t;
      return line_error(in_, not_a_number(p, t), error_);
    }
    if (got == Number::kNotFinite) *v = NAN;
    p = next;
    return true;
  }

  // A line of data: its point, or the error naming the line.
  template <class Sep>
  bool point_line(const char* p, const char* end, Sep sep) {
    double xyz[3];
    if (!columns_.named) {
      int got = 0;
      for (; got < 3; ++got) {
        while (p != end && sep(*p)) ++p;
        if (p == end) break;
        if (!field_number(p, end, sep, &xyz[got])) return false;
      }
      if (got < 3)
        return line_error(in_, "a point needs three numbers; the line holds " + std::to_string(got),
                          error_);
    } else {
      std::size_t field = 0;
      for (; field < columns_.needed; ++field) {
        while (p != end && sep(*p)) ++p;
        if (p == end) break;
        int axis = -1;
        for (int k = 0; k < 3; ++k)
          if (columns_.at[k] == field) axis = k;
        if (axis >= 0) {
          if (!field_number(p, end, sep, &xyz[axis])) return false;
        } else {
          while (p != end && !sep(*p)) ++p;
        }
      }
      if (field < columns_.needed)
        return line_error(in_,
                          "the line has " + std::to_string(field) +
                              (field == 1 ? " field" : " fields") +
                              "; the header's x, y and z need " + std::to_string(columns_.needed),
                          error_);
    }
    out_.add(xyz[0], xyz[1], xyz[2]);
    ++points_;
    if (points_ == kSamplePoints && in_.size_known()) {
      const double per_point = static_cast<double>(in_.consumed() - start_) / kSamplePoints;
      const double rest = static_cast<double>(in_.remaining_known()) / per_point;
      out_.reserve(kSamplePoints + static_cast<std::size_t>(1.25 * rest) + 1024);
    }
    return true;
  }

  Input& in_;
  ScanPoints& out_;
  std::string& error_;
  Columns columns_;
  bool seen_count_ = false;    // a PTS count line was skipped
  bool seen_content_ = false;  // the first line of content came
  std::uint64_t points_ = 0;   // lines that held a point, kept or skipped
  std::uint64_t start_ = 0;    // bytes consumed before the first line
};

}  // namespace

bool read_text(Input& in, ScanPoints& out, std::string& error) {
  return TextReader(in, out, error).read();
}

}  // namespace scan
