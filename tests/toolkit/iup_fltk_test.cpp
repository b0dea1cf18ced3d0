// The toolkit layer on a real display (Xvfb): a small dialog driven with
// synthetic X events from xdotool while the FLTK loop runs, so events go
// through the X server, FLTK and the layer exactly as a user's would.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <GL/gl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/iup.h"
#include "toolkit/iup_fltk.h"
#include "toolkit/x11_helpers.h"

namespace {

// === Driving X while the loop runs

// Lets FLTK take every event the server has for us.
void settle() {
  for (int i = 0; i < 10; ++i) {
    XSync(fl_display, False);
    Fl::wait(0.02);
  }
}

// Runs a shell command (xdotool) in the background and keeps the FLTK
// loop going until it ends; returns its exit status.
int run(const std::string& command) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    Fl::wait(0.01);
  }
  settle();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a shell command in the background; the caller runs a loop.
pid_t start(const std::string& command) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A move with --sync to where the pointer already is waits for a motion
// that never comes: step aside first, in the same xdotool run.
std::string pointer_to(int x, int y) {
  return "xdotool mousemove " + std::to_string(x + 1) + " " + std::to_string(y + 1) +
         " mousemove --sync " + std::to_string(x) + " " + std::to_string(y);
}

// Screen position of a widget's window origin.
void screen_origin(Fl_Widget* w, int* x, int* y) {
  Fl_Window* win = w->as_window() ? w->as_window() : w->window();
  Window child;
  XTranslateCoordinates(fl_display, fl_xid(win), RootWindow(fl_display, fl_screen), 0, 0, x, y,
                        &child);
  if (!w->as_window()) {
    *x += w->x();
    *y += w->y();
  }
}

std::string move_to(Fl_Widget* w, int dx, int dy) {
  int x, y;
  screen_origin(w, &x, &y);
  return pointer_to(x + dx, y + dy);
}

// === What the callbacks saw

struct ButtonEvent {
  int button, pressed, x, y;
  std::string status;
};
struct MotionEvent {
  int x, y;
  std::string status;
};
struct KeyEvent {
  int code, press;
};

struct Seen {
  std::vector<ButtonEvent> buttons;
  std::vector<MotionEvent> motions;
  std::vector<KeyEvent> keys;
  std::vector<std::pair<int, int>> sizes;
  int repaints = 0;
  int a_calls = 0, b_calls = 0;
  int key_result = IUP_DEFAULT;
  int action_result = IUP_DEFAULT;
  int close_result = IUP_DEFAULT;
  int closes = 0;
  int actions = 0;
  bool watchdog_fired = false;
};
Seen seen;

int on_repaint(Ihandle*) {
  ++seen.repaints;
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFlush();
  return IUP_DEFAULT;
}
int on_resize(Ihandle*, int w, int h) {
  seen.sizes.push_back({w, h});
  return IUP_DEFAULT;
}
int on_motion(Ihandle*, int x, int y, char* status) {
  seen.motions.push_back({x, y, status});
  return IUP_DEFAULT;
}
// Like the program's drag: motion reports only while button 1 is held.
int on_button(Ihandle*, int button, int pressed, int x, int y, char* status) {
  seen.buttons.push_back({button, pressed, x, y, status});
  if (button == IUP_BUTTON1) IupSetFunction("t_motion", pressed ? on_motion : nullptr);
  return IUP_DEFAULT;
}
int on_button_a(Ihandle*, int, int, int, int, char*) {
  ++seen.a_calls;
  return IUP_DEFAULT;
}
int on_button_b(Ihandle*, int, int, int, int, char*) {
  ++seen.b_calls;
  return IUP_DEFAULT;
}
int on_key(Ihandle*, int code, int press) {
  seen.keys.push_back({code, press});
  return press && code == K_ESC ? seen.key_result : IUP_DEFAULT;
}
int on_action(Ihandle*) {
  ++seen.actions;
  return seen.action_result;
}
int on_close(Ihandle*) {
  ++seen.closes;
  return seen.close_result;
}

void hide_dialogs(void*) {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::first_window()) w->hide();
}

void watchdog(void*) {
  seen.watchdog_fired = true;
  IupSetFunction("t_action", nullptr);
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::first_window()) w->hide();
}

