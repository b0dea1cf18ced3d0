// The real program under Xvfb, driven with xdotool as a person would:
// keys typed over the canvas, drags with the mouse, a file loaded through
// the toolbar, judged by screenshots of the canvas and the exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "gui_driver.h"

namespace {

using gui::Image;
using gui::Rgb;

// Colours of the scene, as they reach the screen.
bool red(const Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; }  // first axis
bool light_blue(const Rgb& c) {                                       // cylinder
  return std::abs(c.r - 128) < 24 && std::abs(c.g - 128) < 24 && c.b > 230;
}
bool blue(const Rgb& c) { return c.r < 40 && c.g < 40 && c.b > 200; }          // points
bool green(const Rgb& c) { return c.r < 40 && c.g > 200 && c.b < 40; }         // centre
bool cube_yellow(const Rgb& c) { return c.r > 180 && c.g > 180 && c.b < 80; }  // cube corner 2

// Six rings of 24 points on a cylinder of radius 51 about the x axis,
// none on the x = 0 plane, so nothing covers the centre point; the first
// principal axis, and so the cylinder, run along x.
std::string ring_cloud() {
  std::ostringstream out;
  for (int x : {-100, -60, -20, 20, 60, 100}) {
    for (int i = 0; i < 24; ++i) {
      double a = i * M_PI / 12.0;
      char line[80];
      std::snprintf(line, sizeof line, "%d %.6f %.6f\n", x, 51.0 * std::cos(a), 51.0 * std::sin(a));
      out << line;
    }
  }
  return out.str();
}

// The brightest pixel of a canvas patch (GL coordinates: origin
// bottom-left), its channels written H (> 150), L (< 110) or M: "HLL" is
// red, "LLL" black. Used on the corners of the cube's face that looks at
// the viewer, where the white squares show the corner colours.
std::string corner_colour(const Image& img, int x0, int y0) {
  if (img.width < 600 || img.height < 600) return "no picture";
  Rgb best;
  int best_sum = -1;
  for (int y = y0; y < y0 + 50; ++y)
    for (int x = x0; x < x0 + 50; ++x) {
      Rgb c = img.at(x, img.height - 1 - y);
      if (c.r + c.g + c.b > best_sum) best_sum = c.r + c.g + c.b, best = c;
    }
  auto level = [](int v) { return v > 150 ? 'H' : v < 110 ? 'L' : 'M'; };
  return {level(best.r), level(best.g), level(best.b)};
}

// Bottom-left, bottom-right, top-right, top-left corners of the face in
// front, which spans pixels 89 to 511 for the cube framing.
std::string cube_face(const Image& img) {
  return corner_colour(img, 95, 95) + " " + corner_colour(img, 455, 95) + " " +
         corner_colour(img, 455, 455) + " " + corner_colour(img, 95, 455);
}
const char* const kFrontFace = "HLL LHL HHL LHH";        // red green yellow cyan
const char* const kLeftFaceInFront = "LLH HLL LHH HLH";  // blue red cyan magenta: 90 degrees
const char* const kBackFaceInFront = "LLL LLH HLH LLL";  // black blue magenta black: 180

int green_near_centre(const Image& img) {
  int n = 0;
  if (img.width < 600 || img.height < 600) return n;
  for (int y = 296; y <= 304; ++y)
    for (int x = 296; x <= 304; ++x) n += green(img.at(x, img.height - 1 - y)) ? 1 : 0;
  return n;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("cloud.txt", ring_cloud());
    prog_ = std::make_unique<gui::Program>(ARCBALL_EXE, dir_.path());
    ASSERT_TRUE(prog_->find()) << "no 'Arc Ball' window with a 600x600 canvas";
  }
  // Esc over the canvas ends the program with status 0.
  void quit() {
    prog_->key("Escape");
    EXPECT_EQ(prog_->wait_exit(gui::kPatience), 0) << prog_->errors();
  }
  void load() {
    ASSERT_TRUE(prog_->load_points_file("cloud.txt"));
    Image img = prog_->settled_canvas();
    ASSERT_GT(img.count(blue), 20) << "the cloud is not drawn";
  }
  Image after_key(const std::string& keysym) {
    prog_->key(keysym);
    return prog_->settled_canvas();
  }

