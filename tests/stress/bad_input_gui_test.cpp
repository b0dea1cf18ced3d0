// Bad input through the real program under Xvfb: ICP before any load and
// after an empty file, binary garbage, values near the largest double, a
// file beyond the store's capacity, many presses on a planar cloud, new
// files loaded over fitted ones, a file name with spaces and non-ASCII
// characters typed into the file dialog, and paths that are not regular
// files or files that hold no point, named on the command line. The
// program must stay up, keep a drawable estimate, say on standard error
// what it skipped or why it read nothing, and end with status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "stress_driver.h"

namespace {

using gui::Image;
using gui::Rgb;

bool light_blue(const Rgb& c) {  // the wire cylinder
  return std::abs(c.r - 128) < 24 && std::abs(c.g - 128) < 24 && c.b > 230;
}
bool red(const Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; }  // closest points, e1

constexpr int kSettle = 120;  // seconds

class BadInputGui : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ARCBALL_GL_CHECK", "1", 1);
    program_ = std::make_unique<gui::Program>(ARCBALL_EXE, dir_.path());
    ASSERT_TRUE(program_->find()) << "no window";
    layout_ = stress::layout(*program_);
  }
  // Esc ends the program with status 0, and nothing went wrong on the way.
  void ExpectCleanEnd() {
    stress::keys(layout_, "Escape");
    EXPECT_EQ(program_->wait_exit(gui::kPatience), 0);
    const std::string err = program_->errors();
    EXPECT_EQ(err.find("OpenGL"), std::string::npos) << err.substr(0, 2000);
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err.substr(0, 4000);
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err.substr(0, 4000);
  }
  void Settle() { ASSERT_GE(stress::settle(layout_, kSettle), 0) << "the program did not keep up"; }
  // Console text after the last count line.
  std::string SinceLastLoad() const {
    const std::string out = program_->output();
    const size_t at = out.rfind("pontos lidos");
    return at == std::string::npos ? out : out.substr(at);
  }

  gui::TempDir dir_;
  std::unique_ptr<gui::Program> program_;
  stress::Layout layout_;
};

TEST_F(BadInputGui, IcpBeforeAnyLoadAndAfterAnEmptyFileDoesNothing) {
  dir_.write("empty.txt", "");
  stress::click_icp(layout_, 3);
  Settle();
  EXPECT_TRUE(program_->running());
  ASSERT_TRUE(program_->load_points_file("empty.txt"));
  stress::click_icp(layout_, 3);
  Settle();
  EXPECT_TRUE(program_->running());
  ExpectCleanEnd();
  const std::string out = program_->output();
  EXPECT_EQ(out.substr(0, 15), "0 pontos lidos\n") << out.substr(0, 200);
  EXPECT_EQ(stress::icp_blocks(out), 0) << "an empty store has nothing to fit";
}

TEST_F(BadInputGui, GarbageHugeValuesAndAnOversizedFile) {
  std::string garbage =
      "\x7f"
      "ELF";
  std::mt19937 rng(9);
  for (int i = 0; i < 20000; ++i) garbage += static_cast<char>(rng());
  dir_.write("garbage.txt", garbage);
  dir_.write("huge.txt", "1e308 1e308 1e308\n-1e308 -1e308 -1e308\n1e308 -1e308 1e308\n");
  dir_.write("over.txt", stress::cylinder_points(50003, 3));

  ASSERT_TRUE(program_->load_points_file("garbage.txt"));
  ASSERT_TRUE(program_->load_points_file("over.txt"));
  stress::click_icp(layout_, 2);
  ASSERT_TRUE(program_->load_points_file("huge.txt"));
  stress::click_icp(layout_, 5);
  Settle();
  ExpectCleanEnd();

  const std::string out = program_->output(), err = program_->errors();
  EXPECT_NE(out.find("0 pontos lidos\n"), std::string::npos);
  EXPECT_NE(out.find("50000 pontos lidos\n"), std::string::npos);
  EXPECT_NE(out.find("3 pontos lidos\n"), std::string::npos);
  EXPECT_EQ(stress::icp_blocks(out), 7);
  EXPECT_NE(err.find("over.txt: o arquivo tem 50003 pontos"), std::string::npos) << err;  // sampled
  EXPECT_NE(err.find("estimativa anterior"), std::string::npos) << err;                   // kept
}

