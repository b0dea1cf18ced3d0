// Drawing of a loaded point cloud: the points, the closest points of the
// last ICP step, the principal axes and the cylinder estimate as a wire
// frame, in OpenGL 1.x (the two point batches as vertex arrays, the rest
// in immediate mode).
//
// CONVENTIONS
//   - Everything is drawn in the current model-view coordinates, which are
//     the file's units relative to the scene centre passed in: a point p
//     goes to GL as p - centre, computed in double before GL's single
//     precision (survey coordinates of 5e6 would otherwise snap to 0.5
//     steps); nothing is cached between calls: each call reads
//     the point store (desktop_store/points.h) and the axes and cylinder
//     (desktop_store/axes.h) afresh and never writes them.
//   - A switch counts as set when it is not 0.
//   - Colours are RGB doubles in 0..1. Loaded points take an entry of the
//     `scale` table (see scale_index); closest points are red (1, 0, 0);
//     the axes red, green, blue for e1, e2, e3; the cylinder light blue
//     (0.5, 0.5, 1.0).
//   - The cylinder's frame: eixo = unit cyl_axis, xcil = unit (z x eixo),
//     ycil = unit (eixo x xcil). For an axis parallel to z the cross axes
//     are zero and the cylinder collapses onto one segment along its axis.
//   - State left behind: point size 1.0, the current colour the last one
//     set, the model-view matrix as it was (draw_points_and_cylinder).
//     Needs a current GL context.
//
// FUNCTIONS
//   draw_points_and_cylinder draw_cylinder_estimate draw_cylinder_frame
//   draw_wire_cylinder
//   scale_index  scale scale_min scale_max
#pragma once

// Five colours from blue to red: blue, light blue, white, light red, red.
extern const double scale[5][3];
// The range of values that scale_index spreads over the table; 0 and 1,
// changed by nothing in the program.
extern double scale_min;
extern double scale_max;

// Entry of `scale` for a value: trunc(5 (value - scale_min) /
// (scale_max - scale_min)) clamped into 0..4 (a value at or above the top
// of the range gives 4; an empty range or a value that is not a number
// gives 0). Loaded points carry no value of their own and take the
// bottom of the range, entry 0 (blue), which stands out on white and
// against the red closest points.
int scale_index(double value);

// Points, then closest points (when closest_valid), then the axes from the
// centroid with length `radius` (when show_axes), then the cylinder (when
// show_cylinder), all relative to the centre.
void draw_points_and_cylinder(int show_axes, int show_cylinder, double center_x, double center_y,
                              double center_z, double radius);

// Multiplies the current matrix by the cylinder's placement (translation to
// cyl_point, then the frame xcil, ycil, eixo) and draws a 32-slice wire
// cylinder of radius cyl_radius from -2 cyl_radius to +2 cyl_radius along
// the axis, in the current colour. The caller saves and restores the matrix.
void draw_cylinder_estimate();
// The same without the translation: the frame and the wire cylinder, for a
// caller that placed the matrix at cyl_point itself.
void draw_cylinder_frame();

// Wire frame around the local z axis: spokes and rim of a top circle of
// radius top_radius at z = +half_length, the same at the bottom with
// bottom_radius at z = -half_length, and the side lines joining them; in
// the current colour. Angle 0 lies on local x. Draws nothing for
// slices < 1 or when its scratch memory cannot be had.
void draw_wire_cylinder(int slices, double top_radius, double bottom_radius, double half_length);