  gui::TempDir dir_;
  std::unique_ptr<gui::Program> prog_;
};

TEST_F(ProgramTest, StartsOnTheCubeAndEscEndsWithStatusZero) {
  Image img = prog_->settled_canvas();
  ASSERT_EQ(img.width, 600);
  EXPECT_EQ(cube_face(img), kFrontFace);
  EXPECT_EQ(img.at(5, 5), (Rgb{255, 255, 255}));
  quit();
}

TEST_F(ProgramTest, KeysSwitchAxesCylinderCubeAndProjection) {
  load();
  Image start = prog_->settled_canvas();
  EXPECT_GT(start.count(red), 20) << "first axis";
  EXPECT_GT(start.count(light_blue), 100) << "cylinder";

  // Upper case and the release of each key change nothing: 'e' typed once
  // (press and release) hides the axes once.
  EXPECT_EQ(after_key("shift+e"), start);
  EXPECT_EQ(after_key("shift+t"), start);
  Image no_axes = after_key("e");
  EXPECT_EQ(no_axes.count(red), 0);
  EXPECT_GT(no_axes.count(light_blue), 100);
  EXPECT_EQ(after_key("e"), start);

  Image no_cylinder = after_key("t");
  EXPECT_EQ(no_cylinder.count(light_blue), 0);
  EXPECT_GT(no_cylinder.count(red), 20);
  EXPECT_EQ(after_key("t"), start);

  EXPECT_FALSE(after_key("o") == start);
  EXPECT_EQ(after_key("p"), start);

  Image cube = after_key("c");
  EXPECT_EQ(cube_face(cube), kFrontFace);
  Image back = after_key("c");
  EXPECT_EQ(back.count(cube_yellow), 0) << "the cube is still drawn";
  EXPECT_FALSE(back == start) << "the cloud keeps the cube's framing";
  quit();
  EXPECT_NE(prog_->output().find("144 pontos lidos\n"), std::string::npos) << prog_->output();
}

TEST_F(ProgramTest, DragKeepsTheCentrePointAndSpaceDropsTheRotation) {
  load();
  after_key("e");  // no green axis over the centre point
  Image start = after_key("t");
  EXPECT_GE(green_near_centre(start), 4);

  prog_->drag_canvas(300, 300, 420, 230);
  Image turned = prog_->settled_canvas();
  EXPECT_FALSE(turned == start);
  EXPECT_GE(green_near_centre(turned), 4) << "the centre point moved";
  prog_->drag_canvas(200, 400, 150, 300);
  EXPECT_GE(green_near_centre(prog_->settled_canvas()), 4) << "the centre point moved";

  EXPECT_EQ(after_key("space"), start);
  quit();
}

TEST_F(ProgramTest, DragFromRingCentreToRimTurns180WithQuaternionsAnd90WithMatrices) {
  ASSERT_EQ(cube_face(prog_->settled_canvas()), kFrontFace);
  prog_->drag_canvas(300, 300, 600, 300);
  EXPECT_EQ(cube_face(prog_->settled_canvas()), kBackFaceInFront);

  EXPECT_EQ(cube_face(after_key("space")), kFrontFace);
  after_key("m");
  prog_->drag_canvas(300, 300, 600, 300);
  EXPECT_EQ(cube_face(prog_->settled_canvas()), kLeftFaceInFront);

  after_key("space");
  after_key("q");
  prog_->drag_canvas(300, 300, 600, 300);
  EXPECT_EQ(cube_face(prog_->settled_canvas()), kBackFaceInFront);
  quit();
}

}  // namespace
