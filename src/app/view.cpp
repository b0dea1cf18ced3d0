// View state, camera set-up, resize and repaint.
#include "app/view.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VIEW_HEAP_FROM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIEW_HEAP_FROM_ASAN 1
#endif
#endif
#ifdef VIEW_HEAP_FROM_ASAN
// The sanitizer runtime's count of bytes handed out and not yet freed
// (declared here: GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "arcball/arcball.h"
#include "arcball/arcball_draw.h"
#include "geometry/vector.h"
#include "render/scene.h"
#include "render/texture.h"

ViewState view;

// === Allocator

void view_tune_allocator() {
  static bool done = false;
  if (done) return;
  done = true;
  // Each frame hands Mesa a few megabytes of vertices; with glibc's
  // defaults those buffers are unmapped or trimmed when freed and mapped
  // again on the next frame, which costs about half a frame again.
  // 32 MiB is the largest mmap threshold glibc accepts on 64-bit systems.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

// === Camera

namespace {

// The smallest radius framed: the eye direction (2 r long) must stay above
// vec_normalize's threshold. GL works in coordinates relative to the
// centre (see setup_camera), so its single precision bounds nothing here.
constexpr double kSmallestRadius = 1e-9;

// The radius used to frame a scene: the given one when it is usable;
// raised to kSmallestRadius when it is positive but below it; and 1 when
// it is 0, negative or not finite (a single point, all points equal).
double framing_radius(double radius) {
  if (!std::isfinite(radius) || !std::isfinite(10.0 * radius) || !(radius > 0.0)) return 1.0;
  return std::fmax(radius, kSmallestRadius);
}

}  // namespace

void view_load_projection() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (view.orthographic) {
    glOrtho(-view.scene_radius, view.scene_radius, -view.scene_radius, view.scene_radius,
            view.z_near, view.z_far);
  } else {
    double aspect = view.canvas_width / view.canvas_height;
    if (!std::isfinite(aspect) || !(aspect > 0.0)) aspect = 1.0;  // no height yet
    gluPerspective(view.fovy, aspect, view.z_near, view.z_far);
  }
}

int setup_camera(double xc, double yc, double zc, double radius) {
  view_tune_allocator();

  double c[3] = {xc, yc, zc};
  if (!std::isfinite(xc) || !std::isfinite(yc) || !std::isfinite(zc)) c[0] = c[1] = c[2] = 0.0;
  radius = framing_radius(radius);

  for (int i = 0; i < 3; ++i) view.center[i] = c[i];
  view.scene_radius = radius;
  view.eye[0] = c[0];
  view.eye[1] = c[1];
  view.eye[2] = 2.0 * radius + c[2];
  view.up[0] = 0.0;
  view.up[1] = 1.0;
  view.up[2] = 0.0;
  view.z_near = 0.8 * radius;
  view.z_far = 10.0 * radius;
  view.fovy = 60.0;

  // The view frame: window axes seen from the scene.
  Vector eye = vec_make(view.eye[0], view.eye[1], view.eye[2], 1.0);
  Vector center = vec_make(c[0], c[1], c[2], 1.0);
  Vector up = vec_make(view.up[0], view.up[1], view.up[2], 1.0);
  Vector ze = vec_normalize(vec_make(eye.x - center.x, eye.y - center.y, eye.z - center.z, 1.0));
  Vector xe = vec_normalize(vec_cross(up, ze));
  Vector ye = vec_normalize(vec_cross(ze, xe));

  ArcBall* old = view.arcball;
  view.arcball = arcball_create(300, 300, 300, xe, ye, ze);
  arcball_destroy(old);

  IupGLMakeCurrent(view.canvas);
  glViewport(0, 0, (int)view.canvas_width, (int)view.canvas_height);

  // Keep a single saved home view: drop what earlier set-ups left.
  glMatrixMode(GL_MODELVIEW);
  GLint depth = 1;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  for (; depth > 1; --depth) glPopMatrix();
  glLoadIdentity();
  // GL takes coordinates relative to the centre: they become single
  // precision only after the centre is taken off in double, so a survey's
  // 5e6 keeps its millimetres (in GL's floats 5e6 is known to 0.5).
  gluLookAt(view.eye[0] - c[0], view.eye[1] - c[1], view.eye[2] - c[2], 0.0, 0.0, 0.0, view.up[0],
            view.up[1], view.up[2]);
  glPushMatrix();

  view_load_projection();

  repaint_cb(view.canvas);
  IupSetFocus(view.canvas);
  return IUP_DEFAULT;
}

// === Canvas callbacks

int resize_cb(Ihandle* ih, int width, int height) {
  IupGLMakeCurrent(ih);
  glViewport(0, 0, width, height);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  view.canvas_width = width;
  view.canvas_height = height;
  return IUP_DEFAULT;
}

namespace {

// With ARCBALL_GL_CHECK=1 in the environment (read at the first repaint),
// every repaint ends by asking OpenGL for errors and names each one on
// standard error; the soak test runs the program so.
void report_gl_errors() {
  static const bool check = [] {
    const char* v = std::getenv("ARCBALL_GL_CHECK");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  if (!check) return;
  for (int i = 0; i < 8; ++i) {  // without a context the same error can repeat forever
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    std::fprintf(stderr, "repaint_cb: erro do OpenGL 0x%04x (%s)\n", error,
                 reinterpret_cast<const char*>(gluErrorString(error)));
  }
}

// Bytes the program holds on the heap right now: blocks handed out by
// malloc, mmapped ones included (the sanitizers' allocator counts its own).
size_t heap_in_use() {
#ifdef VIEW_HEAP_FROM_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// With ARCBALL_HEAP_REPORT=1 in the environment (read at the first
// repaint), a repaint that finds a heap size other than the last one it
// reported writes "heap: N bytes in use" on standard error. The soak test
// reads it to tell a leak (growing with the work done) from the caches of
// the program and its libraries (which stop growing), which the resident
// size of the whole process cannot.
void report_heap() {
  static const bool report = [] {
    const char* v = std::getenv("ARCBALL_HEAP_REPORT");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  static size_t last = 0;
  if (!report) return;
  const size_t now = heap_in_use();
  if (now == last) return;
  last = now;
  std::fprintf(stderr, "heap: %zu bytes in use\n", now);
}

}  // namespace

int repaint_cb(Ihandle* ih) {
  IupGLMakeCurrent(ih);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // The ring's 2D projection needs a canvas with an area.
  int width = (int)view.canvas_width, height = (int)view.canvas_height;
  if (view.arcball && width > 0 && height > 0) arcball_draw(view.arcball, width, height);

  // The scene centre, which stays in place while dragging: GL's origin.
  glPointSize(3.0f);
  glBegin(GL_POINTS);
  glColor3f(0.0f, 1.0f, 0.0f);
  glVertex3d(0.0, 0.0, 0.0);
  glEnd();

  if (view.show_cube) {
    // The cube sits at the world's origin (the centre whenever it shows).
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslated(-view.center[0], -view.center[1], -view.center[2]);
    draw_textured_figure();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
  } else if (view.points_loaded) {
    draw_points_and_cylinder(view.show_axes, view.show_cylinder, view.center[0], view.center[1],
                             view.center[2], view.scene_radius);
  }

  glFlush();
  report_gl_errors();
  report_heap();
  return IUP_DEFAULT;
}