// === The dialog under test
//
//   +---------------------------------+
//   | [img]                    [Quit] |   toolbar, ACENTER
//   |           canvas 200 x 150      |
//   |  +---------------------------+  |   MARGIN 5x5
//   |  | status                    |  |
//   |  +---------------------------+  |
//   +---------------------------------+

class IupFltk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { IupOpen(nullptr, nullptr); }
  static void TearDownTestSuite() { IupClose(); }

  void SetUp() override {
    seen = Seen();
    // 16 x 16: left half BGCOLOR, right half a colour written with leading zeros.
    std::vector<unsigned char> map(16 * 16);
    for (int i = 0; i < 16 * 16; ++i) map[i] = (i % 16) < 8 ? 0 : 1;
    image = IupImage(16, 16, map.data());
    IupSetAttribute(image, "0", "BGCOLOR");
    IupSetAttribute(image, "1", "074 010 200");
    IupSetHandle("t_image", image);

    image_button = IupButton("", "t_none");
    IupSetAttribute(image_button, "IMAGE", "t_image");
    IupSetAttribute(image_button, "TIP", "Carrega uma imagem.");
    quit = IupButton("Quit", "t_action");
    Ihandle* toolbar = IupHbox(image_button, IupFill(), quit, nullptr);
    IupSetAttribute(toolbar, "ALIGNMENT", "ACENTER");

    canvas = IupGLCanvas("t_repaint");
    IupSetAttribute(canvas, "RASTERSIZE", "200x150");
    IupSetAttribute(canvas, "RESIZE_CB", "t_resize");
    IupSetAttribute(canvas, "KEYPRESS_CB", "t_key");
    IupSetAttribute(canvas, "BUTTON_CB", "t_button");
    IupSetAttribute(canvas, "MOTION_CB", "t_motion");

    label = IupLabel("status");
    IupSetAttribute(label, "EXPAND", "HORIZONTAL");
    IupSetAttribute(label, "FONT", "COURIER_NORMAL_10");
    Ihandle* status_bar = IupHbox(IupFrame(IupHbox(label, nullptr)), nullptr);
    IupSetAttributes(status_bar, "MARGIN=5x5");

    dialog = IupDialog(IupVbox(toolbar, canvas, status_bar, nullptr));
    IupSetAttribute(dialog, "TITLE", "Toolkit Test");
    IupSetAttribute(dialog, "CLOSE_CB", "t_close");

    IupSetFunction("t_repaint", on_repaint);
    IupSetFunction("t_resize", on_resize);
    IupSetFunction("t_key", on_key);
    IupSetFunction("t_button", on_button);
    IupSetFunction("t_action", on_action);
    IupSetFunction("t_motion", nullptr);
    IupSetFunction("t_close", nullptr);

    IupShowXY(dialog, IUP_CENTER, IUP_CENTER);
    settle();
    window = static_cast<Fl_Window*>(iup_fltk_widget(dialog));
    gl = static_cast<Fl_Gl_Window*>(iup_fltk_widget(canvas));
    Fl::add_timeout(300.0, watchdog);
  }

  void TearDown() override {
    Fl::remove_timeout(watchdog);
    IupDestroy(dialog);
    IupDestroy(image);
    settle();
    EXPECT_FALSE(seen.watchdog_fired);
  }

  // Keys go to the window under the pointer (no window manager).
  void keys(const std::string& list) {
    IupSetFocus(canvas);
    ASSERT_EQ(run(move_to(gl, 100, 75) + " && xdotool key --delay 50 " + list), 0);
  }

  bool dialog_visible() const { return window->visible() && window->shown(); }

  Ihandle* image = nullptr;
  Ihandle* image_button = nullptr;
  Ihandle* quit = nullptr;
  Ihandle* canvas = nullptr;
  Ihandle* label = nullptr;
  Ihandle* dialog = nullptr;
  Fl_Window* window = nullptr;
  Fl_Gl_Window* gl = nullptr;
};

// === Showing and layout

