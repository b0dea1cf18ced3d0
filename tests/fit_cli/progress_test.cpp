// The progress line: nothing when standard error is not a terminal; once
// the work has taken a second, one line rewritten in place and blanked at
// the end.
#include "fit_cli/progress.h"

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
