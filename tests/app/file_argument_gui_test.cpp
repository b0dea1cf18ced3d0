// `arcball FILE` in its window under Xvfb: the file named on the command
// line loads at start exactly as if chosen in the file dialog (console,
// status label, view); a file that cannot be read still gives the window;
// a file of more than the store's 50000 points shows its whole extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/gui_driver.h"
#include "app/status_bar_reference.h"
#include "test_common.h"

namespace {

bool wait_for(const std::function<bool()>& done, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    if (done()) return true;
    gui::sleep_ms(50);
  }
  return done();
}

// The loaded points are drawn pure blue; the cylinder is light blue and the
// cube's dark squares are near black.
bool is_point(const gui::Rgb& c) { return c.b > 200 && c.r < 60 && c.g < 60; }
bool is_dark(const gui::Rgb& c) { return c.r < 30 && c.g < 30 && c.b < 30; }

class FileArgument : public ::testing::Test {
 protected:
  // Ends the program with Esc in the canvas; its exit status.
  static int quit(gui::Program& program) {
    program.key("Escape");
    return program.wait_exit(gui::kPatience);
  }

  bool status_reads(gui::Program& program, const char* text) {
    program.move_to_canvas(300, 300);
    const Window w = static_cast<Window>(std::stoul(program.window()));
    return wait_for([&] { return bool(reference_.reads(w, text)); }, 1000 * gui::kPatience);
  }

  gui::TempDir dir_;
  gui::StatusBarReference reference_;
};

TEST_F(FileArgument, LoadsAtStartAsTheFileDialogDoes) {
  const std::string sample = test::read_file(std::string(TEST_DATA_DIR) + "/partial_cylinder.txt");
  ASSERT_FALSE(sample.empty());
  dir_.write("cloud.txt", sample);

  // Through the dialog, as a person would without the argument.
  std::string by_dialog;
  {
    gui::Program program(ARCBALL_EXE, dir_.path());
    ASSERT_TRUE(program.find());
    ASSERT_TRUE(program.load_points_file("cloud.txt"));
    EXPECT_TRUE(status_reads(program, "cloud.txt "));
    EXPECT_EQ(quit(program), 0);
    by_dialog = program.output();
    EXPECT_EQ(program.errors(), "");
  }

  // Named on the command line, with its directories: the label shows the
  // bare name.
  gui::Program program(ARCBALL_EXE, dir_.path(), {dir_.path() + "/cloud.txt"});
  ASSERT_TRUE(program.find()) << "no \"Arc Ball\" window: " << program.errors();
  EXPECT_TRUE(status_reads(program, "cloud.txt "));

  // The view frames the cloud: its points fill a good part of the canvas,
  // and the cube's dark squares are gone. `e` hides the principal axes,
  // whose third is as blue as the points.
  program.key("e");
  gui::Image canvas = program.settled_canvas();
  ASSERT_TRUE(canvas.ok());
  EXPECT_GT(canvas.count(is_point), 1000);
  EXPECT_LT(canvas.count(is_dark), 5000);
  int left = canvas.width, right = -1, top = canvas.height, bottom = -1;
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x)
      if (is_point(canvas.at(x, y))) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  // Framed on the bounding box's half diagonal from twice as far, at 60
  // degrees: the cloud spans more than a quarter and stays inside.
  EXPECT_GT(std::max(right - left, bottom - top), 150);
  EXPECT_GT(left, 0);
  EXPECT_GT(top, 0);
  EXPECT_LT(right, canvas.width - 1);
  EXPECT_LT(bottom, canvas.height - 1);

  EXPECT_EQ(quit(program), 0);
  EXPECT_EQ(program.errors(), "");
  const std::string by_argument = program.output();
  EXPECT_EQ(by_argument.rfind("3000 pontos lidos\n", 0), 0u) << by_argument.substr(0, 200);
  EXPECT_NE(by_argument.find("Eixos principais:"), std::string::npos);
  EXPECT_EQ(by_argument, by_dialog);
}

TEST_F(FileArgument, AFileThatCannotBeReadStillOpensTheWindow) {
  gui::Program program(ARCBALL_EXE, dir_.path(), {"no_such_points.txt"});
  ASSERT_TRUE(program.find()) << "no \"Arc Ball\" window: " << program.errors();
  EXPECT_EQ(quit(program), 0);
  // Nothing was read, so there is no count line; the reason is one line
  // on standard error that names the file.
  EXPECT_EQ(program.output(), "");
  const std::string errors = program.errors();
  ASSERT_FALSE(errors.empty()) << "nothing on standard error";
  EXPECT_NE(errors.find("no_such_points.txt"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(errors.back(), '\n');
}

// An "H" of 120000 points in the plane z = 0, written left to right: the
// left post (x = -100, y from -30 to 30), the bar (y = 0), the right post
// (x = 100). The store keeps 50000 points; taken evenly from the whole
// file, both posts show; the first 50000 alone would end at x = -20
// without the right post.
TEST_F(FileArgument, ALargeFileShowsItsWholeExtent) {
  {
    std::ofstream out(dir_.path() + "/h.txt");
    const int post = 10000, bar = 100000;
    for (int i = 0; i < post; ++i) out << -100 << ' ' << (-30.0 + 60.0 * i / (post - 1)) << " 0\n";
    for (int i = 0; i < bar; ++i) out << (-100.0 + 200.0 * i / (bar - 1)) << " 0 0\n";
    for (int i = 0; i < post; ++i) out << 100 << ' ' << (-30.0 + 60.0 * i / (post - 1)) << " 0\n";
  }
  gui::Program program(ARCBALL_EXE, dir_.path(), {"h.txt"});
  ASSERT_TRUE(program.find()) << "no \"Arc Ball\" window: " << program.errors();
  EXPECT_TRUE(status_reads(program, "h.txt "));
  gui::Image canvas = program.settled_canvas();
  ASSERT_TRUE(canvas.ok());

  int left = canvas.width, right = -1;
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x)
      if (is_point(canvas.at(x, y))) left = std::min(left, x), right = std::max(right, x);
  ASSERT_LT(left, right) << "no points on the canvas";
  // Height of the points near each end: a post is 60 units of the box's
  // half diagonal sqrt(100^2 + 30^2) seen at 60 degrees from twice as far,
  // about 150 pixels; a bare end of the bar is a pixel or two.
  auto height_near = [&canvas](int x0, int x1) {
    int top = canvas.height, bottom = -1;
    for (int y = 0; y < canvas.height; ++y)
      for (int x = std::max(0, x0); x <= std::min(canvas.width - 1, x1); ++x)
        if (is_point(canvas.at(x, y))) top = std::min(top, y), bottom = std::max(bottom, y);
    return bottom - top;
  };
  EXPECT_GT(height_near(left, left + 3), 100) << "the left post is missing";
  EXPECT_GT(height_near(right - 3, right), 100) << "the right post is missing";
  // The two posts sit symmetrically about the canvas centre.
  EXPECT_NEAR(left + right, canvas.width - 1, 6);

  EXPECT_EQ(quit(program), 0);
}

}  // namespace
