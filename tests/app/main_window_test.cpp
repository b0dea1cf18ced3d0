// The real program in its window under Xvfb, used as a person would: the
// window and its title, loading through the file dialog, cancelling it,
// and ending with Esc or with the window's close control.
//
// The status label is checked by its pixels: this test renders the same
// status bar (same toolkit, font and X server) with the expected text and
// compares it with the bottom-left corner of the program's window.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <string>

#include "app/gui_driver.h"
#include "toolkit/iup.h"
#include "toolkit/iup_fltk.h"
#include "toolkit/x11_helpers.h"

namespace {

const char* const kFileDialogTitle = "^Abertura de arquivo$";

// Four points; the reader prints their count first.
const char* const kPoints = "0 0 0\n10 0 0\n0 10 0\n0 0 10\n";

// xdotool's --sync move waits forever-ish when the pointer is already
// there: step aside first, in the same run.
void pointer_to(int x, int y) {
  gui::sh("xdotool mousemove " + std::to_string(x + 1) + " " + std::to_string(y + 1) +
          " mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
}

bool wait_for(const std::function<bool()>& done, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    if (done()) return true;
    gui::sleep_ms(50);
  }
  return done();
}

// === The expected status bar, rendered here
//
//   +--------------------------------+
//   |  +--------------------------+  |   margin 5x5, frame, label in
//   |  | text                     |  |   COURIER_NORMAL_10, as the program
//   |  +--------------------------+  |   builds its status bar
//   +--------------------------------+

class ReferenceBar {
 public:
  ReferenceBar() {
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
  ~ReferenceBar() { IupClose(); }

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

 private:
  Ihandle* label_ = nullptr;
  Ihandle* dialog_ = nullptr;
  Fl_Window* window_ = nullptr;
};

// === The program

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("pts.txt", kPoints);
    program_ = std::make_unique<gui::Program>(ARCBALL_EXE, dir_.path());
    ASSERT_TRUE(program_->find()) << "no \"Arc Ball\" window with a 600x600 canvas";
    window_ = static_cast<Window>(std::stoul(program_->window()));
  }

  void TearDown() override {
    if (program_ && program_->running())
      ADD_FAILURE() << "the program is still running: " << program_->errors();
  }

  // Pointer to canvas pixel (x, y).
  void pointer_in_canvas(int x, int y) {
    gui::Rect c = program_->canvas_rect();
    pointer_to(c.x + x, c.y + y);
  }

  void press_escape_in_canvas() {
    pointer_in_canvas(300, 300);
    gui::sh("xdotool key Escape");
  }

  // Clicks the load button (the toolbar's first, at the window's top-left)
  // and returns the file dialog's window, "" when none appeared.
  std::string open_file_dialog() {
    gui::Rect w = program_->window_rect();
    pointer_to(w.x + 15, w.y + 15);
    gui::sh("xdotool click 1");
    std::string dialog = gui::find_window(kFileDialogTitle);
    if (!dialog.empty()) {
      gui::sh("xdotool windowfocus --sync " + dialog);
      gui::sleep_ms(300);
    }
    return dialog;
  }

  static bool file_dialog_gone() {
    return gui::sh("xdotool search --onlyvisible --name '" + std::string(kFileDialogTitle) +
                   "' 2>/dev/null")
        .empty();
  }

  // Does the program's status bar read `text`, pixel for pixel?
  ::testing::AssertionResult status_reads(const char* text) {
    const int width = 200;
    x11::Pixels want = reference_.render(text, width);
    int ww = 0, wh = 0;
    if (!x11::window_size(fl_display, window_, &ww, &wh))
      return ::testing::AssertionFailure() << "cannot read the program's window";
    x11::Pixels got = x11::read_window(fl_display, window_, 0, wh - reference_.height(), width,
                                       reference_.height());
    if (!want.ok() || !got.ok()) return ::testing::AssertionFailure() << "cannot read pixels";
    int differ = 0;
    for (size_t i = 0; i < want.rgb.size(); ++i) differ += want.rgb[i] != got.rgb[i];
    if (differ)
      return ::testing::AssertionFailure()
             << differ << " colour values differ from \"" << text << "\"";
    return ::testing::AssertionSuccess();
  }

