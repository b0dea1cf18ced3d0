// A real window for the view and interaction tests: a dialog holding the
// 600x600 IupGLCanvas wired to the program's canvas callbacks and started
// as the program starts (first arcball, shown, cube framing, texture,
// paint); plus the camera formulas worked out by hand and GL read-back.
//
// Matrices here are 16 doubles in OpenGL's storage order (column by
// column: row r, column c at 4*c + r), built from rows as written on paper.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/interaction.h"
#include "app/view.h"
#include "arcball/arcball.h"
#include "desktop_store/points.h"
#include "geometry/matrix.h"
#include "render/texture.h"
#include "test_common.h"
#include "toolkit/iup.h"

namespace viewtest {

using M4 = std::array<double, 16>;

// === Formulas by hand

inline M4 rows(double a00, double a01, double a02, double a03, double a10, double a11, double a12,
               double a13, double a20, double a21, double a22, double a23, double a30, double a31,
               double a32, double a33) {
  return {a00, a10, a20, a30, a01, a11, a21, a31, a02, a12, a22, a32, a03, a13, a23, a33};
}

inline M4 mul(const M4& a, const M4& b) {
  M4 r{};
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr)
      for (int k = 0; k < 4; ++k) r[4 * c + rr] += a[4 * k + rr] * b[4 * c + k];
  return r;
}

// Camera at eye looking at centre with up: rows s, u, -f where
// f = unit(centre - eye), s = unit(f x up), u = s x f; then the eye moved
// to the origin.
inline M4 look_at(const double eye[3], const double c[3], const double up[3]) {
  double f[3] = {c[0] - eye[0], c[1] - eye[1], c[2] - eye[2]};
  double lf = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  for (double& v : f) v /= lf;
  double s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2],
                 f[0] * up[1] - f[1] * up[0]};
  double ls = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  for (double& v : s) v /= ls;
  double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
  auto dot = [eye](const double* v) { return v[0] * eye[0] + v[1] * eye[1] + v[2] * eye[2]; };
  return rows(s[0], s[1], s[2], -dot(s), u[0], u[1], u[2], -dot(u), -f[0], -f[1], -f[2], dot(f), 0,
              0, 0, 1);
}

// Symmetric frustum of vertical angle fovy (degrees): cot(fovy/2) on the
// diagonal, depth mapped from [-n, -f] to [-1, 1].
inline M4 perspective(double fovy, double aspect, double n, double f) {
  double g = 1.0 / std::tan(fovy * M_PI / 360.0);
  return rows(g / aspect, 0, 0, 0, 0, g, 0, 0, 0, 0, (f + n) / (n - f), 2 * f * n / (n - f), 0, 0,
              -1, 0);
}

inline M4 ortho(double l, double r, double b, double t, double n, double f) {
  return rows(2 / (r - l), 0, 0, -(r + l) / (r - l), 0, 2 / (t - b), 0, -(t + b) / (t - b), 0, 0,
              -2 / (f - n), -(f + n) / (f - n), 0, 0, 0, 1);
}

inline M4 translate(double x, double y, double z) {
  return rows(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1);
}

// Counter-clockwise about +y, seen from its tip.
inline M4 rotate_y(double degrees) {
  double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  return rows(c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1);
}

// Window position (origin bottom-left) of a world point for a
// 600x600 viewport.
inline void to_window(const M4& p, const M4& m, const double pt[3], double* wx, double* wy) {
  M4 pm = mul(p, m);
  double v[4];
  for (int r = 0; r < 4; ++r)
    v[r] = pm[r] * pt[0] + pm[4 + r] * pt[1] + pm[8 + r] * pt[2] + pm[12 + r];
  *wx = 300.0 * (v[0] / v[3] + 1.0);
  *wy = 300.0 * (v[1] / v[3] + 1.0);
}

// === Read-back

inline M4 gl_matrix(GLenum which) {
  M4 m{};
  glGetDoublev(which, m.data());
  return m;
}
inline M4 modelview() { return gl_matrix(GL_MODELVIEW_MATRIX); }
// GL works relative to the scene centre (a point p goes to GL as p -
// center): the model-view of world points is GL's times T(-center).
inline M4 world_modelview() {
  return mul(modelview(), translate(-view.center[0], -view.center[1], -view.center[2]));
}
inline M4 projection() { return gl_matrix(GL_PROJECTION_MATRIX); }

