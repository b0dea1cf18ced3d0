// app_icon: draws the program's icon, a cylinder fitted through a cloud of
// points, as a PNG of any size or as SVG, from one description of the
// picture, so that every size and the scalable file show the same thing.
//
//   app_icon png SIZE OUT.png     SIZE from 8 to 1024 pixels square
//   app_icon svg OUT.svg
//
// CONVENTIONS
//   - The picture lives on a 256 x 256 canvas, x right and y down as in
//     SVG; a PNG of SIZE pixels is that canvas scaled by SIZE / 256.
//   - It is a list of shapes painted in order, each over the ones before:
//     filled polygons (ellipses as polygons of kEllipseSides sides),
//     stroked outlines with round joins and caps, and discs.
//   - Lines and discs have a least width in output pixels, so that the
//     small sizes keep the outline, the axis and the points visible; the
//     points are left out of the smallest PNG, where they would only grey
//     the cylinder. SVG keeps the canvas widths and every shape.
//   - A PNG pixel is covered by counting kSamples x kSamples samples
//     inside each shape; its RGBA is straight (not premultiplied) alpha.
//   - The output is written to a temporary file beside OUT and renamed
//     over it when complete; on failure nothing is left behind and the
//     status is 1 (2 for a usage error).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "geometry/numeric.h"

namespace {

const char kUsage[] =
    "usage: app_icon png SIZE OUT.png   (SIZE from 8 to 1024)\n"
    "       app_icon svg OUT.svg\n";

constexpr double kCanvas = 256.0;
constexpr int kEllipseSides = 96;
constexpr int kSamples = 8;

struct Point {
  double x = 0, y = 0;
};

struct Colour {
  double r = 0, g = 0, b = 0, a = 1;  // each 0 to 1
};

// A colour, or a linear gradient from c0 at p0 to c1 at p1 (constant
// beyond the ends), as SVG's userSpaceOnUse gradients are.
struct Paint {
  Colour c0, c1;
  Point p0, p1;
  bool gradient = false;
};

enum class Kind { kFill, kOutline, kDisc };

struct Shape {
  Kind kind = Kind::kFill;
  std::vector<Point> points;  // the polygon or outline; a disc's centre
  bool closed = true;         // an outline: back to its first point
  double width = 0;           // an outline's width; a disc's radius
  double least_px = 0;        // the least width (radius) in PNG pixels
  int least_size = 0;         // PNGs smaller than this leave the shape out
  Paint paint;
};

Colour hex(unsigned rgb, double alpha = 1) {
  return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha};
}

// === The picture
//
// An upright cylinder seen from a little above, turned in the picture's
// plane so that its top leans right. In its own frame u runs across the
// cylinder and v along the axis, downwards; a rim is the ellipse
// (kRadius cos t, v + kRim sin t), whose half with sin t > 0 faces the
// viewer.

constexpr double kRadius = 62;      // half the cylinder's width
constexpr double kHalfLength = 66;  // from the centre to each rim
constexpr double kRim = 21;         // half height of a rim's ellipse
constexpr double kAxisOut = 36;     // how far the axis reaches past a rim
constexpr double kTurnDegrees = 24;

Point canvas_point(double u, double v) {
  const double a = kTurnDegrees * kPi / 180;
  return {kCanvas / 2 + u * std::cos(a) - v * std::sin(a),
          kCanvas / 2 + u * std::sin(a) + v * std::cos(a)};
}

// The rim at v from angle t0 to t1, both included.
void add_rim(std::vector<Point>* out, double v, double t0, double t1) {
  const int steps = static_cast<int>(std::ceil(std::fabs(t1 - t0) / (2 * kPi) * kEllipseSides));
  for (int i = 0; i <= steps; ++i) {
    const double t = t0 + (t1 - t0) * i / steps;
    out->push_back(canvas_point(kRadius * std::cos(t), v + kRim * std::sin(t)));
  }
}

// The outline of the tube: over the back of the top rim, down the left
// side, along the front of the bottom rim and up the right side.
std::vector<Point> tube_outline() {
  std::vector<Point> p;
  add_rim(&p, -kHalfLength, 0, -kPi);
  add_rim(&p, kHalfLength, kPi, 0);
  return p;
}

