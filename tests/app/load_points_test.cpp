// load_points in the program's own window, for the failures the file
// dialog never hands over (it refuses names that do not exist and opens
// directories): a file that vanished after it was chosen, and a directory
// named on the command line. After a good load, each must return false,
// leave the view, the store and the status label as they were, and put
// one line on standard error naming the path and the system's reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/view.h"
#include "desktop_store/axes.h"
#include "desktop_store/points.h"
#include "icons/icon_lib.h"
#include "test_common.h"

namespace {

struct Failure {
  const char* name;
  const char* entry;   // under the test's directory; "" for the directory itself
  const char* reason;  // the standard error line after the path
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

const Failure kFailures[] = {
    {"Vanished", "/vanished.txt",
     ": não foi possível abrir o arquivo: No such file or directory\n"},
    {"Directory", "", ": não foi possível ler o arquivo: Is a directory\n"},
};

class LoadPoints : public ::testing::TestWithParam<Failure> {
 protected:
  static void SetUpTestSuite() {
    IupOpen(nullptr, nullptr);
    IupGLCanvasOpen();
    icon_lib_load();
    create_main_dialog();
  }
  // The toolkit owns the window and the registered pictures until it closes.
  static void TearDownTestSuite() { IupClose(); }
};

TEST_P(LoadPoints, FailureKeepsViewStoreAndLabel) {
  const Failure& f = GetParam();
  const std::string dir = std::string(TEST_BINARY_DIR) + "/load_points_test_dir";
  mkdir(dir.c_str(), 0755);
  const std::string good = dir + "/good.txt";
  std::ofstream(good) << "-40 0 0\n40 0 0\n0 -30 5\n0 30 -5\n";
  bool loaded = false;
  test::CaptureStdout([&] { loaded = load_points(good); });
  ASSERT_TRUE(loaded);
  ASSERT_EQ(n_points, 4);
  view.center[0] = 7;  // as a drag or a key would leave the view
  const ViewState before = view;
  const std::string label_before = IupGetAttribute(view.status_label, "TITLE");
  EXPECT_EQ(label_before, "good.txt ");
  const double axis_before[3] = {cyl_axis[0], cyl_axis[1], cyl_axis[2]};

  const std::string path = dir + f.entry;
  std::string out, err;
  ::testing::internal::CaptureStderr();
  out = test::CaptureStdout([&] { loaded = load_points(path); });
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(loaded);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, path + f.reason);
  EXPECT_EQ(IupGetAttribute(view.status_label, "TITLE"), label_before);
  // A new camera set-up would also have replaced the arcball.
  EXPECT_EQ(view.arcball, before.arcball);
  EXPECT_EQ(view.show_cube, before.show_cube);
  EXPECT_EQ(view.points_loaded, before.points_loaded);
  EXPECT_EQ(view.scene_radius, before.scene_radius);
  EXPECT_ARRAY_NEAR(view.eye, before.eye, 3, 0.0);
  EXPECT_ARRAY_NEAR(view.center, before.center, 3, 0.0);
  EXPECT_ARRAY_NEAR(view.up, before.up, 3, 0.0);
  EXPECT_EQ(n_points, 4);
  EXPECT_ARRAY_NEAR(cyl_axis, axis_before, 3, 0.0);
  std::remove(good.c_str());
}

INSTANTIATE_TEST_SUITE_P(App, LoadPoints, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
