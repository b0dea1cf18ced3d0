// The point cloud, axes and wire cylinder, drawn into an offscreen context.
// The geometry is read back through feedback (window coordinates, one
// pixel per model unit under an orthographic box) and the colours from the
// pixels, under the state the program draws with: depth test and texturing
// on, the current texture coordinate where the cube leaves it.
#include "render/scene.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "desktop_store/axes.h"
#include "desktop_store/points.h"
#include "gl_offscreen.h"
#include "render/gl_feedback.h"
#include "render/texture.h"
#include "test_common.h"

namespace {

constexpr int kSize = 400;
constexpr double kHalf = kSize / 2.0;
constexpr double kTwoPiSingle = 6.2831854820251465;

void Set3(double v[3], double x, double y, double z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

// Model coordinates of a feedback vertex: window = model + 200 in x and y,
// depth 0 at z = +200 and 1 at z = -200.
void Model(const test::FeedbackVertex& v, double out[3]) {
  out[0] = v.x - kHalf;
  out[1] = v.y - kHalf;
  out[2] = (0.5 - v.z) * 2.0 * kHalf;
}

bool Near3(const double a[3], const double b[3], double tol) {
  return std::fabs(a[0] - b[0]) <= tol && std::fabs(a[1] - b[1]) <= tol &&
         std::fabs(a[2] - b[2]) <= tol;
}

std::string Str3(const double a[3]) {
  return "(" + std::to_string(a[0]) + ", " + std::to_string(a[1]) + ", " + std::to_string(a[2]) +
         ")";
}

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-kHalf, kHalf, -kHalf, kHalf, -kHalf, kHalf);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    n_points = 0;
    closest_valid = 0;
    Set3(centroid, 0.5, 0.5, 0.0);
    Set3(e1, 1, 0, 0);
    Set3(e2, 0, 1, 0);
    Set3(e3, -0.6, -0.8, 0);
    Set3(cyl_point, 10, 20, 30);
    Set3(cyl_axis, 0, 1, 1);
    cyl_radius = 51.0;
  }

  // Rendering still queued when the context goes away crashes OSMesa's
  // context destruction: finish it first.
  void TearDown() override { glFinish(); }

  // Three loaded points and their closest points, apart from each other.
  static void ThreePoints() {
    const double p[3][3] = {{-150.5, -150.5, 0}, {-120.5, 150.5, 5}, {150.5, 120.5, -5}};
    const double q[3][3] = {{150.5, -150.5, 0}, {-100.5, 170.5, 5}, {170.5, 100.5, -5}};
    for (int i = 0; i < 3; ++i) {
      point_x[i] = p[i][0], point_y[i] = p[i][1], point_z[i] = p[i][2];
      closest_x[i] = q[i][0], closest_y[i] = q[i][1], closest_z[i] = q[i][2];
    }
    n_points = 3;
  }

  // The state the program draws the cloud in: texturing and depth test on
  // since start-up, the current texture coordinate where the cube left it.
  static void ProgramState() {
    make_texture();
    draw_textured_figure();
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // Some pixel within `reach` of (x, y) has the colour (within 2 levels).
  bool ColorNear(int x, int y, int reach, int r, int g, int b) const {
    for (int dy = -reach; dy <= reach; ++dy) {
      for (int dx = -reach; dx <= reach; ++dx) {
        unsigned char c[3];
        gl.rgb(x + dx, y + dy, c);
        if (std::abs(c[0] - r) <= 2 && std::abs(c[1] - g) <= 2 && std::abs(c[2] - b) <= 2)
          return true;
      }
    }
    return false;
  }

  test::OffscreenGL gl{kSize, kSize};
};

// === The cylinder's placement and wire frame

TEST_F(SceneTest, CylinderPlacementIsTranslationTimesFrame) {
  draw_cylinder_estimate();
  GLdouble m[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, m);
  const double r = std::sqrt(0.5);
  // Columns xcil (-1, 0, 0), ycil (0, -0.7071, 0.7071), eixo, then cyl_point.
  const double expected[16] = {-1, 0, 0, 0, 0, -r, r, 0, 0, r, r, 0, 10, 20, 30, 1};
  EXPECT_ARRAY_NEAR(m, expected, 16, 1e-6);
}

