// The program's entry and its one window: the toolbar with the load and
// ICP buttons, the GL canvas and the status label, and the two button
// actions.
//
// CONVENTIONS
//   - Everything after start-up runs inside toolkit callbacks on the one
//     GUI thread; the callbacks share the view state `view` (app/view.h).
//   - Callbacks are bound by name: "load_cb", "icp_cb", "keyPress",
//     "repaint_cb", "resize_cb", "mouse_cb"; "motion_cb" only while button
//     1 is held; "app_exit_cb" (the close control) is never bound, so the
//     toolkit hides the window and the event loop ends.
//   - The status label shows the loaded file's name without its
//     directories (after the last '/' or '\\'), followed by one blank.
//
// FUNCTIONS
//   app_run create_main_dialog load_cb load_points choose_points_file icp_cb
//   file_name_part
#pragma once

#include <string>

#include "toolkit/iup.h"

// The whole program: arguments, toolkit up, icons, window, event loop,
// toolkit down. `arcball [FILE]`: FILE is loaded once the window is up,
// exactly as if chosen in the file dialog (console, label and view).
// --help and --version print on standard output and return 0 without a
// display; an unknown option or a second file prints the usage on
// standard error and returns 2 (a word starting with '-' that names an
// existing file is that file). "--" ends the options. The toolkit sees
// none of the arguments. Returns the exit status: 0 after the window, 1
// when the display cannot be opened (one line on standard error).
int app_run(int argc, char** argv);

// Builds and shows the window, binds the callbacks, frames the cube and
// paints once. Returns 1.
int create_main_dialog();

// Load button: file dialog, read the points, frame them, name the file in
// the status label. Cancelling changes nothing. Returns IUP_DEFAULT.
int load_cb(Ihandle* self);

// Reads the points file at path into the store, frames it and names it in
// the status label: what the load button does once a file is chosen.
// Returns true when the file was read (the store holds its points, possibly
// none). A file that cannot be opened or read changes nothing on screen and
// gets one line on standard error with the system's reason; returns false.
bool load_points(const std::string& path);

// Shows the file-open dialog in the current directory. Returns the chosen
// path, or "" when the user cancelled. The dialog is gone when it returns.
std::string choose_points_file();

// ICP button: one fitting step, then a repaint. Returns IUP_DEFAULT.
int icp_cb(Ihandle* self);

// The part of path after its last '/' or '\\' (the whole path when it has
// neither); points into path.
const char* file_name_part(const char* path);
