// PCD scans: fields x, y and z; ascii, binary and binary_compressed data.
#include <cstring>
#include <string>
#include <vector>

#include "cloud_io/lzf.h"
#include "cloud_io/scan_input.h"

namespace scan {

namespace {

enum class Data { kAscii, kBinary, kCompressed };

struct Field {
  std::string name;
  std::size_t size = 4;
  char type = 'F';
  std::uint64_t count = 1;
};

struct Header {
  std::vector<Field> fields;
  bool has_size = false, has_type = false, has_points = false;
  std::uint64_t width = 0, height = 1, points = 0;
  Data data = Data::kAscii;
};

constexpr std::size_t kMaxFields = 4096;
// The most values one field may have in a record.
constexpr std::uint64_t kMaxCount = 1000000;
// LZF turns at most 3 bytes into 264 (a back reference of the longest
// length): a stream that claims more than this ratio lies.
constexpr std::uint64_t kMaxLzfRatio = 88;

// SIZE, TYPE or COUNT (key), one value per field, into the fields.
bool field_values(const std::string& key, const std::vector<std::string>& w, Header& h,
                  std::string& what) {
  auto fail = [&](const std::string& reason) {
    what = reason;
    return false;
  };
  const std::size_t n = w.size() - 1;
  if (h.fields.empty()) return fail(key + " before FIELDS");
  if (n != h.fields.size())
    return fail(key + " has " + std::to_string(n) + (n == 1 ? " value" : " values") + " for " +
                std::to_string(h.fields.size()) + " fields: it needs one per field");
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& v = w[i + 1];
    Field& f = h.fields[i];
    std::uint64_t k = 0;
    if (key == "TYPE") {
      if (v != "F" && v != "I" && v != "U")
        return fail("unknown TYPE " + quote_token(v) + ": expected F, I or U");
      f.type = v[0];
      continue;
    }
    const Count got = parse_count(v, &k);
    if (key == "COUNT" && (got == Count::kTooLarge || (got == Count::kOk && k > kMaxCount)))
      return fail("COUNT " + quote_token(v) + " is too large (at most " +
                  std::to_string(kMaxCount) + ")");
    if (got != Count::kOk || k == 0 || (key == "SIZE" && k > 8))
      return fail("bad " + key + " " + quote_token(v));
    if (key == "SIZE")
      f.size = static_cast<std::size_t>(k);
    else
      f.count = k;
  }
  if (key == "SIZE") h.has_size = true;
  if (key == "TYPE") h.has_type = true;
  return true;
}

// The meaning of one header line's words w (not empty, not a comment) in
// h; false with the reason in what. *data_line: it was the DATA line, the
// header's last.
bool header_entry(const std::vector<std::string>& w, Header& h, bool* data_line,
                  std::string& what) {
  auto fail = [&](const std::string& reason) {
    what = reason;
    return false;
  };
  const std::string& key = w[0];
  const std::size_t n = w.size() - 1;
  if (key == "VERSION" || key == "VIEWPOINT") return true;
  if (key == "FIELDS") {
    if (n == 0 || n > kMaxFields) return fail("FIELDS needs from 1 to 4096 names");
    h.fields.assign(n, Field());
    for (std::size_t i = 0; i < n; ++i) h.fields[i].name = w[i + 1];
  } else if (key == "SIZE" || key == "TYPE" || key == "COUNT") {
    return field_values(key, w, h, what);
  } else if (key == "WIDTH" || key == "HEIGHT" || key == "POINTS") {
    std::uint64_t k = 0;
    if (n != 1) return fail("bad " + key);
    const Count got = parse_count(w[1], &k);
    if (got != Count::kOk) return fail(count_error(got, key, w[1]));
    if (key == "WIDTH") h.width = k;
    if (key == "HEIGHT") h.height = k;
    if (key == "POINTS") {
      h.points = k;
      h.has_points = true;
    }
  } else if (key == "DATA") {
    if (n != 1) return fail("expected 'DATA ascii', 'DATA binary' or 'DATA binary_compressed'");
    if (w[1] == "ascii") {
      h.data = Data::kAscii;
    } else if (w[1] == "binary") {
      h.data = Data::kBinary;
    } else if (w[1] == "binary_compressed") {
      h.data = Data::kCompressed;
    } else {
      return fail("unknown DATA " + quote_token(w[1]) +
                  ": expected ascii, binary or binary_compressed");
    }
    *data_line = true;
  } else {
    return fail("unknown header line " + quote_token(key) +
                ": a PCD header holds VERSION, FIELDS, SIZE, TYPE, COUNT, WIDTH, HEIGHT, "
                "VIEWPOINT, POINTS and DATA lines");
  }
  return true;
}

// What the header must hold once its DATA line is read.
bool check_header(const std::string& name, Header& h, std::string& error) {
  if (h.fields.empty() || !h.has_size || !h.has_type) {
    error = scan_error(name, 0, "the header needs FIELDS, SIZE and TYPE");
    return false;
  }
  for (const Field& f : h.fields) {
    const bool ok = f.type == 'F' ? (f.size == 4 || f.size == 8)
                                  : (f.size == 1 || f.size == 2 || f.size == 4 || f.size == 8);
    if (!ok) {
      error =
          scan_error(name, 0,
                     "field " + quote_token(f.name) + ": TYPE " + f.type + " cannot have SIZE " +
                         std::to_string(f.size) + " (F takes 4 or 8; I and U 1, 2, 4 or 8)");
      return false;
    }
  }
  if (!h.has_points && __builtin_mul_overflow(h.width, h.height, &h.points)) {
    error = scan_error(name, 0, "WIDTH times HEIGHT is too large");
    return false;
  }
  return true;
}

bool read_header(Input& in, Header& h, std::string& error) {
  std::vector<std::string> w;
  for (bool data_line = false; !data_line;) {
    switch (next_header_line(in, w, error)) {
      case HeaderLine::kWords: break;
      case HeaderLine::kEnd:
        error = scan_error(in.name(), 0,
                           "the header has no DATA line: the file is cut short or not PCD");
        return false;
      case HeaderLine::kError: return false;
    }
    if (w.empty() || w[0][0] == '#') continue;
    std::string what;
    if (!header_entry(w, h, &data_line, what)) return line_error(in, what, error);
  }
  return check_header(in.name(), h, error);
}

// Where x, y, z and the extra field (when asked for: used = 4) are in a
// point's record, and as what.
struct Layout {
  int used = 3;
  std::size_t field[4] = {0, 0, 0, 0};
  std::size_t column[4] = {0, 0, 0, 0};  // among the ascii values of a point
  std::size_t offset[4] = {0, 0, 0, 0};  // in a binary record
  std::uint64_t columns = 0;
  std::uint64_t record_bytes = 0;
};

// The fields read, x, y, z and the extra one, each of COUNT 1.
bool find_fields(const std::string& name, const Header& h, const std::string& extra, Layout& l,
                 std::string& error) {
  const std::string wanted[4] = {"x", "y", "z", extra};
  l.used = extra.empty() ? 3 : 4;
  std::vector<std::uint64_t> column, offset;
  for (const Field& f : h.fields) {
    column.push_back(l.columns);
    offset.push_back(l.record_bytes);
    l.columns += f.count;
    l.record_bytes += f.count * f.size;
  }
  std::string names;
  for (const Field& f : h.fields) names += " " + f.name;
  for (int k = 0; k < l.used; ++k) {
    std::size_t i = 0;
    while (i < h.fields.size() && h.fields[i].name != wanted[k]) ++i;
    if (i == h.fields.size()) {
      error = scan_error(name, 0,
                         k < 3 ? "no field " + wanted[k] + " (FIELDS" + names +
                                     "): a point needs fields x, y and z"
                               : "no field " + quote_token(extra) + " (FIELDS" + names + ")");
      return false;
    }
    if (h.fields[i].count != 1) {
      error = scan_error(name, 0,
                         "field " + h.fields[i].name + " has COUNT " +
                             std::to_string(h.fields[i].count) + ": " +
                             (k < 3 ? "a coordinate" : "the extra field") + " needs COUNT 1");
      return false;
    }
    l.field[k] = i;
    l.column[k] = static_cast<std::size_t>(column[i]);
    l.offset[k] = static_cast<std::size_t>(offset[i]);
  }
  return true;
}

// A little-endian scalar of the field's TYPE and SIZE.
double decode(const unsigned char* p, const Field& f) {
  unsigned char b[8];
  for (std::size_t i = 0; i < f.size; ++i) b[i] = p[i];  // the host is little-endian
  if (f.type == 'F') {
    if (f.size == 4) {
      float v;
      std::memcpy(&v, b, 4);
      return v;
    }
    double v;
    std::memcpy(&v, b, 8);
    return v;
  }
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < f.size; ++i) u |= std::uint64_t{b[i]} << (8 * i);
  if (f.type == 'U') return static_cast<double>(u);
  const unsigned bits = static_cast<unsigned>(8 * f.size);
  if (bits < 64 && (u >> (bits - 1)) != 0) u |= ~std::uint64_t{0} << bits;  // sign-extend
  return static_cast<double>(static_cast<std::int64_t>(u));
}

