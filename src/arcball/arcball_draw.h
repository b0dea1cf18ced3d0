// The arcball's circle on screen: a grey ring in window pixels, drawn over
// whatever the model-view and projection matrices hold.
//
// CONVENTIONS
//   - Window pixels with the origin at the canvas's bottom-left corner and
//     y upwards, one unit per pixel (gluOrtho2D(0, width, 0, height)); the
//     ring keeps the arcball's centre and radius whatever the canvas size.
//   - The ring is a 32-vertex line loop in grey (0.5, 0.5, 0.5), the angle
//     stepping by 0.19635 radians from 0 (the point (cx + r, cy)).
//   - arcball_draw leaves both matrices bit for bit as they were and the
//     model-view mode current; the current colour is left grey. Nothing
//     else in the GL state is touched: the ring is drawn under the depth
//     test, texturing and line width in force. A null arcball draws
//     nothing and touches nothing.
//   - Needs a current GL context.
//
// FUNCTIONS
//   arcball_draw arcball_draw_circle (internal)
#pragma once

#include "arcball/arcball.h"

// The arcball's circle on a canvas of width x height pixels.
void arcball_draw(ArcBall* ab, int width, int height);
// Internal: the ring's line loop in the current coordinates.
void arcball_draw_circle(double center_x, double center_y, double radius);
