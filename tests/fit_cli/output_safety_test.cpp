// The built arcball-fit against outputs that could destroy data or fail
// unseen, run as a user's shell would run it: an output that is an input,
// standard output full, closed or a pipe whose reader has gone, outputs on
// full devices, in folders that cannot be written or do not exist, through
// links, on a FIFO; and memory limits at every step of a run. Every case
// checks the exit status, standard error word for word, that the inputs
// keep their bytes and inode, and that no temporary file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "other_user.h"
#include "pcd_writer.h"
#include "synthetic.h"
#include "test_common.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// === Running the program

enum class Stdout {
  kFile,        // a file the test reads afterwards
  kFull,        // /dev/full
  kClosed,      // >&-
  kGonePipe,    // a pipe whose read end is already closed
  kGonePipeIg,  // the same, with SIGPIPE ignored as some parents leave it
};

struct Invocation {
  Invocation(std::vector<std::string> words, std::string stdin_name = "",
             Stdout stdout_is = Stdout::kFile, rlim_t limit = RLIM_INFINITY, bool nobody = false)
      : args(std::move(words)),
        stdin_file(std::move(stdin_name)),
        out(stdout_is),
        memory(limit),
        as_nobody(nobody) {}
  std::vector<std::string> args;
  std::string stdin_file;  // empty: /dev/null
  Stdout out;
  rlim_t memory;   // address space limit
  bool as_nobody;  // drop root's rights (uid and gid 65534)
};

struct Outcome {
  int status = -1;  // exit status, or -1 when a signal ended it
  int signal = 0;
  std::string out, err;
};

// A fresh folder that other users may enter, removed with what it holds.
class Folder {
 public:
  Folder() {
    char tmpl[] = "/tmp/arcball_fit_safety_XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
    ::chmod(path_.c_str(), 0755);
  }
  ~Folder() {
    if (path_.empty()) return;
    for (const auto& e : fs::recursive_directory_iterator(path_))
      if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all);
    fs::remove_all(path_);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Outcome spawn(const std::string& exe, const Folder& dir, const Invocation& run) {
  Outcome r;
  const std::string out_path = dir / "stdout.txt", err_path = dir / "stderr.txt";
  std::vector<std::string> words = {exe};
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  int gone[2] = {-1, -1};
  if (run.out == Stdout::kGonePipe || run.out == Stdout::kGonePipeIg) {
    EXPECT_EQ(::pipe(gone), 0);
    ::close(gone[0]);
  }
  const std::string in = run.stdin_file.empty() ? "/dev/null" : dir / run.stdin_file;
  const char* out_name = run.out == Stdout::kFull ? "/dev/full" : out_path.c_str();

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after fork from here to exec.
    const int in_fd = ::open(in.c_str(), O_RDONLY);
    const int out_fd = ::open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(120);
    ::dup2(in_fd, 0);
    ::dup2(gone[1] >= 0 ? gone[1] : out_fd, 1);
    ::dup2(err_fd, 2);
    if (run.out == Stdout::kClosed) ::close(1);
    ::signal(SIGPIPE, run.out == Stdout::kGonePipeIg ? SIG_IGN : SIG_DFL);
    const struct rlimit limit = {run.memory, run.memory};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(121);
    if (run.as_nobody) {
      // The suppressions file of a sanitizer build may sit where nobody
      // cannot read it; leaks are still found without it.
      ::unsetenv("LSAN_OPTIONS");
      if (!test::become_other_user()) ::_exit(122);
    }
    ::execv(argv[0], argv.data());
    ::_exit(123);
  }
  if (gone[1] >= 0) ::close(gone[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  EXPECT_LT(r.status, 120) << "the test could not start the program";
  r.out = test::read_file(out_path);
  r.err = test::read_file(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return r;
}

// A scan of known truth: radius 51 on a tilted axis, 2000 points.
synth::Shape small_scan() {
  synth::Shape s;
  s.cylinder = {{12, -4, 30}, {0.2, -0.3, 0.9}, 51};
  synth::normalise(s.cylinder.axis);
  s.angle0 = 10, s.angle1 = 250;
  s.length = 80;
  s.n = 2000;
  s.noise = 0.02;
  return s;
}

struct FileState {
  std::string bytes;
  ino_t inode = 0;
  bool operator==(const FileState& o) const { return bytes == o.bytes && inode == o.inode; }
};

FileState state_of(const std::string& path) {
  struct stat st;
  return {test::read_file(path), ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0};
}

// Names starting with '.' anywhere in the folder: temporary files left
// behind (the folder holds no hidden file of its own).
std::vector<std::string> strays(const Folder& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.path().filename().string()[0] == '.') found.push_back(e.path().string());
  return found;
}

// === Outputs and standard output: a table of cases

class OutputSafety : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A copy of the program that uid 65534 may run wherever the checkout
    // sits (a home folder of mode 0700, say).
    if (!as_root()) return;
    exe_dir_ = new Folder();
    not_reached_ = new std::string(
        test::copy_for_other_user(FIT_EXE, *exe_dir_ / "arcball-fit", 0755, exe_dir_->path()));
    if (not_reached_->empty())
      *not_reached_ = test::other_user_can_reach(*exe_dir_ / "arcball-fit", X_OK);
  }
  static void TearDownTestSuite() {
    delete exe_dir_;
    exe_dir_ = nullptr;
    delete not_reached_;
    not_reached_ = nullptr;
  }
  void SetUp() override {
    if (not_reached_ != nullptr && !not_reached_->empty())
      GTEST_SKIP() << "cannot run the program as another user: " << *not_reached_;
    ASSERT_TRUE(synth::write_text(synth::make(small_scan()), dir_ / "in.txt"));
    ASSERT_EQ(::mkdir((dir_ / "ro").c_str(), 0555), 0);
    ::chmod((dir_ / "ro").c_str(), 0555);
    for (const char* name : {"", "in.txt", "ro"}) own(name);
  }
  Outcome run(Invocation r) const {
    r.as_nobody = as_root();
    return spawn(r.as_nobody ? *exe_dir_ / "arcball-fit" : FIT_EXE, dir_, r);
  }

