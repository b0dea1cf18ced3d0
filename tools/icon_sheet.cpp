// icon_sheet: writes every toolbar picture of the icon library, enlarged
// and named, on one contact sheet (binary PPM), to check the pixel tables
// by eye.
//
//   icon_sheet [output.ppm [scale]]      defaults: icon_sheet.ppm, 8
//   convert icon_sheet.ppm icon_sheet.png
//
// The pictures are read back through the toolkit, as any element would
// see them: size, palette indices and palette attributes. "BGCOLOR"
// entries are shown as a light neutral grey, inside a thin dark frame.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "icons/icon_lib.h"
#include "toolkit/iup.h"

namespace {

// The names icon_lib_load registers, in its order.
const char* const kNames[] = {
    "icon_lib_new",
    "icon_lib_open",
    "icon_lib_save",
    "icon_lib_connect",
    "icon_lib_capture_inactive",
    "icon_lib_capture",
    "icon_lib_configure",
    "icon_lib_configure_inactive",
    "icon_lib_transfer",
    "icon_lib_freeze",
    "icon_lib_print",
    "icon_lib_preview",
    "icon_lib_undo",
    "icon_lib_redo",
    "icon_lib_cut",
    "icon_lib_copy",
    "icon_lib_paste",
    "icon_lib_zoom_in",
    "icon_lib_zoom_out",
    "icon_lib_search",
    "icon_lib_help",
};
const int kCount = sizeof kNames / sizeof kNames[0];

struct Rgb {
  unsigned char r, g, b;
};
const Rgb kPaper = {255, 255, 255};       // the sheet
const Rgb kBackground = {212, 212, 212};  // what BGCOLOR shows here
const Rgb kInk = {32, 32, 32};            // frames and names
const Rgb kMissing = {255, 0, 255};       // an index with no palette entry

// === A 5 x 8 bitmap font: lowercase letters, digits and '_'; rows from
// the top, baseline under row 6, descenders in row 7.
struct Glyph {
  char c;
  const char* rows[8];
};
const Glyph kFont[] = {
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####", "....."}},
    {'b', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####.", "....."}},
    {'c', {".....", ".....", ".###.", "#....", "#....", "#....", ".###.", "....."}},
    {'d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####", "....."}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###.", "....."}},
    {'f', {"..##.", ".#...", ".#...", "####.", ".#...", ".#...", ".#...", "....."}},
    {'g', {".....", ".....", ".####", "#...#", "#...#", ".####", "....#", ".###."}},
    {'h', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#", "....."}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###.", "....."}},
    {'j', {"...#.", ".....", "..##.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "....."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.", "....."}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "....."}},
    {'n', {".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#", "....."}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###.", "....."}},
    {'p', {".....", ".....", "####.", "#...#", "#...#", "####.", "#....", "#...."}},
    {'q', {".....", ".....", ".####", "#...#", "#...#", ".####", "....#", "....#"}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#....", "....."}},
    {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####.", "....."}},
    {'t', {".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##.", "....."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#", "....."}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#..", "....."}},
    {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#.", "....."}},
    {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "....."}},
    {'y', {".....", ".....", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####", "....."}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###.", "....."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###.", "....."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####", "....."}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####.", "....."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#.", "....."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###.", "....."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###.", "....."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#...", "....."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###.", "....."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###.", "....."}},
};
const int kGlyphW = 5, kGlyphH = 8, kAdvance = 6;  // font pixels
const int kTextScale = 2;                          // sheet pixels per font pixel

const Glyph* find_glyph(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  return nullptr;  // drawn as a blank
}

// === The sheet: an RGB raster with a few drawing helpers.
struct Sheet {
  int width, height;
  std::vector<Rgb> pixels;

  Sheet(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, kPaper) {}

  void fill(int x0, int y0, int w, int h, Rgb c) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (x >= 0 && y >= 0 && x < width && y < height)
          pixels[static_cast<size_t>(y) * width + x] = c;
  }

  void text(int x0, int y0, const char* s) {
    for (int i = 0; s[i] != '\0'; ++i) {
      const Glyph* g = find_glyph(s[i]);
      if (!g) continue;
      for (int r = 0; r < kGlyphH; ++r)
        for (int c = 0; c < kGlyphW; ++c)
          if (g->rows[r][c] == '#')
            fill(x0 + (i * kAdvance + c) * kTextScale, y0 + r * kTextScale, kTextScale, kTextScale,
                 kInk);
    }
  }

  bool write_ppm(const char* path) const {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (const Rgb& p : pixels) {
      unsigned char rgb[3] = {p.r, p.g, p.b};
      std::fwrite(rgb, 1, 3, f);
    }
    return std::fclose(f) == 0;
  }
};

// The colour of one palette entry of an image as the sheet shows it.
Rgb palette_colour(Ihandle* image, int index) {
  char key[16];
  std::snprintf(key, sizeof key, "%d", index);
  const char* value = IupGetAttribute(image, key);
  if (!value) return kMissing;
  if (std::strcmp(value, "BGCOLOR") == 0) return kBackground;
  int r = 0, g = 0, b = 0;
  if (std::sscanf(value, "%d %d %d", &r, &g, &b) != 3) return kMissing;
  return Rgb{static_cast<unsigned char>(r), static_cast<unsigned char>(g),
             static_cast<unsigned char>(b)};
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "icon_sheet.ppm";
  int scale = argc > 2 ? std::atoi(argv[2]) : 8;
  if (scale < 1 || scale > 64) {
    std::fprintf(stderr, "icon_sheet: scale must be 1 to 64\n");
    return 2;
  }

  IupOpen(nullptr, nullptr);
  icon_lib_load();

  // Every cell holds the largest picture and the longest name.
  const int margin = 16;
  int longest = 0;
  for (const char* name : kNames) longest = std::max(longest, static_cast<int>(std::strlen(name)));
  const int picture = 26 * scale + 2;  // with its frame
  const int text_w = longest * kAdvance * kTextScale;
  const int text_h = kGlyphH * kTextScale;
  const int cell_w = std::max(picture, text_w) + margin;
  const int cell_h = picture + 6 + text_h + margin;
  const int columns = 5;
  const int rows = (kCount + columns - 1) / columns;
  Sheet sheet(columns * cell_w + margin, rows * cell_h + margin);

  int status = 0;
  for (int k = 0; k < kCount; ++k) {
    const int x0 = margin + (k % columns) * cell_w;
    const int y0 = margin + (k / columns) * cell_h;
    Ihandle* image = IupGetHandle(kNames[k]);
    const unsigned char* map = iup_image_pixels(image);
    if (!map) {
      std::fprintf(stderr, "icon_sheet: %s is not registered\n", kNames[k]);
      status = 1;
      continue;
    }
    const int w = IupGetInt(image, "WIDTH");
    const int h = IupGetInt(image, "HEIGHT");
    sheet.fill(x0, y0, w * scale + 2, h * scale + 2, kInk);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        sheet.fill(x0 + 1 + x * scale, y0 + 1 + y * scale, scale, scale,
                   palette_colour(image, map[y * w + x]));
    sheet.text(x0, y0 + picture + 6, kNames[k]);
  }

  IupClose();
  if (!sheet.write_ppm(path)) {
    std::fprintf(stderr, "icon_sheet: cannot write %s\n", path);
    return 1;
  }
  return status;
}
