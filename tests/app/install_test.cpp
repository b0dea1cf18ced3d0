// What a user gets from `cmake --install` and from the Debian package
// (`cpack -G DEB`, unpacked with `dpkg -x`): the two programs, the desktop
// entry, the MIME type of point files, the icon theme's PNGs and the
// manual pages, each checked with the tool a desktop uses on it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "app/gui_driver.h"

namespace {

using gui::sh;

// Files below the prefix, the same in both layouts.
const char* const kInstalledFiles[] = {
    "bin/arcball",
    "bin/arcball-fit",
    "share/applications/arcball.desktop",
    "share/mime/packages/arcball.xml",
    "share/icons/hicolor/16x16/apps/arcball.png",
    "share/icons/hicolor/32x32/apps/arcball.png",
    "share/icons/hicolor/48x48/apps/arcball.png",
    "share/icons/hicolor/64x64/apps/arcball.png",
    "share/man/man1/arcball.1.gz",
    "share/man/man1/arcball-fit.1.gz",
};

bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string shell_word(const std::string& s) { return "'" + s + "'"; }

// === cmake --install into a scratch prefix, once for the suite

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<gui::TempDir>();
    prefix_ = dir_->path() + "/usr";
    int status = -1;
    install_log_ = sh(shell_word(CMAKE_COMMAND) + " --install " + shell_word(TEST_BINARY_DIR) +
                          " --prefix " + shell_word(prefix_) + " 2>&1",
                      &status);
    install_status_ = status;
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { ASSERT_EQ(install_status_, 0) << install_log_; }

  static std::string path(const char* relative) { return prefix_ + "/" + relative; }

  static std::unique_ptr<gui::TempDir> dir_;
  static std::string prefix_, install_log_;
  static int install_status_;
};
std::unique_ptr<gui::TempDir> Installed::dir_;
std::string Installed::prefix_, Installed::install_log_;
int Installed::install_status_ = -1;

TEST_F(Installed, EveryFileIsInItsPlace) {
  for (const char* f : kInstalledFiles) EXPECT_TRUE(is_file(path(f))) << f;
  // The programs run from the prefix on the system's libraries alone.
  int status = -1;
  EXPECT_EQ(sh("env -u DISPLAY " + shell_word(path("bin/arcball")) + " --version", &status),
            std::string("arcball ") + ARCBALL_VERSION);
  EXPECT_EQ(status, 0);
}

TEST_F(Installed, TheDesktopEntryValidatesAndOpensPointFiles) {
  const std::string entry = path("share/applications/arcball.desktop");
  int status = -1;
  // desktop-file-validate prints its errors, warnings and hints.
  EXPECT_EQ(sh("desktop-file-validate " + shell_word(entry) + " 2>&1", &status), "");
  EXPECT_EQ(status, 0);
  auto key = [&entry](const char* name) {
    return sh("sed -n 's/^" + std::string(name) + "=//p' " + shell_word(entry));
  };
  EXPECT_EQ(key("Exec"), "arcball %f");
  EXPECT_EQ(key("Icon"), "arcball");
  EXPECT_EQ(key("Terminal"), "true");
  EXPECT_EQ(key("MimeType"), "application/x-arcball-points;text/plain;");
}

TEST_F(Installed, TheMimeDatabaseMapsXyzFilesToPointFiles) {
  // update-mime-database builds the lookup tables a desktop reads, here
  // from this package file alone.
  const std::string mime = path("share/mime");
  int status = -1;
  const std::string log = sh("update-mime-database " + shell_word(mime) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << log;
  const std::string globs = sh("cat " + shell_word(mime + "/globs2"));
  EXPECT_NE(globs.find(":application/x-arcball-points:*.xyz"), std::string::npos) << globs;
  const std::string parents = sh("cat " + shell_word(mime + "/subclasses"));
  EXPECT_NE(parents.find("application/x-arcball-points text/plain"), std::string::npos) << parents;
}

// The icon is the load button's picture: the 16 x 16 square from column 2,
// row 2 of its 23 x 23 table, each pixel enlarged to scale x scale. The
// probes are table pixels (column, row) of known rows: row 7 begins
// "00123211", row 11 "0012321555", row 16 "0000444"; index 0 is the
// transparent background, 1 black, 2 yellow, 4 grey, 5 olive.
struct Probe {
  int column, row;
  unsigned char r, g, b, a;
};
const Probe kProbes[] = {
    {2, 2, 0, 0, 0, 0},           // background: transparent
    {2, 7, 0, 0, 0, 255},         // the folder's outline
    {3, 7, 255, 255, 0, 255},     // its yellow back
    {7, 11, 132, 132, 0, 255},    // its olive front flap
    {4, 16, 128, 128, 128, 255},  // the shadow
    {17, 16, 0, 0, 0, 0},         // right of the shadow
};

TEST_F(Installed, TheIconIsTheOpenFolderAtEverySize) {
  for (int scale = 1; scale <= 4; ++scale) {
    const int size = 16 * scale;
    const std::string s = std::to_string(size);
    SCOPED_TRACE(s + "x" + s);
    const std::string png =
        path(("share/icons/hicolor/" + s + "x" + s + "/apps/arcball.png").c_str());
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> data(
        stbi_load(png.c_str(), &w, &h, &channels, 4), stbi_image_free);
    ASSERT_TRUE(data) << png;
    EXPECT_EQ(channels, 4);  // the PNG itself carries alpha
    ASSERT_EQ(w, size);
    ASSERT_EQ(h, size);
    for (const Probe& p : kProbes) {
      // Every pixel of the probe's enlarged block.
      int wrong = 0;
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) {
          const int x = (p.column - 2) * scale + dx, y = (p.row - 2) * scale + dy;
          const unsigned char* px = data.get() + 4 * (y * w + x);
          if (px[3] != p.a || (p.a != 0 && (px[0] != p.r || px[1] != p.g || px[2] != p.b))) ++wrong;
        }
      EXPECT_EQ(wrong, 0) << "table pixel " << p.column << "," << p.row;
    }
  }
}

