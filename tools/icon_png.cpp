// icon_png: writes one toolbar picture of the icon library as an RGBA PNG,
// for the desktop's icon theme.
//
//   icon_png IMAGE X Y SIDE SCALE OUT.png
//
// Takes the SIDE x SIDE square of IMAGE's pixel table whose top-left pixel
// is (X, Y), and enlarges every pixel to SCALE x SCALE (whole pixels, no
// smoothing), so the PNG is SIDE*SCALE pixels square. "BGCOLOR" entries
// become fully transparent, every other entry opaque. The picture is read
// back through the toolkit, as any element would see it; no display is
// needed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "icons/icon_lib.h"
#include "toolkit/iup.h"

namespace {

const char kUsage[] = "usage: icon_png IMAGE X Y SIDE SCALE OUT.png\n";

struct Rgba {
  unsigned char r = 0, g = 0, b = 0, a = 0;
};

// One palette entry as an RGBA colour; false when the entry is missing or
// is neither "BGCOLOR" nor three components.
bool palette_colour(Ihandle* image, int index, Rgba* out) {
  char key[16];
  std::snprintf(key, sizeof key, "%d", index);
  const char* value = IupGetAttribute(image, key);
  if (!value) return false;
  if (std::strcmp(value, "BGCOLOR") == 0) {
    *out = Rgba{};
    return true;
  }
  int r = 0, g = 0, b = 0;
  if (std::sscanf(value, "%d %d %d", &r, &g, &b) != 3) return false;
  *out = Rgba{static_cast<unsigned char>(r), static_cast<unsigned char>(g),
              static_cast<unsigned char>(b), 255};
  return true;
}

// A whole number from lo to hi, or -1.
int number(const char* text, int lo, int hi) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return -1;
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* name = argv[1];
  const int x0 = number(argv[2], 0, 255), y0 = number(argv[3], 0, 255);
  const int side = number(argv[4], 1, 256), scale = number(argv[5], 1, 64);
  const char* out_path = argv[6];
  if (x0 < 0 || y0 < 0 || side < 0 || scale < 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  IupOpen(nullptr, nullptr);
  icon_lib_load();
  Ihandle* image = IupGetHandle(name);
  const unsigned char* map = image ? iup_image_pixels(image) : nullptr;
  if (!map) {
    std::fprintf(stderr, "icon_png: no picture named %s\n", name);
    IupClose();
    return 1;
  }
  const int w = IupGetInt(image, "WIDTH"), h = IupGetInt(image, "HEIGHT");
  if (x0 + side > w || y0 + side > h) {
    std::fprintf(stderr, "icon_png: the square %d,%d+%d leaves the %dx%d picture %s\n", x0, y0,
                 side, w, h, name);
    IupClose();
    return 1;
  }

  const int out_side = side * scale;
  std::vector<Rgba> pixels(static_cast<size_t>(out_side) * out_side);
  int status = 0;
  for (int y = 0; y < side && status == 0; ++y) {
    for (int x = 0; x < side; ++x) {
      const int index = map[(y0 + y) * w + (x0 + x)];
      Rgba c;
      if (!palette_colour(image, index, &c)) {
        std::fprintf(stderr, "icon_png: %s has no colour for index %d\n", name, index);
        status = 1;
        break;
      }
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx)
          pixels[static_cast<size_t>(y * scale + dy) * out_side + (x * scale + dx)] = c;
    }
  }
  IupClose();
  if (status != 0) return status;

  static_assert(sizeof(Rgba) == 4, "RGBA pixels are packed");
  if (!stbi_write_png(out_path, out_side, out_side, 4, pixels.data(), out_side * 4)) {
    std::fprintf(stderr, "icon_png: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}
