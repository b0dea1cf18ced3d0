// The deviation map: unrolling, splatting, colouring, legend, PNG.
#include "fit_cli/deviation_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

#include "cloud_io/output_file.h"
#include "fit_cli/png.h"
#include "fitting/coverage.h"
#include "fitting/cylinder.h"
#include "geometry/numeric.h"

namespace {

constexpr int kPlotWidth = 720;  // pixels across the plot
constexpr int kMinPlotHeight = 160, kMaxPlotHeight = 1200;
constexpr int kMaxSplat = 12;  // half-size of a sparse point's square
constexpr std::size_t kPercentileSample = 200000;
constexpr int kText = 2;  // font scale
constexpr MapRgb kInk = {0, 0, 0};
constexpr MapRgb kBlue = {33, 102, 172}, kRed = {178, 24, 43};

// Angle in [0, 360), position along the axis and signed distance of a point.
struct Unrolled {
  double angle, along, distance;
};

// The cylinder's model in the map's angle frame.
struct Unroller {
  AngleFrame frame;
  Vec3 p0;
  double radius;
  explicit Unroller(const Cylinder& c)
      : frame(angle_frame(c)), p0(vec3(c.point)), radius(c.radius) {}
  Unrolled operator()(double x, double y, double z) const {
    const AxisOffset off = axis_offset(p0, frame.axis, {x, y, z});
    return {angle_around_deg(frame, off.radial), off.along,
            radial_length_wide(off.radial) - radius};
  }
};

unsigned char mix(unsigned char from, unsigned char to, double f) {
  return (unsigned char)std::lround(from + (to - from) * f);
}

// === Drawing on the picture

void fill(DeviationMap* m, int x0, int y0, int x1, int y1, MapRgb c) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, m->width), y1 = std::min(y1, m->height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      unsigned char* p = &m->rgb[3 * ((std::size_t)y * m->width + x)];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
}

int text_width(const std::string& s) {
  std::vector<char> t(s.begin(), s.end());
  t.push_back(0);
  return stb_easy_font_width(t.data()) * kText;
}

// Text with its top-left corner at (x, y).
void text(DeviationMap* m, int x, int y, const std::string& s, MapRgb c = kInk) {
  std::vector<char> t(s.begin(), s.end());
  t.push_back(0);
  static float quads[4 * 4 * 2000];  // 4 vertices of 16 bytes per quad
  unsigned char colour[4] = {c.r, c.g, c.b, 255};
  const int n = stb_easy_font_print(0, 0, t.data(), colour, quads, sizeof quads);
  for (int q = 0; q < n; ++q) {
    const float* v = quads + q * 16;  // x, y, z, colour per vertex
    const float qx0 = std::min(v[0], v[8]), qx1 = std::max(v[0], v[8]);
    const float qy0 = std::min(v[1], v[9]), qy1 = std::max(v[1], v[9]);
    fill(m, x + (int)std::lround(qx0 * kText), y + (int)std::lround(qy0 * kText),
         x + (int)std::lround(qx1 * kText), y + (int)std::lround(qy1 * kText), c);
  }
}

std::string label(double v) {
  if (std::fabs(v) < 1e-12) v = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks.
double nice_step(double extent, int count) {
  const double raw = extent / count;
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double f : {1.0, 2.0, 5.0, 10.0})
    if (f * mag >= raw) return f * mag;
  return 10 * mag;
}

double angle_step(double span) {
  for (double s : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 45.0, 60.0, 90.0})
    if (span / s <= 8) return s;
  return 90.0;
}

}  // namespace

MapRgb deviation_colour(double d, double range) {
  double f = range > 0 ? d / range : 0;
  if (!std::isfinite(f)) f = d > 0 ? 1 : d < 0 ? -1 : 0;
  f = std::clamp(f, -1.0, 1.0);
  const MapRgb end = f < 0 ? kBlue : kRed;
  const double k = std::fabs(f);
  return {mix(255, end.r, k), mix(255, end.g, k), mix(255, end.b, k)};
}