TEST_F(Installed, TheManualPagesFormatCleanly) {
  struct Page {
    const char* file;
    std::vector<const char*> mentions;
  };
  const Page pages[] = {
      {"share/man/man1/arcball.1.gz", {"arcball [FILE]", "--version", "pontos lidos", "Esc"}},
      {"share/man/man1/arcball-fit.1.gz",
       {"--radius", "--cylinders", "--outliers", "--max-steps", "--json", "--trace", "--map",
        "--residuals", "--gui-steps", "--threads", "stop_reason", "binary_compressed"}},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.file);
    int status = -1;
    // Warnings of the formatter go to standard error, and fail the check;
    // man takes the formatting out when its output is not a terminal.
    const std::string text =
        sh("MANWIDTH=200 man --warnings=all -l " + shell_word(path(page.file)) + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    EXPECT_EQ(text.find('@'), std::string::npos) << "a value was not filled in";
    EXPECT_NE(text.find(std::string("arcball ") + ARCBALL_VERSION), std::string::npos);
    for (const char* m : page.mentions) EXPECT_NE(text.find(m), std::string::npos) << m;
  }
}

// === The Debian package, built from this build tree and unpacked

TEST(DebianPackage, InstallsTheProgramsAndTheirDesktopFiles) {
  gui::TempDir dir;
  int status = -1;
  const std::string log =
      sh("cd " + shell_word(dir.path()) + " && " + shell_word(CPACK_COMMAND) + " -G DEB --config " +
             shell_word(std::string(TEST_BINARY_DIR) + "/CPackConfig.cmake") + " -B " +
             shell_word(dir.path() + "/out") + " 2>&1",
         &status);
  ASSERT_EQ(status, 0) << log;
  const std::string deb = sh("ls " + shell_word(dir.path() + "/out") + "/*.deb");
  ASSERT_TRUE(is_file(deb)) << log;

  EXPECT_EQ(sh("dpkg-deb -f " + shell_word(deb) + " Package"), "arcball");
  EXPECT_EQ(sh("dpkg-deb -f " + shell_word(deb) + " Version"), ARCBALL_VERSION);
  // The libraries the programs link, named by their Debian packages.
  const std::string depends = sh("dpkg-deb -f " + shell_word(deb) + " Depends");
  for (const char* lib : {"libfltk1.3", "libfltk-gl1.3", "libglu1", "libstdc++6"})
    EXPECT_NE(depends.find(lib), std::string::npos) << lib << " not in: " << depends;

  const std::string root = dir.path() + "/root";
  ASSERT_EQ(sh("dpkg -x " + shell_word(deb) + " " + shell_word(root) + " 2>&1", &status), "");
  ASSERT_EQ(status, 0);
  for (const char* f : kInstalledFiles) EXPECT_TRUE(is_file(root + "/usr/" + f)) << f;
  const std::string entry = root + "/usr/share/applications/arcball.desktop";
  EXPECT_EQ(sh("desktop-file-validate " + shell_word(entry) + " 2>&1", &status), "");
  EXPECT_EQ(status, 0);

  // Run from the unpacked tree, with the system's library paths only.
  EXPECT_EQ(sh("env -u DISPLAY -u LD_LIBRARY_PATH " + shell_word(root + "/usr/bin/arcball") +
                   " --version",
               &status),
            std::string("arcball ") + ARCBALL_VERSION);
  EXPECT_EQ(status, 0);
}

}  // namespace
