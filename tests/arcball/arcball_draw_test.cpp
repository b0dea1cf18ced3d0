// The arcball's ring, drawn into an offscreen context: where its pixels
// and vertices land, and that both matrices come back untouched.
#include "arcball/arcball_draw.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gl_offscreen.h"
#include "render/gl_feedback.h"

namespace {

// The system's arcball: circle centred at (300, 300), radius 300 pixels.
ArcBall SystemArcBall() {
  ArcBall ab{};
  ab.center_x = 300.0;
  ab.center_y = 300.0;
  ab.radius = 300.0;
  ab.x_axis = vec_make(1, 0, 0, 1);
  ab.y_axis = vec_make(0, 1, 0, 1);
  ab.z_axis = vec_make(0, 0, 1, 1);
  return ab;
}

// Matrices far from the identity, as a camera and a few drags leave them.
void LoadSceneMatrices() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(47.0, 1.3, 0.7, 55.0);
  glRotated(11.0, 0.0, 0.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(1.0, 2.0, 9.0, 0.5, -0.25, 0.0, 0.0, 1.0, 0.0);
  glRotated(33.0, 1.0, 2.0, 3.0);
  glScaled(1.5, 0.75, 2.0);
}

bool IsGrey(const unsigned char c[3]) {
  return c[0] == c[1] && c[1] == c[2] && c[0] >= 120 && c[0] <= 136;
}

bool IsWhite(const unsigned char c[3]) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }

// Some pixel within `reach` of (x, y) along both axes (clipped to the
// canvas) is grey.
bool GreyNear(const test::OffscreenGL& gl, int x, int y, int reach) {
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= gl.width() || py >= gl.height()) continue;
      unsigned char c[3];
      gl.rgb(px, py, c);
      if (IsGrey(c)) return true;
    }
  }
  return false;
}

// Vertex k of the ring: the angle stepped k times by 0.19635.
void RingVertex(int k, double cx, double cy, double r, double* x, double* y) {
  double a = 0.0;
  for (int i = 0; i < k; ++i) a += 0.19635;
  *x = cx + r * std::cos(a);
  *y = cy + r * std::sin(a);
}

class ArcballDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    glViewport(0, 0, 600, 600);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Rendering still queued when the context goes away crashes OSMesa's
  // context destruction: finish it first.
  void TearDown() override { glFinish(); }
  test::OffscreenGL gl{600, 600};
};

TEST_F(ArcballDrawTest, LeavesBothMatricesAndStacksAsTheyWere) {
  LoadSceneMatrices();
  // Come in with the projection current: the overlay still ends in model-view.
  glMatrixMode(GL_PROJECTION);
  GLdouble mv_before[16], pr_before[16], mv_after[16], pr_after[16];
  GLint mv_depth_before, pr_depth_before, mv_depth_after, pr_depth_after;
  glGetDoublev(GL_MODELVIEW_MATRIX, mv_before);
  glGetDoublev(GL_PROJECTION_MATRIX, pr_before);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &mv_depth_before);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &pr_depth_before);

  ArcBall ab = SystemArcBall();
  arcball_draw(&ab, 600, 600);

  glGetDoublev(GL_MODELVIEW_MATRIX, mv_after);
  glGetDoublev(GL_PROJECTION_MATRIX, pr_after);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &mv_depth_after);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &pr_depth_after);
  EXPECT_EQ(0, std::memcmp(mv_before, mv_after, sizeof mv_before));
  EXPECT_EQ(0, std::memcmp(pr_before, pr_after, sizeof pr_before));
  EXPECT_EQ(mv_depth_before, mv_depth_after);
  EXPECT_EQ(pr_depth_before, pr_depth_after);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(GL_MODELVIEW, mode);
  GLdouble color[4];
  glGetDoublev(GL_CURRENT_COLOR, color);
  EXPECT_NEAR(0.5, color[0], 1e-6);
  EXPECT_NEAR(0.5, color[1], 1e-6);
  EXPECT_NEAR(0.5, color[2], 1e-6);
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(ArcballDrawTest, RingTouchesTheMiddleOfEachEdge) {
  LoadSceneMatrices();
  ArcBall ab = SystemArcBall();
  arcball_draw(&ab, 600, 600);

  struct Spot {
    const char* name;
    int x, y;
  };
  const Spot edges[] = {
      {"right", 599, 300}, {"top", 300, 599}, {"left", 0, 300}, {"bottom", 300, 0}};
  for (const Spot& s : edges) EXPECT_TRUE(GreyNear(gl, s.x, s.y, 2)) << s.name << " edge";
  // Between the centre and the edges there is only background.
  const Spot inside[] = {
      {"centre", 300, 300}, {"inside right", 590, 300}, {"inside top", 300, 590}, {"corner", 3, 3}};
  for (const Spot& s : inside) {
    unsigned char c[3];
    gl.rgb(s.x, s.y, c);
    EXPECT_TRUE(IsWhite(c)) << s.name;
  }
  // The diagonal at 45 degrees lies on the ring too.
  EXPECT_TRUE(GreyNear(gl, 512, 512, 2));
}