bool deviation_map_pixel(const DeviationMap& map, const Cylinder& cylinder, double x, double y,
                         double z, int* px, int* py) {
  const Unrolled p = Unroller(cylinder)(x, y, z);
  double across = std::fmod(p.angle - map.angle_start_deg + 360.0, 360.0);
  if (across > map.angle_span_deg) return false;
  const double extent = map.along_max - map.along_min;
  const double up = extent > 0 ? (p.along - map.along_min) / extent : 0.5;
  if (!(up >= 0 && up <= 1)) return false;
  *px = std::min(map.plot_w - 1, (int)(across / map.angle_span_deg * map.plot_w));
  *py = std::min(map.plot_h - 1, (int)((1 - up) * map.plot_h));
  return true;
}

namespace {

// === The steps of a map

// The cylinders and the per-point assignment the map is drawn from (a
// point of a plane, -2 - j, is another shape's point, as another
// cylinder's is).
struct MapShapes {
  const std::vector<CylinderFit>& cylinders;
  const std::vector<std::int32_t>& assignment;
};

// Where the inliers lie: the angles around the axis they cover, their
// extent along the axis (the plot's bottom and top edges) and the colour
// scale's range, the 99th percentile of their |distance|.
struct Coverage {
  ArcCoverage angles;
  std::size_t inliers = 0;
};

Coverage cover_inliers(CloudView cloud, const MapShapes& fit, int index, const Unroller& unroll,
                       DeviationMap* m) {
  Coverage c;
  for (std::size_t i = 0; i < cloud.n; ++i) c.inliers += fit.assignment[i] == index;
  const std::size_t stride = std::max<std::size_t>(1, c.inliers / kPercentileSample);
  std::vector<double> sample;
  sample.reserve(c.inliers / stride + 1);
  double lo = HUGE_VAL, hi = -HUGE_VAL, largest = 0;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < cloud.n; ++i) {
    if (fit.assignment[i] != index) continue;
    const Unrolled p = unroll(cloud.x[i], cloud.y[i], cloud.z[i]);
    if (!std::isfinite(p.distance) || !std::isfinite(p.along)) continue;
    c.angles.add(p.angle);
    lo = std::min(lo, p.along), hi = std::max(hi, p.along);
    largest = std::max(largest, std::fabs(p.distance));
    if (seen++ % stride == 0) sample.push_back(std::fabs(p.distance));
  }
  if (sample.empty()) lo = -0.5, hi = 0.5;
  if (!(hi > lo)) lo -= 0.5, hi += 0.5;
  m->along_min = lo, m->along_max = hi;
  if (!sample.empty()) {
    auto at = sample.begin() + (std::ptrdiff_t)((sample.size() - 1) * 99 / 100);
    std::nth_element(sample.begin(), at, sample.end());
    m->range = *at > 0 ? *at : largest > 0 ? largest : 1.0;
  }
  return c;
}

// The positions along the axis that get a tick: round values, counted by
// index, so that no rounding can keep the loop from ending.
std::vector<double> along_ticks(double lo, double hi) {
  const double step = nice_step(hi - lo, 6);
  std::vector<double> ticks;
  const double first = std::ceil(lo / step);
  for (int k = 0; k <= 20 && (first + k) * step <= hi + 1e-9 * step; ++k)
    ticks.push_back((first + k) * step);
  return ticks;
}

// The plot keeps the surface's proportions within limits; the margins
// make room for the tick labels and the colour bar. Paints the picture
// white.
void lay_out(const Cylinder& cyl, const std::vector<double>& ticks, DeviationMap* m) {
  const double lo = m->along_min, hi = m->along_max;
  const double arc = std::fabs(cyl.radius) * m->angle_span_deg * kPi / 180.0;
  double h = arc > 0 ? kPlotWidth * (hi - lo) / arc : kPlotWidth;
  if (!std::isfinite(h)) h = kMaxPlotHeight;
  m->plot_w = kPlotWidth;
  m->plot_h = (int)std::clamp(h, (double)kMinPlotHeight, (double)kMaxPlotHeight);
  int left = 0;
  for (double t : ticks) left = std::max(left, text_width(label(t)));
  const int bar_labels =
      std::max({text_width("+" + label(m->range)), text_width("distance"), text_width("outlier")});
  m->plot_x = left + 20;
  m->plot_y = 48;
  m->width = m->plot_x + m->plot_w + 24 + 24 + 10 + bar_labels + 16;
  m->height = m->plot_y + m->plot_h + 64;
  m->rgb.assign((std::size_t)m->width * m->height * 3, 255);
}