// The wire cylinder for the axis (0, 1, 1) through (10, 20, 30), radius 51:
// 160 light-blue segments (spokes, rim, spokes, rim, sides), each vertex
// where the frame puts it.
TEST_F(SceneTest, WireCylinderSegmentsInDrawingOrder) {
  const test::Feedback fb =
      test::CaptureFeedback(GL_3D_COLOR, [] { draw_points_and_cylinder(0, 1, 0, 0, 0, 100); });
  ASSERT_TRUE(fb.ok);
  ASSERT_EQ(160u, fb.items.size());

  const double s = std::sqrt(0.5);
  const double xcil[3] = {-1, 0, 0}, ycil[3] = {0, -s, s}, eixo[3] = {0, s, s};
  const double r = 51.0, h = 102.0;
  auto rim = [&](int i, double side, double out[3]) {
    const double t = (kTwoPiSingle / 32) * i;
    for (int c = 0; c < 3; ++c)
      out[c] =
          cyl_point[c] + r * std::cos(t) * xcil[c] + r * std::sin(t) * ycil[c] + side * h * eixo[c];
  };
  auto hub = [&](double side, double out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = cyl_point[c] + side * h * eixo[c];
  };

  for (int k = 0; k < 160; ++k) {
    const test::FeedbackItem& it = fb.items[k];
    ASSERT_TRUE(it.token == GL_LINE_TOKEN || it.token == GL_LINE_RESET_TOKEN) << "item " << k;
    const int batch = k / 32, i = k % 32;
    double a[3], b[3], ea[3], eb[3];
    Model(it.vertices[0], a);
    Model(it.vertices[1], b);
    switch (batch) {
      case 0:  // top spokes, from the last slice down to the first
      case 2:  // bottom spokes
        hub(batch == 0 ? 1 : -1, ea);
        rim(31 - i, batch == 0 ? 1 : -1, eb);
        break;
      case 1:  // top rim, closed back to slice 0
      case 3:  // bottom rim
        rim(i, batch == 1 ? 1 : -1, ea);
        rim((i + 1) % 32, batch == 1 ? 1 : -1, eb);
        break;
      default:  // side lines
        rim(i, 1, ea);
        rim(i, -1, eb);
    }
    EXPECT_TRUE(Near3(ea, a, 1e-3))
        << "segment " << k << " starts at " << Str3(a) << ", expected " << Str3(ea);
    EXPECT_TRUE(Near3(eb, b, 1e-3))
        << "segment " << k << " ends at " << Str3(b) << ", expected " << Str3(eb);
    for (const test::FeedbackVertex& v : it.vertices) {
      EXPECT_NEAR(0.5, v.color[0], 1e-6);
      EXPECT_NEAR(0.5, v.color[1], 1e-6);
      EXPECT_NEAR(1.0, v.color[2], 1e-6);
    }
  }
  // The first rim vertex lies on xcil: cyl_point + r xcil + 2r eixo.
  double first[3];
  Model(fb.items[32].vertices[0], first);
  const double expected_first[3] = {10 - 51, 20 + 102 * s, 30 + 102 * s};
  EXPECT_TRUE(Near3(expected_first, first, 1e-3)) << Str3(first);
}

// An axis along z leaves the cross axes zero: every vertex falls on the
// axis, and the cylinder is one segment of length 4 r.
struct AxisCase {
  const char* name;
  double axis[3];
};

class CylinderAlongZ : public SceneTest, public ::testing::WithParamInterface<AxisCase> {};

TEST_P(CylinderAlongZ, CollapsesOntoItsAxis) {
  Set3(cyl_point, 5, -7, 3);
  Set3(cyl_axis, GetParam().axis[0], GetParam().axis[1], GetParam().axis[2]);
  cyl_radius = 40.0;
  const test::Feedback fb =
      test::CaptureFeedback(GL_3D_COLOR, [] { draw_points_and_cylinder(0, 1, 0, 0, 0, 100); });
  ASSERT_TRUE(fb.ok);
  EXPECT_EQ(160u, fb.items.size());
  double z_min = 1e9, z_max = -1e9;
  for (const test::FeedbackItem& it : fb.items) {
    for (const test::FeedbackVertex& fv : it.vertices) {
      double p[3];
      Model(fv, p);
      ASSERT_NEAR(5.0, p[0], 1e-3);
      ASSERT_NEAR(-7.0, p[1], 1e-3);
      z_min = std::fmin(z_min, p[2]);
      z_max = std::fmax(z_max, p[2]);
    }
  }
  EXPECT_NEAR(3.0 - 80.0, z_min, 1e-3);
  EXPECT_NEAR(3.0 + 80.0, z_max, 1e-3);
}

