// The arcball: turns a mouse drag across the canvas into a rotation.
//
// CONVENTIONS
//   - Window coordinates are int pixels with the origin at the canvas's
//     bottom-left corner and y growing upwards (convert the toolkit's
//     downward y before calling).
//   - The canvas area is the projection of a unit sphere sitting on a circle
//     (centre and radius in pixels; one radius is one unit on the sphere).
//     A point inside the circle lifts onto the front of the sphere, one
//     outside lands on its rim (z = 0).
//   - The frame x_axis, y_axis, z_axis is the window's right, up and
//     towards-the-viewer axes expressed in model coordinates: the rows of
//     the model-view's rotation part. Every drag rotates the frame, so it
//     stays equal to those rows as long as each returned rotation R is
//     post-multiplied into the model-view (model-view := model-view * R).
//   - arcball_rotation turns by the arc angle between the two sphere
//     points; arcball_quaternion turns by twice that angle. A drag from the
//     circle's centre to its rim is 90 degrees with the first, 180 with the
//     second.
//   - Degenerate drags (zero length, both points outside the circle on one
//     ray from the centre, or two opposite rim points, where no axis is
//     defined) give the identity and leave the frame unchanged.
//   - A null ArcBall is accepted everywhere and behaves as a drag that does
//     nothing: the identity, no state touched.
//   - Not thread-safe: one caller at a time per record (the GUI thread).
//
// FUNCTIONS
//   arcball_create arcball_destroy  arcball_rotation arcball_quaternion
//   arcball_sphere_point arcball_sphere_quat (internal)
#pragma once

#include "geometry/matrix.h"
#include "geometry/quaternion.h"
#include "geometry/vector.h"

struct ArcBall {
  double center_x;  // circle centre in window pixels, from the left
  double center_y;  // circle centre in window pixels, from the bottom
  double radius;    // circle radius in pixels: one unit on the sphere
  Vector x_axis;    // window's x axis (right) in model coordinates
  Vector y_axis;    // window's y axis (up) in model coordinates
  Vector z_axis;    // window's z axis (towards the viewer) in model coordinates
};

// Allocates a record with the circle (cx, cy, r) and a copy of the frame;
// the caller owns it. Returns null when the allocation fails.
ArcBall* arcball_create(int cx, int cy, int r, Vector x_axis, Vector y_axis, Vector z_axis);
// Releases the record; null is ignored.
void arcball_destroy(ArcBall* ab);

// Rotation of the drag (x0, y0) -> (x1, y1) by the arc angle, about the
// axis in model coordinates; updates the frame.
Matrix arcball_rotation(ArcBall* ab, int x0, int y0, int x1, int y1);
// The same drag as a quaternion turning by twice the arc angle; updates the
// frame.
Quaternion arcball_quaternion(ArcBall* ab, int x0, int y0, int x1, int y1);

// Internal, declared for the tests: the window point lifted onto the sphere,
// as (x, y, z, 1) and as the pure quaternion (0, x, y, z). A null record
// gives the lift of the centre, (0, 0, 1, 1) and (0, 0, 0, 1).
Vector arcball_sphere_point(ArcBall* ab, int px, int py);
Quaternion arcball_sphere_quat(ArcBall* ab, int px, int py);
