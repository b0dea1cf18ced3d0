// The shell's view state, the camera around the current scene, and the
// canvas's resize and repaint callbacks.
//
// CONVENTIONS
//   - One program-wide ViewState, `view`, shared by every callback of the
//     shell; it lives for the whole process.
//   - Distances are in the points file's units; fovy is in degrees; the
//     canvas size is in pixels, kept as doubles and truncated to int where
//     GL wants ints.
//   - The camera looks at `center` from `center` + (0, 0, 2 * scene_radius)
//     with up (0, 1, 0); near 0.8 * scene_radius, far 10 * scene_radius;
//     perspective of 60 degrees with the aspect of the canvas at the last
//     set-up or projection key, or the square box +-scene_radius in x and y
//     when orthographic.
//   - Model-view stack: after every set-up it is exactly two deep, the
//     camera's home view (the pure look-at) saved just below the top. The
//     set-up first pops back to depth 1, so any number of set-ups (loads,
//     resets, cube switch-ons) keeps working.
//   - GL works in coordinates relative to the scene centre: a point p is
//     handed to GL as p - center, computed in double, and GL's model-view
//     is the look-at of eye - center towards the origin (the world's
//     model-view times T(center)). GL keeps single precision, where 5e6 is
//     known only to 0.5; the differences keep a survey scan's millimetres.
//   - Degenerate scenes: a centre with a non-finite component counts as
//     (0, 0, 0). The smallest radius framed is 1e-9 (the eye direction,
//     2 r long, must stay above vec_normalize's threshold); a smaller
//     positive radius is raised to it, a radius that is 0, negative or not
//     finite (a single point, all points equal) frames the scene with 1.
//     scene_radius holds the radius actually used, so the eye offset, the
//     clipping distances, the orthographic box, the drawn axes and a later
//     reset all agree and every GL matrix stays finite. A canvas of no
//     height gives aspect 1.
//   - Drawing is single-buffered: every frame ends with glFlush, no swap.
//   - Allocator: view_tune_allocator raises glibc's trim and mmap thresholds
//     so that the large per-frame vertex buffers of the GL driver are not
//     handed back to the system and mapped again on every frame. The first
//     setup_camera calls it; the program may call it earlier (it is
//     idempotent).
//
// FUNCTIONS
//   setup_camera resize_cb repaint_cb
//   view_load_projection view_tune_allocator
#pragma once

#include "geometry/matrix.h"
#include "toolkit/iup.h"

struct ArcBall;

struct ViewState {
  int show_cube = 1;                   // 1: draw the textured cube instead of the cloud
  double eye[3] = {0.0, 0.0, 3.46};    // camera position
  double center[3] = {0.0, 0.0, 0.0};  // camera target, scene centre, drag pivot, green marker
  double up[3] = {0.0, 1.0, 0.0};      // camera up direction
  double fovy = 60.0;                  // vertical field of view, degrees
  double z_near = 1.0;                 // near clipping distance
  double z_far = 10.0;                 // far clipping distance
  double canvas_width = 0.0;           // canvas width in pixels, from the resize callback
  double canvas_height = 0.0;          // canvas height in pixels, from the resize callback
  double scene_radius = 0.0;           // size of the scene: eye distance, clipping, ortho box, axes
  int use_quaternion = 1;              // drag method: 1 through a Quaternion, 0 as a Matrix
  int show_cylinder = 1;               // 1: draw the fitted cylinder
  int show_axes = 1;                   // 1: draw the principal axes
  int last_x = 300;                    // pointer x at the last button event or drag step
  int last_y = 300;                    // pointer y then, upwards from the canvas's bottom edge
  int points_loaded = 0;               // 1 once a file was loaded: the cloud may be drawn
  int orthographic = 0;                // 1 orthographic projection, 0 perspective
  ArcBall* arcball = nullptr;          // the current arcball, owned; replaced at every set-up
  Matrix rotation = {};                // rotation of the latest drag step (identity at creation)
  Ihandle* canvas = nullptr;           // the OpenGL canvas
  Ihandle* status_label = nullptr;     // the status label
};

extern ViewState view;

// Frames the scene of centre (xc, yc, zc) and the given radius: camera,
// new arcball, model-view (home view saved below the top) and projection
// reloaded, repaint, keyboard focus to the canvas. Needs the canvas shown.
// Returns IUP_DEFAULT.
int setup_camera(double xc, double yc, double zc, double radius);
// RESIZE_CB: viewport to the new size, canvas cleared to white, size kept.
// The projection is not touched and nothing is repainted.
int resize_cb(Ihandle* ih, int width, int height);
// The canvas's action: clear, arcball ring, green centre point, then the
// cube or the loaded cloud (drawn relative to the centre), glFlush.
// Returns IUP_DEFAULT.
int repaint_cb(Ihandle* ih);

// Loads the projection matrix for the current `orthographic` switch
// (glOrtho box or gluPerspective with the canvas's aspect); leaves the
// projection mode current. Needs the canvas's context current.
void view_load_projection();
// Raises glibc's malloc trim and mmap thresholds once; later calls do nothing.
void view_tune_allocator();
