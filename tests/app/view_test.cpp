// Camera set-up, resize and repaint in a real GL canvas: the matrices read
// back from OpenGL against the look-at, perspective and orthographic
// formulas worked out by hand, the model-view stack over many set-ups,
// degenerate scenes, and the pixels of the frame.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "view_window.h"

namespace {

using namespace viewtest;

// === Start-up

TEST_F(ViewTest, StartFramesTheCubeInA600SquareCanvas) {
  EXPECT_EQ(view.canvas_width, 600.0);
  EXPECT_EQ(view.canvas_height, 600.0);
  double eye[3] = {0.0, 0.0, 3.46}, c[3] = {0.0, 0.0, 0.0};
  EXPECT_ARRAY_NEAR(view.eye, eye, 3, 1e-12);
  EXPECT_ARRAY_NEAR(view.center, c, 3, 0.0);
  EXPECT_ARRAY_NEAR(view.up, kUp, 3, 0.0);
  EXPECT_EQ(view.fovy, 60.0);
  EXPECT_NEAR(view.z_near, 0.8 * 1.73, 1e-12);
  EXPECT_NEAR(view.z_far, 10.0 * 1.73, 1e-12);
  EXPECT_M4_NEAR(world_modelview(), look_at(eye, c, kUp));
  EXPECT_M4_NEAR(projection(), perspective(60.0, 1.0, 0.8 * 1.73, 10.0 * 1.73));
  EXPECT_EQ(modelview_depth(), 2);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 600);
  EXPECT_EQ(vp[3], 600);
}

// === Camera cases: set-up, projection keys, reset

struct CameraCase {
  const char* name;
  double c[3];
  double r;
};
void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }

class CameraTest : public ViewTest, public ::testing::WithParamInterface<CameraCase> {};

TEST_P(CameraTest, MatricesFollowTheFormulas) {
  const CameraCase& k = GetParam();
  setup_camera(k.c[0], k.c[1], k.c[2], k.r);
  double eye[3] = {k.c[0], k.c[1], k.c[2] + 2.0 * k.r};
  double n = 0.8 * k.r, f = 10.0 * k.r;
  EXPECT_ARRAY_NEAR(view.eye, eye, 3, 0.0);
  EXPECT_ARRAY_NEAR(view.center, k.c, 3, 0.0);
  EXPECT_EQ(view.scene_radius, k.r);
  EXPECT_EQ(view.z_near, n);
  EXPECT_EQ(view.z_far, f);

  const M4 home = look_at(eye, k.c, kUp);
  const M4 persp = perspective(60.0, 600.0 / 600.0, n, f);
  const M4 box = ortho(-k.r, k.r, -k.r, k.r, n, f);
  EXPECT_M4_NEAR(world_modelview(), home);
  EXPECT_M4_NEAR(projection(), persp);
  // The scene centre is at the middle of the canvas.
  double wx, wy;
  to_window(projection(), world_modelview(), k.c, &wx, &wy);
  EXPECT_NEAR(wx, 300.0, 1e-3);
  EXPECT_NEAR(wy, 300.0, 1e-3);

  // 'o' and 'p' rebuild only the projection.
  keyPress(view.canvas, 'o', 1);
  EXPECT_M4_NEAR(projection(), box);
  EXPECT_M4_NEAR(world_modelview(), home);
  keyPress(view.canvas, 'p', 1);
  EXPECT_M4_NEAR(projection(), persp);
  EXPECT_M4_NEAR(world_modelview(), home);

  // A drag turns the model-view; space brings back the home view and
  // keeps the projection mode.
  drag(300, 420, 300);
  EXPECT_FALSE(MatNear(world_modelview(), home));
  keyPress(view.canvas, 'o', 1);
  keyPress(view.canvas, ' ', 1);
  EXPECT_M4_NEAR(world_modelview(), home);
  EXPECT_M4_NEAR(projection(), box);
  EXPECT_EQ(modelview_depth(), 2);
}

const CameraCase kCameraCases[] = {
    {"cube", {0.0, 0.0, 0.0}, 1.73},
    {"cloud", {10.0, -20.0, 30.0}, 50.0},
    {"far_small_cloud", {1000.0, 2000.0, -500.0}, 3.5},
    {"tiny_cloud", {1e-7, 0.0, 2e-7}, 1e-6},
};
INSTANTIATE_TEST_SUITE_P(Scenes, CameraTest, ::testing::ValuesIn(kCameraCases),
                         [](const auto& info) { return std::string(info.param.name); });

// === The model-view stack