std::string count_mismatch(const Header& h, std::uint64_t found) {
  if (found > h.points)
    return "POINTS is " + std::to_string(h.points) +
           " but the data holds more: the header's count is too low, or something else follows "
           "the points";
  return "POINTS is " + std::to_string(h.points) + " but the data holds " + std::to_string(found) +
         ": the file is cut short, or the header's count is too high";
}

bool read_ascii(Input& in, const Header& h, const Layout& l, ScanPoints& out, std::string& error) {
  auto stop = [](char c) { return is_blank(c); };
  std::uint64_t found = 0;
  for (;;) {
    const char* p;
    std::size_t length;
    switch (in.next_line(&p, &length, error)) {
      case Input::Line::kLine: break;
      case Input::Line::kEnd:
        if (found != h.points) {
          error = scan_error(in.name(), 0, count_mismatch(h, found));
          return false;
        }
        return true;
      case Input::Line::kError: return false;
    }
    const char* end = p + length;
    while (p != end && is_blank(*p)) ++p;
    if (p == end) continue;
    if (found == h.points) return line_error(in, count_mismatch(h, found + 1), error);
    double v4[4] = {0, 0, 0, 0};
    std::uint64_t column = 0;
    for (; p != end; ++column) {
      const char* t = p;
      while (p != end && !is_blank(*p)) ++p;
      int axis = -1;
      for (int k = 0; k < l.used; ++k)
        if (column == l.column[k]) axis = k;
      double v = NAN;
      const char* next;
      // Any field may hold nan: a missing normal, or an invalid point.
      if (parse_number(t, p, stop, &v, &next) == Number::kNotNumber)
        return line_error(in, not_a_number(t, p), error);
      if (axis >= 0) v4[axis] = v;
      while (p != end && is_blank(*p)) ++p;
    }
    if (column != l.columns)
      return line_error(
          in, std::to_string(column) + " values; the fields need " + std::to_string(l.columns),
          error);
    out.add(v4[0], v4[1], v4[2], v4[3]);
    ++found;
  }
}