std::vector<Point> top_rim() {
  std::vector<Point> p;
  add_rim(&p, -kHalfLength, 0, 2 * kPi);
  p.pop_back();  // the first point again
  return p;
}

// Points measured on the visible face: angle t round the axis, position v
// along it and how far off the surface (dr), as a scan has them.
struct Sample {
  double t, v, dr;
};
const Sample kScan[] = {
    {0.35, -38, 2}, {0.95, -48, -3}, {1.55, -30, 3}, {2.2, -44, -2}, {2.75, -20, 1},
    {0.6, 2, -3},   {1.25, -6, 1},   {1.9, 12, -2},  {2.5, 24, 3},   {0.3, 40, -1},
    {0.95, 52, 3},  {1.6, 44, -2},   {2.25, 58, 1},  {1.15, 26, 3},  {2.0, -18, 2},
};
// And two that lie off the cylinder, outside its outline.
const Point kStrays[] = {{-92, 34}, {88, -28}};

Shape fill(std::vector<Point> points, Paint paint) {
  Shape s;
  s.kind = Kind::kFill;
  s.points = std::move(points);
  s.paint = paint;
  return s;
}

Shape outline(std::vector<Point> points, bool closed, double width, double least_px, Colour c) {
  Shape s;
  s.kind = Kind::kOutline;
  s.points = std::move(points);
  s.closed = closed;
  s.width = width;
  s.least_px = least_px;
  s.paint.c0 = c;
  return s;
}

Shape disc(Point centre, double radius, double least_px, Colour c) {
  Shape s;
  s.kind = Kind::kDisc;
  s.points = {centre};
  s.width = radius;
  s.least_px = least_px;
  s.paint.c0 = c;
  return s;
}

// A point of the cloud: dark, ringed in white so that it shows on light
// and dark backgrounds alike.
void add_cloud_point(std::vector<Shape>* picture, Point p) {
  picture->push_back(disc(p, 8.5, 0.75, hex(0xffffff)));
  picture->push_back(disc(p, 6, 0.5, hex(0x1a1a1a)));
  for (size_t i = picture->size() - 2; i < picture->size(); ++i) (*picture)[i].least_size = 24;
}

std::vector<Shape> icon_picture() {
  const Colour ink = hex(0x16324f);
  std::vector<Shape> picture;

  // The tube's face, lit from the left, and its open top showing the
  // inside, darker.
  Paint face;
  face.gradient = true;
  face.p0 = canvas_point(-kRadius, 0);
  face.p1 = canvas_point(kRadius, 0);
  face.c0 = hex(0xb9e4fa);
  face.c1 = hex(0x3a8ac4);
  picture.push_back(fill(tube_outline(), face));
  Paint inside;
  inside.gradient = true;
  inside.p0 = canvas_point(0, -kHalfLength - kRim);
  inside.p1 = canvas_point(0, -kHalfLength + kRim);
  inside.c0 = hex(0x1f4f78);
  inside.c1 = hex(0x5fa6d6);
  picture.push_back(fill(top_rim(), inside));

  picture.push_back(outline(tube_outline(), true, 5, 1, ink));
  picture.push_back(outline(top_rim(), true, 5, 1, ink));

  // The fitted axis, through both rims and out.
  picture.push_back(
      outline({canvas_point(0, -kHalfLength - kAxisOut), canvas_point(0, kHalfLength + kAxisOut)},
              false, 6, 1, hex(0xd7263d)));

  for (const Sample& s : kScan) {
    const double r = kRadius + s.dr;
    add_cloud_point(&picture,
                    canvas_point(r * std::cos(s.t), s.v + kRim * r / kRadius * std::sin(s.t)));
  }
  for (const Point& p : kStrays) add_cloud_point(&picture, canvas_point(p.x, p.y));
  return picture;
}

// === Raster

// Squared distance from p to the segment a-b.
double segment_distance2(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return ex * ex + ey * ey;
}

// Even-odd rule.
bool inside_polygon(Point p, const std::vector<Point>& poly) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// The shape's width on a canvas drawn at scale (pixels per unit).
double drawn_width(const Shape& s, double scale) { return std::max(s.width, s.least_px / scale); }

bool covers(const Shape& s, Point p, double scale) {
  switch (s.kind) {
    case Kind::kFill: return inside_polygon(p, s.points);
    case Kind::kDisc: {
      const double r = drawn_width(s, scale), dx = p.x - s.points[0].x, dy = p.y - s.points[0].y;
      return dx * dx + dy * dy <= r * r;
    }
    case Kind::kOutline: {
      const double half = drawn_width(s, scale) / 2;
      const size_t n = s.points.size(), segments = s.closed ? n : n - 1;
      for (size_t i = 0; i < segments; ++i)
        if (segment_distance2(p, s.points[i], s.points[(i + 1) % n]) <= half * half) return true;
      return false;
    }
  }
  return false;
}

Colour paint_at(const Paint& paint, Point p) {
  if (!paint.gradient) return paint.c0;
  const double dx = paint.p1.x - paint.p0.x, dy = paint.p1.y - paint.p0.y;
  const double t = std::clamp(
      ((p.x - paint.p0.x) * dx + (p.y - paint.p0.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  return {mix(paint.c0.r, paint.c1.r), mix(paint.c0.g, paint.c1.g), mix(paint.c0.b, paint.c1.b),
          mix(paint.c0.a, paint.c1.a)};
}

// The canvas-unit box a shape can touch, as pixel ranges [x0, x1) x [y0, y1).
void pixel_box(const Shape& s, double scale, int size, int box[4]) {
  double x0 = s.points[0].x, x1 = x0, y0 = s.points[0].y, y1 = y0;
  for (const Point& p : s.points) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  const double pad = s.kind == Kind::kFill ? 0 : drawn_width(s, scale);
  box[0] = std::max(0, static_cast<int>(std::floor((x0 - pad) * scale)));
  box[1] = std::min(size, static_cast<int>(std::ceil((x1 + pad) * scale)) + 1);
  box[2] = std::max(0, static_cast<int>(std::floor((y0 - pad) * scale)));
  box[3] = std::min(size, static_cast<int>(std::ceil((y1 + pad) * scale)) + 1);
}

// Straight RGBA, 8 bits a channel, rows from the top.
std::vector<unsigned char> rasterise(const std::vector<Shape>& picture, int size) {
  const double scale = size / kCanvas;
  std::vector<Colour> premultiplied(static_cast<size_t>(size) * size, Colour{0, 0, 0, 0});
  for (const Shape& s : picture) {
    if (size < s.least_size) continue;
    int box[4];
    pixel_box(s, scale, size, box);
    for (int py = box[2]; py < box[3]; ++py)
      for (int px = box[0]; px < box[1]; ++px) {
        int hits = 0;
        for (int sy = 0; sy < kSamples; ++sy)
          for (int sx = 0; sx < kSamples; ++sx) {
            const Point p{(px + (sx + 0.5) / kSamples) / scale,
                          (py + (sy + 0.5) / kSamples) / scale};
            hits += covers(s, p, scale) ? 1 : 0;
          }
        if (hits == 0) continue;
        const Colour c = paint_at(s.paint, {(px + 0.5) / scale, (py + 0.5) / scale});
        const double a = c.a * hits / (kSamples * kSamples);
        Colour& d = premultiplied[static_cast<size_t>(py) * size + px];
        d = {c.r * a + d.r * (1 - a), c.g * a + d.g * (1 - a), c.b * a + d.b * (1 - a),
             a + d.a * (1 - a)};
      }
  }
  std::vector<unsigned char> rgba(premultiplied.size() * 4);
  auto byte = [](double v) {
    return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  for (size_t i = 0; i < premultiplied.size(); ++i) {
    const Colour& c = premultiplied[i];
    const double k = c.a > 0 ? 1 / c.a : 0;
    rgba[4 * i + 0] = byte(c.r * k);
    rgba[4 * i + 1] = byte(c.g * k);
    rgba[4 * i + 2] = byte(c.b * k);
    rgba[4 * i + 3] = byte(c.a);
  }
  return rgba;
}

// === SVG

std::string svg_colour(const Colour& c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(c.r * 255)),
                static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
  return text;
}

std::string svg_number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string svg_points(const std::vector<Point>& points) {
  std::string out;
  for (const Point& p : points) {
    if (!out.empty()) out += ' ';
    out += svg_number(p.x) + "," + svg_number(p.y);
  }
  return out;
}

// The paint as SVG attributes; a gradient goes into defs under its id.
std::string svg_paint(const char* attribute, const Paint& paint, const std::string& id,
                      std::string* defs) {
  std::string out = std::string(attribute) + "=\"";
  if (!paint.gradient) {
    out += svg_colour(paint.c0) + "\"";
    if (paint.c0.a < 1)
      out += " " + std::string(attribute) + "-opacity=\"" + svg_number(paint.c0.a) + "\"";
    return out;
  }
  *defs += "    <linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"" +
           svg_number(paint.p0.x) + "\" y1=\"" + svg_number(paint.p0.y) + "\" x2=\"" +
           svg_number(paint.p1.x) + "\" y2=\"" + svg_number(paint.p1.y) + "\">\n";
  for (int end = 0; end < 2; ++end) {
    const Colour& c = end == 0 ? paint.c0 : paint.c1;
    *defs += "      <stop offset=\"" + std::to_string(end) + "\" stop-color=\"" + svg_colour(c) +
             "\" stop-opacity=\"" + svg_number(c.a) + "\"/>\n";
  }
  *defs += "    </linearGradient>\n";
  return out + "url(#" + id + ")\"";
}

std::string svg_text(const std::vector<Shape>& picture) {
  std::string defs, body;
  int gradients = 0;
  for (const Shape& s : picture) {
    switch (s.kind) {
      case Kind::kFill:
        body += "  <polygon points=\"" + svg_points(s.points) + "\" " +
                svg_paint("fill", s.paint, "g" + std::to_string(++gradients), &defs) + "/>\n";
        break;
      case Kind::kOutline:
        body += std::string("  <") + (s.closed ? "polygon" : "polyline") + " points=\"" +
                svg_points(s.points) + "\" fill=\"none\" " +
                svg_paint("stroke", s.paint, "g" + std::to_string(++gradients), &defs) +
                " stroke-width=\"" + svg_number(s.width) +
                "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n";
        break;
      case Kind::kDisc:
        body += "  <circle cx=\"" + svg_number(s.points[0].x) + "\" cy=\"" +
                svg_number(s.points[0].y) + "\" r=\"" + svg_number(s.width) + "\" " +
                svg_paint("fill", s.paint, "g" + std::to_string(++gradients), &defs) + "/>\n";
        break;
    }
  }
  const std::string side = svg_number(kCanvas);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         side + "\" height=\"" + side + "\" viewBox=\"0 0 " + side + " " + side +
         "\">\n"
         "  <title>Arc Ball</title>\n"
         "  <defs>\n" +
         defs + "  </defs>\n" + body + "</svg>\n";
}

// === Output

// Writes bytes to path through a temporary file in the same directory,
// renamed over path once it is complete.
bool write_file(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "app_icon: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  size_t done = 0;
  int error = 0;
  while (done < bytes.size() && error == 0) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n == 0)
      error = EIO;
    else if (errno != EINTR)
      error = errno;
  }
  // mkstemp makes the file private; an icon is for everyone to read.
  if (error == 0 && fchmod(fd, 0644) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    std::fprintf(stderr, "app_icon: cannot write %s: %s\n", path.c_str(), std::strerror(error));
    unlink(temp.c_str());
  }
  return error == 0;
}

void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

int write_png(int size, const std::string& path) {
  const std::vector<unsigned char> rgba = rasterise(icon_picture(), size);
  std::string bytes;
  if (!stbi_write_png_to_func(append_bytes, &bytes, size, size, 4, rgba.data(), size * 4)) {
    std::fprintf(stderr, "app_icon: cannot encode the %d-pixel PNG\n", size);
    return 1;
  }
  return write_file(path, bytes) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "png") == 0) {
    char* end = nullptr;
    const long size = std::strtol(argv[2], &end, 10);
    if (end != argv[2] && *end == '\0' && size >= 8 && size <= 1024)
      return write_png(static_cast<int>(size), argv[3]);
  } else if (argc == 3 && std::strcmp(argv[1], "svg") == 0) {
    return write_file(argv[2], svg_text(icon_picture())) ? 0 : 1;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