TEST_F(ViewTest, ManySetUpsKeepOneSavedHomeViewAndResetStillWorks) {
  for (int i = 0; i < 100; ++i) {
    setup_camera(i, -i, 2.0 * i, 1.0 + i);
    ASSERT_EQ(modelview_depth(), 2) << "after set-up " << i + 1;
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "after set-up " << i + 1;
  }
  double c[3] = {99.0, -99.0, 198.0}, eye[3] = {99.0, -99.0, 198.0 + 200.0};
  drag(300, 450, 250);
  keyPress(view.canvas, ' ', 1);
  EXPECT_M4_NEAR(world_modelview(), look_at(eye, c, kUp));
  // The entry below the top is the home view itself.
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  EXPECT_M4_NEAR(world_modelview(), look_at(eye, c, kUp));
  glPushMatrix();
}

// === Degenerate scenes

struct DegenerateCase {
  const char* name;
  double c[3];
  double r;
  double want_c[3];
  double want_r;
};
void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

class DegenerateTest : public ViewTest, public ::testing::WithParamInterface<DegenerateCase> {};

TEST_P(DegenerateTest, FramedFiniteWithTheCentreInTheMiddle) {
  const DegenerateCase& k = GetParam();
  view.show_cube = 0;  // only the ring and the centre point
  setup_camera(k.c[0], k.c[1], k.c[2], k.r);
  EXPECT_EQ(view.scene_radius, k.want_r);
  EXPECT_ARRAY_NEAR(view.center, k.want_c, 3, 0.0);
  double eye[3] = {k.want_c[0], k.want_c[1], k.want_c[2] + 2.0 * k.want_r};
  EXPECT_ARRAY_NEAR(view.eye, eye, 3, 0.0);
  // GL's own matrix: the camera 2 r in front of the origin, which is the
  // centre, however far out the centre lies.
  const double origin[3] = {0, 0, 0}, eye_gl[3] = {0, 0, 2.0 * k.want_r};
  EXPECT_TRUE(all_finite(modelview()));
  EXPECT_TRUE(all_finite(projection()));
  EXPECT_M4_NEAR(modelview(), look_at(eye_gl, origin, kUp));
  keyPress(view.canvas, 'o', 1);
  EXPECT_TRUE(all_finite(projection()));
  keyPress(view.canvas, 'p', 1);
  double wx, wy;
  to_window(projection(), modelview(), origin, &wx, &wy);
  EXPECT_NEAR(wx, 300.0, 1e-2);
  EXPECT_NEAR(wy, 300.0, 1e-2);
  EXPECT_TRUE(is(pixel(300, 300), 0, 255, 0));
  EXPECT_TRUE(is(pixel(299, 299), 0, 255, 0));
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// GL works relative to the centre, so a small scene far out keeps its own
// radius; below 1e-9 the radius is raised to it, and a radius that is 0,
// negative or not finite gives 1.
const DegenerateCase kDegenerateCases[] = {
    {"single_point_at_origin", {0, 0, 0}, 0.0, {0, 0, 0}, 1.0},
    {"single_point", {5, -3, 2}, 0.0, {5, -3, 2}, 1.0},
    {"negative_radius", {5, -3, 2}, -4.0, {5, -3, 2}, 1.0},
    {"single_point_far_out", {1e8, 0, 0}, 0.0, {1e8, 0, 0}, 1.0},
    {"small_radius_far_out_kept", {1e8, 0, 0}, 5.0, {1e8, 0, 0}, 5.0},
    {"tiny_radius_far_out_kept", {0, -1e6, 0}, 1e-3, {0, -1e6, 0}, 1e-3},
    {"tiny_radius_at_origin_kept", {0, 0, 0}, 1e-9, {0, 0, 0}, 1e-9},
    {"tiny_radius_near_origin_kept", {1e-3, 0, 0}, 1e-9, {1e-3, 0, 0}, 1e-9},
    {"radius_below_the_least_at_origin", {0, 0, 0}, 1e-12, {0, 0, 0}, 1e-9},
    {"radius_below_the_least_far_out", {1e8, 0, 0}, 1e-12, {1e8, 0, 0}, 1e-9},
    {"radius_not_a_number", {1, 2, 3}, kNaN, {1, 2, 3}, 1.0},
    {"radius_infinite", {1, 2, 3}, kInf, {1, 2, 3}, 1.0},
    {"centre_not_a_number", {kNaN, 2, 3}, 2.0, {0, 0, 0}, 2.0},
};
INSTANTIATE_TEST_SUITE_P(Scenes, DegenerateTest, ::testing::ValuesIn(kDegenerateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// === Resize

TEST_F(ViewTest, ResizeMovesTheViewportButNotTheProjection) {
  const M4 before = projection();
  paint_marker();
  EXPECT_EQ(resize_cb(view.canvas, 400, 300), IUP_DEFAULT);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 0);
  EXPECT_EQ(vp[1], 0);
  EXPECT_EQ(vp[2], 400);
  EXPECT_EQ(vp[3], 300);
  EXPECT_EQ(view.canvas_width, 400.0);
  EXPECT_EQ(view.canvas_height, 300.0);
  EXPECT_M4_NEAR(projection(), before);
  // Cleared to white, nothing drawn: no marker at the new viewport's centre.
  EXPECT_TRUE(is(pixel(2, 2), 255, 255, 255, 0));
  EXPECT_TRUE(is(pixel(200, 150), 255, 255, 255, 0));
  // The next projection key takes the new shape.
  keyPress(view.canvas, 'p', 1);
  EXPECT_M4_NEAR(projection(), perspective(60.0, 400.0 / 300.0, 0.8 * 1.73, 10.0 * 1.73));

  resize_cb(view.canvas, 600, 600);
}

TEST_F(ViewTest, CanvasWithoutHeightGivesAFiniteProjection) {
  resize_cb(view.canvas, 600, 0);
  setup_camera(0.0, 0.0, 0.0, 1.73);
  EXPECT_TRUE(all_finite(projection()));
  resize_cb(view.canvas, 600, 600);
}

// === Pixels of the frame

TEST_F(ViewTest, RingTouchesTheEdgeMiddlesAndTheCentrePointIsGreen) {
  view.show_cube = 0;
  repaint_cb(view.canvas);
  EXPECT_TRUE(is(pixel(300, 300), 0, 255, 0));
  EXPECT_TRUE(is(pixel(299, 299), 0, 255, 0));
  EXPECT_TRUE(is(pixel(305, 300), 255, 255, 255, 0));
  EXPECT_TRUE(is(pixel(450, 450), 255, 255, 255, 0));  // inside the ring
  EXPECT_TRUE(is(pixel(5, 5), 255, 255, 255, 0));      // outside it, in a corner

  // Grey on the outermost column or row near the middle of each edge.
  auto grey_near = [](int x0, int y0, int dx, int dy) {
    for (int i = -6; i <= 6; ++i)
      if (is(pixel(x0 + i * dx, y0 + i * dy), 128, 128, 128, 2)) return true;
    return false;
  };
  EXPECT_TRUE(grey_near(599, 300, 0, 1)) << "right edge";
  EXPECT_TRUE(grey_near(0, 300, 0, 1)) << "left edge";
  EXPECT_TRUE(grey_near(300, 599, 1, 0)) << "top edge";
  EXPECT_TRUE(grey_near(300, 0, 1, 0)) << "bottom edge";
}

// The front face (z = +1) shows its corner colours through the
// checkerboard: corner 0 (-1,-1) red, 3 (1,-1) green, 2 (1,1) yellow,
// 1 (-1,1) cyan. The quad is drawn as the fan 0-3-2, 0-2-1, so within each
// triangle the colour is linear in the face position (u, v) in [0, 1]^2;
// the texture's t runs with u and its s with v, in squares of 1/8.
TEST_F(ViewTest, CubeAtStartShowsItsFrontFaceColours) {
  struct Sample {
    const char* where;
    int su, sv;  // square along u and v
  };
  const Sample samples[] = {{"bottom left", 1, 0}, {"bottom right", 7, 0}, {"top right", 6, 7},
                            {"top left", 0, 7},    {"black corner", 0, 0}, {"black corner", 7, 7}};
  const double red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, yellow[3] = {1, 1, 0}, cyan[3] = {0, 1, 1};
  const M4 p = perspective(60.0, 1.0, 0.8 * 1.73, 10.0 * 1.73);
  double eye[3] = {0.0, 0.0, 3.46}, c[3] = {0.0, 0.0, 0.0};
  const M4 m = look_at(eye, c, kUp);
  for (const Sample& s : samples) {
    double u = (s.su + 0.5) / 8.0, v = (s.sv + 0.5) / 8.0;
    double want[3];
    for (int k = 0; k < 3; ++k) {
      want[k] = v <= u ? red[k] + u * (green[k] - red[k]) + v * (yellow[k] - green[k])
                       : red[k] + v * (cyan[k] - red[k]) + u * (yellow[k] - cyan[k]);
      if ((s.su + s.sv) % 2 == 0) want[k] = 0.0;  // black square
    }
    double pt[3] = {2 * u - 1, 2 * v - 1, 1.0}, wx, wy;
    to_window(p, m, pt, &wx, &wy);
    Pixel got = pixel((int)wx, (int)wy);
    EXPECT_TRUE(is(got, (int)std::lround(255 * want[0]), (int)std::lround(255 * want[1]),
                   (int)std::lround(255 * want[2]), 6))
        << s.where << " at (" << (int)wx << ", " << (int)wy << "): " << got.r << " " << got.g << " "
        << got.b;
  }
}

// A loaded point off the cube's outline shows only while the cube is off.
TEST_F(ViewTest, CubeHasPriorityOverTheLoadedCloud) {
  n_points = 1;
  point_x[0] = 1.5;
  point_y[0] = 0.05;
  point_z[0] = 0.0;
  view.show_axes = 0;
  view.show_cylinder = 0;
  const double pt[3] = {1.5, 0.05, 0.0};
  double wx, wy;
  to_window(projection(), world_modelview(), pt, &wx, &wy);
  const int x = (int)wx, y = (int)wy;
  ASSERT_GT(x, 515);  // beyond the cube's front face

  struct {
    int cube, loaded;
    bool point_shows;
  } cases[] = {{0, 1, true}, {1, 1, false}, {0, 0, false}};
  for (const auto& k : cases) {
    view.show_cube = k.cube;
    view.points_loaded = k.loaded;
    repaint_cb(view.canvas);
    EXPECT_EQ(!is(pixel(x, y), 255, 255, 255, 0), k.point_shows)
        << "show_cube " << k.cube << ", points_loaded " << k.loaded;
    EXPECT_EQ(!is(pixel(300, 300), 0, 255, 0), k.cube == 1) << "green centre behind the cube";
  }
}

// A survey pipe, radius 0.25 and 10 long along x, at easting 4512340 and
// northing 5213470, where GL's single precision steps by 0.5: had the
// coordinates become floats before the centre came off, its points would
// snap to rows 0.5 apart (stripes across the pipe). Seen from +z, it is one
// band whose half height is the radius over the distance times tan 30
// degrees, in half canvases: 0.25 / ((2 r - 0.25) tan 30) * 300 = 13.2
// pixels for the half diagonal r = 5.025 of its box.
TEST_F(ViewTest, SurveyPipeFarFromTheOriginDrawsAsOneBand) {
  constexpr int kAround = 200, kAlong = MAX_POINTS / kAround;
  const double x0 = 4512340.0, y0 = 5213470.0, z0 = 300.0, radius = 0.25, length = 10.0;
  n_points = 0;
  for (int j = 0; j < kAlong; ++j)
    for (int i = 0; i < kAround; ++i, ++n_points) {
      const double a = 2.0 * M_PI * i / kAround;
      point_x[n_points] = x0 + length * j / (kAlong - 1);
      point_y[n_points] = y0 + radius * std::cos(a);
      point_z[n_points] = z0 + radius * std::sin(a);
    }
  view.show_cube = 0;
  view.points_loaded = 1;
  view.show_axes = 0;
  view.show_cylinder = 0;
  const double half_diagonal = 0.5 * std::sqrt(length * length + 2 * (2 * radius) * (2 * radius));
  setup_camera(x0 + 0.5 * length, y0, z0, half_diagonal);

  // The rows that hold a blue point in the middle hundred columns.
  constexpr int kLeft = 250, kColumns = 101;
  std::vector<unsigned char> rgba(4 * kColumns * 600);
  glFinish();
  glReadBuffer(GL_FRONT);
  glReadPixels(kLeft, 0, kColumns, 600, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  std::vector<int> rows;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < kColumns; ++x) {
      const unsigned char* p = &rgba[4 * (y * kColumns + x)];
      if (p[2] > 200 && p[0] < 60 && p[1] < 60) {
        rows.push_back(y);
        break;
      }
    }
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back() - rows.front() + 1, static_cast<int>(rows.size()))
      << "rows " << rows.front() << " to " << rows.back() << " with gaps: not one band";
  const double half_height = radius / ((2 * half_diagonal - radius) * std::tan(M_PI / 6)) * 300;
  EXPECT_NEAR(rows.size(), 2 * half_height, 3.0);
  EXPECT_NEAR(0.5 * (rows.front() + rows.back()), 300.0, 2.0);
}

}  // namespace