TEST_F(BadInputGui, ManyPressesOnAPlaneThenNewFilesOverFittedOnes) {
  std::string plane;
  for (int i = -10; i <= 10; ++i)
    for (int j = -10; j <= 10; ++j)
      plane += std::to_string(3.0 * i) + " " + std::to_string(2.0 * j) + " " +
               std::to_string(1.5 * i - 0.5 * j) + "\n";
  dir_.write("plane.txt", plane);
  dir_.write("first.txt", stress::cylinder_points(3000, 4));
  dir_.write("second.txt", stress::cylinder_points(2000, 5));

  ASSERT_TRUE(program_->load_points_file("plane.txt"));
  stress::click_icp(layout_, 40);
  Settle();
  EXPECT_GT(program_->settled_canvas().count(light_blue), 50) << "the cylinder is gone";

  ASSERT_TRUE(program_->load_points_file("first.txt"));
  stress::click_icp(layout_, 10);
  ASSERT_TRUE(program_->load_points_file("second.txt"));
  stress::click_icp(layout_, 5);
  Settle();
  const Image shot = program_->settled_canvas();
  EXPECT_GT(shot.count(light_blue), 50);
  EXPECT_GT(shot.count(red), 50) << "closest points";
  const std::string last = SinceLastLoad();
  EXPECT_EQ(last.find("nan"), std::string::npos) << last.substr(0, 3000);
  EXPECT_EQ(last.find("inf"), std::string::npos) << last.substr(0, 3000);
  ExpectCleanEnd();
  EXPECT_EQ(stress::icp_blocks(program_->output()), 55);
  EXPECT_NE(program_->errors().find("ICP"), std::string::npos) << "the plane deserves a word";
}

TEST_F(BadInputGui, FileNameWithSpacesAndNonAsciiCharacters) {
  const std::string name = "pontos de teste ção.txt";
  dir_.write(name, "1 2 3\n4 5 6\n7 8 10\n");
  ASSERT_TRUE(program_->load_points_file(name));
  Settle();
  ExpectCleanEnd();
  EXPECT_EQ(program_->output().substr(0, 15), "3 pontos lidos\n") << program_->output();
}

// A FIFO that no process writes to, chosen in the dialog: opening it for
// reading would wait for a writer, with the window frozen. It is refused
// at once, and the window answers the next load and Esc.
TEST_F(BadInputGui, FifoChosenInTheDialogIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir_.path() + "/pipe.txt").c_str(), 0644), 0);
  dir_.write("good.txt", "1 2 3\n4 5 6\n7 8 10\n");
  ASSERT_TRUE(program_->load_points_file("pipe.txt"));
  ASSERT_TRUE(program_->load_points_file("good.txt"));
  Settle();
  ExpectCleanEnd();
  EXPECT_EQ(program_->errors(), dir_.path() +
                                    "/pipe.txt: não foi possível ler o arquivo: é um FIFO (pipe "
                                    "nomeado) sem nenhum processo escrevendo nele\n");
  EXPECT_EQ(program_->output().substr(0, 15), "3 pontos lidos\n") << program_->output();
}

// === `arcball PATH` for paths that give no point
//
// Each case names what the window is started with (relative to its working
// directory), what standard output must hold once it has loaded and Esc
// ended it, and standard error's one line after "PATH" (for a scan the
// reader's own reason follows the words given).

enum class Make { kFile, kFifo, kDirectory, kNothing };

struct NoPointCase {
  const char* name;
  const char* path;
  Make make;
  std::string content;  // of a kFile
  const char* out;
  const char* err;
  bool err_is_start = false;  // err only begins the line
};

void PrintTo(const NoPointCase& c, std::ostream* os) { *os << c.name; }

const char kZero[] = "0 pontos lidos\n";

const NoPointCase kNoPoint[] = {
    {"FifoWithoutAWriter", "pipe.txt", Make::kFifo, "", "",
     ": não foi possível ler o arquivo: é um FIFO (pipe nomeado) sem nenhum processo escrevendo "
     "nele"},
    // The null device reads as an empty file.
    {"DevNull", "/dev/null", Make::kNothing, "", kZero,
     ": nenhum ponto lido: o arquivo está vazio"},
    {"CharacterDevice", "/dev/zero", Make::kNothing, "", "",
     ": não foi possível ler o arquivo: é um dispositivo de caracteres, não um arquivo comum"},
    {"Directory", "pasta", Make::kDirectory, "", "",
     ": não foi possível ler o arquivo: Is a directory"},
    {"EmptyFile", "vazio.txt", Make::kFile, "", kZero, ": nenhum ponto lido: o arquivo está vazio"},
    {"BinaryGarbage", "lixo.txt", Make::kFile,
     std::string("\x7f"
                 "ELF\x02\x01\x01 \x03\x04",
                 10),
     kZero,
     ": nenhum ponto lido: '?ELF??"
     "?' não é um número"},
    {"Utf16", "utf16.txt", Make::kFile,
     std::string("\xff\xfe"
                 "1\0 \0"
                 "2\0 \0"
                 "3\0\n\0",
                 14),
     kZero, ": nenhum ponto lido: parece um arquivo UTF-16; salve-o como texto UTF-8 ou ASCII"},
    {"DecimalCommas", "virgulas.txt", Make::kFile, "1,5;2,5;3,5\n", kZero,
     ": nenhum ponto lido: ',5;2,5;3,5' não é um número"},
    // Two vertices promised, one given.
    {"TruncatedPly", "scan.ply", Make::kFile,
     "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
     "property float z\nend_header\n1 2 3\n",
     kZero, "nenhum ponto lido: ", true},
};

