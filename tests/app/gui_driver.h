// Driving the real program under Xvfb as a person would: start it in a
// directory, find its window and canvas, type keys, click and drag with
// xdotool, and look at screenshots (ImageMagick's `import`, read as PPM).
//
// The tests that use this run under their own xvfb-run (arcball_test with
// XVFB), so they own the display and the pointer. There is no window
// manager: windows have no title bar and keys go to the window under the
// pointer, so key() first moves the pointer into the canvas.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace gui {

// Seconds to wait for something a healthy program always does (a window
// appearing, a dialog going, the program ending). Every wait returns as
// soon as it happens, so only a hung program reaches this, however busy
// the machine is.
constexpr int kPatience = 300;

// === Shell and images

// Runs a shell command; returns its standard output without the trailing
// newline. *status gets the exit status (-1 when it did not end normally).
inline std::string sh(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// An RGB picture, rows from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool ok() const { return width > 0 && height > 0; }
  Rgb at(int x, int y) const {  // inside the picture only
    const unsigned char* p = &rgb[3 * ((size_t)y * width + x)];
    return {p[0], p[1], p[2]};
  }
  bool operator==(const Image& o) const {
    return width == o.width && height == o.height && rgb == o.rgb;
  }
  // Number of pixels for which pred(colour) holds.
  template <class Pred>
  int count(Pred pred) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += pred(at(x, y)) ? 1 : 0;
    return n;
  }
};

// Parses a binary PPM (P6) of 8 or 16 bits per sample (16-bit samples
// are scaled to 8); an empty Image on anything else.
inline Image parse_ppm(const std::string& data) {
  Image img;
  std::istringstream in(data);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic;
  auto skip = [&in] {  // blanks and comments between header fields
    in >> std::ws;
    while (in.peek() == '#') {
      std::string line;
      std::getline(in, line);
      in >> std::ws;
    }
  };
  skip();
  in >> w;
  skip();
  in >> h;
  skip();
  in >> maxval;
  if (magic != "P6" || w <= 0 || h <= 0 || maxval <= 0 || maxval > 65535) return img;
  in.get();  // the single blank after maxval
  const int bytes = maxval > 255 ? 2 : 1;
  size_t start = (size_t)in.tellg(), count = (size_t)w * h * 3;
  if (data.size() < start + count * bytes) return img;
  img.width = w;
  img.height = h;
  img.rgb.resize(count);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + start;
  for (size_t i = 0; i < count; ++i) {
    int v = bytes == 2 ? (p[2 * i] << 8) | p[2 * i + 1] : p[i];
    img.rgb[i] = (unsigned char)((v * 255 + maxval / 2) / maxval);
  }
  return img;
}

// The contents of an X window (its own area, children included).
inline Image screenshot(const std::string& window_id) {
  return parse_ppm(sh("import -silent -window " + window_id + " -depth 8 ppm:- 2>/dev/null"));
}

// === Windows

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;  // absolute position on the screen
};

// The first visible window whose name matches the regular expression,
// waiting up to timeout_s seconds; "" when none appeared.
inline std::string find_window(const std::string& name_regex, int timeout_s = kPatience) {
  std::string out =
      sh("timeout " + std::to_string(timeout_s) + " xdotool search --sync --onlyvisible --name '" +
         name_regex + "' 2>/dev/null");
  std::istringstream in(out);
  std::string first;
  in >> first;
  return first;
}

inline Rect window_rect(const std::string& id) {
  Rect r;
  std::istringstream in(sh("xwininfo -id " + id + " 2>/dev/null"));
  std::string line;
  while (std::getline(in, line)) {
    auto value = [&line](const char* key, int* out) {
      auto p = line.find(key);
      if (p != std::string::npos) *out = std::atoi(line.c_str() + p + std::strlen(key));
    };
    value("Absolute upper-left X:", &r.x);
    value("Absolute upper-left Y:", &r.y);
    value("Width:", &r.width);
    value("Height:", &r.height);
  }
  return r;
}

// The descendant window of `parent` that is exactly width x height (an
// FLTK GL canvas is its own X window); "" when there is none.
inline std::string child_window_of_size(const std::string& parent, int width, int height) {
  std::istringstream in(sh("xwininfo -tree -id " + parent + " 2>/dev/null"));
  std::string line, size = std::to_string(width) + "x" + std::to_string(height) + "+";
  while (std::getline(in, line)) {
    auto id = line.find("0x");
    if (id == std::string::npos || line.find(size) == std::string::npos) continue;
    if (line.find("child") != std::string::npos) continue;  // "N children:" headers
    return line.substr(id, line.find(' ', id) - id);
  }
  return "";
}

// === The program

