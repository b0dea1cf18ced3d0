// The program's status bar rendered in the test process, to read the real
// program's status label by its pixels: same toolkit, font and X server,
// the same elements built the same way as the program builds them, showing
// the text the test expects.
//
//   +--------------------------------+
//   |  +--------------------------+  |   margin 5x5, frame, label in
//   |  | text                     |  |   COURIER_NORMAL_10
//   |  +--------------------------+  |
//   +--------------------------------+
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <gtest/gtest.h>

#include "toolkit/iup.h"
#include "toolkit/iup_fltk.h"
#include "toolkit/x11_helpers.h"

namespace gui {

class StatusBarReference {
 public:
  StatusBarReference() {
    IupOpen(nullptr, nullptr);
    label_ = IupLabel("status");
    IupSetAttribute(label_, "EXPAND", "HORIZONTAL");
    IupSetAttribute(label_, "FONT", "COURIER_NORMAL_10");
    Ihandle* bar = IupHbox(IupFrame(IupHbox(label_, nullptr)), nullptr);
    IupSetAttributes(bar, "MARGIN=5x5");
    dialog_ = IupDialog(bar);
    IupSetAttribute(dialog_, "TITLE", "reference status bar");
    IupSetAttribute(dialog_, "RASTERSIZE", "300x");
    IupShowXY(dialog_, 0, 0);
    window_ = static_cast<Fl_Window*>(iup_fltk_widget(dialog_));
  }
  ~StatusBarReference() { IupClose(); }
  StatusBarReference(const StatusBarReference&) = delete;
  StatusBarReference& operator=(const StatusBarReference&) = delete;

  // Does the bottom of the X window `program_window` show the status bar
  // reading `text`, pixel for pixel (its left 200 columns)?
  ::testing::AssertionResult reads(Window program_window, const char* text) {
    const int width = 200;
    x11::Pixels want = render(text, width);
    int ww = 0, wh = 0;
    if (!x11::window_size(fl_display, program_window, &ww, &wh))
      return ::testing::AssertionFailure() << "cannot read the program's window";
    x11::Pixels got =
        x11::read_window(fl_display, program_window, 0, wh - height(), width, height());
    if (!want.ok() || !got.ok()) return ::testing::AssertionFailure() << "cannot read pixels";
    int differ = 0;
    for (size_t i = 0; i < want.rgb.size(); ++i) differ += want.rgb[i] != got.rgb[i];
    if (differ)
      return ::testing::AssertionFailure()
             << differ << " colour values differ from \"" << text << "\"";
    return ::testing::AssertionSuccess();
  }

 private:
  int height() const { return window_->h(); }

  // The left `width` columns of the bar showing `text`.
  x11::Pixels render(const char* text, int width) {
    IupSetAttribute(label_, "TITLE", text);
    for (int i = 0; i < 10; ++i) {
      Fl::wait(0.02);
      XSync(fl_display, False);
    }
    return x11::read_window(fl_display, fl_xid(window_), 0, 0, width, height());
  }

  Ihandle* label_ = nullptr;
  Ihandle* dialog_ = nullptr;
  Fl_Window* window_ = nullptr;
};

}  // namespace gui
