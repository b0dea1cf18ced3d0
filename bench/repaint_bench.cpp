// Repaint cost of a full point-cloud frame, measured against the same frame
// with the points sent from a vertex buffer object, in one run and one
// window (a 600x600 IupGLCanvas), so the ratio does not depend on the
// machine.
//
// The scene: 50000 loaded points on a noisy cylinder and their 50000
// closest points, with the axes, the wire cylinder, the arcball ring and
// the centre marker. The program's frame is repaint_cb itself; the
// buffer frame draws the same ring, marker, axes and cylinder and the same
// points, with the same colours, from one static VBO with glDrawArrays.
// Frames alternate between the two kinds; each ends with glFinish so the
// rasterisation is inside the timing. Prints the medians and the ratio.
//
// Usage: repaint_bench [--frames N] [--untuned]
//   --untuned: put glibc's trim and mmap thresholds back at their
//   start-up values (128 KiB) after the camera set-up, to show what the
//   allocator tuning buys.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "app/view.h"
#include "arcball/arcball.h"
#include "arcball/arcball_draw.h"
#include "desktop_store/axes.h"
#include "desktop_store/points.h"
#include "geometry/matrix.h"
#include "render/scene.h"
#include "toolkit/iup.h"

namespace {

using Clock = std::chrono::steady_clock;

// Points on a cylinder of radius 51 about the axis (0, 1, 1) through
// (10, 20, 30), 200 long, with a little radial noise; the closest points
// are the same points pulled onto the exact radius.
void fill_cloud(double* xc, double* yc, double* zc, double* radius) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI);
  std::uniform_real_distribution<double> along(-100.0, 100.0);
  std::normal_distribution<double> noise(0.0, 2.0);
  const double s = 1.0 / std::sqrt(2.0);
  const double axis[3] = {0.0, s, s}, u[3] = {1.0, 0.0, 0.0}, v[3] = {0.0, -s, s};
  const double base[3] = {10.0, 20.0, 30.0};
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (int i = 0; i < MAX_POINTS; ++i) {
    double a = angle(rng), t = along(rng), r = 51.0 + noise(rng);
    double p[3], q[3];
    for (int k = 0; k < 3; ++k) {
      double radial = std::cos(a) * u[k] + std::sin(a) * v[k];
      p[k] = base[k] + t * axis[k] + r * radial;
      q[k] = base[k] + t * axis[k] + 51.0 * radial;
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
    point_x[i] = p[0], point_y[i] = p[1], point_z[i] = p[2];
    closest_x[i] = q[0], closest_y[i] = q[1], closest_z[i] = q[2];
  }
  n_points = MAX_POINTS;
  closest_valid = 1;
  for (int k = 0; k < 3; ++k) {
    centroid[k] = base[k];
    cyl_point[k] = base[k];
    cyl_axis[k] = axis[k];
    e1[k] = axis[k], e2[k] = u[k], e3[k] = v[k];
  }
  cyl_radius = 51.0;
  *xc = 0.5 * (lo[0] + hi[0]);
  *yc = 0.5 * (lo[1] + hi[1]);
  *zc = 0.5 * (lo[2] + hi[2]);
  *radius = 0.5 * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                            (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

// The store as one interleaved float array: x y z r g b per vertex, loaded
// points first (blue, the colour the drawing gives them), then the closest
// points (red).
GLuint make_vbo() {
  std::vector<float> data;
  data.reserve(2 * MAX_POINTS * 6);
  const double* blue = scale[scale_index(scale_min)];
  for (int i = 0; i < n_points; ++i) {
    data.insert(data.end(), {(float)point_x[i], (float)point_y[i], (float)point_z[i],
                             (float)blue[0], (float)blue[1], (float)blue[2]});
  }
  for (int i = 0; i < n_points; ++i) {
    data.insert(data.end(),
                {(float)closest_x[i], (float)closest_y[i], (float)closest_z[i], 1.0f, 0.0f, 0.0f});
  }
  GLuint vbo = 0;
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(data.size() * sizeof(float)), data.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return vbo;
}

// repaint_cb with the points taken from the buffer object instead.
void vbo_frame(GLuint vbo) {
  IupGLMakeCurrent(view.canvas);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  arcball_draw(view.arcball, (int)view.canvas_width, (int)view.canvas_height);
  glPointSize(3.0f);
  glBegin(GL_POINTS);
  glColor3f(0.0f, 1.0f, 0.0f);
  glVertex3d(view.center[0], view.center[1], view.center[2]);
  glEnd();

  glPointSize(1.0f);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), (const void*)0);
  glColorPointer(3, GL_FLOAT, 6 * sizeof(float), (const void*)(3 * sizeof(float)));
  glDrawArrays(GL_POINTS, 0, 2 * n_points);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  // Axes and cylinder exactly as the repaint draws them, without points.
  int n = n_points, valid = closest_valid;
  n_points = 0;
  closest_valid = 0;
  draw_points_and_cylinder(view.show_axes, view.show_cylinder, view.center[0], view.center[1],
                           view.center[2], view.scene_radius);
  n_points = n;
  closest_valid = valid;
  glFlush();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 60;
  bool untuned = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--untuned"))
      untuned = true;
  }

  IupOpen(nullptr, nullptr);
  IupGLCanvasOpen();
  Ihandle* canvas = IupGLCanvas("repaint_cb");
  IupSetAttribute(canvas, "RASTERSIZE", "600x600");
  IupSetAttribute(canvas, "RESIZE_CB", "resize_cb");
  IupSetFunction("repaint_cb", repaint_cb);
  IupSetFunction("resize_cb", resize_cb);
  Ihandle* dialog = IupDialog(canvas);
  IupSetAttribute(dialog, "TITLE", "repaint bench");
  view.canvas = canvas;
  view.rotation = mat_identity();
  view.arcball = arcball_create(300, 300, 300, vec_make(1, 0, 0, 1), vec_make(0, 1, 0, 1),
                                vec_make(0, 0, 1, 1));
  IupShowXY(dialog, IUP_CENTER, IUP_CENTER);

  double xc = 0, yc = 0, zc = 0, radius = 1;
  fill_cloud(&xc, &yc, &zc, &radius);
  view.show_cube = 0;
  view.points_loaded = 1;
  setup_camera(xc, yc, zc, radius);
  if (untuned) {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  }
  GLuint vbo = make_vbo();

  std::vector<double> t_repaint, t_vbo;
  auto time_ms = [](auto&& frame) {
    auto t0 = Clock::now();
    frame();
    glFinish();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  for (int i = 0; i < 5; ++i) {  // warm-up: shaders, buffers, caches
    time_ms([] { repaint_cb(view.canvas); });
    time_ms([vbo] { vbo_frame(vbo); });
  }
  for (int i = 0; i < frames; ++i) {
    t_repaint.push_back(time_ms([] { repaint_cb(view.canvas); }));
    t_vbo.push_back(time_ms([vbo] { vbo_frame(vbo); }));
  }

  double m_repaint = median(t_repaint), m_vbo = median(t_vbo);
  double ratio = m_repaint / m_vbo;
  std::printf("points: %d loaded + %d closest, canvas %dx%d, %d frames each%s\n", n_points,
              n_points, (int)view.canvas_width, (int)view.canvas_height, frames,
              untuned ? ", allocator untuned" : "");
  std::printf("repaint_cb:                  median %8.3f ms\n", m_repaint);
  std::printf("VBO frame (glDrawArrays):    median %8.3f ms\n", m_vbo);
  std::printf("ratio repaint / VBO: %.3f (%s 1.10)\n", ratio, ratio <= 1.10 ? "within" : "above");

  glDeleteBuffers(1, &vbo);
  IupDestroy(dialog);
  IupClose();
  return 0;
}
