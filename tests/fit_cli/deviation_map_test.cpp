// The deviation map of a known cylinder: where the surface bulges the
// pixels are red, where it is dented blue, where outliers lie grey, and
// the PNG holds exactly the picture.
#include "fit_cli/deviation_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <stb/stb_image.h>

#include "app/gui_driver.h"
#include "synthetic.h"

namespace {

bool reddish(MapRgb c) { return c.r > c.g + 80 && c.r > c.b + 80; }
bool bluish(MapRgb c) { return c.b > c.r + 80 && c.b > c.g + 40; }
bool whitish(MapRgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool grey(MapRgb c) { return c.r == kMapOutlier.r && c.g == kMapOutlier.g && c.b == kMapOutlier.b; }

// A cylinder with a tilted axis (so its angle frame is unambiguous), a
// bump, a dent and a patch whose points the fit called outliers.
struct BumpyCylinder {
  synth::Shape shape;
  PointCloud cloud;
  FitResult fit;

  BumpyCylinder(std::size_t n, double angle0 = 0, double angle1 = 360) {
    shape.cylinder = {{3, -2, 5}, {0.3, 0.1, 0.95}, 10};
    shape.angle0 = angle0, shape.angle1 = angle1;
    shape.length = 40;
    shape.n = n;
    shape.noise = 0.01;
    shape.patches = {{60, 90, 5, 12, 0.5},       // bump
                     {200, 230, -12, -5, -0.5},  // dent
                     {120, 150, -3, 3, 4.0}};    // outliers
    cloud = synth::make(shape);
    fit.ok = true;
    CylinderFit c;
    c.cylinder = shape.cylinder;
    synth::normalise(c.cylinder.axis);
    fit.cylinders.push_back(c);
    fit.assignment.assign(cloud.size(), 0);
    for (std::size_t i = 0; i < cloud.size(); ++i)
      if (signed_distance(c.cylinder, cloud.x[i], cloud.y[i], cloud.z[i]) > 2)
        fit.assignment[i] = -1;
  }
  // The map's mean colour over 7 x 7 pixels around a surface spot (a
  // person sees the patch, not one pixel's noise).
  MapRgb colour_at(const DeviationMap& m, double angle, double along) const {
    double q[3];
    synth::surface_point(fit.cylinders[0].cylinder, angle, along, 0, q);
    int px = -1, py = -1;
    EXPECT_TRUE(deviation_map_pixel(m, fit.cylinders[0].cylinder, q[0], q[1], q[2], &px, &py));
    int sum[3] = {0, 0, 0};
    for (int y = py - 3; y <= py + 3; ++y)
      for (int x = px - 3; x <= px + 3; ++x) {
        MapRgb c = m.at(m.plot_x + x, m.plot_y + y);
        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
      }
    return {(unsigned char)(sum[0] / 49), (unsigned char)(sum[1] / 49),
            (unsigned char)(sum[2] / 49)};
  }
};

TEST(DeviationMap, BumpIsRedDentBlueOutliersGreyRestWhite) {
  // Sparse (points splatted over several pixels) and dense (many points
  // averaged in a pixel) clouds show the same picture.
  for (std::size_t n : {20000u, 400000u}) {
    SCOPED_TRACE(n);
    BumpyCylinder b(n);
    DeviationMap m = render_deviation_map(b.cloud.view(), b.fit, 0);
    ASSERT_GT(m.width, 0);
    EXPECT_DOUBLE_EQ(m.angle_span_deg, 360);
    // The scale ends near the largest inlier distances: beyond the noise,
    // no further than the bump.
    EXPECT_GT(m.range, 0.03);
    EXPECT_LT(m.range, 0.55);
    MapRgb bump = b.colour_at(m, 75, 8.5), dent = b.colour_at(m, 215, -8.5);
    MapRgb out = b.colour_at(m, 135, 0), plain = b.colour_at(m, 300, 0);
    EXPECT_TRUE(reddish(bump)) << int(bump.r) << "," << int(bump.g) << "," << int(bump.b);
    EXPECT_TRUE(bluish(dent)) << int(dent.r) << "," << int(dent.g) << "," << int(dent.b);
    EXPECT_TRUE(grey(out)) << int(out.r) << "," << int(out.g) << "," << int(out.b);
    EXPECT_TRUE(whitish(plain)) << int(plain.r) << "," << int(plain.g) << "," << int(plain.b);
    // Up the picture the position along the axis grows, as the arrow by
    // the title shows: the bump (8.5 along the axis from the middle) is
    // higher in the picture than the dent (8.5 back).
    int bx, by, dx, dy;
    double q[3];
    synth::surface_point(b.fit.cylinders[0].cylinder, 75, 8.5, 0, q);
    deviation_map_pixel(m, b.fit.cylinders[0].cylinder, q[0], q[1], q[2], &bx, &by);
    synth::surface_point(b.fit.cylinders[0].cylinder, 215, -8.5, 0, q);
    deviation_map_pixel(m, b.fit.cylinders[0].cylinder, q[0], q[1], q[2], &dx, &dy);
    EXPECT_LT(by, dy);
    EXPECT_LT(bx, dx);
    // No pixel of the plot is left without data on a full, dense cylinder.
    int empty = 0;
    for (int y = 0; y < m.plot_h; ++y)
      for (int x = 0; x < m.plot_w; ++x) {
        MapRgb c = m.at(m.plot_x + x, m.plot_y + y);
        empty += c.r == kMapEmpty.r && c.g == kMapEmpty.g && c.b == kMapEmpty.b;
      }
    EXPECT_LT(empty, m.plot_w * m.plot_h / 100);
  }
}

TEST(DeviationMap, PartialScanShowsOnlyItsArc) {
  // A scan of 100 degrees starting at 40: the plot spans that arc, not the
  // full circle, with data at both edges.
  BumpyCylinder b(20000, 40, 140);
  DeviationMap m = render_deviation_map(b.cloud.view(), b.fit, 0);
  ASSERT_GT(m.width, 0);
  EXPECT_NEAR(m.angle_start_deg, 40, 0.6);
  EXPECT_NEAR(m.angle_span_deg, 100, 1.1);
  for (int x : {0, m.plot_w - 1}) {
    MapRgb c = m.at(m.plot_x + x, m.plot_y + m.plot_h / 2);
    EXPECT_FALSE(c.r == kMapEmpty.r && c.g == kMapEmpty.g && c.b == kMapEmpty.b) << x;
  }
}

TEST(DeviationMap, ColourScaleIsSymmetricAroundWhite) {
  struct Case {
    double d;
    MapRgb expected;
  } cases[] = {{0, {255, 255, 255}}, {2, {178, 24, 43}},   {-2, {33, 102, 172}}, {9, {178, 24, 43}},
               {-9, {33, 102, 172}}, {1, {217, 140, 149}}, {-1, {144, 179, 214}}};
  for (const Case& c : cases) {
    MapRgb got = deviation_colour(c.d, 2.0);
    EXPECT_TRUE(got.r == c.expected.r && got.g == c.expected.g && got.b == c.expected.b)
        << c.d << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b);
  }
}

TEST(DeviationMap, NoCylinderGivesNoMap) {
  BumpyCylinder b(100);
  EXPECT_EQ(render_deviation_map(b.cloud.view(), b.fit, 1).width, 0);
  FitResult short_assignment = b.fit;
  short_assignment.assignment.pop_back();
  EXPECT_EQ(render_deviation_map(b.cloud.view(), short_assignment, 0).width, 0);
  std::string error;
  EXPECT_FALSE(write_deviation_map_png("/tmp/never.png", DeviationMap(), &error));
  EXPECT_NE(error.find("/tmp/never.png"), std::string::npos);
}

TEST(DeviationMap, PngHoldsThePicture) {
  BumpyCylinder b(5000);
  DeviationMap m = render_deviation_map(b.cloud.view(), b.fit, 0);
  gui::TempDir dir;
  const std::string path = dir.path() + "/map.png";
  std::string error;
  ASSERT_TRUE(write_deviation_map_png(path, m, &error)) << error;
  int w = 0, h = 0, channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(w, m.width);
  EXPECT_EQ(h, m.height);
  EXPECT_TRUE(std::equal(m.rgb.begin(), m.rgb.end(), data));
  stbi_image_free(data);
  EXPECT_FALSE(write_deviation_map_png(dir.path() + "/no/such/dir/map.png", m, &error));
  EXPECT_NE(error.find("no/such/dir"), std::string::npos) << error;
}

}  // namespace