 public:
  // Root runs the program as uid 65534 in a folder of that user: rights
  // then bind it, and a program that removed what it did not create could
  // not take /dev/full or /dev/null with it.
  static bool as_root() { return test::running_as_root(); }
  void own(const std::string& name) const {
    if (as_root()) {
      ASSERT_EQ(::lchown((dir_ / name).c_str(), test::kOtherUser, test::kOtherGroup), 0) << name;
    }
  }
  // What the cases prepare in the folder.
  void put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    ::chmod((dir_ / name).c_str(), mode);
    own(name);
  }
  void link(const std::string& target, const std::string& name) const {
    ASSERT_EQ(::symlink(target.c_str(), (dir_ / name).c_str()), 0);
    own(name);
  }
  static Folder* exe_dir_;
  static std::string* not_reached_;  // why the other user cannot run the copy, as root
  Folder dir_;
};

Folder* OutputSafety::exe_dir_ = nullptr;
std::string* OutputSafety::not_reached_ = nullptr;

struct SafetyCase {
  const char* name;
  Invocation run;
  std::function<void(const OutputSafety&)> setup;  // may be empty
  int status;                                      // -1: ended by SIGPIPE
  std::string err;                                 // standard error, whole
  // Further checks on the folder and what was printed; may be empty.
  std::function<void(const Folder&, const Outcome&)> check;
};

void PrintTo(const SafetyCase& c, std::ostream* os) { *os << c.name; }

class OutputSafetyCase : public OutputSafety, public ::testing::WithParamInterface<SafetyCase> {};

