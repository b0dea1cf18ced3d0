// Captures what a drawing call sends to OpenGL, in window coordinates,
// through feedback mode: every point, line segment and polygon that
// survives clipping, with its vertices' colours and texture coordinates.
#pragma once

#include <GL/gl.h>

#include <vector>

namespace test {

struct FeedbackVertex {
  double x, y, z;   // window coordinates; z is the depth in 0..1
  double color[4];  // RGBA (GL_3D_COLOR and GL_3D_COLOR_TEXTURE)
  double tex[4];    // s, t, r, q (GL_3D_COLOR_TEXTURE)
};

// One feedback token: GL_POINT_TOKEN (1 vertex), GL_LINE_TOKEN or
// GL_LINE_RESET_TOKEN (2; the reset marks a segment that starts a new
// strip or an independent segment), GL_POLYGON_TOKEN (n), or
// GL_PASS_THROUGH_TOKEN (no vertex, `value` holds the marker).
struct FeedbackItem {
  GLenum token;
  std::vector<FeedbackVertex> vertices;
  double value;
};

struct Feedback {
  bool ok = false;  // false when the buffer overflowed or a token was unknown
  std::vector<FeedbackItem> items;
};

// Runs draw() in feedback mode with the given type (GL_2D, GL_3D_COLOR or
// GL_3D_COLOR_TEXTURE) and parses the buffer.
template <class Draw>
Feedback CaptureFeedback(GLenum type, Draw draw, int capacity = 1 << 20) {
  std::vector<GLfloat> buf(capacity);
  glFeedbackBuffer(capacity, type, buf.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  const GLint used = glRenderMode(GL_RENDER);
  Feedback out;
  if (used < 0) return out;

  const bool has_z = type != GL_2D;
  const bool has_color = type == GL_3D_COLOR || type == GL_3D_COLOR_TEXTURE;
  const bool has_tex = type == GL_3D_COLOR_TEXTURE;
  int k = 0;
  auto vertex = [&]() {
    FeedbackVertex v{};
    v.x = buf[k++];
    v.y = buf[k++];
    if (has_z) v.z = buf[k++];
    if (has_color)
      for (double& c : v.color) c = buf[k++];
    if (has_tex)
      for (double& t : v.tex) t = buf[k++];
    return v;
  };
  while (k < used) {
    FeedbackItem item{};
    item.token = static_cast<GLenum>(buf[k++]);
    int count = 0;
    switch (item.token) {
      case GL_POINT_TOKEN:
      case GL_BITMAP_TOKEN:
      case GL_DRAW_PIXEL_TOKEN:
      case GL_COPY_PIXEL_TOKEN: count = 1; break;
      case GL_LINE_TOKEN:
      case GL_LINE_RESET_TOKEN: count = 2; break;
      case GL_POLYGON_TOKEN: count = static_cast<int>(buf[k++]); break;
      case GL_PASS_THROUGH_TOKEN: item.value = buf[k++]; break;
      default: return out;
    }
    for (int i = 0; i < count; ++i) item.vertices.push_back(vertex());
    out.items.push_back(item);
  }
  out.ok = k == used;
  return out;
}

}  // namespace test