TEST_F(IupFltk, ShowingReportsTheCanvasSizeAndPaintsIt) {
  ASSERT_NE(window, nullptr);
  ASSERT_NE(gl, nullptr);
  ASSERT_FALSE(seen.sizes.empty());
  EXPECT_EQ(seen.sizes.front(), std::make_pair(200, 150));
  EXPECT_GE(seen.repaints, 1);
  EXPECT_STREQ(window->label(), "Toolkit Test");

  // Single-buffered RGB with depth.
  IupGLMakeCurrent(canvas);
  GLboolean doubled = GL_TRUE;
  GLint depth = 0;
  glGetBooleanv(GL_DOUBLEBUFFER, &doubled);
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  EXPECT_EQ(doubled, GL_FALSE);
  EXPECT_GT(depth, 0);

  // What the action drew is on the screen.
  x11::Pixels p = x11::read_window(fl_display, fl_xid(gl), 100, 75, 1, 1);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.at(0, 0)[2], 255);
  EXPECT_EQ(p.at(0, 0)[0], 0);
}

TEST_F(IupFltk, BoxesPlaceTheToolbarCanvasAndStatusBar) {
  Fl_Widget* img = iup_fltk_widget(image_button);
  Fl_Widget* text = iup_fltk_widget(quit);
  Fl_Widget* lab = iup_fltk_widget(label);
  ASSERT_TRUE(img && text && lab);
  // The fill pushes the text button to the right end.
  EXPECT_EQ(img->x(), 0);
  EXPECT_EQ(text->x() + text->w(), window->w());
  EXPECT_EQ(window->w(), 200);
  // ACENTER: both buttons share their vertical centre (within a pixel).
  EXPECT_NEAR(img->y() + img->h() / 2.0, text->y() + text->h() / 2.0, 1.0);
  // The canvas sits under the toolbar at its raster size.
  int toolbar_h = std::max(img->h(), text->h());
  EXPECT_EQ(gl->x(), 0);
  EXPECT_EQ(gl->y(), toolbar_h);
  EXPECT_EQ(gl->w(), 200);
  EXPECT_EQ(gl->h(), 150);
  // The label spans the width inside the 5-pixel margin and the frame.
  EXPECT_EQ(lab->x() - 5, window->w() - 5 - (lab->x() + lab->w()));
  EXPECT_GT(lab->w(), 150);
  EXPECT_EQ(window->h(), lab->y() + lab->h() + (lab->x()));
}

TEST_F(IupFltk, GrowingTheWindowGrowsTheCanvasAndReportsIt) {
  window->size(260, window->h() + 40);
  settle();
  EXPECT_EQ(gl->w(), 260);
  EXPECT_EQ(gl->h(), 190);
  ASSERT_FALSE(seen.sizes.empty());
  EXPECT_EQ(seen.sizes.back(), std::make_pair(260, 190));
  EXPECT_EQ(iup_fltk_widget(quit)->x() + iup_fltk_widget(quit)->w(), 260);
}

// The display's resolution as the X server reports it (xdpyinfo's
// "resolution: 100x100 dots per inch"), 0 when unknown.
double server_dpi() {
  FILE* p = popen("xdpyinfo 2>/dev/null", "r");
  if (!p) return 0;
  char line[256];
  double dpi = 0;
  while (std::fgets(line, sizeof line, p)) {
    int x = 0, y = 0;
    if (std::sscanf(line, " resolution: %dx%d dots per inch", &x, &y) == 2) dpi = x;
  }
  pclose(p);
  return dpi;
}

// Font sizes are points at the display's resolution (Xvfb reports 100 dpi
// unless told otherwise: 10 points are 10 * 100 / 72 = 13.9, so 14 pixels),
// or pixels when negative.
TEST_F(IupFltk, FontSizeIsInPointsAtTheDisplaysResolutionOrPixelsWhenNegative) {
  const double dpi = server_dpi();
  ASSERT_GT(dpi, 0) << "xdpyinfo gave no resolution";
  struct {
    const char* font;
    Fl_Font face;
    int pixels;
  } const cases[] = {
      {"COURIER_NORMAL_10", FL_COURIER, static_cast<int>(std::lround(10 * dpi / 72))},
      {"HELVETICA_BOLD_12", FL_HELVETICA_BOLD, static_cast<int>(std::lround(12 * dpi / 72))},
      {"TIMES_ITALIC_-12", FL_TIMES_ITALIC, 12},
  };
  Fl_Widget* lab = iup_fltk_widget(label);
  for (const auto& c : cases) {
    IupSetAttribute(label, "FONT", c.font);
    EXPECT_EQ(lab->labelfont(), c.face) << c.font;
    EXPECT_EQ(lab->labelsize(), c.pixels) << c.font;
  }
}

