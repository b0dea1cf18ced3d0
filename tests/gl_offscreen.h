// An offscreen OpenGL context for tests that draw but need no window
// (OSMesa, Mesa's software renderer). Link the test with the gl_offscreen
// target, which puts OSMesa ahead of libGL so that its GL entry points win.
#pragma once

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <vector>

namespace test {

class OffscreenGL {
 public:
  OffscreenGL(int width, int height) : width_(width), height_(height), pixels_(width * height * 4) {
    ctx_ = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (ctx_) ok_ = OSMesaMakeCurrent(ctx_, pixels_.data(), GL_UNSIGNED_BYTE, width, height);
    // Rows from the bottom, as glReadPixels gives them.
    if (ok_) OSMesaPixelStore(OSMESA_Y_UP, 1);
  }
  ~OffscreenGL() {
    if (ctx_) {
      glFinish();  // Mesa may still be drawing into the buffer freed below
      OSMesaDestroyContext(ctx_);
    }
  }
  OffscreenGL(const OffscreenGL&) = delete;
  OffscreenGL& operator=(const OffscreenGL&) = delete;

  bool ok() const { return ok_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The RGB of pixel (x, y), origin bottom-left, after glFinish.
  void rgb(int x, int y, unsigned char out[3]) const {
    glFinish();
    unsigned char px[4];
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    out[0] = px[0];
    out[1] = px[1];
    out[2] = px[2];
  }

 private:
  int width_, height_;
  std::vector<unsigned char> pixels_;
  OSMesaContext ctx_ = nullptr;
  bool ok_ = false;
};

}  // namespace test
