// The deviation map: a fitted cylinder unrolled into a picture.
//
// CONVENTIONS
//   - Across: the angle around the axis in degrees, measured from u towards
//     v (u, v and the unit axis a right-handed frame; u is perpendicular to
//     the axis and to the coordinate axis least aligned with it). A cloud
//     that covers part of the circle shows only the arc it covers, in whole
//     half-degree bins (fitting/coverage.h: the largest empty gap of at
//     least 20 degrees is cut out).
//   - Up: the position along the axis from the axis point, largest at the
//     top, over the extent of the cylinder's inliers; an arrow at the top
//     left points up and names the axis direction it stands for.
//   - Colour: the mean signed distance of the inliers falling on a pixel,
//     blue (inside) through white (0) to red (outside), symmetric, full at
//     +-range, where range is the 99th percentile of the inliers' |distance|
//     (their largest |distance| when that is 0). Pixels where the cloud's
//     outliers outnumber the inliers are grey; pixels with no point dark.
//   - Sparse clouds: each point covers a square sized so that the points
//     fill the plot; dense ones: many points per pixel, averaged.
//   - The picture has a legend: the colour bar with its values in the
//     cloud's units, the angle labels below and the positions on the left.
//
// FUNCTIONS
//   render_deviation_map deviation_map_pixel write_deviation_map_png
//   deviation_colour
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fitting/cloud.h"
#include "fitting/cylinder_fit.h"

struct MapRgb {
  unsigned char r, g, b;
};

constexpr MapRgb kMapOutlier = {150, 150, 150};
constexpr MapRgb kMapEmpty = {48, 48, 48};
constexpr MapRgb kMapPaper = {255, 255, 255};

struct DeviationMap {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top, 3 bytes a pixel
  // The plot inside the picture, in pixels.
  int plot_x = 0, plot_y = 0, plot_w = 0, plot_h = 0;
  // What the plot shows.
  double u[3] = {0, 0, 0}, v[3] = {0, 0, 0};  // angle 0 and 90 degrees
  double angle_start_deg = 0;                 // at the left edge, in [0, 360)
  double angle_span_deg = 360;
  double along_min = 0, along_max = 0;  // bottom and top edges
  double range = 1;                     // |distance| of the scale's ends

  MapRgb at(int x, int y) const {
    const unsigned char* p = &rgb[3 * ((std::size_t)y * width + x)];
    return {p[0], p[1], p[2]};
  }
};

// The map of cylinder `index` (from 0) of a fit of `cloud`; an empty map
// (width 0) when the fit has no such cylinder or the cloud's size differs
// from the fit's assignment.
DeviationMap render_deviation_map(CloudView cloud, const FitResult& fit, int index);
// The same from the cylinders and the per-point assignment of a scene
// (codes below -1, a plane's points, count as another shape's).
DeviationMap render_deviation_map(CloudView cloud, const std::vector<CylinderFit>& cylinders,
                                  const std::vector<std::int32_t>& assignment, int index);

// The plot pixel where point (x, y, z) of `cylinder` falls; false when it
// falls outside the plot.
bool deviation_map_pixel(const DeviationMap& map, const Cylinder& cylinder, double x, double y,
                         double z, int* px, int* py);

// The colour of signed distance d on a scale ending at +-range.
MapRgb deviation_colour(double d, double range);

// Writes the map as a PNG; false with *error ("PATH: reason") on failure.
bool write_deviation_map_png(const std::string& path, const DeviationMap& map, std::string* error);