// Height in pixels of the dark ink in an area of the window, 0 for none.
int ink_height(Fl_Window* window, const Fl_Widget* area) {
  x11::Pixels p =
      x11::read_window(fl_display, fl_xid(window), area->x(), area->y(), area->w(), area->h());
  int top = -1, bottom = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y)[0] < 100 && p.at(x, y)[1] < 100 && p.at(x, y)[2] < 100) {
        if (top < 0) top = y;
        bottom = y;
      }
  return top < 0 ? 0 : bottom - top + 1;
}

// What a person sees: the capitals of COURIER_NORMAL_10 stand as tall as
// those of FLTK's Courier drawn at 10 points' worth of pixels on this
// display (14 at Xvfb's 100 dpi), and taller than at 10 pixels.
TEST_F(IupFltk, StatusCapitalsAreAsTallAsTenPointsOnThisDisplay) {
  const double dpi = server_dpi();
  ASSERT_GT(dpi, 0) << "xdpyinfo gave no resolution";
  const int em = static_cast<int>(std::lround(10 * dpi / 72));
  IupSetAttribute(label, "TITLE", "HHH");
  settle();
  Fl_Widget* lab = iup_fltk_widget(label);
  const int shown = ink_height(window, lab);
  lab->labelsize(em);  // FLTK's own size: pixels
  lab->redraw();
  settle();
  const int wanted = ink_height(window, lab);
  lab->labelsize(10);
  lab->redraw();
  settle();
  const int ten_pixels = ink_height(window, lab);
  std::printf("capitals %d px high; at %d px %d, at 10 px %d\n", shown, em, wanted, ten_pixels);
  ASSERT_GT(wanted, 0) << "no text drawn";
  EXPECT_EQ(shown, wanted);
  if (em > 11) {
    EXPECT_GT(shown, ten_pixels);
  }
}

TEST_F(IupFltk, LabelTakesItsFontAndACopyOfItsText) {
  Fl_Widget* lab = iup_fltk_widget(label);
  EXPECT_EQ(lab->labelfont(), FL_COURIER);
  EXPECT_STREQ(lab->label(), "status");
  char name[] = "pontos.txt";
  IupSetfAttribute(label, "TITLE", "%s ", name);
  std::strcpy(name, "xxxxxx.txt");
  EXPECT_STREQ(lab->label(), "pontos.txt ");
  // '@' is shown as itself, not as an FLTK symbol.
  IupSetAttribute(label, "TITLE", "a@b.txt");
  EXPECT_STREQ(lab->label(), "a@@b.txt");
  EXPECT_STREQ(iup_fltk_widget(image_button)->tooltip(), "Carrega uma imagem.");
}

TEST_F(IupFltk, ButtonImageTakesItsPaletteWithTheButtonBackground) {
  auto* b = static_cast<Fl_Button*>(iup_fltk_widget(image_button));
  auto* picture = dynamic_cast<Fl_RGB_Image*>(b->image());
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->w(), 16);
  ASSERT_EQ(picture->h(), 16);
  unsigned char r, g, bl;
  Fl::get_color(b->color(), r, g, bl);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(picture->data()[0]);
  EXPECT_EQ(data[0], r);
  EXPECT_EQ(data[1], g);
  EXPECT_EQ(data[2], bl);
  EXPECT_EQ(data[3 * 8 + 0], 74);  // "074" is decimal
  EXPECT_EQ(data[3 * 8 + 1], 10);
  EXPECT_EQ(data[3 * 8 + 2], 200);

  // And on the screen: the picture sits in the middle of the button.
  int cx = b->x() + b->w() / 2, cy = b->y() + b->h() / 2;
  x11::Pixels left = x11::read_window(fl_display, fl_xid(window), cx - 4, cy, 1, 1);
  x11::Pixels right = x11::read_window(fl_display, fl_xid(window), cx + 4, cy, 1, 1);
  ASSERT_TRUE(left.ok() && right.ok());
  EXPECT_EQ(left.at(0, 0)[0], r);
  EXPECT_EQ(left.at(0, 0)[1], g);
  EXPECT_EQ(left.at(0, 0)[2], bl);
  EXPECT_EQ(right.at(0, 0)[0], 74);
  EXPECT_EQ(right.at(0, 0)[1], 10);
  EXPECT_EQ(right.at(0, 0)[2], 200);
}