class Program {
 public:
  // Starts `exe` with the arguments `args` and `dir` as its working
  // directory; standard output and error go to dir/stdout.txt and
  // dir/stderr.txt.
  Program(const std::string& exe, const std::string& dir, const std::vector<std::string>& args = {})
      : dir_(dir) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) dup2(out, 1);
      if (err >= 0) dup2(err, 2);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Waits for the window titled `title` and its canvas of the given size.
  bool find(const std::string& title_regex = "^Arc Ball$", int canvas_w = 600, int canvas_h = 600) {
    window_ = find_window(title_regex);
    if (window_.empty()) return false;
    for (int i = 0; i < 10 * kPatience && canvas_.empty(); ++i) {
      canvas_ = child_window_of_size(window_, canvas_w, canvas_h);
      if (canvas_.empty()) sleep_ms(100);
    }
    return !canvas_.empty();
  }
  const std::string& window() const { return window_; }
  const std::string& canvas() const { return canvas_; }
  Rect window_rect() const { return gui::window_rect(window_); }
  Rect canvas_rect() const { return gui::window_rect(canvas_); }

  // Pointer to canvas pixel (x, y), origin top-left.
  void move_to_canvas(int x, int y) const {
    Rect c = canvas_rect();
    move_to(c.x + x, c.y + y);
  }
  // Waits until the pointer got there; `mousemove --sync` to the place
  // where the pointer already is would wait for a motion that never comes
  // (about 15 s), so that case is skipped.
  static void move_to(int screen_x, int screen_y) {
    std::string at = sh("xdotool getmouselocation");  // "x:12 y:34 screen:0 window:..."
    int x = -1, y = -1;
    if (std::sscanf(at.c_str(), "x:%d y:%d", &x, &y) == 2 && x == screen_x && y == screen_y) return;
    sh("xdotool mousemove --sync " + std::to_string(screen_x) + " " + std::to_string(screen_y));
  }
  // Presses and releases a key (an X keysym such as "e", "E", "space",
  // "Escape", "shift+e") with the pointer in the canvas.
  void key(const std::string& keysym) const {
    move_to_canvas(300, 300);
    sh("xdotool key --delay 30 " + keysym);
  }
  // Types text into whatever window is under the pointer.
  static void type(const std::string& text) { sh("xdotool type --delay 40 '" + text + "'"); }
  static void click(int screen_x, int screen_y, int button = 1) {
    move_to(screen_x, screen_y);
    sh("xdotool click " + std::to_string(button));
  }
  // Drags with `button` from canvas pixel (x0, y0) to (x1, y1) in `steps`
  // moves, with a pause after each so every move is its own motion report.
  void drag_canvas(int x0, int y0, int x1, int y1, int steps = 30, int button = 1) const {
    Rect c = canvas_rect();
    move_to(c.x + x0, c.y + y0);
    sh("xdotool mousedown " + std::to_string(button));
    sleep_ms(50);
    for (int i = 1; i <= steps; ++i) {
      int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
      move_to(c.x + x, c.y + y);
      sleep_ms(15);
    }
    sh("xdotool mouseup " + std::to_string(button));
    sleep_ms(50);
  }

  // Loads a points file through the toolbar: clicks the load button (the
  // toolbar's leftmost element, above the canvas), waits for the file
  // dialog, types the bare file name (the dialog opens in the working
  // directory) and Return. False when the dialog did not appear or did not
  // close.
  bool load_points_file(const std::string& name) const {
    Rect w = window_rect(), c = canvas_rect();
    int bar = c.y - w.y;  // the toolbar's height
    if (bar <= 0) return false;
    click(w.x + bar / 2, w.y + bar / 2);
    std::string dialog = find_window("^Abertura de arquivo$");
    if (dialog.empty()) return false;
    Rect d = gui::window_rect(dialog);
    move_to(d.x + d.width / 2, d.y + d.height / 2);
    sleep_ms(200);
    type(name);
    sh("xdotool key Return");
    for (int i = 0; i < 10 * kPatience; ++i) {
      if (sh("xdotool search --onlyvisible --name '^Abertura de arquivo$' 2>/dev/null").empty())
        return true;
      sleep_ms(100);
    }
    return false;
  }

  Image shot_canvas() const { return screenshot(canvas_); }
  Image shot_window() const { return screenshot(window_); }
  // A screenshot of the canvas once two in a row agree (the program has
  // finished painting), or the last one after about a minute.
  Image settled_canvas() const {
    Image last = shot_canvas();
    for (int i = 0; i < 600; ++i) {
      sleep_ms(100);
      Image now = shot_canvas();
      if (now == last && now.ok()) return now;
      last = now;
    }
    return last;
  }

  // Exit status once the program ended within timeout_s, -1 when it is
  // still running, -2 when it ended by a signal.
  int wait_exit(double timeout_s) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!exited_) {
      int st = 0;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -2;
        break;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      sleep_ms(50);
    }
    return status_;
  }
  bool running() { return wait_exit(0) == -1; }

  std::string output() const { return read_file(dir_ + "/stdout.txt"); }
  std::string errors() const { return read_file(dir_ + "/stderr.txt"); }

 private:
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string window_, canvas_;
};

// A fresh temporary directory, removed with its contents when destroyed.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/arcball_gui_XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  ~TempDir() {
    if (!path_.empty()) sh("rm -rf '" + path_ + "'");
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ + "/" + name) << text;
  }

 private:
  std::string path_;
};

}  // namespace gui
