// Helpers shared by the tests: near-equality that names the failing
// element, capture of what a call prints on standard output, and reading
// a whole file.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace test {

// |a[i] - b[i]| <= tol for every i; on failure names the first bad index
// (and its row and column when cols > 0).
inline ::testing::AssertionResult ArrayNear(const double* a, const double* b, int n, double tol,
                                            int cols = 0) {
  for (int i = 0; i < n; ++i) {
    if (!(std::fabs(a[i] - b[i]) <= tol)) {
      auto r = ::testing::AssertionFailure();
      r << "element " << i;
      if (cols > 0) r << " (row " << i / cols << ", column " << i % cols << ")";
      r << ": " << a[i] << " vs " << b[i] << ", difference " << std::fabs(a[i] - b[i]) << " > "
        << tol;
      return r;
    }
  }
  return ::testing::AssertionSuccess();
}

// Runs fn and returns everything it wrote to standard output (stdio included).
inline std::string CaptureStdout(const std::function<void()>& fn) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// The whole file at path, byte for byte ("" when it cannot be read).
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// How many times `what` occurs in `text` (overlapping occurrences count).
inline std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace test

#define EXPECT_ARRAY_NEAR(a, b, n, tol) EXPECT_TRUE(::test::ArrayNear((a), (b), (n), (tol)))
#define EXPECT_MATRIX_NEAR(a, b, rows, cols, tol) \
  EXPECT_TRUE(::test::ArrayNear((a), (b), (rows) * (cols), (tol), (cols)))
