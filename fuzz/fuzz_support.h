// What the fuzz targets share: files held in memory, standard output
// thrown away, standard error captured around a call, and a check that
// stops the run with a message and a trap (libFuzzer then saves the input).
#pragma once

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz {

// Prints what failed on the saved standard error and stops the process
// with a trap, which libFuzzer reports as a crash with the input kept.
#define FUZZ_CHECK(cond, ...)                                             \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::fprintf(::fuzz::report_file(), "check failed: %s\n  ", #cond); \
      std::fprintf(::fuzz::report_file(), __VA_ARGS__);                   \
      std::fprintf(::fuzz::report_file(), "\n");                          \
      std::fflush(::fuzz::report_file());                                 \
      __builtin_trap();                                                   \
    }                                                                     \
  } while (0)

// The process's standard error as it was at start, for reports, while
// descriptor 2 is redirected around the calls under test.
inline FILE*& report_file_slot() {
  static FILE* f = stderr;
  return f;
}
inline FILE* report_file() { return report_file_slot(); }

// Sends standard output to /dev/null for the rest of the run (the fitting
// prints every matrix) and keeps a copy of standard error for reports,
// the sanitizers' included.
inline void init_quiet_process() {
  std::fflush(stdout);
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    dup2(null_fd, 1);
    close(null_fd);
  }
  const int saved = dup(2);
  if (saved >= 0) {
    report_file_slot() = fdopen(saved, "w");
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(saved)));
  }
}

// A file that lives in memory, reachable by a path while the object lives.
class MemFile {
 public:
  explicit MemFile(const std::string& content) {
    fd_ = memfd_create("arcball_fuzz", 0);
    FUZZ_CHECK(fd_ >= 0, "memfd_create failed");
    size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = write(fd_, content.data() + done, content.size() - done);
      FUZZ_CHECK(n > 0, "write to the memory file failed");
      done += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemFile() { close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Runs fn with descriptor 2 going to a memory file; returns what was
// written there.
template <class Fn>
std::string capture_stderr(Fn fn) {
  std::fflush(stderr);
  const int saved = dup(2);
  const int mem = memfd_create("arcball_fuzz_err", 0);
  FUZZ_CHECK(saved >= 0 && mem >= 0, "cannot redirect standard error");
  dup2(mem, 2);
  fn();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  char buf[4096];
  ssize_t n;
  lseek(mem, 0, SEEK_SET);
  while ((n = read(mem, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(mem);
  return text;
}

// The fuzzer's bytes read as numbers, front to back; past the end every
// byte reads as 0.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned byte() { return pos_ < size_ ? data_[pos_++] : 0u; }
  unsigned u16() { return byte() | (byte() << 8); }
  // A value in [-1, 1).
  double unit() { return static_cast<int16_t>(u16()) / 32768.0; }
  // A power of two from 2^-1024 to 2^1016.
  double magnitude() { return std::ldexp(1.0, (static_cast<int>(byte()) - 128) * 8); }
  // Any finite double, from its bit pattern.
  double raw() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(byte()) << (8 * i);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return std::isfinite(v) ? v : 0.0;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzz
