// The points file reader: the scan semantics of " %lf %lf %lf" (checked
// case by case, and against the C library's own fscanf on random text),
// the count line, the store's limit (the first MAX_POINTS points), values
// that are not finite, and why a file gave no point.
#include "desktop_store/points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "desktop_store/axes.h"
#include "store_fixture.h"
#include "test_common.h"

namespace {

using test::Point;

// Loads content from a temporary file, returning what went to standard
// output and standard error.
struct LoadResult {
  std::string path, out, err;
  double xc, yc, zc, radius;
};

LoadResult Load(const std::string& content) {
  test::TempFile file(content);
  LoadResult r{file.path(), "", "", -7, -7, -7, -7};
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  read_points_file(file.path(), &r.xc, &r.yc, &r.zc, &r.radius);
  std::fflush(stdout);
  r.out = ::testing::internal::GetCapturedStdout();
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

std::string TenGoodLines() {
  std::string s;
  for (int i = 0; i < 10; ++i) s += std::to_string(i) + " " + std::to_string(i * 2) + " 0.5\n";
  return s;
}

// === Cases

struct ReaderCase {
  const char* name;
  std::string content;
  std::vector<Point> expected;  // every point read, in order
  const char* note;             // standard error's line after "FILE: ", or "" for none
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

std::vector<Point> TenGoodPoints() {
  std::vector<Point> p;
  for (int i = 0; i < 10; ++i) p.push_back({double(i), double(i * 2), 0.5});
  return p;
}

const char kNonFiniteAt1[] = "o ponto 1 tem um valor não finito; a leitura parou aí";
const char kNonFiniteAt2[] = "o ponto 2 tem um valor não finito; a leitura parou aí";

const ReaderCase kCases[] = {
    {"SevenNumbersMakeTwoPoints", "1 2 3 4 5 6 7\n", {{1, 2, 3}, {4, 5, 6}}, ""},
    {"PointSplitOverLines", "1 2\n3\n", {{1, 2, 3}}, ""},
    {"NonNumberAfterTenPoints", TenGoodLines() + "1 2 x\n4 5 6\n", TenGoodPoints(), ""},
    {"Exponents", "1.5e2 -2E-3 +4e+1\n.5 5. -0\n", {{150, -0.002, 40}, {0.5, 5, -0.0}}, ""},
    {"CrLfLineEnds", "1 2 3\r\n4 5 6\r\n", {{1, 2, 3}, {4, 5, 6}}, ""},
    {"TabsBlankLinesNoFinalBreak", "\t1\t2\t3\n\n\n 4 5 6", {{1, 2, 3}, {4, 5, 6}}, ""},
    // The scan takes "1e" (and "1e+") whole and reads 1 from it.
    {"ExponentWithoutDigits", "1e 2 3\n1e+ 5 6\n", {{1, 2, 3}, {1, 5, 6}}, ""},
    {"HexadecimalNumbers", "0x1p3 0x10 -0x.8\n", {{8, 16, -0.5}}, ""},
    {"NumberGluedToText", "1 2 3x 4 5 6\n", {{1, 2, 3}}, ""},
    {"SecondDecimalPointStartsANumber", "1..5 2\n", {{1, 0.5, 2}}, ""},
    {"IncompleteLastTriple", "1 2 3\n4 5\n", {{1, 2, 3}}, ""},
    {"LongDigitStrings",
     "0.1000000000000000055511151231257827 123456789012345678901234 1e-400\n",
     {{0.1, 123456789012345678901234.0, 0.0}},
     ""},
    // 2^64 + 1: twenty digits that do not fit a 64-bit significand.
    {"TwentyDigits",
     "18446744073709551617 1.8446744073709551617e-3 0\n",
     {{18446744073709551617.0, 1.8446744073709551617e-3, 0}},
     ""},
    {"NotANumberEndsReading", "1 2 3\nnan 1 2\n4 5 6\n", {{1, 2, 3}}, kNonFiniteAt2},
    {"InfinityEndsReading", "1 2 3\n1 -Infinity 2\n4 5 6\n", {{1, 2, 3}}, kNonFiniteAt2},
    // A non-finite value in a triple that is not whole: reading ends quietly.
    {"NotANumberInIncompleteTriple", "1 2 3\n4 nan", {{1, 2, 3}}, ""},
    {"PartialInfinityIsNotANumber", "1 2 3\ninfin 1 2\n", {{1, 2, 3}}, ""},

    // No point: the count line says 0, and one line says why.
    {"EmptyFile", "", {}, "nenhum ponto lido: o arquivo está vazio"},
    {"OnlyWhiteSpace", " \n\t\r\n", {}, "nenhum ponto lido: o arquivo só tem espaços em branco"},
    {"FirstTokenNotANumber", "abc 1 2 3\n", {}, "nenhum ponto lido: 'abc' não é um número"},
    {"ThirdTokenNotANumber", "1 2 x3\n", {}, "nenhum ponto lido: 'x3' não é um número"},
    // The scan takes the 2 of "2x" and stops at the x.
    {"NumberGluedToTextInTheFirstPoint", "1 2x 3\n", {}, "nenhum ponto lido: 'x' não é um número"},
    {"DecimalCommas", "1,5 2,5 3,5\n", {}, "nenhum ponto lido: ',5' não é um número"},
    // Bytes outside printable ASCII show as '?'; a long token is cut.
    {"ControlBytesAndLongToken",
     "\x01\xc3\xa7" + std::string(40, 'a') + " 1 2 3\n",
     {},
     "nenhum ponto lido: '???aaaaaaaaaaaaaaaaaaaaaaaaaaaaa...' não é um número"},
    {"OneNumber", "7\n", {}, "nenhum ponto lido: o arquivo termina com 1 número; um ponto tem 3"},
    {"TwoNumbers", "1 2", {}, "nenhum ponto lido: o arquivo termina com 2 números; um ponto tem 3"},
    {"Utf16WithByteOrderMark",
     std::string("\xff\xfe"
                 "1\0 \0"
                 "2\0 \0"
                 "3\0\n\0",
                 14),
     {},
     "nenhum ponto lido: parece um arquivo UTF-16; salve-o como texto UTF-8 ou ASCII"},
    {"Utf16BigEndianWithoutMark",
     std::string("\0"
                 "1\0 \0"
                 "2\0 \0"
                 "3\0\n",
                 12),
     {},
     "nenhum ponto lido: parece um arquivo UTF-16; salve-o como texto UTF-8 ou ASCII"},
    {"OverflowToInfinityEndsReading", "1e999 0 0\n1 2 3\n", {}, kNonFiniteAt1},
};

class ReaderCases : public test::FittingTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderCases, ReadsThesePoints) {
  const ReaderCase& c = GetParam();
  const LoadResult r = Load(c.content);
  const int n = static_cast<int>(c.expected.size());
  ASSERT_EQ(n_points, n);
  const std::string count_line = std::to_string(n) + " pontos lidos\n";
  EXPECT_EQ(r.out.substr(0, count_line.size()), count_line);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(point_x[i], c.expected[i].x) << "point " << i;
    EXPECT_EQ(point_y[i], c.expected[i].y) << "point " << i;
    EXPECT_EQ(point_z[i], c.expected[i].z) << "point " << i;
    EXPECT_EQ(std::signbit(point_z[i]), std::signbit(c.expected[i].z)) << "point " << i;
  }
  EXPECT_EQ(r.err, *c.note ? r.path + ": " + c.note + "\n" : "");
  if (n == 0) {
    // Nothing read: only the count line, and the out-values untouched.
    EXPECT_EQ(r.out, "0 pontos lidos\n");
    EXPECT_EQ(r.xc, -7);
    EXPECT_EQ(r.radius, -7);
  } else {
    EXPECT_NE(r.out.find("Eixos principais:"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& i) {
                           return std::string(i.param.name);
                         });

// === No points, or no file: the axes and the estimate stay

class ReaderKeeps : public test::FittingTest {
 protected:
  void SetUp() override {
    test::FittingTest::SetUp();
    const double point[3] = {4, 5, 6}, axis[3] = {0.5, 0.25, 2};
    test::SetEstimate(point, axis);
    cyl_radius = 40;
    e1[0] = 0.5;
    test::StorePoints({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 5}, {5, 5, 5}});
  }
  void ExpectEstimateKept() {
    const double point[3] = {4, 5, 6}, axis[3] = {0.5, 0.25, 2};
    EXPECT_ARRAY_NEAR(cyl_point, point, 3, 0.0);
    EXPECT_ARRAY_NEAR(cyl_axis, axis, 3, 0.0);
    EXPECT_EQ(cyl_radius, 40);
    EXPECT_EQ(e1[0], 0.5);
  }
};

TEST_F(ReaderKeeps, EmptyFileSetsCountToZeroAndKeepsTheEstimate) {
  const LoadResult r = Load("");
  EXPECT_EQ(r.out, "0 pontos lidos\n");
  EXPECT_EQ(n_points, 0);
  ExpectEstimateKept();
}

TEST_F(ReaderKeeps, UnopenablePathChangesNothingAndSaysWhyOnStandardError) {
  double xc = -7, yc = -7, zc = -7, radius = -7;
  std::string out, err;
  PointsLoad loaded = PointsLoad::kLoaded;
  ::testing::internal::CaptureStderr();
  out = test::CaptureStdout(
      [&] { loaded = read_points_file("/nonexistent-dir/points.txt", &xc, &yc, &zc, &radius); });
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(loaded, PointsLoad::kFailed);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err,
            "/nonexistent-dir/points.txt: não foi possível abrir o arquivo: "
            "No such file or directory\n");
  EXPECT_EQ(n_points, 5);
  EXPECT_EQ(point_z[3], 5);
  EXPECT_EQ(xc, -7);
  EXPECT_EQ(radius, -7);
  ExpectEstimateKept();
}

TEST_F(ReaderKeeps, DirectoryIsAReadErrorThatChangesNothing) {
  double xc = -7, yc = -7, zc = -7, radius = -7;
  std::string out, err;
  PointsLoad loaded = PointsLoad::kLoaded;
  ::testing::internal::CaptureStderr();
  out = test::CaptureStdout([&] { loaded = read_points_file("/", &xc, &yc, &zc, &radius); });
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(loaded, PointsLoad::kFailed);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "/: não foi possível ler o arquivo: Is a directory\n");
  EXPECT_EQ(n_points, 5);
  EXPECT_EQ(xc, -7);
  ExpectEstimateKept();
}