// Each point covers a square about 2.5 point spacings wide (one pixel when
// many points share a pixel), and a faint fringe twice as wide that fills
// the few pixels no square reached without moving the colour of those that
// one did. A pixel is the mean distance of its inliers, grey where the
// outliers outweigh them, dark where no point fell.
void splat(CloudView cloud, const MapShapes& fit, int index, const Unroller& unroll,
           std::size_t inliers, DeviationMap* m) {
  const Cylinder& cyl = fit.cylinders[index].cylinder;
  const std::size_t cells = (std::size_t)m->plot_w * m->plot_h;
  std::vector<double> sum(cells, 0.0), in_weight(cells, 0.0), out_weight(cells, 0.0);
  const double covered = (double)m->plot_w * m->plot_h;
  const double per_point = inliers > 0 ? covered / (double)inliers : 0;
  const int core = std::clamp((int)std::ceil(1.25 * std::sqrt(per_point) - 0.5), 0, kMaxSplat);
  const int fringe = 2 * core + 1;
  constexpr double kFringeWeight = 1e-3;
  for (std::size_t i = 0; i < cloud.n; ++i) {
    const int who = fit.assignment[i];
    if (who != index && who != -1) continue;
    int px, py;
    if (!deviation_map_pixel(*m, cyl, cloud.x[i], cloud.y[i], cloud.z[i], &px, &py)) continue;
    const double d = who == index ? unroll(cloud.x[i], cloud.y[i], cloud.z[i]).distance : 0;
    if (!std::isfinite(d)) continue;
    for (int y = std::max(0, py - fringe); y <= std::min(m->plot_h - 1, py + fringe); ++y)
      for (int x = std::max(0, px - fringe); x <= std::min(m->plot_w - 1, px + fringe); ++x) {
        const std::size_t c = (std::size_t)y * m->plot_w + x;
        const bool inner = std::abs(x - px) <= core && std::abs(y - py) <= core;
        const double w = inner ? 1.0 : kFringeWeight;
        if (who == index) {
          sum[c] += w * d;
          in_weight[c] += w;
        } else {
          out_weight[c] += w;
        }
      }
  }
  for (int y = 0; y < m->plot_h; ++y)
    for (int x = 0; x < m->plot_w; ++x) {
      const std::size_t c = (std::size_t)y * m->plot_w + x;
      MapRgb colour = kMapEmpty;
      if (out_weight[c] > in_weight[c])
        colour = kMapOutlier;
      else if (in_weight[c] > 0)
        colour = deviation_colour(sum[c] / in_weight[c], m->range);
      fill(m, m->plot_x + x, m->plot_y + y, m->plot_x + x + 1, m->plot_y + y + 1, colour);
    }
}

// An arrow pointing up, its tip at (x, y): a head 11 pixels wide over a
// shaft 3 wide, 18 tall in all.
void up_arrow(DeviationMap* m, int x, int y) {
  for (int r = 0; r <= 5; ++r) fill(m, x - r, y + r, x + r + 1, y + r + 1, kInk);
  fill(m, x - 1, y + 6, x + 2, y + 18, kInk);
}

// The title, the positions on the left (the axis running up the plot, its
// direction named beside an arrow) and the angles below the plot.
void draw_axes(const Cylinder& cyl, const Vec3& axis, const std::vector<double>& ticks,
               DeviationMap* m) {
  const double lo = m->along_min, hi = m->along_max;
  text(m, 4, 6, "deviation from the cylinder, r = " + label(cyl.radius));
  up_arrow(m, 10, 24);
  char direction[96];
  std::snprintf(direction, sizeof direction, "along the axis, towards (%.3f, %.3f, %.3f)", axis.x,
                axis.y, axis.z);
  text(m, 22, 26, direction);
  for (double t : ticks) {
    const int y = m->plot_y + (int)std::lround((hi - t) / (hi - lo) * (m->plot_h - 1));
    fill(m, m->plot_x - 6, y, m->plot_x, y + 1, kInk);
    const std::string s = label(t);
    text(m, m->plot_x - 8 - text_width(s), y - 6, s);
  }
  const double a_step = angle_step(m->angle_span_deg);
  for (double a = 0; a <= m->angle_span_deg + 1e-9; a += a_step) {
    // Ticks on round angles of the true angle.
    const double shift = std::fmod(a_step - std::fmod(m->angle_start_deg, a_step), a_step);
    const double across = a + shift;
    if (across > m->angle_span_deg + 1e-9) break;
    const int x = m->plot_x + (int)std::lround(across / m->angle_span_deg * (m->plot_w - 1));
    const int y = m->plot_y + m->plot_h;
    fill(m, x, y, x + 1, y + 6, kInk);
    double angle = std::fmod(m->angle_start_deg + across, 360.0);
    if (angle == 0 && across >= 360) angle = 360;  // the right end of a full turn
    const std::string s = label(angle);
    text(m, x - text_width(s) / 2, y + 10, s);
  }
  const std::string angle_title = "angle around the axis (degrees)";
  text(m, m->plot_x + m->plot_w / 2 - text_width(angle_title) / 2, m->plot_y + m->plot_h + 36,
       angle_title);
}

