// Running something as another user. Root reads and writes any file
// whatever its mode, so tests that check rights run their program as uid
// and gid 65534 (nobody). That user may not be able to enter the checkout
// or the build tree (a clone in root's home or in a mktemp -d folder, both
// mode 0700), so what it must run or read is copied into a folder it can
// reach, and the test checks that it can before relying on it.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace test {

constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// The command prefix that runs a program as that user.
inline const char* const kAsOtherUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

inline bool running_as_root() { return ::geteuid() == 0; }

// Drops root's rights for that user's in this process; false when it
// cannot. Only calls that are safe between fork and exec.
inline bool become_other_user() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherGroup) == 0 && ::setuid(kOtherUser) == 0;
}

// Copies `from` to `to` with `mode`, making `to`'s missing folders with
// mode 0755 up to `base`, which must exist. "" when done, else why not.
inline std::string copy_for_other_user(const std::string& from, const std::string& to, mode_t mode,
                                       const std::string& base) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path made = base;
  for (const auto& part : fs::relative(fs::path(to).parent_path(), base, ec)) {
    if (part == ".") continue;
    made /= part;
    if (fs::is_directory(made, ec)) continue;
    fs::create_directory(made, ec);
    if (ec) return "cannot make " + made.string() + ": " + ec.message();
    ::chmod(made.c_str(), 0755);
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return "cannot copy " + from + " to " + to + ": " + ec.message();
  if (::chmod(to.c_str(), mode) != 0) return "cannot set the mode of " + to;
  return "";
}

// "" when the other user can reach `path` for `how` (R_OK, X_OK, W_OK, or
// F_OK), else why not: a folder on its way that it may not enter, or the
// file's own mode.
inline std::string other_user_can_reach(const std::string& path, int how) {
  const pid_t pid = ::fork();
  if (pid < 0) return "cannot start a process to check " + path;
  if (pid == 0) {
    if (!become_other_user()) ::_exit(2);
    ::_exit(::access(path.c_str(), how) == 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return "cannot become user 65534";
  return "user 65534 cannot reach " + path;
}

}  // namespace test
