// Bad points files and paths, in-process: binary garbage, numbers of
// hundreds of digits, a file removed before it is read, a path with spaces
// and non-ASCII characters, and ICP steps on a cloud too large to fit.
// Nothing may crash, nothing already loaded may be lost without a word,
// and a note on standard error names the file wherever reading stopped
// for a reason the count line does not tell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_store/axes.h"
#include "desktop_store/icp.h"
#include "desktop_store/points.h"
#include "desktop_store/store_fixture.h"
#include "test_common.h"

namespace {

struct Output {
  std::string out, err;
};

Output ReadFile(const std::string& path, double out_values[4]) {
  Output r;
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  read_points_file(path.c_str(), &out_values[0], &out_values[1], &out_values[2], &out_values[3]);
  std::fflush(stdout);
  r.out = ::testing::internal::GetCapturedStdout();
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

std::string Repeat(const std::string& s, int times) {
  std::string r;
  for (int i = 0; i < times; ++i) r += s;
  return r;
}

// === Binary garbage and long digit strings
//
// Each case gives the file's bytes, the points it holds as the scan takes
// them, and the note on standard error after "FILE: " ("" for none): where
// reading stopped at a value that is not finite, or why no point was read.

struct ContentCase {
  const char* name;
  std::string content;
  std::vector<test::Point> expected;
  const char* note;
};

const char kStopsAtPoint2[] = "o ponto 2 tem um valor não finito; a leitura parou aí";

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

const ContentCase kContent[] = {
    {"PngHeader",
     std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\2X", 20),
     {},
     "nenhum ponto lido: '?PNG' não é um número"},
    // A NUL is neither white space nor part of a number: the second triple
    // stops at it.
    {"NulInsideSecondTriple", std::string("1 2 3\n4 5\0 6\n7 8 9\n", 20), {{1, 2, 3}}, ""},
    {"Utf16Text",
     std::string("\xff\xfe"
                 "1\0 \0"
                 "2\0 \0"
                 "3\0\n\0",
                 14),
     {},
     "nenhum ponto lido: parece um arquivo UTF-16; salve-o como texto UTF-8 ou ASCII"},
    {"NumbersThenControlBytes", "1 2 3\n\x01\x02\x03\x7f\xff 4 5 6\n", {{1, 2, 3}}, ""},
    {"GarbageAfterTheLastDigit", "1 2 3\n4 5 6\xc3\xa7\n", {{1, 2, 3}, {4, 5, 6}}, ""},
    // 400 digits: 1e399 does not fit a double, so reading stops there.
    {"FourHundredDigitInteger",
     "1 2 3\n1" + std::string(399, '0') + " 0 0\n",
     {{1, 2, 3}},
     kStopsAtPoint2},
    {"EightHundredNines",
     "1 2 3\n-" + std::string(800, '9') + " 0 0\n",
     {{1, 2, 3}},
     kStopsAtPoint2},
    // 0.000...1 with 299 zeros after the point is 1e-300, a normal double.
    {"ThreeHundredDigitFraction", "0." + std::string(299, '0') + "1 2 3\n", {{1e-300, 2, 3}}, ""},
    // 0.333... with 500 threes rounds to the double nearest 1/3.
    {"FiveHundredThrees",
     "0." + std::string(500, '3') + " -0." + std::string(500, '3') + " 1\n",
     {{1.0 / 3.0, -1.0 / 3.0, 1}},
     ""},
    // 300 significant digits scaled back by the exponent: 1234567890.123...
    {"ThreeHundredDigitsWithExponent",
     Repeat("1234567890", 30) + "e-290 0 0\n",
     {{1234567890.12345678901234567890, 0, 0}},
     ""},
    // Below the smallest subnormal the value rounds to zero, which is finite.
    {"UnderflowToZero", "1e-400 0." + std::string(400, '0') + "1 5\n", {{0, 0, 5}}, ""},
};

class BadContent : public test::FittingTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(BadContent, ReadsWhatTheScanTakesAndNamesTheFileWhenItStopsEarly) {
  const ContentCase& c = GetParam();
  test::TempFile file(c.content);
  double out_values[4] = {-7, -7, -7, -7};
  const Output r = ReadFile(file.path(), out_values);
  const int n = static_cast<int>(c.expected.size());
  ASSERT_EQ(n_points, n);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), std::to_string(n) + " pontos lidos\n");
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(point_x[i], c.expected[i].x) << "point " << i;
    EXPECT_EQ(point_y[i], c.expected[i].y) << "point " << i;
    EXPECT_EQ(point_z[i], c.expected[i].z) << "point " << i;
  }
  EXPECT_EQ(r.err, *c.note ? std::string(file.path()) + ": " + c.note + "\n" : "");
  if (n == 0) {
    EXPECT_EQ(out_values[3], -7) << "the framing must stay when nothing was read";
  }
}

INSTANTIATE_TEST_SUITE_P(Stress, BadContent, ::testing::ValuesIn(kContent),
                         [](const ::testing::TestParamInfo<ContentCase>& i) {
                           return std::string(i.param.name);
                         });