bool is_symlink_to(const Folder& dir, const char* name, const char* target) {
  return fs::is_symlink(dir / name) && fs::read_symlink(dir / name) == target;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

const std::string kCsvHeader = "x,y,z,distance,cylinder,inlier\n";

TEST_P(OutputSafetyCase, StatusMessageInputsAndFolder) {
  const SafetyCase& c = GetParam();
  const Invocation& r = c.run;
  if (c.setup) c.setup(*this);
  const FileState before = state_of(dir_ / "in.txt");
  const Outcome o = run(r);
  if (c.status >= 0) {
    EXPECT_EQ(o.signal, 0) << "ended by signal " << o.signal << "\n" << o.err;
    EXPECT_EQ(o.status, c.status) << o.err;
  } else {
    EXPECT_EQ(o.signal, SIGPIPE) << "status " << o.status << "\n" << o.err;
  }
  EXPECT_EQ(o.err, c.err);
  EXPECT_TRUE(state_of(dir_ / "in.txt") == before) << "the input changed";
  EXPECT_EQ(strays(dir_), std::vector<std::string>{});
  if (c.check) c.check(dir_, o);
}

std::string would_overwrite(const std::string& option, const std::string& what) {
  return "arcball-fit: " + option + " would overwrite " + what + " (see --help)\n";
}

const SafetyCase kSafetyCases[] = {
    // --- An output that is an input: refused before anything is read.
    {"MapOverTheInput",
     {{"--map", "in.txt", "in.txt"}},
     {},
     2,
     would_overwrite("--map in.txt", "the input file in.txt"),
     {}},
    {"ResidualsOverTheInput",
     {{"--residuals", "in.txt", "in.txt"}},
     {},
     2,
     would_overwrite("--residuals in.txt", "the input file in.txt"),
     {}},
    {"ResidualsOverTheInputThroughALink",
     {{"--residuals", "link.txt", "in.txt"}},
     [](const OutputSafety& t) { t.link("in.txt", "link.txt"); },
     2,
     would_overwrite("--residuals link.txt", "the input file in.txt"),
     [](const Folder& d, const Outcome&) { EXPECT_TRUE(is_symlink_to(d, "link.txt", "in.txt")); }},
    {"MapOverTheInputThroughAHardLink",
     {{"--map", "hard.png", "in.txt"}},
     [](const OutputSafety& t) {
       ASSERT_EQ(::link((t.dir_ / "in.txt").c_str(), (t.dir_ / "hard.png").c_str()), 0);
     },
     2,
     would_overwrite("--map hard.png", "the input file in.txt"),
     {}},
    {"ResidualsOverStandardInput",
     {{"--residuals", "in.txt", "-"}, "in.txt"},
     {},
     2,
     would_overwrite("--residuals in.txt", "the file on standard input"),
     {}},
    {"SegmentsOverTheInput",
     {{"--segments", "in.txt", "in.txt"}},
     {},
     2,
     would_overwrite("--segments in.txt", "the input file in.txt"),
     {}},
    {"MeshOverTheInputThroughALink",
     {{"--mesh", "link.ply", "in.txt"}},
     [](const OutputSafety& t) { t.link("in.txt", "link.ply"); },
     2,
     would_overwrite("--mesh link.ply", "the input file in.txt"),
     [](const Folder& d, const Outcome&) { EXPECT_TRUE(is_symlink_to(d, "link.ply", "in.txt")); }},
    // --- Two outputs in one file: the second would replace the first.
    {"SegmentsAndMeshInOneFile",
     {{"--segments", "out.ply", "--mesh", "./out.ply", "in.txt"}},
     {},
     2,
     "arcball-fit: --segments out.ply and --mesh ./out.ply name the same file (see --help)\n",
     [](const Folder& d, const Outcome&) { EXPECT_FALSE(fs::exists(d / "out.ply")); }},
    // The same through a link to a file not made yet: the mesh would have
    // replaced the segments.
    {"SegmentsAndMeshThroughALinkToAFileNotYetMade",
     {{"--segments", "a.ply", "--mesh", "b.ply", "in.txt"}},
     [](const OutputSafety& t) { t.link("a.ply", "b.ply"); },
     2,
     "arcball-fit: --segments a.ply and --mesh b.ply name the same file (see --help)\n",
     [](const Folder& d, const Outcome&) {
       EXPECT_FALSE(fs::exists(d / "a.ply"));
       EXPECT_TRUE(is_symlink_to(d, "b.ply", "a.ply"));
     }},
    {"MapAndResidualsToDevNull",
     {{"--map", "/dev/null", "--residuals", "/dev/null", "in.txt"}},
     {},
     0,
     "",
     {}},
    {"MapOnDevStdinThatIsTheInput",
     {{"--map", "/dev/stdin", "-"}, "in.txt"},
     {},
     2,
     would_overwrite("--map /dev/stdin", "the file on standard input"),
     {}},

    // --- Standard output that fails: one line and status 1, or quiet
    // when its reader has gone.
    {"ReportToAFullDisk",
     {{"in.txt"}, "", Stdout::kFull},
     {},
     1,
     "arcball-fit: standard output: No space left on device\n",
     {}},
    {"JsonToAClosedStdout",
     {{"--json", "in.txt"}, "", Stdout::kClosed},
     {},
     1,
     "arcball-fit: standard output: Bad file descriptor\n",
     {}},
    {"HelpToAFullDisk",
     {{"--help"}, "", Stdout::kFull},
     {},
     1,
     "arcball-fit: standard output: No space left on device\n",
     {}},
    {"ReportToAPipeWithoutReader", {{"--json", "in.txt"}, "", Stdout::kGonePipe}, {}, -1, "", {}},
    {"ReportToAPipeWithoutReaderSigpipeIgnored",
     {{"--json", "in.txt"}, "", Stdout::kGonePipeIg},
     {},
     -1,
     "",
     {}},
    // The residuals are never begun once the report could not be written.
    {"ResidualsAfterAFailedReport",
     {{"--residuals", "r.csv", "in.txt"}, "", Stdout::kClosed},
     {},
     1,
     "arcball-fit: standard output: Bad file descriptor\n",
     [](const Folder& d, const Outcome&) { EXPECT_FALSE(fs::exists(d / "r.csv")); }},

    // --- Outputs that cannot be written: one line naming the output.
    {"MapToAFullDevice",
     {{"--map", "/dev/full", "in.txt"}},
     {},
     1,
     "arcball-fit: /dev/full: No space left on device\n",
     {}},
    {"ResidualsToAFullDevice",
     {{"--residuals", "/dev/full", "in.txt"}},
     {},
     1,
     "arcball-fit: /dev/full: No space left on device\n",
     {}},
    {"SegmentsToAFullDevice",
     {{"--segments", "/dev/full", "in.txt"}},
     {},
     1,
     "arcball-fit: /dev/full: No space left on device\n",
     {}},
    {"MeshToAFullDevice",
     {{"--mesh", "/dev/full", "in.txt"}},
     {},
     1,
     "arcball-fit: /dev/full: No space left on device\n",
     {}},
    {"ResidualsThroughALinkToAFullDevice",
     {{"--residuals", "full.csv", "in.txt"}},
     [](const OutputSafety& t) { t.link("/dev/full", "full.csv"); },
     1,
     "arcball-fit: full.csv: No space left on device\n",
     [](const Folder& d, const Outcome&) {
       EXPECT_TRUE(is_symlink_to(d, "full.csv", "/dev/full"));
       EXPECT_TRUE(fs::is_character_file("/dev/full"));
     }},
    {"MapInAFolderThatCannotBeWritten",
     {{"--map", "ro/map.png", "in.txt"}},
     {},
     1,
     "arcball-fit: ro/map.png: cannot create a temporary file in ro: Permission denied\n",
     [](const Folder& d, const Outcome&) { EXPECT_TRUE(fs::is_empty(d / "ro")); }},
    {"ResidualsInAFolderThatCannotBeWritten",
     {{"--residuals", "ro/r.csv", "in.txt"}},
     {},
     1,
     "arcball-fit: ro/r.csv: cannot create a temporary file in ro: Permission denied\n",
     [](const Folder& d, const Outcome&) { EXPECT_TRUE(fs::is_empty(d / "ro")); }},
    // A file the user may write, in a folder the user may not: the shell's
    // '>' would write it in place, but the temporary file cannot be made,
    // and the message says where.
    {"WritableFileInAFolderThatCannotBeWritten",
     {{"--segments", "ro/out.ply", "in.txt"}},
     [](const OutputSafety& t) {
       ::chmod((t.dir_ / "ro").c_str(), 0755);
       t.put("ro/out.ply", "old points\n", 0666);
       ::chmod((t.dir_ / "ro").c_str(), 0555);
     },
     1,
     "arcball-fit: ro/out.ply: cannot create a temporary file in ro: Permission denied\n",
     [](const Folder& d, const Outcome&) {
       EXPECT_EQ(test::read_file(d / "ro/out.ply"), "old points\n");
     }},
    {"ResidualsOverAFileThatCannotBeWritten",
     {{"--residuals", "locked.csv", "in.txt"}},
     [](const OutputSafety& t) { t.put("locked.csv", "old rows\n", 0444); },
     1,
     "arcball-fit: locked.csv: Permission denied\n",
     [](const Folder& d, const Outcome&) {
       EXPECT_EQ(test::read_file(d / "locked.csv"), "old rows\n");
     }},
    {"MapInAMissingFolder",
     {{"--map", "missing/map.png", "in.txt"}},
     {},
     1,
     "arcball-fit: missing/map.png: cannot create a temporary file in missing: No such file or "
     "directory\n",
     {}},
    {"ResidualsInAMissingFolder",
     {{"--residuals", "missing/r.csv", "in.txt"}},
     {},
     1,
     "arcball-fit: missing/r.csv: cannot create a temporary file in missing: No such file or "
     "directory\n",
     {}},
    {"SegmentsInAMissingFolder",
     {{"--segments", "missing/s.ply", "in.txt"}},
     {},
     1,
     "arcball-fit: missing/s.ply: cannot create a temporary file in missing: No such file or "
     "directory\n",
     {}},
    {"MeshInAFolderThatCannotBeWritten",
     {{"--mesh", "ro/m.ply", "in.txt"}},
     {},
     1,
     "arcball-fit: ro/m.ply: cannot create a temporary file in ro: Permission denied\n",
     [](const Folder& d, const Outcome&) { EXPECT_TRUE(fs::is_empty(d / "ro")); }},
    {"ResidualsOnAFolder",
     {{"--residuals", "ro", "in.txt"}},
     {},
     1,
     "arcball-fit: ro: Is a directory\n",
     {}},
    // A file that could not be fitted leaves an earlier output whole.
    {"OldResidualsKeptWhenTheInputFails",
     {{"--residuals", "old.csv", "missing.txt"}},
     [](const OutputSafety& t) { t.put("old.csv", "old rows\n", 0644); },
     1,
     "arcball-fit: missing.txt: No such file or directory\n",
     [](const Folder& d, const Outcome&) {
       EXPECT_EQ(test::read_file(d / "old.csv"), "old rows\n");
     }},

    // --- Names: one that is not UTF-8 goes into JSON with U+FFFD for each
    // byte that is not (a Latin-1 "medição.txt": ç and ã are one byte
    // each), and the files after it are still reported.
    {"JsonOfFileNamesThatAreNotUtf8",
     {{"--json", "medi\xe7\xe3o.txt", "falta\xe7.txt", "in.txt"}},
     [](const OutputSafety& t) { t.put("medi\xe7\xe3o.txt", test::read_file(t.dir_ / "in.txt")); },
     1,
     "arcball-fit: falta\xe7.txt: No such file or directory\n",
     [](const Folder&, const Outcome& o) {
       std::vector<std::string> lines;
       std::istringstream in(o.out);
       for (std::string line; std::getline(in, line);) lines.push_back(line);
       ASSERT_EQ(lines.size(), 3u) << o.out;
       EXPECT_EQ(Json::parse(lines[0])["file"], "medi\uFFFD\uFFFDo.txt");
       EXPECT_NEAR(Json::parse(lines[0])["radius"].get<double>(), 51, 0.05);
       EXPECT_EQ(Json::parse(lines[1])["file"], "falta\uFFFD.txt");
       EXPECT_EQ(Json::parse(lines[1])["error"], "falta\uFFFD.txt: No such file or directory");
       EXPECT_EQ(Json::parse(lines[2])["file"], "in.txt");
     }},
    // A file whose name starts with '-' is read when it exists; otherwise
    // the line says how to name one.
    {"FileNamedWithALeadingDash",
     {{"--json", "-pipe.txt"}},
     [](const OutputSafety& t) { t.put("-pipe.txt", test::read_file(t.dir_ / "in.txt")); },
     0,
     "",
     [](const Folder&, const Outcome& o) {
       const Json j = Json::parse(o.out);
       EXPECT_EQ(j["file"], "-pipe.txt");
       EXPECT_NEAR(j["radius"].get<double>(), 51, 0.05);
     }},
    {"MissingFileNamedWithALeadingDash",
     {{"-pipe.txt"}},
     {},
     2,
     "arcball-fit: -pipe.txt: no such option or file; a file whose name starts with '-' is "
     "written -- -pipe.txt or ./-pipe.txt (see --help)\n",
     {}},

    // --- Outputs that work.
    {"OutputsToDevNull",
     {{"--map", "/dev/null", "--residuals", "/dev/null", "in.txt"}},
     {},
     0,
     "",
     {}},
    {"ShapeFilesReplaceOldFiles",
     {{"--segments", "s.ply", "--mesh", "m.ply", "in.txt"}},
     [](const OutputSafety& t) {
       t.put("s.ply", "old points\n", 0644);
       t.put("m.ply", "old mesh\n", 0644);
     },
     0,
     "",
     [](const Folder& d, const Outcome&) {
       for (const char* name : {"s.ply", "m.ply"})
         EXPECT_TRUE(starts_with(test::read_file(d / name), "ply\nformat binary_little_endian"))
             << name;
     }},
    {"ResidualsReplaceAnOldFile",
     {{"--residuals", "old.csv", "in.txt"}},
     [](const OutputSafety& t) { t.put("old.csv", "old rows\n", 0644); },
     0,
     "",
     [](const Folder& d, const Outcome&) {
       const std::string csv = test::read_file(d / "old.csv");
       EXPECT_TRUE(starts_with(csv, kCsvHeader)) << csv.substr(0, 80);
       EXPECT_EQ(test::count_of(csv, "\n"), 2001u);
     }},
    {"MapThroughALinkKeepsTheLink",
     {{"--map", "link.png", "in.txt"}},
     [](const OutputSafety& t) {
       t.put("real.png", "old picture", 0644);
       t.link("real.png", "link.png");
     },
     0,
     "",
     [](const Folder& d, const Outcome&) {
       EXPECT_TRUE(is_symlink_to(d, "link.png", "real.png"));
       EXPECT_TRUE(starts_with(test::read_file(d / "real.png"), "\x89PNG\r\n"));
     }},
    // /dev/stdout on a file: the residuals follow the report in it.
    {"ResidualsOnStandardOutputAfterTheReport",
     {{"--json", "--residuals", "/dev/stdout", "in.txt"}},
     {},
     0,
     "",
     [](const Folder&, const Outcome& o) {
       const std::size_t first_line = o.out.find('\n') + 1;
       EXPECT_NEAR(Json::parse(o.out.substr(0, first_line))["radius"].get<double>(), 51, 0.05);
       EXPECT_TRUE(starts_with(o.out.substr(first_line), kCsvHeader)) << o.out.substr(0, 300);
       EXPECT_EQ(test::count_of(o.out, "\n"), 1u + 2001u);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, OutputSafetyCase, ::testing::ValuesIn(kSafetyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO named as output is written where it is: its reader gets the CSV
// and no temporary file appears beside it.
TEST_F(OutputSafety, FifoOutputIsWrittenDirectly) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.csv").c_str(), 0644), 0);
  own("pipe.csv");
  // The reader is there first; the pipe holds more than these rows.
  const int reader = ::open((dir_ / "pipe.csv").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int grown = ::fcntl(reader, F_SETPIPE_SZ, 1 << 20);
  ASSERT_GE(grown, 1 << 18) << "a pipe that holds the residuals";
  const Outcome o = run({{"--residuals", "pipe.csv", "in.txt"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, (std::size_t)n);
  ::close(reader);
  EXPECT_TRUE(starts_with(got, kCsvHeader)) << got.substr(0, 80);
  EXPECT_EQ(test::count_of(got, "\n"), 2001u);
  EXPECT_EQ(strays(dir_), std::vector<std::string>{});
}

// === Memory limits

std::vector<Json> json_lines(const std::string& out) {
  std::vector<Json> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) v.push_back(Json::parse(line));
  return v;
}

std::size_t line_count(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::size_t n = 0;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    n += (std::size_t)std::count(buf, buf + in.gcount(), '\n');
  return n;
}

// A scan too big for the limits below (1,000,000 points as a binary PLY
// of floats, 24 MB as doubles) and a small one, both of radius 51.
class MemoryLimit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new Folder();
    synth::Shape s = small_scan();
    ASSERT_TRUE(synth::write_text(synth::make(s), *dir_ / "small.txt"));
    s.n = 1000000, s.angle0 = 0, s.angle1 = 360;
    const PointCloud big = synth::make(s);
    std::ofstream f(*dir_ / "big.ply", std::ios::binary);
    f << "ply\nformat binary_little_endian 1.0\nelement vertex " << big.size()
      << "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    for (std::size_t i = 0; i < big.size(); ++i) {
      const float v[3] = {(float)big.x[i], (float)big.y[i], (float)big.z[i]};
      f.write(reinterpret_cast<const char*>(v), sizeof v);
    }
    ASSERT_TRUE(f.good());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
#ifdef UNDER_ASAN
    GTEST_SKIP() << "address space limits cannot be tested under AddressSanitizer, whose shadow "
                    "memory alone is larger than any of them";
#endif
  }

  // Runs with address space limits from 24 MiB up, 2 MiB apart, until three
  // runs in a row have succeeded (the smallest limits each step needs are
  // not in order: a thread's arena may or may not be had); each outcome
  // goes to `check`. Returns how many runs failed.
  int sweep(const std::vector<std::string>& args,
            const std::function<void(const Outcome&)>& check) const {
    int failed = 0, ok_in_a_row = 0;
    for (rlim_t mib = 24; mib <= 1024 && ok_in_a_row < 3; mib += 2) {
      SCOPED_TRACE(std::to_string(mib) + " MiB");
      const Outcome o = spawn(FIT_EXE, *dir_, {args, "", Stdout::kFile, mib << 20});
      EXPECT_EQ(o.signal, 0) << "ended by a signal\n" << o.err;
      EXPECT_EQ(strays(*dir_), std::vector<std::string>{});
      ok_in_a_row = o.status == 0 ? ok_in_a_row + 1 : 0;
      failed += o.status != 0;
      check(o);
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(ok_in_a_row, 3) << "1,000,000 points were never fitted within 1 GiB";
    return failed;
  }

  static Folder* dir_;
};

Folder* MemoryLimit::dir_ = nullptr;

// Wherever the memory runs out (reading, fitting on two threads,
// reporting), the big file gets its one line and the small file after it
// is still fitted and reported.
TEST_F(MemoryLimit, TheFileTooBigIsOutOfMemoryAndTheNextIsReported) {
  const int failed =
      sweep({"--threads", "2", "--json", "big.ply", "small.txt"}, [](const Outcome& o) {
        const std::vector<Json> lines = json_lines(o.out);
        ASSERT_EQ(lines.size(), 2u) << o.out;
        EXPECT_EQ(lines[1]["file"], "small.txt");
        EXPECT_NEAR(lines[1]["radius"].get<double>(), 51, 0.05);
        if (o.status == 0) {
          EXPECT_EQ(o.err, "");
          EXPECT_NEAR(lines[0]["radius"].get<double>(), 51, 0.05);
        } else {
          EXPECT_EQ(o.status, 1);
          EXPECT_EQ(o.err, "arcball-fit: big.ply: out of memory\n");
          // Once the file was read, the object also says how many of its
          // points were skipped (none).
          Json error = lines[0];
          if (error.contains("skipped")) {
            EXPECT_EQ(error["skipped"], 0);
            error.erase("skipped");
          }
          EXPECT_EQ(error, (Json{{"file", "big.ply"}, {"error", "big.ply: out of memory"}}));
        }
      });
  EXPECT_GT(failed, 0) << "no limit was too small for the big file";
}

// With the map and the residuals as well: each line names what ran out of
// memory, and an output that ran out is not left half written.
TEST_F(MemoryLimit, OutputsAreWholeOrAbsent) {
  const std::string png = *dir_ / "m.png", csv = *dir_ / "r.csv";
  sweep({"--threads", "2", "--map", "m.png", "--residuals", "r.csv", "big.ply"},
        [&](const Outcome& o) {
          std::istringstream lines(o.err);
          for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(line == "arcball-fit: big.ply: out of memory" ||
                        line == "arcball-fit: m.png: out of memory" ||
                        line == "arcball-fit: r.csv: out of memory")
                << line;
            if (line.find("m.png") != std::string::npos) {
              EXPECT_FALSE(fs::exists(png));
            }
            if (line.find("r.csv") != std::string::npos) {
              EXPECT_FALSE(fs::exists(csv));
            }
          }
          EXPECT_EQ(o.status, o.err.empty() ? 0 : 1);
          if (o.status == 0) {
            EXPECT_TRUE(starts_with(test::read_file(png), "\x89PNG\r\n"));
            EXPECT_EQ(line_count(csv), 1000001u);
          }
          fs::remove(png);
          fs::remove(csv);
        });
}

// The window's load (--gui-steps runs it) keeps an even sample of 50000
// points as a scan streams by: the million-point PLY, and a depth image of
// 3,000,000 pixels whose compressed PCD unpacks to 36 MB (the top half of
// the rows see a plane, the rest nothing), load within 32 MiB of address
// space, which would not hold the one as doubles (24 MB), with the read
// buffer, or the other's unpacked block.
TEST_F(MemoryLimit, TheWindowsLoadTakesTheMemoryOfItsSample) {
  const std::size_t width = 2000, height = 1500;
  PointCloud depth;
  depth.reserve(width * height);
  for (std::size_t r = 0; r < height; ++r)
    for (std::size_t c = 0; c < width; ++c) {
      if (r < height / 2)
        depth.push_back(0.001 * c, 0.001 * r, 0.8);
      else
        depth.push_back(NAN, NAN, NAN);
    }
  std::string error;
  ASSERT_TRUE(write_pcd_compressed(*dir_ / "depth.pcd", depth, width, height, &error)) << error;
  const struct {
    const char* file;
    const char* note;  // after the file's name
  } scans[] = {{"big.ply", ": o arquivo tem 1000000 pontos; "},
               {"depth.pcd", ": o arquivo tem 1500000 pontos; "}};
  for (const auto& scan : scans) {
    SCOPED_TRACE(scan.file);
    const Outcome o =
        spawn(FIT_EXE, *dir_, {{"--gui-steps", "0", scan.file}, "", Stdout::kFile, 32 << 20});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.substr(0, 19), "50000 pontos lidos\n");
    EXPECT_EQ(o.err, std::string(scan.file) + scan.note +
                         "foi carregada uma amostra uniforme de 50000 deles (arcball-fit ajusta "
                         "todos)\n");
  }
}

}  // namespace
