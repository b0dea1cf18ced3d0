// Output files: the target keeps what it held until commit, a temporary
// file is all that abandoning removes, links are followed and kept,
// devices and pipes are written directly, and an output that would
// overwrite an input is found whatever name reaches it.
#include "cloud_io/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "test_common.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/arcball_output_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const {
    FILE* f = std::fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // The names in the folder (symbolic links not followed).
  std::set<std::string> names() const {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(dir_)) s.insert(e.path().filename().string());
    return s;
  }
  static ino_t inode(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  std::string dir_;
};

// More than the buffer holds, in pieces of every size, so that direct
// writes and buffered ones both show in the result.
std::string big_text() {
  std::string s;
  for (int i = 0; s.size() < 300000; ++i) s += std::to_string(i) + (i % 7 ? "," : "\n");
  return s;
}

void write_in_pieces(OutputFile* out, const std::string& text) {
  std::size_t at = 0, piece = 1;
  while (at < text.size()) {
    const std::size_t n = std::min(piece, text.size() - at);
    ASSERT_TRUE(out->write(text.data() + at, n)) << out->error();
    at += n;
    piece = piece * 3 % 200003 + 1;
  }
}

// === Regular files: replaced only when complete

TEST_F(OutputFileTest, NewFileAppearsOnlyAtCommitWithTheModeOfANewFile) {
  const std::string text = big_text();
  for (mode_t mask : {022, 077, 002}) {
    SCOPED_TRACE(mask);
    const mode_t old_mask = ::umask(mask);
    {
      OutputFile out;
      ASSERT_TRUE(out.open(path("new.csv"))) << out.error();
      write_in_pieces(&out, text);
      // Only a hidden temporary file so far.
      const std::set<std::string> during = names();
      ASSERT_EQ(during.size(), 1u);
      EXPECT_EQ(during.begin()->rfind(".new.csv.", 0), 0u) << *during.begin();
      ASSERT_TRUE(out.commit()) << out.error();
    }
    ::umask(old_mask);
    EXPECT_EQ(names(), std::set<std::string>{"new.csv"});
    EXPECT_EQ(test::read_file(path("new.csv")), text);
    struct stat st;
    ASSERT_EQ(::stat(path("new.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    fs::remove(path("new.csv"));
  }
}

TEST_F(OutputFileTest, ExistingFileKeepsItsBytesUntilCommit) {
  put("map.png", "the old picture");
  OutputFile out;
  ASSERT_TRUE(out.open(path("map.png"))) << out.error();
  write_in_pieces(&out, big_text());
  EXPECT_EQ(test::read_file(path("map.png")), "the old picture");
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(test::read_file(path("map.png")), big_text());
  EXPECT_EQ(names(), std::set<std::string>{"map.png"});
}

// Dropping the output, on purpose or by forgetting to commit, leaves the
// folder as it was: the old file whole, no temporary file.
TEST_F(OutputFileTest, AbandonedOutputLeavesTheFolderAsItWas) {
  put("keep.csv", "old rows\n");
  for (bool explicitly : {true, false}) {
    {
      OutputFile out;
      ASSERT_TRUE(out.open(path("keep.csv"))) << out.error();
      write_in_pieces(&out, big_text());
      if (explicitly) out.abandon();
    }
    EXPECT_EQ(names(), std::set<std::string>{"keep.csv"});
    EXPECT_EQ(test::read_file(path("keep.csv")), "old rows\n");
  }
  OutputFile never;
  ASSERT_TRUE(never.open(path("never.csv")));
  never.abandon();
  EXPECT_FALSE(never.commit());
  EXPECT_EQ(names(), std::set<std::string>{"keep.csv"});
}

// A link stays a link: the file it names gets the new bytes, and a
// dangling link gets the file it names created.
TEST_F(OutputFileTest, SymbolicLinksAreFollowedAndKept) {
  put("real.csv", "old");
  ASSERT_EQ(::symlink("real.csv", path("link.csv").c_str()), 0);
  ASSERT_EQ(::symlink("link.csv", path("link2.csv").c_str()), 0);
  ASSERT_EQ(::symlink(path("later.csv").c_str(), path("dangling.csv").c_str()), 0);
  for (const char* name : {"link2.csv", "dangling.csv"}) {
    OutputFile out;
    ASSERT_TRUE(out.open(path(name))) << out.error();
    ASSERT_TRUE(out.write(std::string("new ") + name));
    ASSERT_TRUE(out.commit()) << out.error();
  }
  EXPECT_EQ(test::read_file(path("real.csv")), "new link2.csv");
  EXPECT_EQ(test::read_file(path("later.csv")), "new dangling.csv");
  for (const char* name : {"link.csv", "link2.csv", "dangling.csv"})
    EXPECT_TRUE(fs::is_symlink(path(name))) << name;
  EXPECT_EQ(names().size(), 5u);
}

// === Errors at open: one line naming the path as given

struct OpenErrorCase {
  const char* name;
  const char* path;  // in the test's folder
  int error;         // errno
  const char* reason;
};

void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.name; }

class OutputOpenError : public OutputFileTest,
                        public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(OutputOpenError, NamesThePathAndTheReason) {
  const OpenErrorCase& c = GetParam();
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("folder", path("folder_link").c_str()), 0);
  ASSERT_EQ(::symlink("loop", path("loop").c_str()), 0);
  const std::set<std::string> before = names();
  OutputFile out;
  EXPECT_FALSE(out.open(path(c.path)));
  EXPECT_EQ(out.error_number(), c.error);
  // "{dir}" in a reason stands for the test's folder.
  std::string reason = c.reason;
  const std::size_t at = reason.find("{dir}");
  if (at != std::string::npos) reason.replace(at, 5, dir_);
  EXPECT_EQ(out.error(), path(c.path) + ": " + reason);
  EXPECT_FALSE(out.write("x", 1));
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(names(), before);
}

const OpenErrorCase kOpenErrors[] = {
    {"Directory", "folder", EISDIR, "Is a directory"},
    {"LinkToADirectory", "folder_link", EISDIR, "Is a directory"},
    {"TrailingSlash", "folder/", EISDIR, "Is a directory"},
    // The folder refuses the temporary file: the message names it.
    {"MissingDirectory", "missing/out.csv", ENOENT,
     "cannot create a temporary file in {dir}/missing: No such file or directory"},
    {"LinkLoop", "loop", ELOOP, "Too many levels of symbolic links"},
};

INSTANTIATE_TEST_SUITE_P(Paths, OutputOpenError, ::testing::ValuesIn(kOpenErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// === Devices and pipes: written where they are

TEST_F(OutputFileTest, DevicesAreWrittenDirectly) {
  OutputFile null;
  ASSERT_TRUE(null.open("/dev/null")) << null.error();
  write_in_pieces(&null, big_text());
  EXPECT_TRUE(null.commit()) << null.error();

  // A full device: the failure shows at the write that reaches it, or at
  // commit for what was buffered, and sticks.
  OutputFile full;
  ASSERT_TRUE(full.open("/dev/full")) << full.error();
  EXPECT_TRUE(full.write("a little", 8));
  EXPECT_FALSE(full.commit());
  EXPECT_EQ(full.error(), "/dev/full: No space left on device");
  EXPECT_EQ(full.error_number(), ENOSPC);

  OutputFile big;
  ASSERT_TRUE(big.open("/dev/full"));
  const std::string text = big_text();
  EXPECT_FALSE(big.write(text.data(), text.size()));
  EXPECT_FALSE(big.write("x", 1));
  EXPECT_FALSE(big.commit());
  EXPECT_EQ(big.error_number(), ENOSPC);
  struct stat st;
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(OutputFileTest, FifoIsWrittenWithoutATemporaryFile) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  // A reader first, so that opening for writing does not wait.
  const int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  OutputFile out;
  ASSERT_TRUE(out.open(path("pipe"))) << out.error();
  ASSERT_TRUE(out.write("through the pipe\n"));
  EXPECT_EQ(names(), std::set<std::string>{"pipe"});
  ASSERT_TRUE(out.commit()) << out.error();
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got - 1), 17);
  EXPECT_STREQ(got, "through the pipe\n");
  ::close(reader);
}

// /dev/stdout when standard output is a file: what is written follows
// what the process wrote there, in the same file.
TEST_F(OutputFileTest, StandardOutputOnAFileIsWrittenWhereItStands) {
  put("all.txt", "");
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open(path("all.txt").c_str(), O_WRONLY);
  ASSERT_GE(file, 0);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  const ino_t before = inode(path("all.txt"));
  ASSERT_EQ(::write(STDOUT_FILENO, "report\n", 7), 7);
  OutputFile out;
  const bool opened = out.open("/dev/stdout");
  const bool written = opened && out.write("x,y,z\n") && out.commit();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ASSERT_TRUE(written) << out.error();
  EXPECT_EQ(test::read_file(path("all.txt")), "report\nx,y,z\n");
  EXPECT_EQ(inode(path("all.txt")), before);
}

// === Outputs that are inputs

TEST_F(OutputFileTest, OutputNamingAnInputIsFound) {
  put("in.txt", "1 2 3\n");
  put("other.txt", "4 5 6\n");
  ASSERT_EQ(::link(path("in.txt").c_str(), path("hard.txt").c_str()), 0);
  ASSERT_EQ(::symlink("in.txt", path("soft.txt").c_str()), 0);
  const std::vector<std::string> inputs = {path("other.txt"), path("in.txt")};
  struct {
    std::string output;
    int expected;
  } cases[] = {
      {path("in.txt"), 1},          {dir_ + "/./in.txt", 1}, {path("hard.txt"), 1},
      {path("soft.txt"), 1},        {path("other.txt"), 0},  {path("missing.txt"), -1},
      {path("missing/in.txt"), -1}, {"/dev/null", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(output_names_input(c.output, inputs), c.expected) << c.output;

  // "-" is whatever standard input is.
  const int saved = ::dup(STDIN_FILENO);
  const int file = ::open(path("in.txt").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  ::dup2(file, STDIN_FILENO);
  ::close(file);
  const int from_stdin = output_names_input(path("soft.txt"), {path("other.txt"), "-"});
  const int not_stdin = output_names_input(path("other.txt"), {"-"});
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(from_stdin, 1);
  EXPECT_EQ(not_stdin, -1);
}

// === Two outputs in one file

TEST_F(OutputFileTest, OutputsInTheSameFileClash) {
  put("out.ply", "old\n");
  put("other.ply", "old\n");
  ASSERT_EQ(::symlink("out.ply", path("soft.ply").c_str()), 0);
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  // Links to files not made yet: opening one creates the file it names.
  ASSERT_EQ(::symlink("new.ply", path("to_new.ply").c_str()), 0);
  ASSERT_EQ(::symlink("../new.ply", path("sub/up_to_new.ply").c_str()), 0);
  ASSERT_EQ(::symlink("to_new.ply", path("to_to_new.ply").c_str()), 0);
  ASSERT_EQ(::symlink("other_new.ply", path("to_other_new.ply").c_str()), 0);
  struct {
    std::string a, b;
    bool clash;
  } cases[] = {
      {path("out.ply"), path("out.ply"), true},
      {path("out.ply"), path("soft.ply"), true},
      {path("out.ply"), path("other.ply"), false},
      {path("new.ply"), dir_ + "/./new.ply", true},  // neither exists yet
      {path("new.ply"), path("sub/../new.ply"), true},
      {path("new.ply"), path("sub/new.ply"), false},
      {path("new.ply"), path("out.ply"), false},
      {path("new.ply"), path("to_new.ply"), true},
      {path("to_new.ply"), path("new.ply"), true},
      {path("new.ply"), path("sub/up_to_new.ply"), true},
      {path("to_to_new.ply"), path("sub/up_to_new.ply"), true},
      {path("new.ply"), path("to_other_new.ply"), false},
      {"/dev/null", "/dev/null", false},  // a device takes both
  };
  for (const auto& c : cases) EXPECT_EQ(outputs_clash(c.a, c.b), c.clash) << c.a << " " << c.b;
}

}  // namespace
