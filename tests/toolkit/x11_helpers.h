// Small Xlib helpers for GUI tests: ask a window to close the way a window
// manager's close control does, and read back what a window shows.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace x11 {

// Sends the WM_DELETE_WINDOW client message that a window manager sends
// when the user presses a window's close control.
inline void send_close_request(Display* display, Window window) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &ev);
  XFlush(display);
}

// An RGB picture, rows from the top.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool ok() const { return width > 0 && height > 0; }
  const unsigned char* at(int x, int y) const {
    return &rgb[3 * (static_cast<size_t>(y) * width + x)];
  }
};

// The area (x, y, w, h) of a window as the screen shows it (children
// included); empty when the window cannot be read.
inline Pixels read_window(Display* display, Window window, int x, int y, int w, int h) {
  Pixels p;
  XImage* img = XGetImage(display, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          AllPlanes, ZPixmap);
  if (!img) return p;
  p.width = w;
  p.height = h;
  p.rgb.resize(static_cast<size_t>(w) * h * 3);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      unsigned long v = XGetPixel(img, i, j);
      unsigned char* o = &p.rgb[3 * (static_cast<size_t>(j) * w + i)];
      o[0] = static_cast<unsigned char>((v & img->red_mask) >> __builtin_ctzl(img->red_mask));
      o[1] = static_cast<unsigned char>((v & img->green_mask) >> __builtin_ctzl(img->green_mask));
      o[2] = static_cast<unsigned char>((v & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    }
  }
  XDestroyImage(img);
  return p;
}

// Size of a window.
inline bool window_size(Display* display, Window window, int* w, int* h) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return false;
  *w = a.width;
  *h = a.height;
  return true;
}

}  // namespace x11
