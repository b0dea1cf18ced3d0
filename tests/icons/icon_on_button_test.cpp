// The open folder on the real load button: the program runs under Xvfb,
// the screen is read back with `import -window root`, and the button's
// pixels are compared with the picture the library registers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "app/gui_driver.h"
#include "icons/icon_lib.h"
#include "toolkit/iup.h"

namespace {

// The picture as the library registers it: palette indices and, per
// index, its colour or "BGCOLOR".
struct Picture {
  int width = 0, height = 0;
  std::string indices;  // one byte per pixel
  std::string palette[8];
};

Picture registered_open_folder() {
  Picture p;
  IupOpen(nullptr, nullptr);
  icon_lib_load();
  Ihandle* image = IupGetHandle("icon_lib_open");
  if (image && iup_image_pixels(image)) {
    p.width = IupGetInt(image, "WIDTH");
    p.height = IupGetInt(image, "HEIGHT");
    p.indices.assign(reinterpret_cast<const char*>(iup_image_pixels(image)), p.width * p.height);
    for (int i = 0; i < 8; ++i) {
      const char* v = IupGetAttribute(image, std::to_string(i).c_str());
      if (v) p.palette[i] = v;
    }
  }
  IupClose();
  return p;
}

gui::Rgb colour_of(const std::string& entry) {
  gui::Rgb c{-1, -1, -1};
  std::sscanf(entry.c_str(), "%d %d %d", &c.r, &c.g, &c.b);
  return c;
}

// A screenshot of the whole screen once two in a row agree (or the last
// one after about a minute).
gui::Image settled_screen() {
  gui::Image last = gui::screenshot("root");
  for (int i = 0; i < 600; ++i) {
    gui::sleep_ms(100);
    gui::Image now = gui::screenshot("root");
    if (now.ok() && now == last) return now;
    last = now;
  }
  return last;
}

TEST(IconOnButton, LoadButtonShowsTheOpenFolderOnItsOwnBackground) {
  Picture folder = registered_open_folder();
  ASSERT_EQ(folder.width, 23);
  ASSERT_EQ(folder.height, 23);

  gui::TempDir dir;
  gui::Program program(ARCBALL_EXE, dir.path());
  ASSERT_TRUE(program.find()) << "no Arc Ball window; stderr: " << program.errors();
  gui::Rect window = program.window_rect(), canvas = program.canvas_rect();
  const int bar = canvas.y - window.y;  // the toolbar's height
  ASSERT_GE(bar, folder.height);
  gui::Image screen = settled_screen();
  ASSERT_TRUE(screen.ok());

  // The load button is the toolbar's leftmost element: look for the
  // folder's pure yellow in the toolbar's left part.
  const gui::Rgb yellow{255, 255, 0};
  int yellow_count = 0, min_x = INT_MAX, min_y = INT_MAX;
  for (int y = window.y; y < window.y + bar; ++y) {
    for (int x = window.x; x < window.x + 2 * bar && x < screen.width; ++x) {
      if (!(screen.at(x, y) == yellow)) continue;
      ++yellow_count;
      if (x < min_x) min_x = x;
      if (y < min_y) min_y = y;
    }
  }
  // The back's dither has 17 yellow pixels (rows 7 to 13), the top-left
  // one at column 3 of row 7, so the picture is drawn whole, unscaled,
  // and its corner is found from them.
  ASSERT_EQ(yellow_count, 17) << "load button does not show the yellow folder";
  const int x0 = min_x - 3, y0 = min_y - 7;

  // Just left of the picture is the button's own face.
  const gui::Rgb face = screen.at(x0 - 1, y0 + folder.height / 2);
  EXPECT_FALSE(face == yellow);
  int transparent = 0, wrong = 0;
  std::string first_wrong;
  for (int y = 0; y < folder.height; ++y) {
    for (int x = 0; x < folder.width; ++x) {
      const std::string& entry =
          folder.palette[static_cast<unsigned char>(folder.indices[y * folder.width + x])];
      gui::Rgb expected = entry == "BGCOLOR" ? face : colour_of(entry);
      gui::Rgb seen = screen.at(x0 + x, y0 + y);
      transparent += entry == "BGCOLOR";
      if (seen == expected) continue;
      if (wrong++ == 0)
        first_wrong = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") \"" + entry +
                      "\" shows (" + std::to_string(seen.r) + ", " + std::to_string(seen.g) + ", " +
                      std::to_string(seen.b) + ")";
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels unlike the picture; first: " << first_wrong;
  EXPECT_GT(transparent, 0);
}

}  // namespace
