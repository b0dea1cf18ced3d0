// The program's options, answered before any window: run with no display
// at all, so an answer that tried to open one would fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gui_driver.h"

namespace {

struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* stdout_start;  // what standard output begins with
  bool usage_on_stderr;      // standard error holds the usage (else it is
                             // empty, or names stderr_names)
  const char* stderr_names;  // a word standard error must name, or ""
  const char* make = "";     // a file made in the folder first, or ""
};

const std::string kVersionLine = std::string("arcball ") + ARCBALL_VERSION + "\n";

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, AnswersWithoutADisplay) {
  const Case& c = GetParam();
  gui::TempDir dir;
  if (*c.make) dir.write(c.make, "1 2 3\n");
  std::string command = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                        std::string(ARCBALL_EXE) + "'";
  for (const std::string& a : c.args) command += " '" + a + "'";
  int status = -1;
  const std::string out = gui::sh(command + " 2>stderr.txt; echo \"[$?]\"", &status);
  const std::string err = gui::sh("cat '" + dir.path() + "/stderr.txt'");

  // The exit status follows standard output as "[N]".
  const std::string want_status = "[" + std::to_string(c.status) + "]";
  ASSERT_GE(out.size(), want_status.size());
  EXPECT_EQ(out.substr(out.size() - want_status.size()), want_status) << out << err;
  EXPECT_EQ(out.rfind(c.stdout_start, 0), 0u) << out;
  if (c.usage_on_stderr) {
    EXPECT_NE(err.find("Usage: arcball [FILE]"), std::string::npos) << err;
  } else if (!*c.stderr_names) {
    EXPECT_EQ(err, "");
  }
  if (*c.stderr_names) {
    EXPECT_NE(err.find(c.stderr_names), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        Case{"Version", {"--version"}, 0, kVersionLine.c_str(), false, ""},
        Case{"VersionWinsOverAFile", {"pts.txt", "--version"}, 0, kVersionLine.c_str(), false, ""},
        Case{"Help", {"--help"}, 0, "Usage: arcball [FILE]\n", false, ""},
        Case{"ShortHelp", {"-h"}, 0, "Usage: arcball [FILE]\n", false, ""},
        Case{"UnknownLongOption", {"--fullscreen"}, 2, "[", true, "--fullscreen"},
        Case{"UnknownShortOption", {"-display", ":0"}, 2, "[", true, "-display"},
        Case{"TwoFiles", {"a.txt", "b.txt"}, 2, "[", true, ""},
        Case{"TwoFilesAfterTheEndOfOptions", {"--", "a.txt", "-b.txt"}, 2, "[", true, ""},
        // A word with a leading '-' that names no file: how to name one.
        Case{"MissingFileNamedWithADash", {"-pts.txt"}, 2, "[", true, "-- -pts.txt or ./-pts.txt"},
        // Without a display the program says so and ends with 1, before
        // anything is made (under the sanitizers a leak would change the
        // status); an existing file named with a '-' gets that far too.
        Case{"NoDisplay", {}, 1, "[", false, "arcball: cannot open the display ''"},
        Case{"FileNamedWithADashThenNoDisplay",
             {"-pts.txt"},
             1,
             "[",
             false,
             "arcball: cannot open the display",
             "-pts.txt"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