// === Named callbacks

TEST_F(IupFltk, MotionReachesTheProgramOnlyWhileItsNameIsBound) {
  int wx, wy;
  screen_origin(gl, &wx, &wy);
  auto at = [&](int x, int y) { return pointer_to(wx + x, wy + y) + " && sleep 0.05"; };
  // Moving in without a button: the name is unbound, no reports.
  ASSERT_EQ(run(at(40, 40) + " && " + at(50, 50)), 0);
  EXPECT_TRUE(seen.motions.empty());

  // Press, drag (also out of the window to the left), release.
  ASSERT_EQ(run("xdotool mousedown 1 && sleep 0.1 && " + at(60, 55) + " && " + at(80, 70) + " && " +
                at(-20, 70) + " && xdotool mouseup 1 && sleep 0.1"),
            0);
  ASSERT_EQ(seen.buttons.size(), 2u);
  EXPECT_EQ(seen.buttons[0].button, '1');
  EXPECT_EQ(seen.buttons[0].pressed, 1);
  EXPECT_EQ(seen.buttons[0].x, 50);
  EXPECT_EQ(seen.buttons[0].y, 50);
  EXPECT_EQ(seen.buttons[1].pressed, 0);
  EXPECT_EQ(seen.buttons[1].x, -20);
  for (const auto& b : seen.buttons) EXPECT_EQ(b.status.size(), 10u);

  ASSERT_GE(seen.motions.size(), 3u);
  bool reached_60_55 = false, outside = false;
  for (const auto& m : seen.motions) {
    EXPECT_EQ(m.status.size(), 10u);
    EXPECT_EQ(m.status[2], '1') << "button 1 is held during the drag";
    reached_60_55 = reached_60_55 || (m.x == 60 && m.y == 55);
    outside = outside || m.x == -20;
  }
  EXPECT_TRUE(reached_60_55);
  EXPECT_TRUE(outside) << "the canvas keeps the pointer while the button is held";

  // After the release the name is unbound again: no more reports.
  size_t before = seen.motions.size();
  ASSERT_EQ(run(at(90, 90) + " && " + at(100, 100) + " && " + at(110, 95)), 0);
  EXPECT_EQ(seen.motions.size(), before);
}

TEST_F(IupFltk, RebindingAndUnbindingTakeEffectAtTheNextEvent) {
  IupSetFunction("t_button", on_button_a);
  ASSERT_EQ(run(move_to(gl, 30, 30) + " && xdotool click 3"), 0);
  EXPECT_EQ(seen.a_calls, 2);  // press and release
  IupSetFunction("t_button", on_button_b);
  ASSERT_EQ(run("xdotool click 2"), 0);
  EXPECT_EQ(seen.a_calls, 2);
  EXPECT_EQ(seen.b_calls, 2);
  IupSetFunction("t_button", nullptr);
  ASSERT_EQ(run("xdotool click 1"), 0);
  EXPECT_EQ(seen.a_calls + seen.b_calls, 4);
  EXPECT_TRUE(dialog_visible());
}

