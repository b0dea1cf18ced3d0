// What the stress tests add to the GUI driver (tests/app/gui_driver.h):
// the ICP button, batches of clicks and drag steps sent in one xdotool
// call, a check that the program has handled everything sent so far, the
// program's heap and resident memory, and points files to load.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/gui_driver.h"

namespace stress {

using gui::Program;
using gui::Rect;

// Occurrences of `needle` in `text`.
inline int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Presses of the ICP button that ran a step on a loaded cloud: each step's
// console block begins with the centroid "CP".
inline int icp_blocks(const std::string& out) { return count(out, "\nCP\n"); }

// The pid of this process's child running `exe_name` (the program started
// by gui::Program), or -1.
inline pid_t child_pid(const std::string& exe_name) {
  pid_t found = -1;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  const pid_t self = getpid();
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == self && comm == exe_name.substr(0, 15)) found = pid;
  }
  closedir(proc);
  return found;
}

// VmRSS of a process in KiB, -1 when it cannot be read.
inline long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The heap sizes of the "heap: N bytes in use" lines that the program
// wrote on standard error with ARCBALL_HEAP_REPORT=1, in order.
inline std::vector<long> heap_reports(const std::string& err) {
  std::vector<long> sizes;
  const std::string key = "heap: ";
  for (size_t at = err.find(key); at != std::string::npos; at = err.find(key, at + 1))
    sizes.push_back(std::atol(err.c_str() + at + key.size()));
  return sizes;
}

// Places on the main window, measured once it is shown.
struct Layout {
  int load_x = 0, load_y = 0;  // the load button (toolbar, left end)
  int icp_x = 0, icp_y = 0;    // the ICP button (toolbar, right end)
  Rect canvas;
};

inline Layout layout(const Program& p) {
  Layout l;
  const Rect w = p.window_rect();
  l.canvas = p.canvas_rect();
  const int bar = l.canvas.y - w.y;
  l.load_x = w.x + bar / 2;
  l.load_y = w.y + bar / 2;
  l.icp_x = w.x + w.width - 18;
  l.icp_y = w.y + bar / 2;
  return l;
}

// Clicks the ICP button `times` times in one xdotool call, paced about as
// fast as the program steps a 50000-point cloud, as a person hammering the
// button would (a deeper backlog of queued events only measures how far
// the X client's event queue grew).
inline void click_icp(const Layout& l, int times, int delay_ms = 25) {
  gui::sh("xdotool mousemove " + std::to_string(l.icp_x) + " " + std::to_string(l.icp_y) +
          " click --repeat " + std::to_string(times) + " --delay " + std::to_string(delay_ms) +
          " 1");
}

// Presses the ICP button `times` times, as click_icp does, in groups of
// `group`, each sent once the program has printed the steps of the ones
// before (`before` steps were printed when this began). The queue of
// events waiting for the program then stays short however slow a busy
// machine makes it, so its length cannot grow the X client's event
// buffers. False when the program stopped printing steps for kPatience.
inline bool click_icp_paced(const Layout& l, const Program& p, int before, int times,
                            int group = 10) {
  for (int done = 0; done < times;) {
    const int now = std::min(group, times - done);
    click_icp(l, now);
    done += now;
    int waited_ms = 0;
    while (icp_blocks(p.output()) < before + done) {
      if (waited_ms > 1000 * gui::kPatience) return false;
      gui::sleep_ms(20);
      waited_ms += 20;
    }
  }
  return true;
}

// One drag with button 1 across the canvas: `steps` pointer moves along a
// circle of radius 150 around the canvas centre, starting at angle `phase`
// (radians), all in one xdotool call. FLTK merges the motion reports that
// are queued together into one, so each move is followed by a pause that
// lets it arrive as its own drag step.
inline void drag(const Layout& l, int steps, double phase) {
  const int cx = l.canvas.x + 300, cy = l.canvas.y + 300;
  auto at = [&](int i) {
    const double a = phase + 2.0 * M_PI * i / 97.0;
    return std::to_string(cx + static_cast<int>(std::lround(150 * std::cos(a)))) + " " +
           std::to_string(cy + static_cast<int>(std::lround(150 * std::sin(a))));
  };
  std::string cmd = "xdotool mousemove " + at(0) + " mousedown 1";
  for (int i = 1; i <= steps; ++i) cmd += " sleep 0.02 mousemove " + at(i);
  cmd += " mouseup 1";
  gui::sh(cmd);
}

// Types keys (X keysyms) with the pointer over the canvas.
inline void keys(const Layout& l, const std::string& keysyms) {
  gui::sh("xdotool mousemove " + std::to_string(l.canvas.x + 300) + " " +
          std::to_string(l.canvas.y + 300) + " key --delay 20 " + keysyms);
}

// Waits until the program has handled every event sent before: it opens
// the file dialog only once the clicks, drags and keys queued ahead of the
// load button's click are done. The dialog is then cancelled (which
// changes nothing). Returns the seconds it took, or -1 when the dialog did
// not come, or did not go, within timeout_s.
inline double settle(const Layout& l, int timeout_s) {
  const auto t0 = std::chrono::steady_clock::now();
  Program::click(l.load_x, l.load_y);
  const std::string dialog = gui::find_window("^Abertura de arquivo$", timeout_s);
  if (dialog.empty()) return -1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const Rect d = gui::window_rect(dialog);
  Program::move_to(d.x + d.width / 2, d.y + d.height / 2);
  gui::sleep_ms(100);
  gui::sh("xdotool key Escape");
  for (int i = 0; i < 10 * timeout_s; ++i) {
    if (gui::sh("xdotool search --onlyvisible --name '^Abertura de arquivo$' 2>/dev/null").empty())
      return seconds;
    gui::sleep_ms(100);
  }
  return -1;
}

// `count` points near a cylinder of radius 51 about the line through
// (12, -7.5, 30) along (0.35, 0.85, 0.4), from a fixed seed, one per line.
inline std::string cylinder_points(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> angle(0.0, 2.1), along(-100.0, 100.0);
  std::normal_distribution<double> noise(0.0, 0.2);
  const double n = std::sqrt(0.35 * 0.35 + 0.85 * 0.85 + 0.4 * 0.4);
  const double a[3] = {0.35 / n, 0.85 / n, 0.4 / n};
  // u, v: a frame perpendicular to a.
  double u[3] = {a[1], -a[0], 0.0};
  const double un = std::sqrt(u[0] * u[0] + u[1] * u[1]);
  u[0] /= un, u[1] /= un;
  const double v[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2],
                       a[0] * u[1] - a[1] * u[0]};
  const double c[3] = {12.0, -7.5, 30.0};
  std::string s;
  char line[96];
  for (int i = 0; i < count; ++i) {
    const double t = angle(rng), h = along(rng), r = 51.0 + noise(rng);
    double p[3];
    for (int k = 0; k < 3; ++k)
      p[k] = c[k] + h * a[k] + r * (std::cos(t) * u[k] + std::sin(t) * v[k]);
    std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", p[0], p[1], p[2]);
    s += line;
  }
  return s;
}

}  // namespace stress