  static int dark_pixels(const gui::Image& img) {
    return img.count([](const gui::Rgb& c) { return c.r < 30 && c.g < 30 && c.b < 30; });
  }

  gui::TempDir dir_;
  std::unique_ptr<gui::Program> program_;
  Window window_ = 0;
  ReferenceBar reference_;
};

TEST_F(MainWindow, StartsWithTheCubeAndStatusAndEscEndsWithZero) {
  // A busy machine may show the window a while before it paints it.
  EXPECT_TRUE(wait_for([&] { return bool(status_reads("status")); }, 1000 * gui::kPatience));
  EXPECT_TRUE(status_reads("status"));
  EXPECT_FALSE(status_reads("statux"));  // the comparison sees one letter
  // The textured cube: its black squares fill a good part of the canvas.
  EXPECT_GT(dark_pixels(program_->settled_canvas()), 50000);
  EXPECT_EQ(program_->output(), "");

  press_escape_in_canvas();
  EXPECT_EQ(program_->wait_exit(gui::kPatience), 0);
}

TEST_F(MainWindow, LoadingThroughTheDialogShowsTheBareFileName) {
  std::string dialog = open_file_dialog();
  ASSERT_FALSE(dialog.empty()) << "the load button opened no file dialog";
  gui::Program::type("pts.txt");
  gui::sleep_ms(200);
  gui::sh("xdotool key Return");
  ASSERT_TRUE(wait_for(file_dialog_gone, 1000 * gui::kPatience));

  pointer_in_canvas(300, 300);
  EXPECT_TRUE(wait_for([&] { return bool(status_reads("pts.txt ")); }, 1000 * gui::kPatience));
  EXPECT_TRUE(status_reads("pts.txt "));
  // The title stays; the cube gave way to the points.
  EXPECT_EQ(gui::find_window("^Arc Ball$"), program_->window());
  EXPECT_LT(dark_pixels(program_->settled_canvas()), 5000);

  // The close control: no callback is bound to it, the window hides and
  // the program ends normally.
  x11::send_close_request(fl_display, window_);
  EXPECT_EQ(program_->wait_exit(gui::kPatience), 0);
  // Standard output goes to a file, so it is complete once the program ended.
  EXPECT_EQ(program_->output().rfind("4 pontos lidos\n", 0), 0u) << program_->output();
}

TEST_F(MainWindow, CancellingTheDialogChangesNothing) {
  pointer_in_canvas(300, 300);
  gui::Image before = program_->settled_canvas();
  ASSERT_TRUE(before.ok());

  ASSERT_FALSE(open_file_dialog().empty());
  gui::sh("xdotool key Escape");
  ASSERT_TRUE(wait_for(file_dialog_gone, 1000 * gui::kPatience))
      << "Esc did not cancel the file dialog";

  pointer_in_canvas(300, 300);
  gui::Image after = program_->settled_canvas();
  EXPECT_TRUE(after == before) << "the canvas changed";
  EXPECT_TRUE(status_reads("status"));
  EXPECT_EQ(program_->output(), "");
  EXPECT_TRUE(program_->running());

  // The program still answers its keys: Esc in the canvas ends it.
  press_escape_in_canvas();
  EXPECT_EQ(program_->wait_exit(gui::kPatience), 0);
}

TEST_F(MainWindow, CloseControlRightAfterStartEndsWithZero) {
  x11::send_close_request(fl_display, window_);
  EXPECT_EQ(program_->wait_exit(gui::kPatience), 0);
  EXPECT_EQ(program_->output(), "");
}

}  // namespace
