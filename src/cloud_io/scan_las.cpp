// LAS scans: the coordinates of every point record of an uncompressed LAS
// 1.0 to 1.4 file, formats 0 to 10.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "cloud_io/scan_input.h"

namespace scan {

namespace {

// Where the public header block keeps what the reader needs (every field
// little-endian).
constexpr std::size_t kVersionMajor = 24;
constexpr std::size_t kVersionMinor = 25;
constexpr std::size_t kHeaderSizeAt = 94;
constexpr std::size_t kPointOffsetAt = 96;
constexpr std::size_t kRecordCountAt = 100;
constexpr std::size_t kPointFormatAt = 104;
constexpr std::size_t kRecordLengthAt = 105;
constexpr std::size_t kLegacyPointsAt = 107;
constexpr std::size_t kScaleAt = 131;
constexpr std::size_t kOffsetAt = 155;
constexpr std::size_t kPoints64At = 247;

// The header's size in LAS 1.0 to 1.2, 1.3 (a waveform offset more) and
// 1.4 (extended records and 64-bit counts).
constexpr std::size_t kHeaderBytes[5] = {227, 227, 227, 235, 375};

// A variable-length record's header: reserved (2), user id (16), record
// id (2), length after the header (2), description (32).
constexpr std::size_t kRecordHeaderBytes = 54;
constexpr std::size_t kUserIdAt = 2;
constexpr std::size_t kRecordLengthAfterAt = 20;

// The shortest point record of each format 0 to 10; x, y, z are the
// first three 32-bit integers of every one.
constexpr std::size_t kMinRecord[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
constexpr int kLastFormat = 10;

std::uint64_t le(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}
double le_double(const char* p) {
  const std::uint64_t bits = le(p, 8);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
std::int32_t le_int32(const char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(le(p, 4)));
}

struct Header {
  int minor = 0;
  std::size_t header_size = 0;
  std::uint64_t point_offset = 0;
  std::uint64_t records = 0;  // variable-length records after the header
  int format = 0;
  std::size_t record_length = 0;
  std::uint64_t points = 0;
  double scale[3] = {1, 1, 1};
  double offset[3] = {0, 0, 0};
};

// The fields of the header at p (n bytes of it at hand); false with the
// reason in what.
bool parse_header(const char* p, std::size_t n, Header& h, std::string& what) {
  auto fail = [&](const std::string& reason) {
    what = reason;
    return false;
  };
  if (n < kHeaderBytes[0]) return fail("the LAS header is cut short");
  const int major = static_cast<unsigned char>(p[kVersionMajor]);
  h.minor = static_cast<unsigned char>(p[kVersionMinor]);
  if (major != 1 || h.minor > 4)
    return fail("LAS " + std::to_string(major) + "." + std::to_string(h.minor) +
                " is not read (1.0 to 1.4 are)");
  h.header_size = static_cast<std::size_t>(le(p + kHeaderSizeAt, 2));
  if (h.header_size < kHeaderBytes[h.minor])
    return fail("a LAS 1." + std::to_string(h.minor) + " header takes " +
                std::to_string(kHeaderBytes[h.minor]) + " bytes, this one says " +
                std::to_string(h.header_size));
  if (n < kHeaderBytes[h.minor]) return fail("the LAS header is cut short");
  h.point_offset = le(p + kPointOffsetAt, 4);
  if (h.point_offset < h.header_size)
    return fail("the points start at byte " + std::to_string(h.point_offset) +
                ", inside the header");
  h.records = le(p + kRecordCountAt, 4);
  const unsigned format_byte = static_cast<unsigned char>(p[kPointFormatAt]);
  if ((format_byte & 0xC0) != 0) return fail(kLazRefusal);
  h.format = static_cast<int>(format_byte);
  if (h.format > kLastFormat)
    return fail("LAS point format " + std::to_string(h.format) + " is not read (0 to 10 are)");
  h.record_length = static_cast<std::size_t>(le(p + kRecordLengthAt, 2));
  if (h.record_length < kMinRecord[h.format])
    return fail("LAS point format " + std::to_string(h.format) + " needs records of " +
                std::to_string(kMinRecord[h.format]) + " bytes or more, the header says " +
                std::to_string(h.record_length));
  h.points = le(p + kLegacyPointsAt, 4);
  // LAS 1.4 counts in 64 bits; its legacy count is 0 for the newer formats.
  if (h.minor >= 4 && le(p + kPoints64At, 8) != 0) h.points = le(p + kPoints64At, 8);
  for (int k = 0; k < 3; ++k) {
    h.scale[k] = le_double(p + kScaleAt + 8 * k);
    h.offset[k] = le_double(p + kOffsetAt + 8 * k);
    if (!std::isfinite(h.scale[k]) || h.scale[k] == 0 || !std::isfinite(h.offset[k]))
      return fail("the header's scale factors and offsets must be finite, the scales not 0");
  }
  return true;
}

// The points must fit in the file: checked before anything is allocated.
bool check_size(const Input& in, const Header& h, std::string& what) {
  if (!in.size_known()) return true;
  std::uint64_t bytes;
  if (!__builtin_mul_overflow(h.points, std::uint64_t{h.record_length}, &bytes) &&
      !__builtin_add_overflow(bytes, h.point_offset, &bytes) && bytes <= in.total())
    return true;
  what = "the header's " + std::to_string(h.points) + " points of " +
         std::to_string(h.record_length) + " bytes from byte " + std::to_string(h.point_offset) +
         " need more than the file's " + std::to_string(in.total()) + " bytes";
  return false;
}

// Walks the variable-length records that lie before the points (a LAZ
// file announces itself in one) and stops at the first point.
bool skip_to_points(Input& in, const Header& h, std::string& error) {
  const std::string& name = in.name();
  for (std::uint64_t r = 0; r < h.records; ++r) {
    if (in.consumed() + kRecordHeaderBytes > h.point_offset) break;
    if (!in.want(kRecordHeaderBytes) || in.available() < kRecordHeaderBytes) break;
    const char kLaszip[] = "laszip encoded";
    if (std::memcmp(in.data() + kUserIdAt, kLaszip, sizeof kLaszip - 1) == 0) {
      error = scan_error(name, 0, kLazRefusal);
      return false;
    }
    const std::uint64_t length = le(in.data() + kRecordLengthAfterAt, 2);
    if (in.consumed() + kRecordHeaderBytes + length > h.point_offset) break;
    if (!in.skip(kRecordHeaderBytes + length)) break;
  }
  if (in.consumed() > h.point_offset || !in.skip(h.point_offset - in.consumed())) {
    if (in.read_errno() == 0) error = scan_error(name, 0, "the file ends before its points");
    return false;
  }
  return true;
}

bool read_records(Input& in, const Header& h, ScanPoints& out, std::string& error) {
  const std::size_t record = h.record_length;
  for (std::uint64_t r = 0; r < h.points;) {
    if (!in.want(record) || in.available() < record) {
      if (in.read_errno() == 0)
        error = scan_error(in.name(), 0,
                           "the data ends before point " + std::to_string(r + 1) + " of " +
                               std::to_string(h.points));
      return false;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(h.points - r, in.available() / record));
    const char* p = in.data();
    for (std::size_t i = 0; i < n; ++i, p += record) {
      out.add(le_int32(p) * h.scale[0] + h.offset[0], le_int32(p + 4) * h.scale[1] + h.offset[1],
              le_int32(p + 8) * h.scale[2] + h.offset[2]);
    }
    in.advance(n * record);
    r += n;
  }
  return true;
}

}  // namespace

bool read_las(Input& in, ScanPoints& out, std::string& error) {
  Header h;
  std::string what;
  in.want(kHeaderBytes[4]);
  if (!parse_header(in.data(), in.available(), h, what) || !check_size(in, h, what)) {
    if (in.read_errno() == 0) error = scan_error(in.name(), 0, what);
    return false;
  }
  if (!in.want(h.header_size) || in.available() < h.header_size) {
    if (in.read_errno() == 0) error = scan_error(in.name(), 0, "the LAS header is cut short");
    return false;
  }
  in.advance(h.header_size);
  if (!skip_to_points(in, h, error)) return false;
  out.reserve(clamp_reserve(in, h.points, h.record_length));
  return read_records(in, h, out, error);
}

}  // namespace scan