TEST_F(ArcballDrawTest, ThirtyTwoGreyVerticesSteppedByAddition) {
  LoadSceneMatrices();
  ArcBall ab = SystemArcBall();
  const test::Feedback fb =
      test::CaptureFeedback(GL_3D_COLOR, [&] { arcball_draw(&ab, 600, 600); });
  ASSERT_TRUE(fb.ok);
  ASSERT_EQ(32u, fb.items.size());  // one closed loop of 32 segments
  for (int k = 0; k < 32; ++k) {
    const test::FeedbackVertex& v = fb.items[k].vertices[0];
    double x, y;
    RingVertex(k, 300, 300, 300, &x, &y);
    EXPECT_NEAR(x, v.x, 1e-3) << "vertex " << k;
    EXPECT_NEAR(y, v.y, 1e-3) << "vertex " << k;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(0.5, v.color[c], 1e-6) << "vertex " << k;
    // Each segment ends where the next one starts; the last back at vertex 0.
    const test::FeedbackVertex& end = fb.items[k].vertices[1];
    const test::FeedbackVertex& next = fb.items[(k + 1) % 32].vertices[0];
    EXPECT_NEAR(next.x, end.x, 1e-3) << "segment " << k;
    EXPECT_NEAR(next.y, end.y, 1e-3) << "segment " << k;
  }
  EXPECT_NEAR(600.0, fb.items[0].vertices[0].x, 1e-3);
  EXPECT_NEAR(300.0, fb.items[0].vertices[0].y, 1e-3);
  // A quarter turn after eight steps: within a hundredth of a pixel of the top.
  EXPECT_NEAR(300.0, fb.items[8].vertices[0].x, 0.01);
  EXPECT_NEAR(600.0, fb.items[8].vertices[0].y, 0.01);
}

TEST(ArcballDrawCanvas, RingKeepsItsPixelsWhenTheCanvasChanges) {
  // A wide, low canvas: the ring stays centred at (300, 300), radius 300,
  // counted from the bottom-left corner; its top half falls outside.
  test::OffscreenGL wide(800, 400);
  ASSERT_TRUE(wide.ok());
  glViewport(0, 0, 800, 400);
  ArcBall ab = SystemArcBall();
  const test::Feedback fb = test::CaptureFeedback(GL_2D, [&] { arcball_draw(&ab, 800, 400); });
  ASSERT_TRUE(fb.ok);
  ASSERT_FALSE(fb.items.empty());
  bool right = false, left = false, bottom = false;
  for (const test::FeedbackItem& it : fb.items) {
    for (const test::FeedbackVertex& v : it.vertices) {
      EXPECT_LE(v.y, 400.0 + 1e-3);
      // Vertices of the ring itself; those on the top edge are cut chords.
      if (v.y < 400.0 - 1e-3) {
        EXPECT_NEAR(300.0, std::hypot(v.x - 300.0, v.y - 300.0), 1e-3)
            << "(" << v.x << ", " << v.y << ")";
      }
      right = right || (std::fabs(v.x - 600.0) < 1e-3 && std::fabs(v.y - 300.0) < 1e-3);
      left = left || (std::fabs(v.x) < 1e-2 && std::fabs(v.y - 300.0) < 1e-2);
      bottom = bottom || (std::fabs(v.x - 300.0) < 1e-2 && std::fabs(v.y) < 1e-2);
    }
  }
  EXPECT_TRUE(right);
  EXPECT_TRUE(left);
  EXPECT_TRUE(bottom);
}

TEST_F(ArcballDrawTest, NullArcballDrawsNothing) {
  LoadSceneMatrices();
  GLdouble mv_before[16], mv_after[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv_before);
  const test::Feedback fb = test::CaptureFeedback(GL_2D, [&] { arcball_draw(nullptr, 600, 600); });
  ASSERT_TRUE(fb.ok);
  EXPECT_TRUE(fb.items.empty());
  glGetDoublev(GL_MODELVIEW_MATRIX, mv_after);
  EXPECT_EQ(0, std::memcmp(mv_before, mv_after, sizeof mv_before));
}

}  // namespace