const AxisCase kAxesAlongZ[] = {{"Up", {0, 0, 1}}, {"DownLong", {0, 0, -2}}};
INSTANTIATE_TEST_SUITE_P(Axes, CylinderAlongZ, ::testing::ValuesIn(kAxesAlongZ),
                         [](const ::testing::TestParamInfo<AxisCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SceneTest, WireCylinderUsesEachRadiusAndSkipsNoSlices) {
  // Four slices, top radius 10 at z = +30, bottom radius 20 at z = -30.
  const test::Feedback fb =
      test::CaptureFeedback(GL_3D_COLOR, [] { draw_wire_cylinder(4, 10.0, 20.0, 30.0); });
  ASSERT_TRUE(fb.ok);
  ASSERT_EQ(20u, fb.items.size());
  const double top[4][3] = {{10, 0, 30}, {0, 10, 30}, {-10, 0, 30}, {0, -10, 30}};
  const double bottom[4][3] = {{20, 0, -30}, {0, 20, -30}, {-20, 0, -30}, {0, -20, -30}};
  double a[3], b[3];
  for (int i = 0; i < 4; ++i) {
    Model(fb.items[i].vertices[1], b);  // spokes from slice 3 down to 0
    EXPECT_TRUE(Near3(top[3 - i], b, 1e-3)) << "top spoke " << i << ": " << Str3(b);
    Model(fb.items[4 + i].vertices[0], a);
    EXPECT_TRUE(Near3(top[i], a, 1e-3)) << "top rim " << i << ": " << Str3(a);
    Model(fb.items[8 + i].vertices[1], b);
    EXPECT_TRUE(Near3(bottom[3 - i], b, 1e-3)) << "bottom spoke " << i << ": " << Str3(b);
    Model(fb.items[12 + i].vertices[0], a);
    EXPECT_TRUE(Near3(bottom[i], a, 1e-3)) << "bottom rim " << i << ": " << Str3(a);
    Model(fb.items[16 + i].vertices[0], a);
    Model(fb.items[16 + i].vertices[1], b);
    EXPECT_TRUE(Near3(top[i], a, 1e-3) && Near3(bottom[i], b, 1e-3)) << "side " << i;
  }
  for (int slices : {0, -1}) {
    const test::Feedback none =
        test::CaptureFeedback(GL_3D_COLOR, [&] { draw_wire_cylinder(slices, 10.0, 10.0, 30.0); });
    ASSERT_TRUE(none.ok);
    EXPECT_TRUE(none.items.empty()) << slices << " slices";
  }
}

// === What the switches and closest_valid let through

struct SwitchCase {
  const char* name;
  int show_axes, show_cylinder, closest_valid;
};

class SceneSwitches : public SceneTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SceneSwitches, DrawsPointsThenClosestThenAxesThenCylinder) {
  const SwitchCase& sc = GetParam();
  ThreePoints();
  closest_valid = sc.closest_valid;
  glMatrixMode(GL_MODELVIEW);
  glTranslated(1.0, -2.0, 0.5);  // a model-view that is not the identity
  glRotated(17.0, 0.3, 0.4, 0.5);
  glPointSize(3.0f);  // as the centre marker leaves it
  GLdouble mv_before[16], mv_after[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv_before);

  const test::Feedback fb = test::CaptureFeedback(GL_3D_COLOR, [&] {
    draw_points_and_cylinder(sc.show_axes, sc.show_cylinder, 7.0, 8.0, 9.0, 60.0);
  });
  ASSERT_TRUE(fb.ok);

  const size_t red_points = sc.closest_valid ? 3 : 0;
  const size_t axis_lines = sc.show_axes ? 3 : 0;
  const size_t cylinder_lines = sc.show_cylinder ? 160 : 0;
  ASSERT_EQ(3 + red_points + axis_lines + cylinder_lines, fb.items.size());
  size_t k = 0;
  for (; k < 3; ++k) {
    EXPECT_EQ(GLenum(GL_POINT_TOKEN), fb.items[k].token);
    const double* c = fb.items[k].vertices[0].color;
    EXPECT_TRUE(c[0] == 0.0 && c[1] == 0.0 && c[2] == 1.0) << "loaded point " << k << " not blue";
  }
  for (; k < 3 + red_points; ++k) {
    EXPECT_EQ(GLenum(GL_POINT_TOKEN), fb.items[k].token);
    const double* c = fb.items[k].vertices[0].color;
    EXPECT_TRUE(c[0] == 1.0 && c[1] == 0.0 && c[2] == 0.0) << "closest point " << k << " not red";
  }
  const double axis_colors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (size_t a = 0; a < axis_lines; ++a, ++k) {
    EXPECT_NE(GLenum(GL_POINT_TOKEN), fb.items[k].token);
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(axis_colors[a][c], fb.items[k].vertices[1].color[c]) << "axis " << a;
  }
  for (; k < fb.items.size(); ++k) {
    EXPECT_NE(GLenum(GL_POINT_TOKEN), fb.items[k].token);
    EXPECT_EQ(0.5, fb.items[k].vertices[0].color[0]) << "cylinder segment " << k;
  }

