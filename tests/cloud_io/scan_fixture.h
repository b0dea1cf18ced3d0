// Fixtures for the scan reader tests: bytes built field by field in
// either byte order, LAS files written field by field, and a check that a
// read gave exactly the points expected.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cloud_io/scan_reader.h"

namespace test {

struct P {
  double x, y, z;
};

// Bytes of a fixture: text as it is, scalars in the chosen byte order
// (the tests run on a little-endian host).
class Bytes {
 public:
  explicit Bytes(bool big_endian = false) : big_(big_endian) {}
  Bytes& text(const std::string& s) {
    out_ += s;
    return *this;
  }
  template <class T>
  Bytes& put(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof b);
    if (big_) std::reverse(b, b + sizeof b);
    out_.append(b, sizeof b);
    return *this;
  }
  const std::string& str() const { return out_; }

 private:
  bool big_;
  std::string out_;
};

inline ScanReadResult Read(const std::string& content, const std::string& name) {
  return read_scan_memory(content.data(), content.size(), name);
}

inline ::testing::AssertionResult CloudIs(const ScanReadResult& r, const std::vector<P>& expected) {
  if (!r.ok) return ::testing::AssertionFailure() << "error: " << r.error;
  if (!r.error.empty()) return ::testing::AssertionFailure() << "ok with error " << r.error;
  if (r.cloud.size() != expected.size())
    return ::testing::AssertionFailure()
           << r.cloud.size() << " points read, " << expected.size() << " expected";
  if (r.cloud.y.size() != expected.size() || r.cloud.z.size() != expected.size())
    return ::testing::AssertionFailure() << "arrays of different lengths";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const P got = {r.cloud.x[i], r.cloud.y[i], r.cloud.z[i]};
    if (got.x != expected[i].x || got.y != expected[i].y || got.z != expected[i].z)
      return ::testing::AssertionFailure()
             << "point " << i << ": (" << got.x << ", " << got.y << ", " << got.z << "), expected ("
             << expected[i].x << ", " << expected[i].y << ", " << expected[i].z << ")";
  }
  return ::testing::AssertionSuccess();
}

// A LAS file as a writer makes it: the public header of its version, the
// variable-length records, the point records (x, y, z as integers, the
// rest of each record zero).
struct LasLayout {
  int minor = 2;           // version 1.minor
  int format_byte = 1;     // point format, with any compression bits
  int record_length = 28;  // bytes per point record
  double scale[3] = {0.001, 0.001, 0.001};
  double offset[3] = {0, 0, 0};
  std::vector<std::int32_t> xyz;                             // x, y, z of each point
  std::vector<std::pair<std::string, std::string>> records;  // user id, data
  std::int64_t declared = -1;  // the point count the header gives; -1: xyz's
};

inline std::string LasFile(const LasLayout& layout) {
  const int header_size = layout.minor >= 4 ? 375 : layout.minor == 3 ? 235 : 227;
  std::size_t record_bytes = 0;
  for (const auto& r : layout.records) record_bytes += 54 + r.second.size();
  const std::uint64_t points =
      layout.declared >= 0 ? static_cast<std::uint64_t>(layout.declared) : layout.xyz.size() / 3;
  Bytes b;
  b.text("LASF").put<std::uint16_t>(0).put<std::uint16_t>(0).text(std::string(16, '\0'));
  b.put<std::uint8_t>(1).put<std::uint8_t>(static_cast<std::uint8_t>(layout.minor));
  b.text(std::string(64, ' '));  // system and software
  b.put<std::uint16_t>(1).put<std::uint16_t>(2024).put<std::uint16_t>(header_size);
  b.put<std::uint32_t>(static_cast<std::uint32_t>(header_size + record_bytes));
  b.put<std::uint32_t>(static_cast<std::uint32_t>(layout.records.size()));
  b.put<std::uint8_t>(static_cast<std::uint8_t>(layout.format_byte));
  b.put<std::uint16_t>(static_cast<std::uint16_t>(layout.record_length));
  // The legacy count: 0 for the formats LAS 1.4 added, as writers leave it.
  const bool legacy = (layout.format_byte & 0x3f) < 6 && points <= 0xffffffffu;
  b.put<std::uint32_t>(legacy ? static_cast<std::uint32_t>(points) : 0);
  for (int i = 0; i < 5; ++i) b.put<std::uint32_t>(0);
  for (double v : layout.scale) b.put<double>(v);
  for (double v : layout.offset) b.put<double>(v);
  for (int i = 0; i < 6; ++i) b.put<double>(0);    // bounds
  if (layout.minor >= 3) b.put<std::uint64_t>(0);  // waveform data
  if (layout.minor >= 4) {
    b.put<std::uint64_t>(0).put<std::uint32_t>(0).put<std::uint64_t>(points);
    for (int i = 0; i < 15; ++i) b.put<std::uint64_t>(0);
  }
  for (const auto& r : layout.records) {
    std::string user_id = r.first;
    user_id.resize(16, '\0');
    b.put<std::uint16_t>(0).text(user_id).put<std::uint16_t>(22204);
    b.put<std::uint16_t>(static_cast<std::uint16_t>(r.second.size())).text(std::string(32, '\0'));
    b.text(r.second);
  }
  for (std::size_t i = 0; i + 2 < layout.xyz.size(); i += 3) {
    b.put<std::int32_t>(layout.xyz[i]).put<std::int32_t>(layout.xyz[i + 1]);
    b.put<std::int32_t>(layout.xyz[i + 2])
        .text(std::string(std::max(layout.record_length - 12, 0), '\x5a'));
  }
  return b.str();
}

// A LAS file of the default layout as edit(layout) changes it.
template <class Edit>
std::string LasFileWith(Edit edit) {
  LasLayout layout;
  edit(layout);
  return LasFile(layout);
}

}  // namespace test
