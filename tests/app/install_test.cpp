// What a user gets from `cmake --install` and from the Debian package
// (`cpack -G DEB`, unpacked with `dpkg -x`): the two programs, the desktop
// entry, the MIME types of point files, the icon theme's PNGs and SVG, the
// manual pages, the licence and changelog, each checked with the tool a
// desktop or Debian uses on it; the Python module, imported by Debian's
// Python from where it was installed; the C++ library, linked by a program
// of one's own through CMake's package and through pkg-config; and that the
// packages scripts/run.sh installs hold everything the two programs are
// built from.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <nlohmann/json.hpp>

#include "app/gui_driver.h"
#include "other_user.h"
#include "test_common.h"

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
    "share/icons/hicolor/128x128/apps/arcball.png",
    "share/icons/hicolor/256x256/apps/arcball.png",
    "share/icons/hicolor/scalable/apps/arcball.svg",
    "share/man/man1/arcball.1.gz",
    "share/man/man1/arcball-fit.1.gz",
    "share/doc/arcball/copyright",
    "share/doc/arcball/changelog.gz",
    "lib/libarcball_fit.a",
    "lib/cmake/ArcballFit/ArcballFitConfig.cmake",
    "lib/cmake/ArcballFit/ArcballFitConfigVersion.cmake",
    "lib/cmake/ArcballFit/ArcballFitTargets.cmake",
    "lib/pkgconfig/arcball-fit.pc",
    "include/arcball/cloud_fit/cloud_fit.h",
    "include/arcball/scene/scene.h",
};

// Where Debian's Python finds modules of a prefix /usr (both layouts).
const std::string kDebianPython = "lib/python3/dist-packages";

const char kMaintainer[] = "Arc Ball authors <arcball-authors@users.noreply.github.com>";

bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string shell_word(const std::string& s) { return "'" + s + "'"; }

// The lines of a command's output.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool have_program(const char* name) {
  return sh(std::string("command -v ") + name + " >/dev/null 2>&1; echo $?") == "0";
}

// An RGBA picture decoded from a PNG file; empty when it does not decode.
struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> rgba;
};

Picture load_png(const std::string& path) {
  Picture p;
  unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &p.channels, 4);
  if (data) {
    p.rgba.assign(data, data + 4 * static_cast<size_t>(p.width) * p.height);
    stbi_image_free(data);
  }
  return p;
}

// The largest and the mean difference of two equal-sized pictures, over
// the premultiplied colour and the alpha of every pixel, in 0..255.
struct Difference {
  double largest = 0, mean = 0;
};

Difference difference(const Picture& a, const Picture& b) {
  Difference d;
  const size_t pixels = a.rgba.size() / 4;
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned char *p = &a.rgba[4 * i], *q = &b.rgba[4 * i];
    double worst = std::abs(p[3] - q[3]);
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(p[c] * p[3] - q[c] * q[3]) / 255.0);
    d.largest = std::max(d.largest, worst);
    d.mean += worst / pixels;
  }
  return d;
}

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
  static std::string path(const std::string& relative) { return path(relative.c_str()); }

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

TEST_F(Installed, TheDesktopEntryValidatesAndOpensPointFilesOnly) {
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
  // Not text/plain: the program is offered for point files, not for every
  // text file.
  EXPECT_EQ(key("MimeType"),
            "application/x-arcball-points;model/x.ply;model/x.pcd;application/vnd.las;");
}

// What a desktop takes a file to be, by its name and its first bytes, with
// this package's MIME types beside the system's.
struct FileType {
  const char* name;
  const char* content;
  const char* type;
};
const FileType kFileTypes[] = {
    {"cloud.xyz", "51.0 0.0 -20.0\n44.2 25.5 -20.0\n", "application/x-arcball-points"},
    {"cloud.txt", "51.0 0.0 -20.0\n44.2 25.5 -20.0\n", "text/plain"},
    {"scan.ply", "ply\nformat ascii 1.0\nelement vertex 0\nend_header\n", "model/x.ply"},
    {"scan_crlf.ply", "ply\r\nformat ascii 1.0\r\nelement vertex 0\r\nend_header\r\n",
     "model/x.ply"},
    {"scan", "ply\nformat binary_little_endian 1.0\n", "model/x.ply"},
    {"scan.pcd", "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z\n",
     "model/x.pcd"},
    {"bare.pcd", "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\n", "model/x.pcd"},
    {"survey.las", "LASF\x01\x02\x03\x04\xff\xfe", "application/vnd.las"},
    {"survey", "LASF\x01\x02\x03\x04\xff\xfe", "application/vnd.las"},
    // A Kodak Photo CD picture keeps its own type.
    {"photo.pcd", "\xff\xff\xff\xff\x01\x02\x03\x04not a point cloud", "image/x-photo-cd"},
    // A text that opens with VERSION but holds no PCD header is no cloud.
    {"VERSION", "VERSION 2.1\nchanges since 2.0\n", "text/plain"},
};