// Real binary files and a megabyte of random bytes: whatever is read stays
// inside the store and is finite.
class Garbage : public test::FittingTest {
 protected:
  void ExpectSaneStore() {
    ASSERT_GE(n_points, 0);
    ASSERT_LE(n_points, MAX_POINTS);
    for (int i = 0; i < n_points; ++i) {
      ASSERT_TRUE(std::isfinite(point_x[i]) && std::isfinite(point_y[i]) &&
                  std::isfinite(point_z[i]))
          << "point " << i;
    }
  }
};

TEST_F(Garbage, ExecutableFileReadsNothing) {
  // This test's own program: an ELF file begins with 0x7f 'E' 'L' 'F'.
  double out_values[4] = {-7, -7, -7, -7};
  const Output r = ReadFile("/proc/self/exe", out_values);
  EXPECT_EQ(r.out, "0 pontos lidos\n");
  EXPECT_EQ(n_points, 0);
  // Its first token, cut at 32 bytes, bytes outside printable ASCII as '?'.
  EXPECT_EQ(r.err.rfind("/proc/self/exe: nenhum ponto lido: '?ELF", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("...' não é um número\n"), std::string::npos) << r.err;
}

TEST_F(Garbage, RandomBytesStayInsideTheStore) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 16; ++trial) {
    std::string bytes(1 << 16, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    // Half the trials put digits and blanks in front so something is read.
    if (trial % 2) bytes = Repeat("7 -8.5 9e3\n", 1 + trial * 100) + bytes;
    test::TempFile file(bytes);
    double out_values[4] = {0, 0, 0, 1};
    ReadFile(file.path(), out_values);
    SCOPED_TRACE("trial " + std::to_string(trial));
    ExpectSaneStore();
    if (trial % 2) {
      EXPECT_GE(n_points, 1 + trial * 100);
    }
  }
}

// === Paths

class Paths : public test::FittingTest {
 protected:
  void SetUp() override {
    test::FittingTest::SetUp();
    test::StorePoints({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
    const double point[3] = {4, 5, 6}, axis[3] = {0, 0.6, 0.8};
    test::SetEstimate(point, axis);
  }
  void ExpectStoreKept() {
    EXPECT_EQ(n_points, 3);
    EXPECT_EQ(point_z[2], 10);
    EXPECT_EQ(cyl_point[0], 4);
    EXPECT_EQ(cyl_axis[2], 0.8);
  }
};

// The dialog returned a path, and the file went away before it was read.
TEST_F(Paths, FileRemovedBeforeTheReadChangesNothingButSaysWhy) {
  std::string path;
  {
    test::TempFile file("1 2 3\n");
    path = file.path();
  }
  ASSERT_NE(access(path.c_str(), F_OK), 0);
  double out_values[4] = {-7, -7, -7, -7};
  const Output r = ReadFile(path, out_values);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, path + ": não foi possível abrir o arquivo: No such file or directory\n");
  EXPECT_EQ(out_values[0], -7);
  EXPECT_EQ(out_values[3], -7);
  ExpectStoreKept();
}

TEST_F(Paths, SpacesAndNonAsciiCharactersInThePath) {
  const std::string dir = std::string(TEST_BINARY_DIR) + "/pasta com espaço e acentuação 点云";
  const std::string path = dir + "/pontos de teste çãõ ü.txt";
  mkdir(dir.c_str(), 0755);
  std::ofstream(path) << "1 2 3\n4 5 6\n7 8 9.5\nnan 0 0\n";
  double out_values[4] = {-7, -7, -7, -7};
  const Output r = ReadFile(path, out_values);
  std::remove(path.c_str());
  rmdir(dir.c_str());
  EXPECT_EQ(r.out.substr(0, 15), "3 pontos lidos\n");
  EXPECT_EQ(point_z[2], 9.5);
  // The note quotes the path byte for byte.
  EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
  EXPECT_EQ(out_values[0], 4);  // centre of the box from (1, 2, 3) to (7, 8, 9.5)
}

// === ICP steps on a cloud whose sums overflow
//
// Such a load keeps the previous estimate; the steps that follow must keep
// it too, finite, whatever they print about the points.
TEST_F(Paths, IcpStepsOnAnOverflowingCloudKeepTheEstimate) {
  test::TempFile file("1e308 1e308 1e308\n-1e308 -1e308 -1e308\n1e308 -1e308 1e308\n");
  double out_values[4] = {0, 0, 0, 1};
  std::string err = ReadFile(file.path(), out_values).err;
  ASSERT_EQ(n_points, 3);
  for (int step = 0; step < 20; ++step) {
    ::testing::internal::CaptureStderr();
    test::Silently([] { icp_step(); });
    err += ::testing::internal::GetCapturedStderr();
  }
  const double point[3] = {4, 5, 6}, axis[3] = {0, 0.6, 0.8};
  EXPECT_ARRAY_NEAR(cyl_point, point, 3, 0.0);
  EXPECT_ARRAY_NEAR(cyl_axis, axis, 3, 0.0);
  EXPECT_EQ(cyl_radius, 51.0);
  EXPECT_NE(err, "") << "the kept estimate deserves a word on standard error";
}

}  // namespace
