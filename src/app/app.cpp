// Program entry, the main window and the two button actions.
#include "app/app.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/interaction.h"
#include "app/view.h"
#include "arcball/arcball.h"
#include "desktop_store/icp.h"
#include "desktop_store/points.h"
#include "geometry/matrix.h"
#include "geometry/vector.h"
#include "icons/icon_lib.h"
#include "render/texture.h"

// === Entry

namespace {

const char kUsage[] =
    "Usage: arcball [FILE]\n"
    "Fits a cylinder to a cloud of 3D points, in one window.\n"
    "\n"
    "  FILE        points file (or PLY, PCD or LAS scan) to load at start, as if\n"
    "              chosen with the load button\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n";

bool exists(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0;
}

}  // namespace

int app_run(int argc, char** argv) {
  // The options are ours: read them before the toolkit opens, so that
  // --help and --version need no display, and give the toolkit none.
  std::string file;
  bool options_done = false;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_done && std::strcmp(arg, "--") == 0) {
      options_done = true;
    } else if (!options_done && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!options_done && std::strcmp(arg, "--version") == 0) {
      std::printf("arcball %s\n", ARCBALL_VERSION);
      return 0;
    } else if (!options_done && arg[0] == '-' && arg[1] != '\0' && !exists(arg)) {
      // A file named with a leading '-' is read when it exists; otherwise
      // say how to name one.
      std::fprintf(stderr,
                   "arcball: unknown option '%s' (a file whose name starts with '-' is "
                   "written -- %s or ./%s)\n%s",
                   arg, arg, arg, kUsage);
      return 2;
    } else {
      file = arg;
      ++files;
    }
  }
  if (files > 1) {
    std::fprintf(stderr, "arcball: one file at most\n%s", kUsage);
    return 2;
  }

  int no_argc = 0;
  char** no_argv = nullptr;
  if (IupOpen(&no_argc, &no_argv) == IUP_ERROR) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "arcball: cannot open the display '%s'\n", display ? display : "");
    IupClose();
    return 1;
  }
  IupGLCanvasOpen();
  icon_lib_load();
  if (create_main_dialog()) {
    if (files == 1) load_points(file);
    IupMainLoop();
  }
  IupClose();
  return 0;
}

// === Main window
//
//   +--------------------------------------------+
//   | [open]                               [ICP] |  toolbar (fill between)
//   +--------------------------------------------+
//   |                                            |
//   |              GL canvas 600 x 600           |
//   |                                            |
//   +--------------------------------------------+
//   |  +--------------------------------------+  |  status bar, margin 5x5
//   |  | status                               |  |  framed label
//   |  +--------------------------------------+  |
//   +--------------------------------------------+

int create_main_dialog() {
  Ihandle* load_button = IupButton("", "load_cb");
  IupSetAttribute(load_button, "TIP", "Carrega uma imagem.");
  IupSetAttribute(load_button, "IMAGE", "icon_lib_open");
  IupSetFunction("load_cb", load_cb);

  Ihandle* icp_button = IupButton("ICP", "icp_cb");
  IupSetAttribute(icp_button, "TIP", "Ajusta pelo metodo ICP.");
  IupSetFunction("icp_cb", icp_cb);

  Ihandle* toolbar = IupHbox(load_button, IupFill(), icp_button, nullptr);
  IupSetAttribute(toolbar, "ALIGNMENT", "ACENTER");

  view.canvas = IupGLCanvas("repaint_cb");
  IupSetAttribute(view.canvas, "RASTERSIZE", "600x600");
  IupSetAttribute(view.canvas, "RESIZE_CB", "resize_cb");
  IupSetAttribute(view.canvas, "KEYPRESS_CB", "keyPress");
  IupSetAttribute(view.canvas, "BUTTON_CB", "mouse_cb");
  IupSetAttribute(view.canvas, "MOTION_CB", "motion_cb");

  IupSetFunction("keyPress", keyPress);
  IupSetFunction("repaint_cb", repaint_cb);
  IupSetFunction("resize_cb", resize_cb);
  IupSetFunction("mouse_cb", mouse_cb);
  IupSetFunction("iup-idle", nullptr);

  view.status_label = IupLabel("status");
  IupSetAttribute(view.status_label, "EXPAND", "HORIZONTAL");
  IupSetAttribute(view.status_label, "FONT", "COURIER_NORMAL_10");

  Ihandle* status_bar = IupHbox(IupFrame(IupHbox(view.status_label, nullptr)), nullptr);
  IupSetAttributes(status_bar, "MARGIN=5x5");

  Ihandle* dialog = IupDialog(IupVbox(toolbar, view.canvas, status_bar, nullptr));
  IupSetAttribute(dialog, "CLOSE_CB", "app_exit_cb");
  IupSetAttribute(dialog, "TITLE", "Arc Ball");

  // An arcball must exist for any repaint that comes before the camera
  // set-up replaces it.
  view.arcball = arcball_create(300, 300, 300, vec_make(1, 0, 0, 1), vec_make(0, 1, 0, 1),
                                vec_make(0, 0, 1, 1));
  view.rotation = mat_identity();

  // Showing makes the GL context and reports the canvas size: the camera
  // and the texture need both.
  IupShowXY(dialog, IUP_CENTER, IUP_CENTER);
  setup_camera(0.0, 0.0, 0.0, 1.73);
  make_texture();
  repaint_cb(view.canvas);
  return 1;
}

// === Button actions

const char* file_name_part(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

std::string choose_points_file() {
  Ihandle* dialog = IupFileDlg();
  IupSetAttribute(dialog, "TITLE", "Abertura de arquivo");
  IupSetAttribute(dialog, "DIALOGTYPE", "OPEN");
  IupSetAttribute(dialog, "FILTER", "*.txt");
  IupSetAttribute(dialog, "FILTERINFO", "Arquivo de pontos (*.txt)");
  IupPopup(dialog, IUP_CENTER, IUP_CENTER);
  // VALUE belongs to the dialog: copy it before the dialog goes.
  const char* value = IupGetAttribute(dialog, "VALUE");
  std::string path = value ? value : "";
  IupDestroy(dialog);
  return path;
}

int load_cb(Ihandle*) {
  const std::string path = choose_points_file();
  if (!path.empty()) load_points(path);
  return IUP_DEFAULT;
}

bool load_points(const std::string& path) {
  double xc = 0.0, yc = 0.0, zc = 0.0;
  double radius = std::sqrt(3.0);
  const PointsLoad loaded = read_points_file(path.c_str(), &xc, &yc, &zc, &radius);
  // The console follows each action, also when it is a pipe or a file.
  std::fflush(stdout);
  // A file that could not be opened or read keeps the scene, the view and
  // the label; the reader has said why on standard error.
  if (loaded == PointsLoad::kFailed) return false;
  view.show_cube = 0;
  view.points_loaded = 1;
  setup_camera(xc, yc, zc, radius);
  IupSetfAttribute(view.status_label, "TITLE", "%s ", file_name_part(path.c_str()));
  return true;
}

int icp_cb(Ihandle*) {
  icp_step();
  std::fflush(stdout);
  repaint_cb(view.canvas);
  return IUP_DEFAULT;
}