TEST_F(Installed, TheMimeDatabaseKnowsPointFilesByNameAndContent) {
  // update-mime-database builds the lookup tables a desktop reads, here
  // from this package file alone.
  const std::string mime = path("share/mime");
  int status = -1;
  const std::string log = sh("update-mime-database " + shell_word(mime) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << log;
  const std::string globs = sh("cat " + shell_word(mime + "/globs2"));
  EXPECT_NE(globs.find(":application/x-arcball-points:*.xyz"), std::string::npos) << globs;
  EXPECT_NE(globs.find(":model/x.ply:*.ply"), std::string::npos) << globs;
  EXPECT_NE(globs.find(":model/x.pcd:*.pcd"), std::string::npos) << globs;
  EXPECT_NE(globs.find(":application/vnd.las:*.las"), std::string::npos) << globs;
  EXPECT_EQ(globs.find("text/plain"), std::string::npos) << globs;

  if (!have_program("gio")) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
  gui::TempDir files;
  for (const FileType& f : kFileTypes) files.write(f.name, f.content);
  for (const FileType& f : kFileTypes) {
    // GIO's lookup reads the databases of XDG_DATA_DIRS in order.
    const std::string type =
        sh("cd " + shell_word(files.path()) + " && XDG_DATA_DIRS=" + shell_word(path("share")) +
           ":/usr/share XDG_DATA_HOME=" + shell_word(files.path() + "/none") +
           " GIO_USE_VFS=local gio info -a standard::content-type " + shell_word(f.name) +
           " | sed -n 's/^ *standard::content-type: //p'");
    EXPECT_EQ(type, f.type) << f.name;
  }
}

// The icon at every size: a square RGBA picture with a transparent
// background and something opaque in the middle, and the same picture as
// the SVG drawn by librsvg at that size. From 64 pixels up the two are
// drawn from the same shapes with the same widths, so they agree to the
// antialiasing of the edges; below, the PNG keeps lines at least a pixel
// wide and, at 16, leaves the points out, so they agree on the whole only.
struct IconSize {
  int size;
  double mean_below, largest_below;  // the difference from the SVG, 0..255
};
const IconSize kIconSizes[] = {
    {16, 32, 256}, {32, 8, 256}, {48, 2, 256}, {64, 2, 48}, {128, 2, 48}, {256, 2, 48},
};

TEST_F(Installed, TheIconIsTheSamePictureAtEverySizeAndAsSvg) {
  const std::string svg = path("share/icons/hicolor/scalable/apps/arcball.svg");
  const bool have_rsvg = have_program("rsvg-convert");
  gui::TempDir dir;
  for (const IconSize& icon : kIconSizes) {
    const int size = icon.size;
    const std::string s = std::to_string(size);
    SCOPED_TRACE(s + "x" + s);
    const Picture png = load_png(path("share/icons/hicolor/" + s + "x" + s + "/apps/arcball.png"));
    ASSERT_FALSE(png.rgba.empty());
    EXPECT_EQ(png.channels, 4);  // the PNG itself carries alpha
    ASSERT_EQ(png.width, size);
    ASSERT_EQ(png.height, size);
    for (int corner : {0, size - 1, size * (size - 1), size * size - 1})
      EXPECT_EQ(png.rgba[4 * corner + 3], 0) << "corner pixel " << corner;
    EXPECT_EQ(png.rgba[4 * (size / 2 * size + size / 2) + 3], 255) << "the middle";

    if (!have_rsvg) continue;
    const std::string drawn = dir.path() + "/svg" + s + ".png";
    int status = -1;
    const std::string log = sh("rsvg-convert -w " + s + " -h " + s + " -o " + shell_word(drawn) +
                                   " " + shell_word(svg) + " 2>&1",
                               &status);
    ASSERT_EQ(status, 0) << log;
    const Picture from_svg = load_png(drawn);
    ASSERT_EQ(from_svg.width, size);
    ASSERT_EQ(from_svg.height, size);
    const Difference d = difference(png, from_svg);
    EXPECT_LT(d.mean, icon.mean_below);
    EXPECT_LT(d.largest, icon.largest_below);
  }
  if (!have_rsvg) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed: SVG not drawn";
}

TEST_F(Installed, TheManualPagesFormatCleanly) {
  struct Page {
    const char* file;
    std::vector<const char*> mentions;
  };
  const Page pages[] = {
      {"share/man/man1/arcball.1.gz",
       {"arcball [--] [FILE]", "-h, --help", "--version", "pontos lidos", "Esc", "Portuguese",
        "EXIT STATUS", "cannot open the display", "LAS", "first 50000", "/dev/null"}},
      {"share/man/man1/arcball-fit.1.gz", {"--radius",  "--radius-range", "--axis",
                                           "--crop",    "scalar_shape",   "--cylinders",
                                           "--planes",  "--outliers",     "--max-steps",
                                           "--json",    "--wide",         "--trace",
                                           "--map",     "--residuals",    "--gui-steps",
                                           "--threads", "stop_reason",    "binary_compressed",
                                           "LAS",       "LAZ AND E57",    "no cylinder found",
                                           "skipped"}},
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

// Debian's Python, with nothing of this shell's environment but what is
// given (and, in a sanitizer build, the sanitizer's runtime: PYTHON_ENV),
// runs `code` in `dir`; what it prints, trimmed.
std::string python(const std::string& environment, const std::string& dir, const std::string& code,
                   int* status) {
  return sh("cd " + shell_word(dir) + " && env -i PATH=/usr/bin:/bin " + PYTHON_ENV + " " +
                environment + " " + shell_word(PYTHON3) + " -c " + shell_word(code) + " 2>&1",
            status);
}

TEST_F(Installed, ThePythonModuleImportsFromThePrefix) {
  const std::string site = path(kDebianPython);
  EXPECT_TRUE(is_file(site + "/" + PYTHON_MODULE));
  int status = -1;
  // partial_cylinder.txt holds 3000 points, all finite, on one cylinder.
  EXPECT_EQ(python("PYTHONPATH=" + shell_word(site), TEST_DATA_DIR,
                   "import arcball_fit as a; p, s = a.read(\"partial_cylinder.txt\"); "
                   "print(len(p), s, len(a.segment(p).cylinders))",
                   &status),
            "3000 0 1");
  EXPECT_EQ(status, 0);
}

// A prefix in a home (PREFIX=$HOME/.local): the module goes to the user's
// site directory, which Python reads without being told.
TEST(InstallIntoAHome, PutsThePythonModuleInTheUsersSiteDirectory) {
  gui::TempDir home;
  const std::string prefix = home.path() + "/.local";
  int status = -1;
  const std::string log =
      sh(shell_word(CMAKE_COMMAND) + " --install " + shell_word(TEST_BINARY_DIR) + " --prefix " +
             shell_word(prefix) + " 2>&1",
         &status);
  ASSERT_EQ(status, 0) << log;
  const std::string module =
      prefix + "/lib/python" + PYTHON_VERSION + "/site-packages/" + PYTHON_MODULE;
  EXPECT_TRUE(is_file(module));
  EXPECT_EQ(python("HOME=" + shell_word(home.path()), home.path(),
                   "import arcball_fit; print(arcball_fit.__file__)", &status),
            module);
  EXPECT_EQ(status, 0);
}

// examples/fit_example, a CMake project of its own, built against the
// prefix (find_package(ArcballFit)), and its source compiled again with
// pkg-config's flags: both print the cylinders of the rack with the
// figures arcball-fit gives, to the last bit.
TEST_F(Installed, AnOutsideProgramLinksTheLibrary) {
  gui::TempDir dir;
  const std::string example = std::string(SOURCE_DIR) + "/examples/fit_example";
  int status = -1;
  std::string log =
      sh(shell_word(CMAKE_COMMAND) + " -S " + shell_word(example) + " -B " +
             shell_word(dir.path() + "/build") + " -G " + shell_word(CMAKE_GENERATOR) +
             " -DCMAKE_MAKE_PROGRAM=" + shell_word(MAKE_PROGRAM) +
             " -DCMAKE_CXX_COMPILER=" + shell_word(CXX_COMPILER) +
             " -DCMAKE_PREFIX_PATH=" + shell_word(prefix_) + " 2>&1 && " +
             shell_word(CMAKE_COMMAND) + " --build " + shell_word(dir.path() + "/build") + " 2>&1",
         &status);
  ASSERT_EQ(status, 0) << log;
  log = sh("PKG_CONFIG_PATH=" + shell_word(path("lib/pkgconfig")) +
               " && export PKG_CONFIG_PATH && " + shell_word(CXX_COMPILER) + " -std=c++17 -o " +
               shell_word(dir.path() + "/by_pc") + " " + shell_word(example + "/fit_example.cpp") +
               " $(pkg-config --cflags --libs arcball-fit) 2>&1",
           &status);
  ASSERT_EQ(status, 0) << log;

  const std::string rack = std::string(TEST_DATA_DIR) + "/rack.ply";
  std::string expected;
  for (const std::string& line :
       lines_of(sh(shell_word(FIT_EXE) + " --json --cylinders 5 " + shell_word(rack)))) {
    const nlohmann::json j = nlohmann::json::parse(line);
    char buf[200];
    const auto& a = j["axis_direction"];
    std::snprintf(buf, sizeof buf, "radius %.17g axis %.17g %.17g %.17g\n",
                  j["radius"].get<double>(), a[0].get<double>(), a[1].get<double>(),
                  a[2].get<double>());
    expected += buf;
  }
  ASSERT_EQ(lines_of(expected).size(), 5u);
  for (const std::string& program : {dir.path() + "/build/fit_example", dir.path() + "/by_pc"}) {
    EXPECT_EQ(sh("env -u LD_LIBRARY_PATH " + shell_word(program) + " " + shell_word(rack) + " 5",
                 &status) +
                  "\n",
              expected)
        << program;
    EXPECT_EQ(status, 0);
  }
}

// === The Debian package, built from this build tree and unpacked

class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<gui::TempDir>();
    int status = -1;
    log_ = sh("cd " + shell_word(dir_->path()) + " && " + shell_word(CPACK_COMMAND) +
                  " -G DEB --config " +
                  shell_word(std::string(TEST_BINARY_DIR) + "/CPackConfig.cmake") + " -B " +
                  shell_word(dir_->path() + "/out") + " 2>&1",
              &status);
    if (status == 0) deb_ = sh("ls " + shell_word(dir_->path() + "/out") + "/*.deb");
    if (is_file(deb_)) {
      root_ = dir_->path() + "/root";
      log_ += sh("dpkg -x " + shell_word(deb_) + " " + shell_word(root_) + " 2>&1", &status);
      if (status != 0) root_.clear();
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(is_file(deb_)) << log_;
    ASSERT_FALSE(root_.empty()) << log_;
  }

  static std::string field(const char* name) {
    return sh("dpkg-deb -f " + shell_word(deb_) + " " + name);
  }

  static std::unique_ptr<gui::TempDir> dir_;
  static std::string deb_, root_, log_;
};
std::unique_ptr<gui::TempDir> DebianPackage::dir_;
std::string DebianPackage::deb_, DebianPackage::root_, DebianPackage::log_;

TEST_F(DebianPackage, InstallsTheProgramsAndTheirDesktopFiles) {
  EXPECT_EQ(field("Package"), "arcball");
  EXPECT_EQ(field("Version"), ARCBALL_VERSION);
  EXPECT_EQ(field("Maintainer"), kMaintainer);
  // The libraries the programs link, named by their Debian packages.
  const std::string depends = field("Depends");
  for (const char* lib : {"libfltk1.3", "libfltk-gl1.3", "libglu1", "libstdc++6"})
    EXPECT_NE(depends.find(lib), std::string::npos) << lib << " not in: " << depends;

  for (const char* f : kInstalledFiles) EXPECT_TRUE(is_file(root_ + "/usr/" + f)) << f;
  int status = -1;
  const std::string entry = root_ + "/usr/share/applications/arcball.desktop";
  EXPECT_EQ(sh("desktop-file-validate " + shell_word(entry) + " 2>&1", &status), "");
  EXPECT_EQ(status, 0);

  // The Python module where Debian's Python reads modules, importable.
  const std::string site = root_ + "/usr/" + kDebianPython;
  EXPECT_TRUE(is_file(site + "/" + PYTHON_MODULE));
  EXPECT_EQ(python("PYTHONPATH=" + shell_word(site), root_,
                   "import arcball_fit; print(arcball_fit.segment.__name__)", &status),
            "segment");

  // Run from the unpacked tree, with the system's library paths only.
  EXPECT_EQ(sh("env -u DISPLAY -u LD_LIBRARY_PATH " + shell_word(root_ + "/usr/bin/arcball") +
                   " --version",
               &status),
            std::string("arcball ") + ARCBALL_VERSION);
  EXPECT_EQ(status, 0);
}

TEST_F(DebianPackage, CarriesItsLicenceAndAChangelogOfItsVersion) {
  const std::string doc = root_ + "/usr/share/doc/arcball/";
  // Machine-readable: a header paragraph naming the format, then Files
  // paragraphs; ours is the MIT licence, which Debian calls Expat.
  const std::string copyright = test::read_file(doc + "copyright");
  EXPECT_EQ(copyright.rfind(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u);
  EXPECT_NE(copyright.find("Files: *\nCopyright: 2026 the Arc Ball authors\nLicense: Expat\n"),
            std::string::npos);
  EXPECT_NE(test::read_file(std::string(SOURCE_DIR) + "/LICENSE")
                .find("Copyright (c) 2026 the Arc Ball authors"),
            std::string::npos);
  // Every header-only library whose code the programs' sources include has
  // its paragraph.
  const struct {
    const char* include;  // as the sources write it
    const char* files;    // the paragraph's Files line
  } libraries[] = {{"<CLI/", "usr/include/CLI/*"},
                   {"<nlohmann/", "usr/include/nlohmann/*"},
                   {"<stb/", "usr/include/stb/*"},
                   {"<fast_float/", "usr/include/fast_float/*"},
                   {"<nanoflann.hpp>", "usr/include/nanoflann.hpp"}};
  for (const auto& lib : libraries) {
    const std::string used = sh("grep -rlF '#include " + std::string(lib.include) + "' " +
                                shell_word(std::string(SOURCE_DIR) + "/src") + " | head -1");
    if (used.empty()) continue;
    EXPECT_NE(copyright.find(std::string("Files: ") + lib.files + "\n"), std::string::npos)
        << lib.include << " is included by " << used;
  }

  // The changelog in Debian's format, read back by dpkg's own parser: its
  // latest entry is this version's.
  int status = -1;
  const std::string fields = sh("gzip -dc " + shell_word(doc + "changelog.gz") +
                                    " | dpkg-parsechangelog -l - 2>&1 | grep -E "
                                    "'^(Source|Version|Maintainer):'",
                                &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fields, std::string("Source: arcball\nVersion: ") + ARCBALL_VERSION +
                        "\nMaintainer: " + kMaintainer);
}

TEST_F(DebianPackage, LintianFindsNoError) {
  if (!have_program("lintian")) GTEST_SKIP() << "lintian is not installed: package not checked";
  int status = -1;
  // Errors only fail the check; warnings and notes are printed for the
  // record. lintian's note about running as root goes to standard error.
  const std::string report =
      sh("lintian --fail-on error --display-info " + shell_word(deb_) + " 2>/dev/null", &status);
  std::cout << "lintian:\n" << (report.empty() ? "(nothing to report)" : report) << "\n";
  EXPECT_EQ(status, 0) << report;
  for (const std::string& line : lines_of(report)) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

// === scripts/install.sh without root

// A user who can write to PREFIX gets no root step at all: with packages
// missing (here every one, as an empty package database makes them look),
// the script names them for an administrator and stops, before building,
// without calling sudo or apt-get (stand-ins that leave a mark) and without
// making the prefix. As root the test runs it as nobody.
TEST(InstallScript, ForAPrefixOfTheUsersOwnNamesTheMissingPackagesAndAsksNoRoot) {
  const bool root = geteuid() == 0;
  if (root && !have_program("setpriv")) GTEST_SKIP() << "setpriv is missing: cannot drop root";
  gui::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(sh("mkdir -p " + shell_word(dir.path() + "/bin") + " " +
               shell_word(dir.path() + "/dpkg/info") + " && touch " +
               shell_word(dir.path() + "/dpkg/status") + " && chmod -R a+rwX " +
               shell_word(dir.path()) + " && echo ok"),
            "ok");
  for (const char* tool : {"sudo", "apt-get"}) {
    const std::string fake = dir.path() + "/bin/" + tool;
    dir.write(std::string("bin/") + tool,
              "#!/bin/sh\ntouch '" + dir.path() + "/called-" + tool + "'\nexit 1\n");
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
  }
  // The two scripts it runs before it would build, copied where nobody can
  // read them: the checkout itself may be private to its owner.
  const std::string script = dir.path() + "/tree/scripts/install.sh";
  for (const char* name : {"install.sh", "install-deps.sh"}) {
    const std::string why =
        test::copy_for_other_user(std::string(SOURCE_DIR) + "/scripts/" + name,
                                  dir.path() + "/tree/scripts/" + name, 0755, dir.path());
    ASSERT_EQ(why, "");
  }
  if (root) {
    const std::string why = test::other_user_can_reach(script, X_OK);
    if (!why.empty()) GTEST_SKIP() << "cannot run the script as another user: " << why;
  }
  const std::string prefix = dir.path() + "/home/.local";
  int status = -1;
  const std::string out = sh(std::string(root ? test::kAsOtherUser : "") +
                                 "env -i PATH=" + shell_word(dir.path() + "/bin:/usr/bin:/bin") +
                                 " HOME=" + shell_word(dir.path() + "/home") +
                                 " DPKG_ADMINDIR=" + shell_word(dir.path() + "/dpkg") + " PREFIX=" +
                                 shell_word(prefix) + " " + shell_word(script) + " 2>&1",
                             &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("ask an administrator"), std::string::npos) << out;
  const std::string run_set =
      sh(shell_word(std::string(SOURCE_DIR) + "/scripts/install-deps.sh") + " --list run");
  for (const std::string& package : lines_of(run_set))
    EXPECT_NE(out.find(" " + package), std::string::npos) << package << " not named in:\n" << out;
  EXPECT_FALSE(is_file(dir.path() + "/called-sudo"));
  EXPECT_FALSE(is_file(dir.path() + "/called-apt-get"));
  EXPECT_NE(access(prefix.c_str(), F_OK), 0) << "the prefix was made";
}

// === The packages scripts/run.sh installs
//
// Every file that building arcball and arcball-fit read (the headers the
// compiler recorded, the shared libraries linked that the programs call,
// the compiler, CMake and Ninja) must come from a package of the run
// set or from one they depend on: then a machine with only those packages
// builds the two programs. Read from this build tree's Ninja records.

// The packages the run set brings: the set, what it depends on, and the
// packages every Debian system has (Essential).
std::set<std::string> run_set_closure() {
  const std::string set = sh(shell_word(std::string(SOURCE_DIR) + "/scripts/install-deps.sh") +
                             " --list run | tr '\\n' ' '");
  std::set<std::string> closure;
  for (std::string line :
       lines_of(sh("apt-cache depends --recurse --installed --no-recommends --no-suggests "
                   "--no-conflicts --no-breaks --no-replaces --no-enhances " +
                   set + " 2>/dev/null") +
                "\n" + sh("dpkg-query -W -f='${Package} ${Essential}\\n' | sed -n 's/ yes$//p'"))) {
    if (line.empty() || line[0] == ' ') continue;
    if (line.front() == '<' && line.back() == '>') line = line.substr(1, line.size() - 2);
    closure.insert(line.substr(0, line.find(':')));
  }
  return closure;
}

// The names of the dynamic symbols an nm command lists, without versions.
std::set<std::string> dynamic_symbols(const std::string& nm) {
  std::set<std::string> names;
  for (const std::string& line : lines_of(sh(nm + " 2>/dev/null"))) {
    const std::string name = line.substr(line.find_last_of(' ') + 1);
    names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

// Absolute paths outside the source and build trees that building the two
// programs read.
std::set<std::string> files_the_build_read() {
  const std::string ninja =
      "cd " + shell_word(TEST_BINARY_DIR) + " && " + shell_word(MAKE_PROGRAM) + " -t ";
  const std::string programs = "bin/arcball bin/arcball-fit";
  std::string objects;
  for (const std::string& input : lines_of(sh(ninja + "inputs " + programs)))
    if (input.size() > 2 && input.compare(input.size() - 2, 2, ".o") == 0) objects += input + " ";
  std::string files = sh(ninja + "deps " + objects + " | sed -n 's|^    \\(/.*\\)|\\1|p'") + "\n";
  // Shared libraries on the link lines that define a symbol the programs
  // take from outside: CMake also links libraries it found that nothing
  // calls, which a machine without them builds without.
  for (const char* program : {"bin/arcball", "bin/arcball-fit"}) {
    const std::set<std::string> wanted = dynamic_symbols(
        "nm -D --undefined-only " + shell_word(std::string(TEST_BINARY_DIR) + "/" + program));
    const std::string link = sh(ninja + "commands " + program + " | tail -1 | tr ' ' '\\n'");
    for (const std::string& library : lines_of(link)) {
      if (library.empty() || library[0] != '/' || library.size() < 4 ||
          library.compare(library.size() - 3, 3, ".so") != 0)
        continue;
      for (const std::string& symbol :
           dynamic_symbols("nm -D --defined-only " + shell_word(library)))
        if (wanted.count(symbol)) {
          files += library + "\n";
          break;
        }
    }
  }
  files += sh("realpath -e " + shell_word(CXX_COMPILER) + " " + shell_word(CMAKE_COMMAND) + " " +
              shell_word(MAKE_PROGRAM));
  // ".." taken out, links kept: the names are the ones packages install.
  // The list goes through a file: as one command line it could pass the
  // system's limit on an argument's length.
  const std::vector<std::string> all = lines_of(files);
  const std::set<std::string> unique(all.begin(), all.end());
  gui::TempDir dir;
  std::string list;
  for (const std::string& f : unique)
    if (!f.empty()) list += f + "\n";
  dir.write("files", list);
  std::set<std::string> out;
  for (const std::string& f : lines_of(
           sh("xargs -d '\\n' realpath -s -e < " + shell_word(dir.path() + "/files") + " 2>&1"))) {
    if (f.rfind(SOURCE_DIR, 0) != 0 && f.rfind(TEST_BINARY_DIR, 0) != 0) out.insert(f);
  }
  return out;
}

// dpkg -S: "package[:arch][, package...]: path" for every file a package
// installed; the first owner found in the closure, else the first owner.
std::map<std::string, std::string> owners(const std::set<std::string>& files,
                                          const std::set<std::string>& closure) {
  gui::TempDir dir;
  std::string list;
  for (const std::string& f : files) list += f + "\n";
  dir.write("files", list);
  std::map<std::string, std::string> owner_of;
  for (const std::string& line : lines_of(
           sh("xargs -d '\\n' dpkg -S < " + shell_word(dir.path() + "/files") + " 2>/dev/null"))) {
    const size_t colon_space = line.find(": ");
    if (colon_space == std::string::npos) continue;
    const std::string file = line.substr(colon_space + 2);
    std::istringstream each(line.substr(0, colon_space));
    for (std::string owner; std::getline(each, owner, ',');) {
      owner.erase(0, owner.find_first_not_of(' '));
      owner = owner.substr(0, owner.find(':'));
      if (!owner_of.count(file) || closure.count(owner)) owner_of[file] = owner;
      if (closure.count(owner)) break;
    }
  }
  return owner_of;
}

TEST(RunPackages, HoldEverythingTheTwoProgramsAreBuiltFrom) {
  if (std::string(MAKE_PROGRAM).find("ninja") == std::string::npos)
    GTEST_SKIP() << "this build tree is not Ninja's: no record of the headers read";
  if (!have_program("dpkg") || !have_program("apt-cache"))
    GTEST_SKIP() << "not a Debian system: no packages to check";
  const std::set<std::string> closure = run_set_closure();
  const std::set<std::string> files = files_the_build_read();
  ASSERT_GT(files.size(), 100u) << "too few files: the build's records were not read";
  const std::map<std::string, std::string> owner_of = owners(files, closure);
  std::map<std::string, std::string> outside;  // package -> a file of it
  for (const std::string& f : files) {
    const auto owner = owner_of.find(f);
    if (owner == owner_of.end())
      ADD_FAILURE() << f << " belongs to no Debian package";
    else if (!closure.count(owner->second))
      outside.emplace(owner->second, f);
  }
  for (const auto& [package, file] : outside)
    ADD_FAILURE() << package << " (" << file << ", ...) is neither in scripts/install-deps.sh's "
                  << "run set nor something it depends on";
}

}  // namespace