  glGetDoublev(GL_MODELVIEW_MATRIX, mv_after);
  EXPECT_EQ(0, std::memcmp(mv_before, mv_after, sizeof mv_before));
  GLfloat size = 0;
  glGetFloatv(GL_POINT_SIZE, &size);
  EXPECT_EQ(1.0f, size);
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

const SwitchCase kSwitches[] = {
    {"OnlyPoints", 0, 0, 0}, {"PointsAndClosest", 0, 0, 1}, {"Axes", 1, 0, 0},
    {"Cylinder", 0, 1, 0},   {"Everything", 1, 1, 1},       {"NonzeroIsSet", -3, 7, 1},
};
INSTANTIATE_TEST_SUITE_P(Switches, SceneSwitches, ::testing::ValuesIn(kSwitches),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SceneTest, NoPointsStillDrawsAxesAndCylinder) {
  const test::Feedback fb =
      test::CaptureFeedback(GL_3D_COLOR, [] { draw_points_and_cylinder(1, 1, 0, 0, 0, 1.0); });
  ASSERT_TRUE(fb.ok);
  EXPECT_EQ(3u + 160u, fb.items.size());
  for (const test::FeedbackItem& it : fb.items) EXPECT_NE(GLenum(GL_POINT_TOKEN), it.token);
}

// === Pixels, under the program's drawing state

TEST_F(SceneTest, AxesRunFromTheCentroidAsLongAsTheRadius) {
  ProgramState();
  // Centroid at pixel (200, 200); radius 60.
  draw_points_and_cylinder(1, 0, 0, 0, 0, 60.0);
  EXPECT_TRUE(ColorNear(255, 200, 0, 255, 0, 0)) << "red axis near its end";
  EXPECT_TRUE(ColorNear(265, 200, 1, 255, 255, 255)) << "past the red axis";
  EXPECT_FALSE(ColorNear(265, 200, 1, 255, 0, 0)) << "past the red axis";
  EXPECT_TRUE(ColorNear(200, 255, 0, 0, 255, 0)) << "green axis near its end";
  EXPECT_FALSE(ColorNear(200, 265, 1, 0, 255, 0)) << "past the green axis";
  // e3 = (-0.6, -0.8): 0.9 and 1.15 of the way to (164.5, 152.5).
  EXPECT_TRUE(ColorNear(168, 157, 1, 0, 0, 255)) << "blue axis near its end";
  EXPECT_FALSE(ColorNear(159, 145, 1, 0, 0, 255)) << "past the blue axis";
}

TEST_F(SceneTest, PointsBlueClosestRedCylinderLightBlue) {
  ProgramState();
  ThreePoints();
  Set3(cyl_point, 10.5, 20, 30);  // side line 0 down the middle of pixel column 159

  draw_points_and_cylinder(0, 1, 0, 0, 0, 60.0);
  EXPECT_TRUE(ColorNear(49, 49, 0, 0, 0, 255)) << "loaded point";
  EXPECT_TRUE(ColorNear(350, 49, 0, 255, 255, 255)) << "no closest point before an ICP step";
  EXPECT_TRUE(ColorNear(159, 220, 0, 128, 128, 255)) << "cylinder side line";

  closest_valid = 1;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  draw_points_and_cylinder(0, 1, 0, 0, 0, 60.0);
  EXPECT_TRUE(ColorNear(49, 49, 0, 0, 0, 255)) << "loaded point";
  EXPECT_TRUE(ColorNear(350, 49, 0, 255, 0, 0)) << "closest point";
}

// === The colour scale

struct ScaleCase {
  const char* name;
  double value;
  int index;
};

class ScaleIndex : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleIndex, TruncatesAndClampsIntoTheTable) {
  EXPECT_EQ(GetParam().index, scale_index(GetParam().value));
}

const ScaleCase kScaleCases[] = {
    {"Bottom", 0.0, 0},
    {"Fifth", 0.2, 1},
    {"JustBelowFifth", 0.1999, 0},
    {"Middle", 0.5, 2},
    {"NearTop", 0.79, 3},
    {"Top", 1.0, 4},
    {"AboveTop", 7.0, 4},
    {"Below", -0.5, 0},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 0},
};
INSTANTIATE_TEST_SUITE_P(Values, ScaleIndex, ::testing::ValuesIn(kScaleCases),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ScaleRange, EmptyRangeGivesTheFirstEntry) {
  const double saved_min = scale_min, saved_max = scale_max;
  scale_min = scale_max = 0.5;
  EXPECT_EQ(0, scale_index(0.7));
  scale_min = 1.0;
  scale_max = 0.0;
  EXPECT_EQ(0, scale_index(0.5));
  scale_min = saved_min;
  scale_max = saved_max;
  // The table itself: blue at the bottom, red at the top.
  EXPECT_EQ(1.0, scale[0][2]);
  EXPECT_EQ(0.0, scale[0][0]);
  EXPECT_EQ(1.0, scale[4][0]);
  EXPECT_EQ(0.0, scale[4][2]);
}

}  // namespace
