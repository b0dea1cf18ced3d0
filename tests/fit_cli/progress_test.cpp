// The progress line: nothing when standard error is not a terminal; once
// the work has taken a second, one line rewritten in place and blanked at
// the end.
#include "fit_cli/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string slurp(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

TEST(Progress, SilentWhenNotATerminal) {
  std::FILE* f = std::tmpfile();
  {
    Progress p(false, f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    p.update("scan.ply", "reading", 0.5);
    p.clear();
  }
  EXPECT_EQ(slurp(f), "");
  std::fclose(f);
}

TEST(Progress, OneLineRewrittenThenBlanked) {
  std::FILE* f = std::tmpfile();
  {
    Progress p(true, f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    p.update("scan.ply", "reading", 0.5);
    p.clear();
    p.clear();  // nothing more to blank
  }
  // "scan.ply: reading 50%" is 21 characters.
  EXPECT_EQ(slurp(f), "\rscan.ply: reading 50%\r" + std::string(21, ' ') + "\r");
  std::fclose(f);
}

// One file's run as one percentage: reading its first part, the
// segmentation the rest, never falling (a late reading report or a stage
// that starts again does not take it back), 100 at the end.
TEST(FileProgress, WholeRunRisesToOneHundred) {
  FileProgress p(nullptr, "scan.ply");
  EXPECT_EQ(p.fraction(), 0.0);
  p.reading(0.5);
  EXPECT_DOUBLE_EQ(p.fraction(), 0.5 * kReadShare);
  p.reading(-1.0);  // a pipe: no change
  EXPECT_DOUBLE_EQ(p.fraction(), 0.5 * kReadShare);
  p.reading(1.0);
  EXPECT_DOUBLE_EQ(p.fraction(), kReadShare);
  p.segmenting("neighbours", 0.0);
  EXPECT_DOUBLE_EQ(p.fraction(), kReadShare);
  p.segmenting("shapes", 0.5);
  EXPECT_DOUBLE_EQ(p.fraction(), kReadShare + 0.5 * (1.0 - kReadShare));
  p.reading(0.9);
  p.segmenting("refining", 0.25);
  EXPECT_DOUBLE_EQ(p.fraction(), kReadShare + 0.5 * (1.0 - kReadShare));
  p.segmenting("shapes", 1.0);
  EXPECT_DOUBLE_EQ(p.fraction(), 1.0);
}

// On the line: the whole run's percentage after the stage's name.
TEST(FileProgress, TheLineShowsTheWholeRun) {
  std::FILE* f = std::tmpfile();
  {
    Progress line(true, f);
    FileProgress p(&line, "scan.ply");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    p.reading(1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    p.segmenting("shapes", 0.5);
  }
  const int read = (int)std::lround(100 * kReadShare);
  const int half = (int)std::lround(100 * (kReadShare + 0.5 * (1.0 - kReadShare)));
  const std::string first = "scan.ply: reading " + std::to_string(read) + "%";
  const std::string second = "scan.ply: shapes " + std::to_string(half) + "%";
  const std::string pad(first.size() > second.size() ? first.size() - second.size() : 0, ' ');
  // The second line covers the rest of the first with blanks; the last
  // blanking covers what is left.
  EXPECT_EQ(slurp(f),
            "\r" + first + "\r" + second + pad + "\r" + std::string(second.size(), ' ') + "\r");
  std::fclose(f);
}

}  // namespace
