// A fitting session in the real program, as a person runs it: load a
// sample file through the dialog, press "ICP" three times, quit with Esc.
// What the console shows must be exactly what the fitting functions print
// for that file when they are called directly, in the same order: the
// count line, the load's blocks, then three step blocks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/gui_driver.h"
#include "desktop_store/icp.h"
#include "desktop_store/points.h"
#include "test_common.h"

namespace {

const char* const kSample = "partial_cylinder.txt";

TEST(FitSession, ConsoleShowsTheLoadAndThreeStepsExactly) {
  const std::string sample = test::read_file(std::string(TEST_DATA_DIR) + "/" + kSample);
  ASSERT_FALSE(sample.empty());
  gui::TempDir dir;
  dir.write(kSample, sample);

  // The same session called directly, in this process (whose fitting state
  // starts as the program's does).
  const std::string path = dir.path() + "/" + kSample;
  const std::string expected = test::CaptureStdout([&] {
    double xc = 0, yc = 0, zc = 0, radius = 1;
    read_points_file(path.c_str(), &xc, &yc, &zc, &radius);
    for (int i = 0; i < 3; ++i) icp_step();
  });
  ASSERT_EQ(test::count_of(expected, "\nR\n"), 3u);

  gui::Program program(ARCBALL_EXE, dir.path());
  ASSERT_TRUE(program.find()) << "no \"Arc Ball\" window";
  ASSERT_TRUE(program.load_points_file(kSample));

  // "ICP" is the toolbar's last element, at its right end.
  gui::Rect w = program.window_rect(), c = program.canvas_rect();
  const int bar = c.y - w.y;
  for (int press = 1; press <= 3; ++press) {
    gui::Program::click(w.x + w.width - 12, w.y + bar / 2);
    // The program flushes its console after each step.
    for (int i = 0;
         i < 20 * gui::kPatience && test::count_of(program.output(), "\nR\n") < (size_t)press; ++i)
      gui::sleep_ms(50);
  }
  program.key("Escape");
  ASSERT_EQ(program.wait_exit(gui::kPatience), 0) << program.errors();

  const std::string shown = program.output();
  EXPECT_EQ(shown.rfind("3000 pontos lidos\n", 0), 0u) << shown.substr(0, 80);
  EXPECT_EQ(test::count_of(shown, "\nCP\n"), 3u);
  EXPECT_TRUE(shown == expected) << "the program's console differs from the direct calls;\n"
                                 << "program: " << shown.size()
                                 << " bytes, direct: " << expected.size() << " bytes";
}

}  // namespace
