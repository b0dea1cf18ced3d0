// Pointer drags and single-key commands on the canvas.
#include "app/interaction.h"

#include <GL/gl.h>

#include <cmath>

#include "app/view.h"
#include "arcball/arcball.h"
#include "geometry/matrix.h"
#include "geometry/quaternion.h"

namespace {

// The toolkit's downward y as the arcball's upward y.
int flip_y(int y) { return (int)view.canvas_height - y; }

bool all_finite(const Matrix& m) {
  for (double v : m.m)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// === Pointer

int mouse_cb(Ihandle*, int button, int pressed, int x, int y, char*) {
  if (button == IUP_BUTTON1) {
    if (pressed == 1)
      IupSetFunction("motion_cb", motion_cb);
    else
      IupSetFunction("motion_cb", nullptr);
  }
  view.last_x = x;
  view.last_y = flip_y(y);
  return IUP_DEFAULT;
}

int motion_cb(Ihandle*, int x, int y, char*) {
  int fy = flip_y(y);
  Matrix r;
  if (view.use_quaternion) {
    r = quat_to_matrix(arcball_quaternion(view.arcball, view.last_x, view.last_y, x, fy));
  } else {
    r = arcball_rotation(view.arcball, view.last_x, view.last_y, x, fy);
  }
  // The arcball gives finite rotations for any pixels; keep the model-view
  // clean should that ever fail.
  if (all_finite(r)) {
    view.rotation = r;
    IupGLMakeCurrent(view.canvas);
    glMatrixMode(GL_MODELVIEW);
    // About the scene centre, which is GL's origin (view.h).
    glMultMatrixd(mat_array(&view.rotation));
  }
  view.last_x = x;
  view.last_y = fy;
  repaint_cb(view.canvas);
  return IUP_DEFAULT;
}

// === Keys

int keyPress(Ihandle*, int c, int press) {
  if (press == 0) return IUP_DEFAULT;
  if (c == K_ESC) return IUP_CLOSE;

  IupGLMakeCurrent(view.canvas);
  switch (c) {
    case K_SP: {
      // Back to the home view saved below the top, then frame it anew.
      glMatrixMode(GL_MODELVIEW);
      GLint depth = 1;
      glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
      if (depth > 1) {
        glPopMatrix();
        glPushMatrix();
      }
      view.rotation = mat_identity();
      setup_camera(view.center[0], view.center[1], view.center[2], view.scene_radius);
      break;
    }
    case 'c':
      view.show_cube = view.show_cube == 0 ? 1 : 0;
      if (view.show_cube == 1) setup_camera(0.0, 0.0, 0.0, 1.73);
      break;
    case 'e': view.show_axes = view.show_axes == 1 ? 0 : 1; break;
    case 'm': view.use_quaternion = 0; break;
    case 'o':
      view.orthographic = 1;
      view_load_projection();
      break;
    case 'p':
      view.orthographic = 0;
      view_load_projection();
      break;
    case 'q': view.use_quaternion = 1; break;
    case 't': view.show_cylinder = view.show_cylinder == 1 ? 0 : 1; break;
    default: break;
  }
  repaint_cb(view.canvas);
  return IUP_DEFAULT;
}