inline int modelview_depth() {
  GLint d = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &d);
  return d;
}

inline bool all_finite(const M4& m) {
  for (double v : m)
    if (!std::isfinite(v)) return false;
  return true;
}

// GL keeps its matrices in single precision: compare relative to the
// largest element.
inline ::testing::AssertionResult MatNear(const M4& got, const M4& want) {
  double scale = 1.0;
  for (double v : want) scale = std::fmax(scale, std::fabs(v));
  return ::test::ArrayNear(got.data(), want.data(), 16, 2e-6 * scale, 4);
}
#define EXPECT_M4_NEAR(got, want) EXPECT_TRUE(::viewtest::MatNear((got), (want)))

struct Pixel {
  int r, g, b;
};

// Canvas pixel (x, y), origin bottom-left, from the front buffer.
inline Pixel pixel(int x, int y) {
  glFinish();
  unsigned char p[4] = {0, 0, 0, 0};
  glReadBuffer(GL_FRONT);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}
inline bool is(const Pixel& p, int r, int g, int b, int tol = 8) {
  return std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol;
}

// Paints the canvas magenta so that a later repaint shows (it clears to
// white); the projection and model-view are not touched.
inline void paint_marker() {
  IupGLMakeCurrent(view.canvas);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
}
inline bool repainted() { return is(pixel(2, 2), 255, 255, 255, 0); }

// === The window

// Opens the toolkit and the window once per process; the window stays.
inline Ihandle* open_window() {
  static Ihandle* canvas = nullptr;
  if (canvas) return canvas;
  IupOpen(nullptr, nullptr);
  IupGLCanvasOpen();
  canvas = IupGLCanvas("repaint_cb");
  IupSetAttribute(canvas, "RASTERSIZE", "600x600");
  IupSetAttribute(canvas, "RESIZE_CB", "resize_cb");
  IupSetAttribute(canvas, "KEYPRESS_CB", "keyPress");
  IupSetAttribute(canvas, "BUTTON_CB", "mouse_cb");
  IupSetAttribute(canvas, "MOTION_CB", "motion_cb");
  IupSetFunction("keyPress", keyPress);
  IupSetFunction("repaint_cb", repaint_cb);
  IupSetFunction("resize_cb", resize_cb);
  IupSetFunction("mouse_cb", mouse_cb);
  Ihandle* dialog = IupDialog(canvas);
  IupSetAttribute(dialog, "TITLE", "view test");
  view.canvas = canvas;
  view.arcball = arcball_create(300, 300, 300, vec_make(1, 0, 0, 1), vec_make(0, 1, 0, 1),
                                vec_make(0, 0, 1, 1));
  view.rotation = mat_identity();
  IupShowXY(dialog, IUP_CENTER, IUP_CENTER);
  setup_camera(0.0, 0.0, 0.0, 1.73);
  make_texture();
  repaint_cb(canvas);
  return canvas;
}

// Each test starts from the start-up state: the view's initial values, an
// empty point store, the cube framed, the drag unbound.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    open_window();
    ViewState fresh;
    fresh.canvas = view.canvas;
    fresh.status_label = view.status_label;
    fresh.arcball = view.arcball;
    fresh.canvas_width = view.canvas_width;
    fresh.canvas_height = view.canvas_height;
    fresh.rotation = mat_identity();
    view = fresh;
    n_points = 0;
    closest_valid = 0;
    IupSetFunction("motion_cb", nullptr);
    setup_camera(0.0, 0.0, 0.0, 1.73);
    repaint_cb(view.canvas);  // the texture coordinate the cube leaves behind
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  void TearDown() override { EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR); }
};

// The camera's up direction, the same for every set-up.
const double kUp[3] = {0.0, 1.0, 0.0};

// Drags with button 1 from canvas (x0, y) to (x1, y) in 10-pixel steps,
// as the toolkit reports them (y downwards).
inline void drag(int x0, int x1, int y) {
  mouse_cb(view.canvas, IUP_BUTTON1, 1, x0, y, nullptr);
  for (int x = x0; x != x1;) {
    x += (x1 > x) ? std::min(10, x1 - x) : -std::min(10, x - x1);
    motion_cb(view.canvas, x, y, nullptr);
  }
  mouse_cb(view.canvas, IUP_BUTTON1, 0, x1, y, nullptr);
}

}  // namespace viewtest