// The colour bar right of the plot: +range at the top, -range at the
// bottom, and the outliers' grey below it.
void draw_colour_bar(DeviationMap* m) {
  const int bar_x = m->plot_x + m->plot_w + 24, bar_w = 24;
  const int bar_h = std::max(40, m->plot_h - 40);
  text(m, bar_x, 26, "distance");
  for (int y = 0; y < bar_h; ++y) {
    const double d = m->range * (1.0 - 2.0 * y / (bar_h - 1));
    fill(m, bar_x, m->plot_y + y, bar_x + bar_w, m->plot_y + y + 1, deviation_colour(d, m->range));
  }
  const struct {
    double f;
    std::string s;
  } marks[] = {{0.0, "+" + label(m->range)},
               {0.25, "+" + label(m->range / 2)},
               {0.5, "0"},
               {0.75, "-" + label(m->range / 2)},
               {1.0, "-" + label(m->range)}};
  for (const auto& mark : marks) {
    const int y = m->plot_y + (int)std::lround(mark.f * (bar_h - 1));
    fill(m, bar_x + bar_w, y, bar_x + bar_w + 5, y + 1, kInk);
    text(m, bar_x + bar_w + 8, y - 6, mark.s);
  }
  const int sw = m->plot_y + bar_h + 16;
  fill(m, bar_x, sw, bar_x + bar_w, sw + 14, kMapOutlier);
  text(m, bar_x + bar_w + 8, sw, "outlier");
}

}  // namespace

DeviationMap render_deviation_map(CloudView cloud, const std::vector<CylinderFit>& cylinders,
                                  const std::vector<std::int32_t>& assignment, int index) {
  const MapShapes fit{cylinders, assignment};
  DeviationMap m;
  if (index < 0 || index >= (int)fit.cylinders.size() || fit.assignment.size() != cloud.n) return m;
  const Cylinder& cyl = fit.cylinders[index].cylinder;
  const Unroller unroll(cyl);
  to_array(unroll.frame.u, m.u);
  to_array(unroll.frame.v, m.v);
  const Coverage coverage = cover_inliers(cloud, fit, index, unroll, &m);
  // The plot shows whole bins of the arc the inliers cover.
  const CoveredArc arc = coverage.angles.bin_arc();
  m.angle_start_deg = arc.start_deg;
  m.angle_span_deg = arc.span_deg;
  const std::vector<double> ticks = along_ticks(m.along_min, m.along_max);
  lay_out(cyl, ticks, &m);
  splat(cloud, fit, index, unroll, coverage.inliers, &m);
  draw_axes(cyl, unroll.frame.axis, ticks, &m);
  draw_colour_bar(&m);
  return m;
}

DeviationMap render_deviation_map(CloudView cloud, const FitResult& fit, int index) {
  return render_deviation_map(cloud, fit.cylinders, fit.assignment, index);
}

bool write_deviation_map_png(const std::string& path, const DeviationMap& map, std::string* error) {
  if (map.width <= 0 || map.height <= 0) {
    *error = path + ": no cylinder to map";
    return false;
  }
  std::vector<unsigned char> png;
  if (!png_encode_rgb(map.rgb.data(), map.width, map.height, &png)) {
    *error = path + ": out of memory";
    return false;
  }
  OutputFile out;
  if (!out.open(path)) {
    *error = out.error();
    return false;
  }
  out.write(png.data(), png.size());
  if (out.commit()) return true;
  *error = out.error();
  return false;
}
