// --gui-steps prints exactly what the desktop program prints for the same
// file and presses: the desktop is started under Xvfb, loads the file
// through its dialog and gets ICP pressed three times; the two standard
// outputs must be the same bytes. With no press, the command prints what
// the desktop printed before its first step.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/gui_driver.h"
#include "test_common.h"

namespace {

const char* const kSample = "partial_cylinder.txt";

// Standard output of arcball-fit with `args`; *status its exit status.
std::string fit(const std::string& args, int* status) {
  std::string out =
      gui::sh(std::string("'") + FIT_EXE + "' " + args + " 2>/dev/null; echo \"#$?\"");
  const auto mark = out.rfind('#');
  *status = std::atoi(out.c_str() + mark + 1);
  out.erase(mark);
  return out;
}

TEST(GuiSteps, SameBytesAsTheDesktopProgram) {
  const std::string sample = test::read_file(std::string(TEST_DATA_DIR) + "/" + kSample);
  ASSERT_FALSE(sample.empty());
  gui::TempDir dir;
  dir.write(kSample, sample);
  const std::string path = dir.path() + "/" + kSample;

  gui::Program program(ARCBALL_EXE, dir.path());
  ASSERT_TRUE(program.find()) << "no \"Arc Ball\" window";
  ASSERT_TRUE(program.load_points_file(kSample));
  // "ICP" is the toolbar's last element, at its right end.
  gui::Rect w = program.window_rect(), c = program.canvas_rect();
  const int bar = c.y - w.y;
  for (int press = 1; press <= 3; ++press) {
    gui::Program::click(w.x + w.width - 12, w.y + bar / 2);
    for (int i = 0;
         i < 20 * gui::kPatience && test::count_of(program.output(), "\nR\n") < (std::size_t)press;
         ++i)
      gui::sleep_ms(50);
  }
  program.key("Escape");
  ASSERT_EQ(program.wait_exit(gui::kPatience), 0) << program.errors();
  const std::string desktop = program.output();
  ASSERT_EQ(test::count_of(desktop, "\nCP\n"), 3u);

  // fit() marks the end of the output with "#".
  ASSERT_EQ(desktop.find('#'), std::string::npos);
  int status = -1;
  const std::string three = fit("--gui-steps 3 '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(three == desktop) << "arcball-fit: " << three.size()
                                << " bytes, desktop: " << desktop.size() << " bytes";

  const std::string none = fit("--gui-steps 0 '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(none, desktop.substr(0, desktop.find("\nCP\n")));

  // Standard input reads as the file.
  const std::string piped = fit("--gui-steps 3 - < '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(piped == desktop);

  // A file the desktop cannot open: it prints nothing; the command says why
  // on standard error only, and fails.
  const std::string missing = fit("--gui-steps 2 '" + dir.path() + "/none.txt'", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(missing, "");
}

}  // namespace
