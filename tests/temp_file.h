// Files and streams for tests that read: a temporary file holding given
// bytes, and a stream that fails partway as a disk may.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace test {

// A file holding the given bytes for the life of the object.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    std::string tmpl = std::string(TEST_BINARY_DIR) + "/fitting_test_XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    EXPECT_GE(fd, 0) << "cannot create " << tmpl;
    path_ = name.data();
    size_t done = 0;
    while (fd >= 0 && done < content.size()) {
      const ssize_t n = write(fd, content.data() + done, content.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    EXPECT_EQ(done, content.size());
    if (fd >= 0) close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// A stream that serves `text` and then fails with EIO instead of ending,
// as a disk or a network file system may in the middle of a file. The
// source must outlive the stream.
struct FailingSource {
  std::string text;
  size_t at = 0;

  static ssize_t Read(void* cookie, char* buf, size_t size) {
    auto* src = static_cast<FailingSource*>(cookie);
    if (src->at == src->text.size()) {
      errno = EIO;
      return -1;
    }
    const size_t n = std::min(size, src->text.size() - src->at);
    std::memcpy(buf, src->text.data() + src->at, n);
    src->at += n;
    return static_cast<ssize_t>(n);
  }
  std::FILE* open() { return fopencookie(this, "r", {Read, nullptr, nullptr, nullptr}); }
};

}  // namespace test