bool read_binary(Input& in, const Header& h, const Layout& l, ScanPoints& out, std::string& error) {
  const std::string& name = in.name();
  const std::size_t bytes = static_cast<std::size_t>(l.record_bytes);
  if (bytes > kBufferBytes) {
    error = scan_error(name, 0, "a point's record is too large");
    return false;
  }
  for (std::uint64_t i = 0; i < h.points; ++i) {
    if (!in.want(bytes) || in.available() < bytes) {
      if (in.read_errno() == 0) error = scan_error(name, 0, count_mismatch(h, i));
      return false;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    double v4[4] = {0, 0, 0, 0};
    for (int k = 0; k < l.used; ++k) v4[k] = decode(p + l.offset[k], h.fields[l.field[k]]);
    out.add(v4[0], v4[1], v4[2], v4[3]);
    in.advance(bytes);
  }
  bool end = false;
  if (!in.at_end(&end)) return false;
  if (!end) {
    error = scan_error(name, 0, count_mismatch(h, h.points + 1));
    return false;
  }
  return true;
}

std::uint32_t le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

const char kCorrupt[] =
    "the compressed data is corrupt: the file is damaged; copy or save it again from its source";
const char kTruncated[] =
    "the compressed data is cut short: the file is incomplete; copy or save it again from its "
    "source";

// The two sizes that open compressed data, checked against what the
// header's points need and what LZF can make of that many bytes.
bool read_packed_sizes(Input& in, const Header& h, const Layout& l, std::uint32_t* packed,
                       std::uint32_t* unpacked, std::string& error) {
  const std::string& name = in.name();
  if (!in.want(8) || in.available() < 8) {
    if (in.read_errno() == 0)
      error = scan_error(name, 0, "the compressed data is missing: the file is cut short");
    return false;
  }
  *packed = le32(in.data());
  *unpacked = le32(in.data() + 4);
  in.advance(8);
  std::uint64_t expected;
  if (__builtin_mul_overflow(h.points, l.record_bytes, &expected) || expected != *unpacked) {
    error =
        scan_error(name, 0,
                   "the compressed data unpacks to " + std::to_string(*unpacked) +
                       " bytes, the header's points need " +
                       (expected == *unpacked ? std::string("more") : std::to_string(expected)) +
                       ": POINTS or the fields' SIZE and COUNT do not describe this data");
    return false;
  }
  if (*unpacked > std::uint64_t{*packed} * kMaxLzfRatio) {
    error = scan_error(name, 0, kCorrupt);
    return false;
  }
  if (in.size_known() && *packed > in.remaining_known()) {
    error = scan_error(name, 0, kTruncated);
    return false;
  }
  return true;
}

// What follows the compressed block: nothing, or zero bytes. PCL's writer
// sizes the file before it knows how small the block will be and leaves
// the rest as zeros (kilobytes of them), and PCL reads such files, so
// zeros are padding, consumed without a word: every file PCL writes has
// them. Anything else may be a second block or another file joined on,
// which this reader does not guess at: an error saying where this scan
// ends.
bool skip_padding(Input& in, std::string& error) {
  const std::uint64_t end_of_points = in.consumed();
  for (;;) {
    if (!in.want(1)) return false;
    if (in.available() == 0) return true;
    const char* p = in.data();
    const std::size_t n = in.available();
    std::size_t zeros = 0;
    while (zeros < n && p[zeros] == 0) ++zeros;
    if (zeros < n) {
      const std::string at = std::to_string(end_of_points);
      error = scan_error(in.name(), 0,
                         "the compressed points end at byte " + at +
                             " and are followed by data that is not zero padding: if it is not "
                             "part of this scan, keep the file's first " +
                             at + " bytes (head -c " + at + ")");
      return false;
    }
    in.advance(zeros);
  }
}

// The compressed data holds each field of every point together (all the
// x, then all the y, ...), compressed with LZF after two sizes. It is
// unpacked as the points are read, one cursor per field walking its column
// (lzf.h), so neither the unpacked block nor, from a file that can be read
// again by position, the packed one is held whole; a pipe's packed bytes
// are held as they arrive. The stream must unpack to the promised size.
bool read_compressed(Input& in, const Header& h, const Layout& l, ScanPoints& out,
                     std::string& error) {
  const std::string& name = in.name();
  std::uint32_t packed = 0, unpacked = 0;
  if (!read_packed_sizes(in, h, l, &packed, &unpacked, error)) return false;
  LzfPacked source;
  source.size = packed;
  std::vector<unsigned char> held;
  if (in.can_read_at()) {
    source.in = &in;
    source.start = in.consumed();
    if (!in.skip(packed)) {
      if (in.read_errno() == 0) error = scan_error(name, 0, kTruncated);
      return false;
    }
  } else {
    if (!read_bytes(in, packed, held)) {
      if (in.read_errno() == 0) error = scan_error(name, 0, kTruncated);
      return false;
    }
    source.memory = held.data();
  }
  auto failed = [&](const LzfCursor& c) {
    if (!c.read_failed()) error = scan_error(name, 0, kCorrupt);
    return false;
  };
  // Each field's column starts after the columns of the fields before it.
  std::vector<LzfCursor> column(l.used, LzfCursor(source));
  std::uint64_t start[4] = {0, 0, 0, 0};
  int last = 0;
  for (int k = 0; k < l.used; ++k) {
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < l.field[k]; ++i) before += h.fields[i].size * h.fields[i].count;
    start[k] = before * h.points;
    if (start[k] > start[last]) last = k;
    if (!column[k].skip(start[k])) return failed(column[k]);
  }
  for (std::uint64_t i = 0; i < h.points; ++i) {
    double v4[4] = {0, 0, 0, 0};
    for (int k = 0; k < l.used; ++k) {
      const Field& f = h.fields[l.field[k]];
      unsigned char bytes[8];
      if (!column[k].read(bytes, f.size)) return failed(column[k]);
      v4[k] = decode(bytes, f);
    }
    out.add(v4[0], v4[1], v4[2], v4[3]);
  }
  // The last column read goes on to the stream's end, which must be the
  // promised size exactly.
  const std::uint64_t read_to = start[last] + h.points * h.fields[l.field[last]].size;
  if (!column[last].skip(unpacked - read_to) || !column[last].at_end()) return failed(column[last]);
  return skip_padding(in, error);
}

}  // namespace

bool read_pcd(Input& in, ScanPoints& out, std::string& error) {
  Header h;
  Layout l;
  if (!read_header(in, h, error) || !find_fields(in.name(), h, out.extra_field, l, error))
    return false;
  const std::uint64_t min_bytes = h.data == Data::kAscii ? 2 * l.columns : l.record_bytes;
  // Compressed data may be much smaller than the points it holds.
  out.reserve(clamp_reserve(in, h.points, h.data == Data::kCompressed ? 1 : min_bytes));
  switch (h.data) {
    case Data::kAscii: return read_ascii(in, h, l, out, error);
    case Data::kBinary: return read_binary(in, h, l, out, error);
    case Data::kCompressed: break;
  }
  return read_compressed(in, h, l, out, error);
}

}  // namespace scan
