// --gui-steps prints exactly what the desktop program prints for the same
// file and presses: the desktop is started under Xvfb, loads the file
// through its dialog and gets ICP pressed three times; the two standard
// outputs must be the same bytes. With no press, the command prints what
// the desktop printed before its first step. A file that cannot be read,
// or gives no point, prints what the desktop prints for it and fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/gui_driver.h"
#include "cloud_io/scan_fixture.h"
#include "test_common.h"

namespace {

const char* const kSample = "partial_cylinder.txt";

// Standard output of arcball-fit with `args`; *status its exit status.
std::string fit(const std::string& args, int* status) {
  std::string out =
      gui::sh(std::string("'") + FIT_EXE + "' " + args + " 2>/dev/null; echo \"#$?\"");
  const auto mark = out.rfind('#');
  *status = std::atoi(out.c_str() + mark + 1);
  out.erase(mark);
  return out;
}

TEST(GuiSteps, SameBytesAsTheDesktopProgram) {
  const std::string sample = test::read_file(std::string(TEST_DATA_DIR) + "/" + kSample);
  ASSERT_FALSE(sample.empty());
  gui::TempDir dir;
  dir.write(kSample, sample);
  const std::string path = dir.path() + "/" + kSample;

  gui::Program program(ARCBALL_EXE, dir.path());
  ASSERT_TRUE(program.find()) << "no \"Arc Ball\" window";
  ASSERT_TRUE(program.load_points_file(kSample));
  // "ICP" is the toolbar's last element, at its right end.
  gui::Rect w = program.window_rect(), c = program.canvas_rect();
  const int bar = c.y - w.y;
  for (int press = 1; press <= 3; ++press) {
    gui::Program::click(w.x + w.width - 12, w.y + bar / 2);
    for (int i = 0;
         i < 20 * gui::kPatience && test::count_of(program.output(), "\nR\n") < (std::size_t)press;
         ++i)
      gui::sleep_ms(50);
  }
  program.key("Escape");
  ASSERT_EQ(program.wait_exit(gui::kPatience), 0) << program.errors();
  const std::string desktop = program.output();
  ASSERT_EQ(test::count_of(desktop, "\nCP\n"), 3u);

  // fit() marks the end of the output with "#".
  ASSERT_EQ(desktop.find('#'), std::string::npos);
  int status = -1;
  const std::string three = fit("--gui-steps 3 '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(three == desktop) << "arcball-fit: " << three.size()
                                << " bytes, desktop: " << desktop.size() << " bytes";

  const std::string none = fit("--gui-steps 0 '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(none, desktop.substr(0, desktop.find("\nCP\n")));

  // Standard input reads as the file, redirected or through a pipe.
  const std::string redirected = fit("--gui-steps 3 - < '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(redirected == desktop);
  int pipe_status = -1;
  gui::sh("cat '" + path + "' | '" + FIT_EXE + "' --gui-steps 3 - > '" + dir.path() + "/piped.txt'",
          &pipe_status);
  EXPECT_EQ(pipe_status, 0);
  EXPECT_TRUE(test::read_file(dir.path() + "/piped.txt") == desktop);

  // A file the desktop cannot open: it prints nothing; the command says why
  // on standard error only, and fails.
  const std::string missing = fit("--gui-steps 2 '" + dir.path() + "/none.txt'", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(missing, "");
}

// === Files that give no point
//
// What the command prints on each stream, and its status, for a path that
// cannot be read or holds no point: standard output as the desktop's
// (nothing when the file is not read; the count line when it is), the
// reason on standard error, status 1.

enum class Make { kFile, kFifo, kDirectory, kNothing };

struct NoPoint {
  const char* name;
  const char* path;  // in the test's directory
  Make make;
  const char* content;  // of a kFile
  const char* out;
  const char* err;  // after "PATH: "
};

void PrintTo(const NoPoint& c, std::ostream* os) { *os << c.name; }

const NoPoint kNoPoint[] = {
    {"Missing", "none.txt", Make::kNothing, "", "",
     "não foi possível abrir o arquivo: No such file or directory"},
    {"Directory", "pasta", Make::kDirectory, "", "",
     "não foi possível ler o arquivo: Is a directory"},
    {"FifoWithoutAWriter", "pipe.txt", Make::kFifo, "", "",
     "não foi possível ler o arquivo: é um FIFO (pipe nomeado) sem nenhum processo escrevendo "
     "nele"},
    {"DevNull", "/dev/null", Make::kNothing, "", "0 pontos lidos\n",
     "nenhum ponto lido: o arquivo está vazio"},
    {"CharacterDevice", "/dev/zero", Make::kNothing, "", "",
     "não foi possível ler o arquivo: é um dispositivo de caracteres, não um arquivo comum"},
    {"EmptyFile", "vazio.txt", Make::kFile, "", "0 pontos lidos\n",
     "nenhum ponto lido: o arquivo está vazio"},
    {"NotANumber", "lixo.txt", Make::kFile, "x 1 2\n", "0 pontos lidos\n",
     "nenhum ponto lido: 'x' não é um número"},
};

class GuiStepsNoPoint : public ::testing::TestWithParam<NoPoint> {};

TEST_P(GuiStepsNoPoint, PrintsWhatTheDesktopPrintsAndFails) {
  const NoPoint& c = GetParam();
  gui::TempDir dir;
  const std::string path = dir.path() + "/" + c.path;
  switch (c.make) {
    case Make::kFile: dir.write(c.path, c.content); break;
    case Make::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Make::kDirectory: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
    case Make::kNothing: break;
  }
  // Only a command that waits for a FIFO's writer meets the timeout.
  int status = -1;
  const std::string out =
      gui::sh("cd '" + dir.path() + "' && timeout " + std::to_string(gui::kPatience) + " '" +
                  FIT_EXE + "' --gui-steps 2 '" + c.path + "' 2>stderr.txt; echo \"#$?\"",
              &status);
  const auto mark = out.rfind('#');
  ASSERT_NE(mark, std::string::npos);
  EXPECT_EQ(out.substr(mark), "#1");
  EXPECT_EQ(out.substr(0, mark), c.out);
  EXPECT_EQ(test::read_file(dir.path() + "/stderr.txt"), std::string(c.path) + ": " + c.err + "\n");
}

INSTANTIATE_TEST_SUITE_P(GuiSteps, GuiStepsNoPoint, ::testing::ValuesIn(kNoPoint),
                         [](const ::testing::TestParamInfo<NoPoint>& i) {
                           return std::string(i.param.name);
                         });

// === Scans
//
// A PLY and a LAS file print what the same points as text print, named as
// a file, redirected to standard input or piped into it.
TEST(GuiSteps, AScanPrintsWhatTheSamePointsAsTextPrint) {
  const char* const points =
      "51 0 -10\n0 51 0\n-51 0 10\n0 -51 20\n36 36 5\n-36 36 -5\n36 -36.5 15\n";
  gui::TempDir dir;
  dir.write("twin.txt", points);
  dir.write("scan.ply", std::string("ply\nformat ascii 1.0\nelement vertex 7\nproperty float x\n"
                                    "property float y\nproperty float z\nend_header\n") +
                            points);
  // LAS: each coordinate an integer times the scale, 0.5 here.
  test::LasLayout las;
  las.scale[0] = las.scale[1] = las.scale[2] = 0.5;
  las.xyz = {102, 0,  -20, 0,  102, 0,  -102, 0,  20,  0, -102,
             40,  72, 72,  10, -72, 72, -10,  72, -73, 30};
  {
    std::ofstream out(dir.path() + "/scan.las", std::ios::binary);
    out << test::LasFile(las);
  }
  int status = -1;
  const std::string text = fit("--gui-steps 2 '" + dir.path() + "/twin.txt'", &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(text.rfind("7 pontos lidos\n", 0), 0u) << text.substr(0, 100);
  for (const char* scan : {"scan.ply", "scan.las"}) {
    const std::string path = dir.path() + "/" + scan;
    for (const std::string& args :
         {"--gui-steps 2 '" + path + "'", "--gui-steps 2 - < '" + path + "'"}) {
      SCOPED_TRACE(args);
      EXPECT_EQ(fit(args, &status), text);
      EXPECT_EQ(status, 0);
    }
    gui::sh(
        "cat '" + path + "' | '" + FIT_EXE + "' --gui-steps 2 - > '" + dir.path() + "/piped.txt'",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::read_file(dir.path() + "/piped.txt"), text) << scan << " piped";
  }
}

// === A long file under a memory limit
//
// Beyond the store's 50000 points a text file is only counted, so a limit
// on the address space that the whole cloud would not fit in still gives
// the file's own count: 600000 points as doubles take 14 MB, the limit
// leaves 8 MiB over what a three-point file needs.
TEST(GuiStepsMemory, ALongFileIsCountedWholeUnderAMemoryLimit) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: ulimit -v cannot apply";
#endif
  gui::TempDir dir;
  dir.write("small.txt", "1 2 3\n4 5 6\n7 8 10\n");
  {
    std::ofstream big(dir.path() + "/big.txt");
    for (int i = 0; i < 600000; ++i) big << i << " 1 2\n";
  }
  auto run = [&](long kib, const char* file, int* status) {
    return gui::sh("cd '" + dir.path() + "' && (ulimit -v " + std::to_string(kib) + " && '" +
                       FIT_EXE + "' --gui-steps 0 " + file + " 2>stderr.txt)",
                   status);
  };
  // The least address space, to 1 MiB, in which the small file is read.
  long low = 1024, high = 1 << 20;  // KiB
  int status = -1;
  run(high, "small.txt", &status);
  ASSERT_EQ(status, 0) << "the command needs more than 1 GiB";
  while (high - low > 1024) {
    const long mid = (low + high) / 2;
    run(mid, "small.txt", &status);
    (status == 0 ? high : low) = mid;
  }
  const std::string out = run(high + 8 * 1024, "big.txt", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.rfind("50000 pontos lidos\n", 0), 0u) << out.substr(0, 200);
  EXPECT_EQ(test::read_file(dir.path() + "/stderr.txt"),
            "big.txt: o arquivo tem 600000 pontos; foram carregados os primeiros 50000 "
            "(arcball-fit ajusta todos)\n");
}

}  // namespace
