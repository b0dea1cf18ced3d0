// `arcball FILE` in its window under Xvfb: the file named on the command
// line loads at start exactly as if chosen in the file dialog (console,
// status label, view); a file that cannot be read still gives the window;
// a text file of more than the store's 50000 points shows its first 50000;
// PLY and PCD scans (NaN pixels skipped) show the cloud and its first
// estimate, named on the command line or chosen in the dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
// (x = 100). The store keeps the file's first 50000 points: the left post
// and the bar up to x = -100 + 200 * 39999 / 99999, about -20, without the
// right post.
TEST_F(FileArgument, ALargeTextFileShowsItsFirstPoints) {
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
  // Height of the points near each end: the post is 60 units of the box's
  // half diagonal sqrt(40^2 + 30^2) = 50 seen at 60 degrees from twice as
  // far, about 300 pixels; the bare end of the bar is a pixel or two.
  auto height_near = [&canvas](int x0, int x1) {
    int top = canvas.height, bottom = -1;
    for (int y = 0; y < canvas.height; ++y)
      for (int x = std::max(0, x0); x <= std::min(canvas.width - 1, x1); ++x)
        if (is_point(canvas.at(x, y))) top = std::min(top, y), bottom = std::max(bottom, y);
    return bottom - top;
  };
  EXPECT_GT(height_near(left, left + 3), 200) << "the left post is missing";
  EXPECT_LT(height_near(right - 3, right), 10) << "a right post is shown";
  // The box from x = -100 to -20 sits centred on the canvas.
  EXPECT_NEAR(left + right, canvas.width - 1, 6);

  EXPECT_EQ(quit(program), 0);
  EXPECT_EQ(program.output().rfind("50000 pontos lidos\n", 0), 0u);
  EXPECT_EQ(program.errors(),
            "h.txt: o arquivo tem 120000 pontos; foram carregados os primeiros 50000 "
            "(arcball-fit ajusta todos)\n");
}

// === Scans
//
// A partial cylinder as a depth camera sees it: kRows x kColumns pixels on
// radius 51 about the z axis, over 120 degrees and heights -100 to 100;
// every seventh pixel has no depth (NaN). The PLY holds the valid points
// only, the PCD every pixel. Each is loaded beside a text file of the same
// valid points, which the desktop's own reader takes: the console
// must be the same bytes, and the window must show the cloud and the
// cylinder's first estimate.

constexpr int kRows = 60, kColumns = 80;

bool is_cylinder(const gui::Rgb& c) {
  return std::abs(c.r - 128) < 24 && std::abs(c.g - 128) < 24 && c.b > 230;
}

std::vector<float> depth_pixels() {
  std::vector<float> xyz;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const double a = (-60.0 + 120.0 * c / (kColumns - 1)) * M_PI / 180.0;
      const bool valid = (r * kColumns + c) % 7 != 3;
      const float nan = std::nanf("");
      xyz.push_back(valid ? static_cast<float>(51.0 * std::cos(a)) : nan);
      xyz.push_back(valid ? static_cast<float>(51.0 * std::sin(a)) : nan);
      xyz.push_back(valid ? static_cast<float>(-100.0 + 200.0 * r / (kRows - 1)) : nan);
    }
  return xyz;
}

std::string bytes_of(const std::vector<float>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

std::vector<float> valid_only(const std::vector<float>& xyz) {
  std::vector<float> out;
  for (std::size_t i = 0; i < xyz.size(); i += 3)
    if (!std::isnan(xyz[i])) out.insert(out.end(), {xyz[i], xyz[i + 1], xyz[i + 2]});
  return out;
}

std::string ply_file(const std::vector<float>& xyz) {
  const std::vector<float> valid = valid_only(xyz);
  return "ply\nformat binary_little_endian 1.0\nelement vertex " +
         std::to_string(valid.size() / 3) +
         "\nproperty float x\nproperty float y\nproperty float z\nend_header\n" + bytes_of(valid);
}

std::string pcd_file(const std::vector<float>& xyz) {
  return "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\n"
         "TYPE F F F\nCOUNT 1 1 1\nWIDTH " +
         std::to_string(kColumns) + "\nHEIGHT " + std::to_string(kRows) +
         "\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + std::to_string(kRows * kColumns) +
         "\nDATA binary\n" + bytes_of(xyz);
}

// The valid points as text, each float's exact value.
std::string text_file(const std::vector<float>& xyz) {
  const std::vector<float> valid = valid_only(xyz);
  std::string out;
  char line[96];
  for (std::size_t i = 0; i < valid.size(); i += 3) {
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", valid[i], valid[i + 1], valid[i + 2]);
    out += line;
  }
  return out;
}

struct ScanCase {
  const char* name;
  const char* file;  // its format comes from its content, not its name
  std::string (*content)(const std::vector<float>&);
  bool through_dialog;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

const ScanCase kScans[] = {
    {"PlyOnTheCommandLine", "scan.ply", ply_file, false},
    {"PcdWithNanPixelsOnTheCommandLine", "scan.pcd", pcd_file, false},
    {"PcdWithNanPixelsThroughTheDialog", "scan.pcd", pcd_file, true},
    {"PlyNamedAsText", "scan.txt", ply_file, false},
};

class ScanInTheWindow : public FileArgument, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanInTheWindow, ShowsTheCloudAndItsFirstEstimate) {
  const ScanCase& c = GetParam();
  const std::vector<float> pixels = depth_pixels();
  dir_.write(c.file, c.content(pixels));
  dir_.write("twin.txt", text_file(pixels));

  std::unique_ptr<gui::Program> program;
  if (c.through_dialog) {
    program = std::make_unique<gui::Program>(ARCBALL_EXE, dir_.path());
    ASSERT_TRUE(program->find()) << "no \"Arc Ball\" window: " << program->errors();
    ASSERT_TRUE(program->load_points_file(c.file));
  } else {
    program =
        std::make_unique<gui::Program>(ARCBALL_EXE, dir_.path(), std::vector<std::string>{c.file});
    ASSERT_TRUE(program->find()) << "no \"Arc Ball\" window: " << program->errors();
  }
  EXPECT_TRUE(status_reads(*program, (std::string(c.file) + " ").c_str()));
  const gui::Image canvas = program->settled_canvas();
  ASSERT_TRUE(canvas.ok());
  EXPECT_GT(canvas.count(is_point), 1000) << "the cloud is not shown";
  EXPECT_GT(canvas.count(is_cylinder), 100) << "the cylinder is not shown";
  EXPECT_LT(canvas.count(is_dark), 5000) << "the cube is still shown";
  EXPECT_EQ(quit(*program), 0);
  EXPECT_EQ(program->errors(), "");

  int status = -1;
  const std::string twin = gui::sh(
      "cd '" + dir_.path() + "' && '" + FIT_EXE + "' --gui-steps 0 twin.txt > twin.out; echo $?",
      &status);
  ASSERT_EQ(twin, "0");
  const std::string expected = test::read_file(dir_.path() + "/twin.out");
  // 4800 pixels, of which the 686 numbered 3, 10, ... 4798 have no depth.
  ASSERT_EQ(expected.rfind("4114 pontos lidos\n", 0), 0u) << expected.substr(0, 100);
  EXPECT_TRUE(program->output() == expected) << program->output().substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(App, ScanInTheWindow, ::testing::ValuesIn(kScans),
                         [](const ::testing::TestParamInfo<ScanCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