TEST_F(IupFltk, KeysArriveAsCodesOnPressAndRelease) {
  keys("a shift+a space ctrl+a");
  std::vector<int> presses, releases;
  for (const auto& k : seen.keys) (k.press ? presses : releases).push_back(k.code);
  ASSERT_GE(presses.size(), 4u);
  // Shift itself is a key with a code above the character table.
  std::vector<int> chars;
  for (int c : presses)
    if (c < 256 || (c & (K_MOD_CTRL | K_MOD_ALT))) chars.push_back(c);
  ASSERT_EQ(chars.size(), 4u);
  EXPECT_EQ(chars[0], 'a');
  EXPECT_EQ(chars[1], 'A');
  EXPECT_EQ(chars[2], K_SP);
  EXPECT_GE(chars[3], 256);
  EXPECT_EQ(chars[3] & K_MOD_CTRL, K_MOD_CTRL);
  // Every character released is reported with the code it went down with.
  for (int c : {int('a'), int('A'), K_SP})
    EXPECT_NE(std::find(releases.begin(), releases.end(), c), releases.end()) << c;
}

TEST_F(IupFltk, EscReachesTheCanvasAndDoesNotCloseTheWindow) {
  keys("Escape");
  ASSERT_EQ(seen.keys.size(), 2u);
  EXPECT_EQ(seen.keys[0].code, K_ESC);
  EXPECT_EQ(seen.keys[0].press, 1);
  EXPECT_EQ(seen.keys[1].code, K_ESC);
  EXPECT_EQ(seen.keys[1].press, 0);
  EXPECT_TRUE(dialog_visible());
  // Without the canvas's focus FLTK would close the window on Esc.
  Fl::focus(nullptr);
  ASSERT_EQ(run(move_to(window, 2, 2) + " && xdotool key Escape"), 0);
  EXPECT_TRUE(dialog_visible());
}

// === Return codes and the loop

TEST_F(IupFltk, DefaultKeepsTheLoopGoingAndCloseEndsIt) {
  // The button answers IUP_DEFAULT, then Esc answers IUP_CLOSE.
  seen.key_result = IUP_CLOSE;
  Fl_Widget* q = iup_fltk_widget(quit);
  IupSetFocus(canvas);
  pid_t pid = start(move_to(q, q->w() / 2, q->h() / 2) + " && xdotool click 1 && sleep 0.2 && " +
                    move_to(gl, 100, 75) + " && xdotool key Escape");
  IupMainLoop();
  EXPECT_EQ(finish(pid), 0);
  EXPECT_EQ(seen.actions, 1);
  ASSERT_FALSE(seen.keys.empty());
  EXPECT_EQ(seen.keys[0].code, K_ESC);
  // The loop ended with the dialog still shown: IUP_CLOSE ended it.
  EXPECT_TRUE(dialog_visible());
  settle();
}

TEST_F(IupFltk, ButtonActionReturningCloseEndsTheLoop) {
  seen.action_result = IUP_CLOSE;
  Fl_Widget* q = iup_fltk_widget(quit);
  pid_t pid = start(move_to(q, q->w() / 2, q->h() / 2) + " && xdotool click 1");
  IupMainLoop();
  EXPECT_EQ(finish(pid), 0);
  EXPECT_EQ(seen.actions, 1);
  EXPECT_TRUE(dialog_visible());
  // The close request was used up: the next loop runs until the dialog
  // is hidden a second later.
  Fl::add_timeout(1.0, hide_dialogs);
  auto started = std::chrono::steady_clock::now();
  IupMainLoop();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_FALSE(window->visible());
}

TEST_F(IupFltk, CloseControlWithAnUnboundNameHidesTheDialogAndEndsTheLoop) {
  x11::send_close_request(fl_display, fl_xid(window));
  IupMainLoop();
  EXPECT_FALSE(window->visible());
  EXPECT_EQ(seen.closes, 0);
}

TEST_F(IupFltk, CloseControlAnsweredWithIgnoreKeepsTheDialog) {
  IupSetFunction("t_close", on_close);
  seen.close_result = IUP_IGNORE;
  x11::send_close_request(fl_display, fl_xid(window));
  settle();
  EXPECT_EQ(seen.closes, 1);
  EXPECT_TRUE(dialog_visible());
  // IUP_DEFAULT: hidden.
  seen.close_result = IUP_DEFAULT;
  x11::send_close_request(fl_display, fl_xid(window));
  IupMainLoop();
  EXPECT_EQ(seen.closes, 2);
  EXPECT_FALSE(window->visible());
}

// === File dialog

