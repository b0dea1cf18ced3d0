// The FLTK side of the toolkit layer: widgets made when a dialog is first
// shown, the layout of boxes, events turned into the program's named
// callbacks, the file dialog and the event loop.
#include "toolkit/iup_fltk.h"
#include "toolkit/iup_internal.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ButtonFn = int (*)(Ihandle*, int, int, int, int, char*);
using MotionFn = int (*)(Ihandle*, int, int, char*);
using KeyFn = int (*)(Ihandle*, int, int);
using ResizeFn = int (*)(Ihandle*, int, int);

// The registry keeps every callback as an Icallback; each event calls it
// back through the shape that event has.
template <class Fn>
Fn as(Icallback f) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(f));
}

struct FltkState {
  bool close_requested = false;          // a callback returned IUP_CLOSE
  std::map<Fl_Widget*, Ihandle*> owner;  // element of each mapped widget
  std::map<int, int> pressed_keys;       // FLTK key -> code reported when it went down
};
FltkState fltk;

// Frame line plus inner space, on each side.
constexpr int kFrameBorder = 4;

}  // namespace

bool iup_fltk_open_display() {
  if (fl_display != nullptr) return true;
  // FLTK's own opening ends the process when the display is missing; the
  // program would then leave without freeing what it made.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  fl_open_display(display);
  return true;
}

namespace {

// === Helpers

// FLTK draws "@..." in labels as symbols; "@@" is a plain '@'.
std::string literal_label(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    out += *p;
    if (*p == '@') out += '@';
  }
  return out;
}

// Dots per inch of the display, for font sizes given in points: the
// Xft.dpi resource when it is set, else the screen's width in pixels over
// its width in millimetres, else 96.
double display_dpi() {
  fl_open_display();
  static const double dpi = [] {
    if (const char* v = XGetDefault(fl_display, "Xft", "dpi")) {
      const double d = std::atof(v);
      if (d > 0.0) return d;
    }
    const int mm = DisplayWidthMM(fl_display, fl_screen), px = DisplayWidth(fl_display, fl_screen);
    if (mm > 0 && px > 0) return px * 25.4 / mm;
    return 96.0;
  }();
  return dpi;
}

// Font size in pixels from the size of a font name: points when positive
// (10 points are 13 pixels at 96 dpi), pixels when negative; 0 for none.
int font_pixels(int size) {
  if (size < 0) return -size;
  if (size == 0) return 0;
  return std::max(1, static_cast<int>(std::lround(size * display_dpi() / 72.0)));
}

// "COURIER_NORMAL_10" style font names: face, style, size.
void apply_font(Fl_Widget* w, const char* font) {
  if (!font) return;
  std::string f(font);
  std::string face = f.substr(0, f.find('_'));
  std::string rest = f.find('_') == std::string::npos ? "" : f.substr(f.find('_') + 1);
  std::string style = rest.substr(0, rest.find('_'));
  int size = rest.find('_') == std::string::npos ? 0 : std::atoi(rest.c_str() + rest.find('_') + 1);
  Fl_Font base = FL_HELVETICA;
  if (face == "COURIER")
    base = FL_COURIER;
  else if (face == "TIMES")
    base = FL_TIMES;
  int offset = 0;
  if (style == "BOLD")
    offset = FL_BOLD;
  else if (style == "ITALIC")
    offset = FL_ITALIC;
  else if (style == "BOLDITALIC")
    offset = FL_BOLD_ITALIC;
  w->labelfont(base + offset);
  if (const int px = font_pixels(size)) w->labelsize(px);
}

