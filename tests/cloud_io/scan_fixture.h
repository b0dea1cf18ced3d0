// Fixtures for the scan reader tests: bytes built field by field in
// either byte order, and a check that a read gave exactly the points
// expected.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace test