class IupFileDialog : public IupFltk {
 protected:
  void SetUp() override {
    IupFltk::SetUp();
    char tmpl[] = "/tmp/iup_filedlg_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::ofstream(dir + "/pontos.txt") << "1 2 3\n";
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    file_dialog = IupFileDlg();
    IupSetAttribute(file_dialog, "TITLE", "Abertura de arquivo");
    IupSetAttribute(file_dialog, "DIALOGTYPE", "OPEN");
    IupSetAttribute(file_dialog, "FILTER", "*.txt");
    IupSetAttribute(file_dialog, "FILTERINFO", "Arquivo de pontos (*.txt)");
  }
  void TearDown() override {
    IupDestroy(file_dialog);
    if (chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd;
    std::system(("rm -rf '" + dir + "'").c_str());
    IupFltk::TearDown();
  }

  // Finds the chooser by its title, focuses it and types into it, in the
  // background while IupPopup runs its own loop.
  void popup_typing(const std::string& xdotool_keys) {
    pid_t pid = start(
        "W=$(timeout 300 xdotool search --sync --onlyvisible --name '^Abertura de arquivo$' | "
        "head -1) && xdotool windowfocus --sync $W && sleep 0.3 && xdotool " +
        xdotool_keys);
    IupPopup(file_dialog, IUP_CENTER, IUP_CENTER);
    EXPECT_EQ(finish(pid), 0);
    settle();
  }

  std::string dir, old_cwd;
  Ihandle* file_dialog = nullptr;
};

TEST_F(IupFileDialog, CancelGivesNoValueAndStatusMinusOne) {
  int repaints = seen.repaints;
  IupSetFocus(canvas);
  popup_typing("key Escape");
  EXPECT_EQ(IupGetAttribute(file_dialog, "VALUE"), nullptr);
  EXPECT_STREQ(IupGetAttribute(file_dialog, "STATUS"), "-1");
  // The chooser covered the canvas: closing it repainted the canvas.
  EXPECT_GT(seen.repaints, repaints);
  // The stray release of the Esc that cancelled is only a release.
  for (const auto& k : seen.keys) EXPECT_EQ(k.press, 0);
  EXPECT_TRUE(dialog_visible());
  // The canvas has the keyboard again, with nobody handing it over.
  seen.keys.clear();
  ASSERT_EQ(run(move_to(gl, 100, 75) + " && xdotool key a"), 0);
  ASSERT_FALSE(seen.keys.empty());
  EXPECT_EQ(seen.keys[0].code, 'a');
  EXPECT_EQ(seen.keys[0].press, 1);
}

// The names the open chooser lists (read from inside its own loop).
std::vector<std::string> listed;
void read_chooser_list(void*) {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
    if (!w->label() || std::strcmp(w->label(), "Abertura de arquivo") != 0) continue;
    std::vector<Fl_Group*> groups{w};
    while (!groups.empty()) {
      Fl_Group* g = groups.back();
      groups.pop_back();
      for (int i = 0; i < g->children(); ++i) {
        if (auto* b = dynamic_cast<Fl_File_Browser*>(g->child(i)))
          for (int line = 1; line <= b->size(); ++line) listed.push_back(b->text(line));
        else if (Fl_Group* sub = g->child(i)->as_group())
          groups.push_back(sub);
      }
    }
  }
}

TEST_F(IupFileDialog, BareNameInTheCurrentDirectoryGivesItsFullPath) {
  std::ofstream(dir + "/outro.dat") << "4 5 6\n";
  listed.clear();
  Fl::add_timeout(0.5, read_chooser_list);
  popup_typing("type --delay 40 pontos.txt && sleep 0.3 && xdotool key Return");
  char* value = IupGetAttribute(file_dialog, "VALUE");
  ASSERT_NE(value, nullptr);
  char real_dir[PATH_MAX];
  ASSERT_NE(realpath(dir.c_str(), real_dir), nullptr);
  EXPECT_EQ(std::string(value), std::string(real_dir) + "/pontos.txt");
  EXPECT_STREQ(IupGetAttribute(file_dialog, "STATUS"), "0");
  // The chooser opened in the current directory and showed only "*.txt".
  EXPECT_NE(std::find(listed.begin(), listed.end(), "pontos.txt"), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "outro.dat"), listed.end());
}

}  // namespace
