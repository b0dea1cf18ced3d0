// Pointer and keyboard commands on the canvas: the arcball drag and the
// single-key switches.
//
// CONVENTIONS
//   - The toolkit reports pointer positions with y downwards from the top;
//     every position kept or passed on is flipped first: y' =
//     (int)view.canvas_height - y (the height, not the height less one), so
//     y' grows upwards from the canvas's bottom edge, as the arcball wants.
//   - A drag is button 1 held: the press binds the name "motion_cb" to
//     motion_cb, the release clears it; that binding is the only drag state.
//     Every button event, of any button, moves the start of the next drag
//     step (view.last_x, view.last_y) to the pointer.
//   - Each drag step R turns the scene about view.center: in world
//     coordinates model-view := model-view * T(center) * R * T(-center);
//     GL's own model-view, which works relative to the centre (view.h),
//     is multiplied by R alone.
//   - Keys act on press only, in lower case: Esc 27 ends the program
//     (IUP_CLOSE, no repaint); space resets the view; c cube on/off; e axes;
//     t cylinder; o orthographic; p perspective; m matrix drag; q quaternion
//     drag. Every other press only repaints; releases do nothing at all.
//
// FUNCTIONS
//   mouse_cb motion_cb keyPress
#pragma once

#include "toolkit/iup.h"

// BUTTON_CB: binds/unbinds "motion_cb" for button 1, keeps the flipped
// position. No repaint. Returns IUP_DEFAULT.
int mouse_cb(Ihandle* ih, int button, int pressed, int x, int y, char* status);
// MOTION_CB while button 1 is held: one arcball step from the last position
// to this one, applied about the scene centre, then a repaint.
// Returns IUP_DEFAULT.
int motion_cb(Ihandle* ih, int x, int y, char* status);
// KEYPRESS_CB: press 1 on key down, 0 on release. Returns IUP_CLOSE for
// Esc, IUP_DEFAULT otherwise.
int keyPress(Ihandle* ih, int c, int press);