// An RGB picture from a palette image; "BGCOLOR" entries (and entries
// never set) take the colour bg.
std::unique_ptr<Fl_RGB_Image> rgb_from_palette(Ihandle* image, Fl_Color bg) {
  unsigned char palette[256][3];
  unsigned char br, bgr, bb;
  Fl::get_color(bg, br, bgr, bb);
  for (int i = 0; i < 256; ++i) {
    palette[i][0] = br;
    palette[i][1] = bgr;
    palette[i][2] = bb;
    char index[8];
    std::snprintf(index, sizeof index, "%d", i);
    const char* v = iup_attr(image, index);
    int r, g, b;
    // %d, not %i: "074" is seventy-four, not an octal number.
    if (v && std::strcmp(v, "BGCOLOR") != 0 && std::sscanf(v, "%d %d %d", &r, &g, &b) == 3) {
      palette[i][0] = static_cast<unsigned char>(std::clamp(r, 0, 255));
      palette[i][1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
      palette[i][2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
    }
  }
  int w = image->image_width, h = image->image_height;
  unsigned char* rgb = new unsigned char[static_cast<size_t>(w) * h * 3];
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
    std::memcpy(rgb + 3 * i, palette[image->image_pixels[i]], 3);
  auto picture = std::make_unique<Fl_RGB_Image>(rgb, w, h, 3);
  picture->alloc_array = 1;  // the picture frees rgb
  return picture;
}

void status_text(char status[11], bool pressing) {
  std::memset(status, ' ', 10);
  status[10] = '\0';
  int s = Fl::event_state();
  if (s & FL_SHIFT) status[0] = 'S';
  if (s & FL_CTRL) status[1] = 'C';
  if (s & FL_BUTTON1) status[2] = '1';
  if (s & FL_BUTTON2) status[3] = '2';
  if (s & FL_BUTTON3) status[4] = '3';
  if (pressing && Fl::event_clicks()) status[5] = 'D';
  if (s & FL_ALT) status[6] = 'A';
  if (s & FL_META) status[7] = 'Y';
}

// Keys with a fixed code whatever the event text says.
int fixed_key_code(int key) {
  switch (key) {
    case FL_Escape: return K_ESC;
    case FL_Enter:
    case FL_KP_Enter: return K_CR;
    case FL_Tab: return 9;
    case FL_BackSpace: return 8;
    case ' ': return K_SP;
    default: return 0;
  }
}

int modifier_bits(int state) {
  int bits = 0;
  if (state & FL_CTRL) bits |= K_MOD_CTRL;
  if (state & FL_ALT) bits |= K_MOD_ALT;
  if (state & FL_META) bits |= K_MOD_SYS;
  return bits;
}

// The code of the key that just went down.
int key_down_code(int key) {
  int state = Fl::event_state();
  int mods = modifier_bits(state);
  if (int fixed = fixed_key_code(key)) return fixed | mods;
  if (!mods && Fl::event_length() > 0) {
    // The character the key typed: Shift and Caps Lock already applied.
    int len = 0;
    unsigned c = fl_utf8decode(Fl::event_text(), Fl::event_text() + Fl::event_length(), &len);
    if (c >= 32 && c != 127) return static_cast<int>(c);
  }
  int base = key;
  if (key < 128 && std::isalpha(key) && (state & FL_SHIFT)) base = std::toupper(key);
  return base | mods;
}

// The code of the key that just went up: the code it had going down, as
// the event text may still hold another key's text.
int key_up_code(int key) {
  auto it = fltk.pressed_keys.find(key);
  if (it != fltk.pressed_keys.end()) {
    int code = it->second;
    fltk.pressed_keys.erase(it);
    return code;
  }
  // Went down elsewhere (for instance Esc that closed a file dialog).
  int state = Fl::event_state();
  int mods = modifier_bits(state);
  if (int fixed = fixed_key_code(key)) return fixed | mods;
  int base = key;
  if (key < 128 && std::isalpha(key) && (state & FL_SHIFT)) base = std::toupper(key);
  return base | mods;
}

bool is_dialog_window(Fl_Window* w);

// === Widgets

class CanvasWindow : public Fl_Gl_Window {
 public:
  explicit CanvasWindow(Ihandle* ih) : Fl_Gl_Window(0, 0, 1, 1), ih_(ih) {
    mode(FL_RGB | FL_SINGLE | FL_DEPTH);
    end();
  }

  void draw() override {
    if (Icallback f = iup_callback(ih_, "ACTION")) iup_callback_result(f(ih_));
  }

  void resize(int x, int y, int w, int h) override {
    Fl_Gl_Window::resize(x, y, w, h);
    report_size();
  }

  // RESIZE_CB, once the canvas is on screen, whenever its size differs
  // from the one last reported.
  void report_size() {
    if (!shown() || (w() == ih_->last_w && h() == ih_->last_h)) return;
    ih_->last_w = w();
    ih_->last_h = h();
    if (Icallback f = iup_callback(ih_, "RESIZE_CB"))
      iup_callback_result(as<ResizeFn>(f)(ih_, w(), h()));
  }

  int handle(int event) override {
    switch (event) {
      case FL_FOCUS:
      case FL_UNFOCUS:
      case FL_ENTER:
      case FL_LEAVE: return 1;
      case FL_PUSH:
        take_focus();
        button(1);
        return 1;
      case FL_RELEASE: button(0); return 1;
      case FL_MOVE:
      case FL_DRAG: motion(); return 1;
      case FL_KEYDOWN: {
        int code = key_down_code(Fl::event_key());
        fltk.pressed_keys[Fl::event_key()] = code;
        key(code, 1);
        return 1;
      }
      case FL_KEYUP: key(key_up_code(Fl::event_key()), 0); return 1;
      default: return Fl_Gl_Window::handle(event);
    }
  }

 private:
  void button(int pressed) {
    char status[11];
    status_text(status, pressed == 1);
    // Looked up at every event: the program rebinds names while it runs.
    if (Icallback f = iup_callback(ih_, "BUTTON_CB"))
      iup_callback_result(as<ButtonFn>(f)(ih_, '0' + Fl::event_button(), pressed, Fl::event_x(),
                                          Fl::event_y(), status));
  }
  void motion() {
    char status[11];
    status_text(status, false);
    if (Icallback f = iup_callback(ih_, "MOTION_CB"))
      iup_callback_result(as<MotionFn>(f)(ih_, Fl::event_x(), Fl::event_y(), status));
  }
  void key(int code, int press) {
    if (Icallback f = iup_callback(ih_, "KEYPRESS_CB"))
      iup_callback_result(as<KeyFn>(f)(ih_, code, press));
  }

  Ihandle* ih_;
};

void layout_dialog(Ihandle* dialog, int w, int h);

class DialogWindow : public Fl_Window {
 public:
  explicit DialogWindow(Ihandle* ih) : Fl_Window(0, 0, 1, 1), ih_(ih) {
    end();
    callback(close_request, ih);
  }
  // With no resizable() child FLTK leaves the children alone; the boxes
  // place them again.
  void resize(int x, int y, int w, int h) override {
    bool changed = w != this->w() || h != this->h();
    Fl_Window::resize(x, y, w, h);
    if (changed) layout_dialog(ih_, w, h);
  }

 private:
  static void close_request(Fl_Widget*, void* data) {
    // FLTK closes a window on an Esc nobody took; only the close control
    // closes a dialog here.
    if ((Fl::event() == FL_SHORTCUT || Fl::event() == FL_KEYDOWN) && Fl::event_key() == FL_Escape)
      return;
    Ihandle* ih = static_cast<Ihandle*>(data);
    if (Icallback f = iup_callback(ih, "CLOSE_CB")) {
      int result = f(ih);
      if (result == IUP_IGNORE) return;
      iup_callback_result(result);
    }
    IupHide(ih);
  }

  Ihandle* ih_;
};

bool is_dialog_window(Fl_Window* w) { return dynamic_cast<DialogWindow*>(w) != nullptr; }

void button_pressed(Fl_Widget*, void* data) {
  Ihandle* ih = static_cast<Ihandle*>(data);
  if (Icallback f = iup_callback(ih, "ACTION")) iup_callback_result(f(ih));
}

void set_button_image(Ihandle* ih) {
  auto* b = static_cast<Fl_Button*>(ih->widget);
  Ihandle* image = IupGetHandle(iup_attr(ih, "IMAGE"));
  std::unique_ptr<Fl_RGB_Image> picture;
  if (image && image->kind == IKind::Image) picture = rgb_from_palette(image, b->color());
  b->image(picture.get());
  ih->button_image = std::move(picture);
  b->redraw();
}

void apply_attribute(Ihandle* ih, const std::string& name) {
  Fl_Widget* w = ih->widget;
  const char* v = iup_attr(ih, name.c_str());
  if (name == "TITLE") {
    if (ih->kind == IKind::Dialog)
      w->copy_label(v ? v : "");
    else if (!v || !*v)
      w->label(nullptr);  // an empty text would still take a line under a picture
    else
      w->copy_label(literal_label(v).c_str());
    if (ih->kind != IKind::Dialog) w->redraw();
  } else if (name == "TIP") {
    w->copy_tooltip(v);
  } else if (name == "IMAGE" && ih->kind == IKind::Button) {
    set_button_image(ih);
  } else if (name == "FONT") {
    apply_font(w, v);
    w->redraw();
  } else if (name == "ACTIVE") {
    if (v && (!std::strcmp(v, "NO") || !std::strcmp(v, "OFF")))
      w->deactivate();
    else
      w->activate();
  }
}

void map_tree(Ihandle* ih, Fl_Window* window) {
  Fl_Widget* w = nullptr;
  switch (ih->kind) {
    case IKind::Button: {
      auto* b = new Fl_Button(0, 0, 1, 1);
      b->callback(button_pressed, ih);
      b->clear_visible_focus();  // keys stay with the canvas
      w = b;
      break;
    }
    case IKind::Label: {
      auto* box = new Fl_Box(0, 0, 1, 1);
      box->box(FL_FLAT_BOX);  // repaints its own background when the text changes
      box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
      w = box;
      break;
    }
    case IKind::Frame: {
      // Added before the children, so drawn under them.
      auto* box = new Fl_Box(0, 0, 1, 1);
      box->box(FL_ENGRAVED_FRAME);
      w = box;
      break;
    }
    case IKind::GLCanvas: w = new CanvasWindow(ih); break;
    default: break;
  }
  if (w) {
    window->add(w);
    ih->widget = w;
    fltk.owner[w] = ih;
    for (auto& a : ih->attrs) apply_attribute(ih, a.first);
  }
  for (Ihandle* c : ih->children) map_tree(c, window);
}

void map_dialog(Ihandle* dialog) {
  if (dialog->widget) return;
  fl_open_display();  // text sizes need the fonts
  Fl_Group::current(nullptr);
  auto* window = new DialogWindow(dialog);
  dialog->widget = window;
  fltk.owner[window] = dialog;
  for (Ihandle* c : dialog->children) map_tree(c, window);
  for (auto& a : dialog->attrs) apply_attribute(dialog, a.first);
  int w = 0, h = 0;
  iup_layout_natural(dialog, &w, &h);
  window->size(std::max(w, 1), std::max(h, 1));
  window->size_range(std::max(w, 1), std::max(h, 1));
  layout_dialog(dialog, window->w(), window->h());
}

void forget_widgets(Ihandle* ih) {
  if (ih->widget) fltk.owner.erase(ih->widget);
  ih->widget = nullptr;
  for (Ihandle* c : ih->children) forget_widgets(c);
}

void report_canvas_sizes(Ihandle* ih) {
  if (ih->kind == IKind::GLCanvas && ih->widget) {
    auto* c = static_cast<CanvasWindow*>(ih->widget);
    if (!c->shown()) c->show();
    c->report_size();
  }
  for (Ihandle* child : ih->children) report_canvas_sizes(child);
}

// === Layout

struct Expand {
  bool h = false, v = false;
};

void parse_pair(const char* text, int* a, int* b) {
  if (!text) return;
  char* end = nullptr;
  long x = std::strtol(text, &end, 10);
  if (end != text) *a = static_cast<int>(x);
  if (*end == 'x') {
    const char* second = end + 1;
    long y = std::strtol(second, &end, 10);
    if (end != second) *b = static_cast<int>(y);
  }
}

Expand expand_of(Ihandle* ih) {
  Expand e;
  switch (ih->kind) {
    case IKind::Fill:
      if (ih->parent && ih->parent->kind == IKind::Hbox) e.h = true;
      if (ih->parent && ih->parent->kind == IKind::Vbox) e.v = true;
      return e;
    case IKind::GLCanvas: e.h = e.v = true; break;
    case IKind::Vbox:
    case IKind::Hbox:
    case IKind::Frame:
    case IKind::Dialog:
      for (Ihandle* c : ih->children) {
        Expand ce = expand_of(c);
        e.h = e.h || ce.h;
        e.v = e.v || ce.v;
      }
      break;
    default: break;
  }
  const char* attr = iup_attr(ih, "EXPAND");
  if (attr) {
    bool containers =
        ih->kind == IKind::Vbox || ih->kind == IKind::Hbox || ih->kind == IKind::Frame;
    Expand want;
    if (!std::strcmp(attr, "YES")) want.h = want.v = true;
    if (!std::strcmp(attr, "HORIZONTAL")) want.h = true;
    if (!std::strcmp(attr, "VERTICAL")) want.v = true;
    if (containers) {
      // On a box EXPAND only limits what the children ask for.
      e.h = e.h && want.h;
      e.v = e.v && want.v;
    } else {
      e = want;
    }
  }
  return e;
}

void leaf_natural(Ihandle* ih, int* w, int* h) {
  Fl_Widget* widget = ih->widget;
  switch (ih->kind) {
    case IKind::Button: {
      if (ih->button_image) {
        *w = ih->button_image->w() + 8;
        *h = ih->button_image->h() + 8;
      } else {
        int tw = 0, th = 0;
        fl_font(widget->labelfont(), widget->labelsize());
        fl_measure(widget->label() ? widget->label() : "", tw, th);
        *w = tw + 16;
        *h = std::max(th, fl_height()) + 10;
      }
      break;
    }
    case IKind::Label: {
      int tw = 0, th = 0;
      fl_font(widget->labelfont(), widget->labelsize());
      fl_measure(widget->label() ? widget->label() : "", tw, th);
      *w = tw + 6;
      *h = std::max(th, fl_height()) + 4;
      break;
    }
    default: *w = *h = 0;
  }
}

void place(Ihandle* ih, int x, int y, int w, int h);

void place_box(Ihandle* box, int x, int y, int w, int h) {
  bool horizontal = box->kind == IKind::Hbox;
  int mx = 0, my = 0, gap = IupGetInt(box, "GAP");
  parse_pair(iup_attr(box, "MARGIN"), &mx, &my);
  int inner_w = w - 2 * mx, inner_h = h - 2 * my;
  int used = 0, expanders = 0, n = static_cast<int>(box->children.size());
  for (Ihandle* c : box->children) {
    used += horizontal ? c->natural_w : c->natural_h;
    Expand e = expand_of(c);
    if (horizontal ? e.h : e.v) ++expanders;
  }
  used += gap * std::max(n - 1, 0);
  int extra = std::max((horizontal ? inner_w : inner_h) - used, 0);
  const char* align = iup_attr(box, "ALIGNMENT");
  int pos = horizontal ? x + mx : y + my;
  int given = 0;
  for (Ihandle* c : box->children) {
    Expand e = expand_of(c);
    bool grows = horizontal ? e.h : e.v;
    int length = horizontal ? c->natural_w : c->natural_h;
    if (grows) {
      ++given;
      // The last expanding child takes what the division leaves over.
      length +=
          given == expanders ? extra - (extra / expanders) * (expanders - 1) : extra / expanders;
    }
    int cross_space = horizontal ? inner_h : inner_w;
    bool fills = horizontal ? e.v : e.h;
    int cross =
        fills ? cross_space : std::min(horizontal ? c->natural_h : c->natural_w, cross_space);
    int offset = 0;
    if (align && (!std::strcmp(align, "ACENTER")))
      offset = (cross_space - cross) / 2;
    else if (align && (!std::strcmp(align, "ABOTTOM") || !std::strcmp(align, "ARIGHT")))
      offset = cross_space - cross;
    if (horizontal)
      place(c, pos, y + my + offset, length, cross);
    else
      place(c, x + mx + offset, pos, cross, length);
    pos += length + gap;
  }
}

void place(Ihandle* ih, int x, int y, int w, int h) {
  switch (ih->kind) {
    case IKind::Vbox:
    case IKind::Hbox: place_box(ih, x, y, w, h); break;
    case IKind::Frame:
      if (ih->widget) ih->widget->resize(x, y, w, h);
      for (Ihandle* c : ih->children)
        place(c, x + kFrameBorder, y + kFrameBorder, w - 2 * kFrameBorder, h - 2 * kFrameBorder);
      break;
    case IKind::Dialog:
      for (Ihandle* c : ih->children) place(c, x, y, w, h);
      break;
    default:
      if (ih->widget) ih->widget->resize(x, y, std::max(w, 0), std::max(h, 0));
  }
}

void layout_dialog(Ihandle* dialog, int w, int h) {
  int nw = 0, nh = 0;
  iup_layout_natural(dialog, &nw, &nh);
  place(dialog, 0, 0, w, h);
}

// === File dialog

// "*.txt;*.dat" as FLTK writes several patterns: "{*.txt,*.dat}".
std::string fltk_pattern(const char* filter) {
  std::string p(filter);
  if (p.find(';') == std::string::npos) return p;
  std::replace(p.begin(), p.end(), ';', ',');
  return "{" + p + "}";
}

// "Description\tpattern". FLTK's chooser shows "Description (pattern)"
// and reads the pattern from the first parenthesis: a description that
// already ends with "(pattern)" loses it, and other parentheses become
// brackets.
std::string fltk_filter(const std::string& info, const char* filter) {
  std::string description = info;
  std::string suffix = std::string("(") + filter + ")";
  if (description.size() >= suffix.size() &&
      description.compare(description.size() - suffix.size(), suffix.size(), suffix) == 0) {
    description.erase(description.size() - suffix.size());
    while (!description.empty() && description.back() == ' ') description.pop_back();
    description += ' ';  // FLTK writes the pattern right after the description
  }
  std::replace(description.begin(), description.end(), '(', '[');
  std::replace(description.begin(), description.end(), ')', ']');
  return description + "\t" + fltk_pattern(filter);
}

void run_file_dialog(Ihandle* ih) {
  fl_open_display();
  Fl_Native_File_Chooser chooser;
  const char* type = iup_attr(ih, "DIALOGTYPE");
  if (type && !std::strcmp(type, "SAVE"))
    chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
  else if (type && !std::strcmp(type, "DIR"))
    chooser.type(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
  else
    chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
  if (const char* title = iup_attr(ih, "TITLE")) chooser.title(title);
  if (const char* filter = iup_attr(ih, "FILTER")) {
    const char* info = iup_attr(ih, "FILTERINFO");
    chooser.filter(fltk_filter(info ? info : filter, filter).c_str());
  }
  // Opens where the program runs, so that a bare file name is found.
  std::string directory;
  if (const char* d = iup_attr(ih, "DIRECTORY")) {
    directory = d;
  } else {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) directory = cwd;
  }
  if (!directory.empty()) chooser.directory(directory.c_str());
  if (const char* file = iup_attr(ih, "FILE")) chooser.preset_file(file);

  int result = chooser.show();
  const char* chosen = result == 0 ? chooser.filename() : nullptr;
  if (chosen && *chosen) {
    struct stat info;
    iup_attr_set_copy(ih, "VALUE", chosen);
    iup_attr_set_copy(ih, "STATUS", stat(chosen, &info) == 0 ? "0" : "1");
  } else {
    iup_attr_set_copy(ih, "VALUE", nullptr);
    iup_attr_set_copy(ih, "STATUS", "-1");
  }
}

bool any_dialog_visible() {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (is_dialog_window(w) && w->visible()) return true;
  return false;
}

int centred(int at, int screen_size, int size) {
  return at == IUP_CENTER ? std::max((screen_size - size) / 2, 0) : at;
}

}  // namespace

// === Internal hooks

void iup_callback_result(int result) {
  if (result == IUP_CLOSE) fltk.close_requested = true;
}

void iup_fltk_attribute_changed(Ihandle* ih, const char* name) { apply_attribute(ih, name); }

void iup_fltk_unmap(Ihandle* ih) {
  if (ih->kind == IKind::Dialog) {
    Fl_Widget* window = ih->widget;
    // The window deletes the widgets it holds.
    forget_widgets(ih);
    delete window;
    return;
  }
  if (ih->widget) {
    fltk.owner.erase(ih->widget);
    delete ih->widget;  // leaves its window on the way
    ih->widget = nullptr;
  }
  for (Ihandle* c : ih->children) iup_fltk_unmap(c);
}

// === Extensions for tests

Fl_Widget* iup_fltk_widget(Ihandle* ih) { return ih ? ih->widget : nullptr; }

void iup_layout_natural(Ihandle* ih, int* w, int* h) {
  int nw = 0, nh = 0;
  switch (ih->kind) {
    case IKind::Vbox:
    case IKind::Hbox: {
      bool horizontal = ih->kind == IKind::Hbox;
      int mx = 0, my = 0, gap = IupGetInt(ih, "GAP");
      parse_pair(iup_attr(ih, "MARGIN"), &mx, &my);
      for (Ihandle* c : ih->children) {
        int cw, ch;
        iup_layout_natural(c, &cw, &ch);
        if (horizontal) {
          nw += cw;
          nh = std::max(nh, ch);
        } else {
          nh += ch;
          nw = std::max(nw, cw);
        }
      }
      int gaps = gap * std::max(static_cast<int>(ih->children.size()) - 1, 0);
      (horizontal ? nw : nh) += gaps;
      nw += 2 * mx;
      nh += 2 * my;
      break;
    }
    case IKind::Frame:
    case IKind::Dialog:
      for (Ihandle* c : ih->children) iup_layout_natural(c, &nw, &nh);
      if (ih->kind == IKind::Frame) {
        nw += 2 * kFrameBorder;
        nh += 2 * kFrameBorder;
      }
      break;
    default: leaf_natural(ih, &nw, &nh);
  }
  // RASTERSIZE "WxH" asks for a size; a missing part keeps the natural one.
  parse_pair(iup_attr(ih, "RASTERSIZE"), &nw, &nh);
  ih->natural_w = nw;
  ih->natural_h = nh;
  *w = nw;
  *h = nh;
}

// === Showing

void IupGLCanvasOpen(void) {}

int IupShowXY(Ihandle* ih, int x, int y) {
  if (!ih || ih->kind != IKind::Dialog) return IUP_ERROR;
  map_dialog(ih);
  auto* window = static_cast<Fl_Window*>(ih->widget);
  window->position(centred(x, Fl::w(), window->w()), centred(y, Fl::h(), window->h()));
  window->show();
  // The canvases learn their size before anything paints them.
  report_canvas_sizes(ih);
  window->wait_for_expose();
  return IUP_NOERROR;
}

int IupPopup(Ihandle* ih, int x, int y) {
  if (!ih) return IUP_ERROR;
  if (ih->kind == IKind::FileDlg) {
    // The chooser takes the keyboard; give it back afterwards, as a window
    // manager would, so keys reach the canvas again.
    auto had_focus = fltk.owner.find(Fl::focus());
    Ihandle* focused = had_focus == fltk.owner.end() ? nullptr : had_focus->second;
    run_file_dialog(ih);
    if (focused) IupSetFocus(focused);
    return IUP_NOERROR;
  }
  if (ih->kind != IKind::Dialog) return IUP_ERROR;
  map_dialog(ih);
  auto* window = static_cast<Fl_Window*>(ih->widget);
  window->set_modal();
  IupShowXY(ih, x, y);
  // IUP_CLOSE inside a popup ends the popup, not the main loop.
  bool outer_close = fltk.close_requested;
  fltk.close_requested = false;
  while (window->shown() && !fltk.close_requested) Fl::wait();
  fltk.close_requested = outer_close;
  window->hide();
  window->set_non_modal();
  return IUP_NOERROR;
}

int IupHide(Ihandle* ih) {
  if (ih && ih->kind == IKind::Dialog && ih->widget) ih->widget->hide();
  return IUP_NOERROR;
}

Ihandle* IupSetFocus(Ihandle* ih) {
  Ihandle* previous = nullptr;
  auto it = fltk.owner.find(Fl::focus());
  if (it != fltk.owner.end()) previous = it->second;
  if (ih && ih->widget) ih->widget->take_focus();
  return previous;
}

void IupGLMakeCurrent(Ihandle* ih) {
  if (!ih || ih->kind != IKind::GLCanvas || !ih->widget) return;
  auto* canvas = static_cast<CanvasWindow*>(ih->widget);
  if (canvas->shown()) canvas->make_current();
}

int IupMainLoop(void) {
  while (!fltk.close_requested && any_dialog_visible()) Fl::wait(1e20);
  fltk.close_requested = false;
  return IUP_NOERROR;
}