class NoPointFromTheCommandLine : public ::testing::TestWithParam<NoPointCase> {
 protected:
  gui::TempDir dir_;
};

TEST_P(NoPointFromTheCommandLine, SaysWhyOnceAndKeepsTheWindow) {
  const NoPointCase& c = GetParam();
  const std::string full = dir_.path() + "/" + c.path;
  switch (c.make) {
    case Make::kFile: dir_.write(c.path, c.content); break;
    case Make::kFifo: ASSERT_EQ(mkfifo(full.c_str(), 0644), 0); break;
    case Make::kDirectory: ASSERT_EQ(mkdir(full.c_str(), 0755), 0); break;
    case Make::kNothing: break;
  }
  gui::Program program(ARCBALL_EXE, dir_.path(), {c.path});
  ASSERT_TRUE(program.find()) << "no window: " << program.errors();
  // The file is loaded before the window takes events: once the dialog
  // opens, the load is over.
  const stress::Layout layout = stress::layout(program);
  ASSERT_GE(stress::settle(layout, kSettle), 0) << "the window does not answer";
  stress::keys(layout, "Escape");
  EXPECT_EQ(program.wait_exit(gui::kPatience), 0);
  EXPECT_EQ(program.output(), c.out);
  const std::string err = program.errors();
  if (c.err_is_start) {
    EXPECT_EQ(err.rfind(c.path, 0), 0u) << err;
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  } else {
    EXPECT_EQ(err, std::string(c.path) + c.err + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Stress, NoPointFromTheCommandLine, ::testing::ValuesIn(kNoPoint),
                         [](const ::testing::TestParamInfo<NoPointCase>& i) {
                           return std::string(i.param.name);
                         });

// === Pipes that a process writes to, named on the command line
//
// They load as the process writes them: `arcball <(cmd)`, `cmd | arcball
// /dev/stdin`, and a FIFO whose writer is there before the window opens
// it (this test holds the writer, and lets go once the window is up).

struct PipeCase {
  const char* name;
  const char* command;  // bash; ARCBALL stands for the program
  bool fifo_held_here;  // pipe.txt is a FIFO this test writes pts.txt into
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

const PipeCase kPipes[] = {
    {"ProcessSubstitution", "exec ARCBALL <(cat pts.txt)", false},
    {"StandardInputFromAPipe", "cat pts.txt | ARCBALL /dev/stdin", false},
    {"FifoWithAWriter", "exec ARCBALL pipe.txt", true},
};

class PipeFromTheCommandLine : public ::testing::TestWithParam<PipeCase> {
 protected:
  gui::TempDir dir_;
};

TEST_P(PipeFromTheCommandLine, LoadsWhatTheWriterWrites) {
  const PipeCase& c = GetParam();
  const std::string points = "51 0 0\n0 51 1\n-51 0 2\n0 -51 3\n";
  dir_.write("pts.txt", points);
  int writer = -1;
  if (c.fifo_held_here) {
    const std::string fifo = dir_.path() + "/pipe.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Read and write: opened at once, and a writer from then on.
    writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, points.data(), points.size()), (ssize_t)points.size());
  }
  std::string command = c.command;
  command.replace(command.find("ARCBALL"), 7, std::string("'") + ARCBALL_EXE + "'");
  gui::Program program("/bin/bash", dir_.path(), {"-c", command});
  ASSERT_TRUE(program.find()) << "no window: " << program.errors();
  // The window shows before it loads; the load ends at the writer's end.
  if (writer >= 0) ::close(writer);
  const stress::Layout layout = stress::layout(program);
  ASSERT_GE(stress::settle(layout, kSettle), 0) << "the window does not answer";
  stress::keys(layout, "Escape");
  EXPECT_EQ(program.wait_exit(gui::kPatience), 0);
  EXPECT_EQ(program.output().substr(0, 15), "4 pontos lidos\n") << program.output();
  EXPECT_EQ(program.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Stress, PipeFromTheCommandLine, ::testing::ValuesIn(kPipes),
                         [](const ::testing::TestParamInfo<PipeCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