// A read error partway: the points before it are loaded, with a note; one
// before any point is a failed load.
TEST_F(ReaderKeeps, ReadErrorPartwayLoadsWhatCameBeforeIt) {
  test::FailingSource source{"1 2 3\n4 5 6\n7 8", 0};
  std::FILE* in = source.open();
  ASSERT_NE(in, nullptr);
  double xc = -7, yc = -7, zc = -7, radius = -7;
  PointsLoad loaded = PointsLoad::kFailed;
  ::testing::internal::CaptureStderr();
  const std::string out = test::CaptureStdout(
      [&] { loaded = read_points_file_stream(in, "pontos.txt", &xc, &yc, &zc, &radius); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::fclose(in);
  EXPECT_EQ(loaded, PointsLoad::kCutShort);
  EXPECT_EQ(out.substr(0, 16), "2 pontos lidos\n\n");
  EXPECT_EQ(err,
            "pontos.txt: erro de leitura depois de 2 pontos (Input/output error); "
            "os pontos lidos até aí foram carregados\n");
  ASSERT_EQ(n_points, 2);
  EXPECT_EQ(point_x[1], 4);
  EXPECT_EQ(xc, 2.5);  // box 1..4 on x
}

TEST_F(ReaderKeeps, ReadErrorBeforeAnyPointChangesNothing) {
  test::FailingSource source{"1 2", 0};
  std::FILE* in = source.open();
  ASSERT_NE(in, nullptr);
  double xc = -7, yc = -7, zc = -7, radius = -7;
  PointsLoad loaded = PointsLoad::kLoaded;
  ::testing::internal::CaptureStderr();
  const std::string out = test::CaptureStdout(
      [&] { loaded = read_points_file_stream(in, "pontos.txt", &xc, &yc, &zc, &radius); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::fclose(in);
  EXPECT_EQ(loaded, PointsLoad::kFailed);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "pontos.txt: não foi possível ler o arquivo: Input/output error\n");
  EXPECT_EQ(n_points, 5);
  EXPECT_EQ(xc, -7);
  ExpectEstimateKept();
}

// === The store's limit

std::string Points(int count, int first = 0) {
  std::string s;
  char line[64];
  for (int i = first; i < first + count; ++i) {
    std::snprintf(line, sizeof line, "%d %d.25 -%d\n", i, i % 97, i % 13);
    s += line;
  }
  return s;
}

class ReaderLimit : public test::FittingTest {};

// A longer file keeps its first MAX_POINTS points; the rest is counted with
// the same syntax, and standard error says how many the file held.
struct OverLimit {
  const char* name;
  int points;        // in the file, numbered from 0
  std::string tail;  // what follows them
  const char* note;  // standard error after "FILE: "
};

void PrintTo(const OverLimit& c, std::ostream* os) { *os << c.name; }

const OverLimit kOverLimit[] = {
    {"OneMore", MAX_POINTS + 1, "",
     "o arquivo tem 50001 pontos; foram carregados os primeiros 50000 (arcball-fit ajusta "
     "todos)\n"},
    {"MoreThanTwice", 120000, "",
     "o arquivo tem 120000 pontos; foram carregados os primeiros 50000 (arcball-fit ajusta "
     "todos)\n"},
    // Counting ends where reading would: a triple split over lines counts,
    // an incomplete one or a token that is not a number ends it.
    {"CountingEndsAtATokenThatIsNotANumber", MAX_POINTS, "1\n2\n3 4 5 6 7 x 8 9 10\n",
     "o arquivo tem 50002 pontos; foram carregados os primeiros 50000 (arcball-fit ajusta "
     "todos)\n"},
    {"CountingEndsAtAValueThatIsNotFinite", MAX_POINTS, "1 2 3\n4 nan 6\n7 8 9\n",
     "o ponto 50002 tem um valor não finito; a leitura parou aí\n"
     "o arquivo tem 50001 pontos; foram carregados os primeiros 50000 (arcball-fit ajusta "
     "todos)\n"},
};

class ReaderOverLimit : public test::FittingTest,
                        public ::testing::WithParamInterface<OverLimit> {};

TEST_P(ReaderOverLimit, KeepsTheFirstPointsAndSaysHowManyTheFileHeld) {
  const OverLimit& c = GetParam();
  const LoadResult r = Load(Points(c.points) + c.tail);
  ASSERT_EQ(n_points, MAX_POINTS);
  EXPECT_EQ(r.out.substr(0, 21), "50000 pontos lidos\n\nM");
  std::string expected_err;
  for (std::size_t at = 0, end; at < std::strlen(c.note); at = end + 1) {
    end = std::string(c.note).find('\n', at);
    expected_err += r.path + ": " + std::string(c.note).substr(at, end + 1 - at);
  }
  EXPECT_EQ(r.err, expected_err);
  for (int i : {0, 1, 2, 25000, MAX_POINTS - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(point_x[i], i);
    EXPECT_EQ(point_y[i], i % 97 + 0.25);
    EXPECT_EQ(point_z[i], -(i % 13));
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderOverLimit, ::testing::ValuesIn(kOverLimit),
                         [](const ::testing::TestParamInfo<OverLimit>& i) {
                           return std::string(i.param.name);
                         });

// A read error past the store's limit: the count so far is not the file's,
// so the note says only where the error came.
TEST_F(ReaderLimit, ReadErrorPastTheLimitKeepsTheFirstPoints) {
  test::FailingSource source{Points(MAX_POINTS + 7), 0};
  std::FILE* in = source.open();
  ASSERT_NE(in, nullptr);
  double xc = -7, yc = -7, zc = -7, radius = -7;
  PointsLoad loaded = PointsLoad::kFailed;
  ::testing::internal::CaptureStderr();
  test::Silently(
      [&] { loaded = read_points_file_stream(in, "pontos.txt", &xc, &yc, &zc, &radius); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  std::fclose(in);
  EXPECT_EQ(loaded, PointsLoad::kCutShort);
  EXPECT_EQ(err,
            "pontos.txt: erro de leitura depois de 50007 pontos (Input/output error); "
            "foram carregados os primeiros 50000\n");
  ASSERT_EQ(n_points, MAX_POINTS);
  EXPECT_EQ(point_x[MAX_POINTS - 1], MAX_POINTS - 1);
}

// Exactly MAX_POINTS points are kept whole and quietly, whatever follows
// that cannot be read as a further triple.
TEST_F(ReaderLimit, ExactlyMaxPointsIsQuiet) {
  const char* tails[] = {"\n  \n", "x", "1 2", "1 2 x"};
  for (const char* tail : tails) {
    SCOPED_TRACE(tail);
    const LoadResult r = Load(Points(MAX_POINTS) + tail);
    EXPECT_EQ(n_points, MAX_POINTS);
    EXPECT_EQ(point_x[MAX_POINTS - 1], MAX_POINTS - 1);
    EXPECT_EQ(r.err, "");
  }
}

// === Runs longer than any read buffer

TEST_F(ReaderLimit, VeryLongNumberAndWhiteSpaceRuns) {
  // 0.000...0001e600000 with 600000 zeros is 0.1.
  const std::string tiny = "0." + std::string(600000, '0') + "1e600000";
  const LoadResult r = Load("1 2 " + tiny + std::string(700000, ' ') + "\n4 5 6\n" + Points(1000));
  ASSERT_EQ(n_points, 1002);
  EXPECT_EQ(point_z[0], 0.1);
  EXPECT_EQ(point_x[1], 4);
  EXPECT_EQ(point_x[1001], 999);
  EXPECT_EQ(r.err, "");
}

// === Against the C library's own scan

// The reference: fscanf(" %lf %lf %lf") into the arrays until a triple is
// not whole, holds a value that is not finite, or the store is full.
std::vector<Point> ReferenceRead(const char* path, bool* non_finite) {
  std::vector<Point> points;
  *non_finite = false;
  std::FILE* f = std::fopen(path, "r");
  Point p;
  while (points.size() < size_t(MAX_POINTS) &&
         std::fscanf(f, " %lf %lf %lf", &p.x, &p.y, &p.z) == 3) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      *non_finite = true;
      break;
    }
    points.push_back(p);
  }
  std::fclose(f);
  return points;
}

// Random text built from pieces that test the edges of the number syntax.
std::string RandomText(std::mt19937& rng, int pieces, bool mostly_numbers) {
  static const char* const kOdd[] = {"e",
                                     "E+",
                                     "e-",
                                     "0x",
                                     "0X1P-2",
                                     ".",
                                     "-",
                                     "+",
                                     "x",
                                     "nan",
                                     "NaN",
                                     "inf",
                                     "INF",
                                     "in",
                                     "infinity",
                                     "infini",
                                     "1e",
                                     "1e+",
                                     "0e5",
                                     "00x5",
                                     "0x.p1",
                                     "0xp3",
                                     "1..2",
                                     "+.e1",
                                     "1.e5",
                                     "0x1e+3",
                                     "0x1.8p1p",
                                     "-0",
                                     "(",
                                     "1e400",
                                     "1e-400",
                                     "99999999999999999999",
                                     "0.30000000000000004",
                                     "1E",
                                     "abc",
                                     ",",
                                     "\xff"};
  static const char* const kSpace[] = {" ", "  ", "\n", "\r\n", "\t", "\v", "\f", ""};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  std::string s;
  for (int i = 0; i < pieces; ++i) {
    const int kind = percent(rng);
    if (kind < (mostly_numbers ? 98 : 60)) {
      // A decimal in one of several shapes.
      if (percent(rng) < 20) s += percent(rng) < 50 ? "-" : "+";
      const int int_digits = percent(rng) % 6;
      for (int k = 0; k < int_digits; ++k) s += char('0' + digit(rng));
      if (percent(rng) < 70) {
        s += '.';
        const int frac = percent(rng) % 9;
        for (int k = 0; k < frac; ++k) s += char('0' + digit(rng));
      }
      if (int_digits == 0) s += char('0' + digit(rng));
      if (percent(rng) < 15) {
        s += percent(rng) < 50 ? "e" : "E";
        if (percent(rng) < 50) s += percent(rng) < 50 ? "-" : "+";
        s += std::to_string(percent(rng) % 40);
      }
    } else {
      s += kOdd[percent(rng) % (sizeof kOdd / sizeof *kOdd)];
    }
    s += kSpace[percent(rng) % (sizeof kSpace / sizeof *kSpace)];
    if (percent(rng) < 90 && s.back() != ' ' && s.back() != '\n') s += ' ';
  }
  return s;
}

class ReaderAgainstScanf : public test::FittingTest {
 protected:
  void Check(const std::string& content, int trial) {
    test::TempFile file(content);
    bool non_finite = false;
    const std::vector<Point> expected = ReferenceRead(file.path(), &non_finite);
    double xc, yc, zc, radius;
    std::string err;
    test::Silently([&] {
      ::testing::internal::CaptureStderr();
      read_points_file(file.path(), &xc, &yc, &zc, &radius);
      err = ::testing::internal::GetCapturedStderr();
    });
    ASSERT_EQ(n_points, int(expected.size())) << "trial " << trial << " text:\n"
                                              << content.substr(0, 400);
    for (size_t i = 0; i < expected.size(); ++i) {
      const double got[3] = {point_x[i], point_y[i], point_z[i]};
      const double want[3] = {expected[i].x, expected[i].y, expected[i].z};
      ASSERT_EQ(std::memcmp(got, want, sizeof got), 0)
          << "trial " << trial << " point " << i << ": " << got[0] << " " << got[1] << " " << got[2]
          << " vs " << want[0] << " " << want[1] << " " << want[2];
    }
    // One note for a value that is not finite, one for a file without points.
    EXPECT_EQ(err.find("não finito") != std::string::npos, non_finite)
        << "trial " << trial << ": " << err;
    EXPECT_EQ(err.find("nenhum ponto lido") != std::string::npos, expected.empty() && !non_finite)
        << "trial " << trial << ": " << err;
  }
};

TEST_F(ReaderAgainstScanf, RandomShortTexts) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 3000; ++trial) Check(RandomText(rng, 12, false), trial);
}

TEST_F(ReaderAgainstScanf, LargeFilesAcrossBufferBoundaries) {
  std::mt19937 rng(777);
  for (int trial = 0; trial < 4; ++trial) Check(RandomText(rng, 130000, true), trial);
}

}  // namespace
