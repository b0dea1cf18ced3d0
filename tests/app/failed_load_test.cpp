// Loads that fail, in the real program through the file dialog: a file the
// program may not open, and one that opens but whose read fails (a link to
// the process's own memory, whose first page is not mapped). Each must
// leave the scene, the view and the status label exactly as the last good
// load left them, print no count line, and say on standard error which
// file failed and why (the system's message). The dialog itself refuses
// names that do not exist and opens directories instead of returning them:
// those two cases are in load_points_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "app/gui_driver.h"
#include "other_user.h"

namespace {

struct FailedLoad {
  const char* name;
  const char* typed;   // what is typed into the dialog, then Return
  const char* reason;  // the rest of the standard error line after the path
};

void PrintTo(const FailedLoad& c, std::ostream* os) { *os << c.name; }

const FailedLoad kCases[] = {
    {"Unreadable", "locked.txt", ": não foi possível abrir o arquivo: Permission denied\n"},
    {"ReadFails", "memory.txt", ": não foi possível ler o arquivo: Input/output error\n"},
};

// Four points about the origin: a scene that differs from the cube.
const char* const kGood = "-40 0 0\n40 0 0\n0 -30 5\n0 30 -5\n";

class FailedLoadInProgram : public ::testing::TestWithParam<FailedLoad> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    chmod(dir_.path().c_str(), 0755);
    dir_.write("good.txt", kGood);
    dir_.write("locked.txt", "1 2 3\n4 5 6\n7 8 9\n");
    chmod((dir_.path() + "/locked.txt").c_str(), 0);
    ASSERT_EQ(symlink("/proc/self/mem", (dir_.path() + "/memory.txt").c_str()), 0);
    std::string why;
    const std::string exe = launcher(&why);
    if (exe.empty()) GTEST_SKIP() << "cannot run the program as an unprivileged user: " << why;
    program_ = std::make_unique<gui::Program>(exe, dir_.path());
  }

  // Root reads any file whatever its mode: the program then runs as an
  // unprivileged user. That user may not be able to enter the checkout (a
  // clone in root's home, mode 0700), so everything the program needs from
  // outside the system is copied into this test's world-readable directory:
  // the program itself, the display's cookie and the sanitizers'
  // suppression files. "" with *why when that cannot be done.
  std::string launcher(std::string* why) {
    if (!test::running_as_root()) return ARCBALL_EXE;
    const std::string& dir = dir_.path();
    auto fail = [why](const std::string& reason) {
      *why = reason;
      return std::string();
    };
    auto copy = [&](const std::string& from, const std::string& name, mode_t mode) {
      const std::string to = dir + "/" + name;
      return test::copy_for_other_user(from, to, mode, dir).empty() ? to : std::string();
    };
    std::string env;
    if (const char* auth = std::getenv("XAUTHORITY")) {
      const std::string cookie = copy(auth, "xauthority", 0644);
      if (cookie.empty()) return fail("cannot copy the display's cookie");
      env += "XAUTHORITY='" + cookie + "' ";
    }
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* value = std::getenv(name);
      if (value == nullptr) continue;
      std::string options = value;
      const std::string key = "suppressions=";
      const std::size_t at = options.find(key);
      if (at != std::string::npos) {
        const std::size_t from = at + key.size(), end = options.find(':', from);
        const std::string file = options.substr(from, end - from);
        const std::string copied = copy(file, std::string(name) + ".supp", 0644);
        if (copied.empty()) return fail("cannot copy " + file);
        options.replace(from, file.size(), copied);
      }
      env += std::string(name) + "='" + options + "' ";
    }
    const std::string exe = copy(ARCBALL_EXE, "arcball", 0755);
    if (exe.empty()) return fail("cannot copy the program");
    const std::string script = dir + "/run.sh";
    std::ofstream(script) << "#!/bin/sh\nexec env " << env << test::kAsOtherUser << "'" << exe
                          << "'\n";
    chmod(script.c_str(), 0755);
    // The unprivileged user must reach all of it (a temporary directory
    // that others cannot enter would stop it).
    for (const auto& [path, how] : {std::pair{exe, X_OK}, std::pair{dir + "/good.txt", R_OK}}) {
      const std::string not_reached = test::other_user_can_reach(path, how);
      if (!not_reached.empty()) return fail(not_reached);
    }
    return script;
  }

  // The whole window (toolbar, canvas, status label) once it is still.
  gui::Image settled_window() const {
    gui::Image last = program_->shot_window();
    for (int i = 0; i < 10 * gui::kPatience; ++i) {
      gui::sleep_ms(100);
      gui::Image now = program_->shot_window();
      if (now == last && now.ok()) return now;
      last = now;
    }
    return last;
  }

  gui::TempDir dir_;
  std::unique_ptr<gui::Program> program_;
};

TEST_P(FailedLoadInProgram, KeepsSceneViewAndLabelAndSaysWhy) {
  const FailedLoad& c = GetParam();
  ASSERT_TRUE(program_->find()) << "no \"Arc Ball\" window; " << program_->errors();
  ASSERT_TRUE(program_->load_points_file("good.txt"));
  for (int i = 0; i < 20 * gui::kPatience && program_->output().empty(); ++i) gui::sleep_ms(50);
  ASSERT_EQ(program_->output().rfind("4 pontos lidos\n", 0), 0u) << program_->errors();
  // A turn of the view, so that a reset of the camera would show.
  program_->drag_canvas(300, 300, 380, 340);
  program_->move_to_canvas(590, 590);
  const gui::Image before = settled_window();
  ASSERT_TRUE(before.ok());
  const std::string out_before = program_->output();
  ASSERT_EQ(program_->errors(), "");

  ASSERT_TRUE(program_->load_points_file(c.typed)) << "the dialog did not take " << c.typed;
  for (int i = 0; i < 20 * gui::kPatience && program_->errors().empty(); ++i) gui::sleep_ms(50);
  const std::string err = program_->errors();
  const std::string path = dir_.path() + "/" + c.typed;
  EXPECT_EQ(err, path + c.reason);

  program_->move_to_canvas(590, 590);
  const gui::Image after = settled_window();
  EXPECT_TRUE(after == before) << "the window changed";
  EXPECT_EQ(program_->output(), out_before);
  EXPECT_TRUE(program_->running());

  program_->key("Escape");
  EXPECT_EQ(program_->wait_exit(gui::kPatience), 0);
}

INSTANTIATE_TEST_SUITE_P(App, FailedLoadInProgram, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailedLoad>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
