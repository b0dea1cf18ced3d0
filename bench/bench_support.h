// What the benchmarks that run the built arcball-fit share: a clock, the
// test for a data file already written, running a program with its output
// thrown away, and the --dir= and --cli= arguments.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A data file written by an earlier run (not empty).
inline bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Runs args[0] (searched on PATH) with the rest as its arguments, standard
// output and error thrown away: its exit status, or -1 when it could not
// run or ended by a signal.
inline int run_quietly(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Takes --dir=DIR and --cli=PROGRAM from what benchmark::Initialize left;
// false, with the usage on standard error, for anything else.
inline bool parse_dir_and_cli(int argc, char** argv, std::string* dir, std::string* cli) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      *dir = argv[i] + 6;
    } else if (std::strncmp(argv[i], "--cli=", 6) == 0) {
      *cli = argv[i] + 6;
    } else {
      std::fprintf(stderr,
                   "unknown argument %s\nusage: %s [benchmark flags] [--dir=DIR] [--cli=PROGRAM]\n",
                   argv[i], argv[0]);
      return false;
    }
  }
  return true;
}

}  // namespace bench
