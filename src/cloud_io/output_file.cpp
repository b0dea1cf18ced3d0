// Output files written beside their target and renamed into place, or
// straight to a device or a pipe.
#include "cloud_io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

// Links followed before giving up, as the system does (ELOOP).
constexpr int kMostLinks = 40;
// The part of the target's name kept in the temporary file's name, so that
// the dot, the suffix and the name stay within NAME_MAX.
constexpr std::size_t kNameBytesKept = 240;
// Names tried before a directory full of them is given up.
constexpr int kNameAttempts = 100;

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with the symbolic links of its last component followed, link
// after link; the directories' links are left to the system. A dangling
// link gives the path it names.
bool follow_links(std::string path, std::string* out, int* err) {
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = path;
      return true;
    }
    std::string link(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), &link[0], link.size());
    if (n < 0) {
      *err = errno;
      return false;
    }
    link.resize(static_cast<std::size_t>(n));
    path = !link.empty() && link[0] == '/' ? link : directory_of(path) + "/" + link;
  }
  *err = ELOOP;
  return false;
}

// Standard output or error (1 or 2) when it is the regular file st, or -1.
int standard_stream_on(const struct stat& st) {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat s;
    if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && s.st_dev == st.st_dev &&
        s.st_ino == st.st_ino)
      return fd;
  }
  return -1;
}

// Writes all n bytes; 0, or the errno of the failure.
int write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return EIO;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return 0;
}

// Six letters or digits from a state advanced by splitmix64.
std::string random_suffix(std::uint64_t* state) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  std::string s(6, 'X');
  for (char& c : s) {
    c = kAlphabet[z % (sizeof kAlphabet - 1)];
    z /= sizeof kAlphabet - 1;
  }
  return s;
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::fail(int err, const std::string& doing) {
  if (errno_ == 0) {
    errno_ = err;
    error_ = path_ + ": " + doing + std::strerror(err);
  }
  return false;
}

bool OutputFile::open(const std::string& path) {
  abandon();
  path_ = path;
  errno_ = 0;
  error_.clear();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A device, a FIFO or a socket: written where it is. A FIFO waits
      // here for its reader, as the shell's '>' does.
      int fd;
      do {
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      } while (fd < 0 && errno == EINTR);
      return fd < 0 ? fail(errno) : open_direct(fd);
    }
    // Replacing this file would leave the process's own output on a file
    // no name reaches: write after what it holds, through the descriptor.
    const int standard = standard_stream_on(st);
    if (standard >= 0) {
      const int fd = ::fcntl(standard, F_DUPFD_CLOEXEC, 3);
      return fd < 0 ? fail(errno) : open_direct(fd);
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
  } else if (errno != ENOENT) {
    return fail(errno);
  }
  std::string target;
  int err = 0;
  if (!follow_links(path, &target, &err)) return fail(err);
  return open_temporary(target);
}

bool OutputFile::open_direct(int fd) {
  fd_ = fd;
  used_ = 0;
  return true;
}

bool OutputFile::open_temporary(const std::string& target) {
  const std::string folder = directory_of(target);
  const std::string prefix = folder + "/." + name_of(target).substr(0, kNameBytesKept) + ".";
  // The folder is what refuses a temporary file, also when the path itself
  // could be written in place (as the shell's '>' would): say so.
  const std::string doing = "cannot create a temporary file in " +
                            (folder == "." ? std::string("the current folder") : folder) + ": ";
  struct timespec now = {0, 0};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t state =
      static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
      (static_cast<std::uint64_t>(::getpid()) << 40) ^ reinterpret_cast<std::uintptr_t>(this);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = prefix + random_suffix(&state);
    // 0666: the umask and the directory's default ACL apply, as to any new file.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      target_ = target;
      temporary_ = name;
      return open_direct(fd);
    }
    if (errno != EEXIST) return fail(errno, doing);
  }
  return fail(EEXIST, doing);
}

bool OutputFile::flush() {
  if (errno_ != 0) return false;
  const int err = write_all(fd_, buffer_, used_);
  used_ = 0;
  return err == 0 || fail(err);
}

bool OutputFile::write(const void* data, std::size_t size) {
  if (fd_ < 0 || errno_ != 0) return false;
  const char* p = static_cast<const char*>(data);
  if (used_ + size > kBufferBytes) {
    if (!flush()) return false;
    if (size >= kBufferBytes) {
      const int err = write_all(fd_, p, size);
      return err == 0 || fail(err);
    }
  }
  std::memcpy(buffer_ + used_, p, size);
  used_ += size;
  return true;
}

bool OutputFile::commit() {
  if (fd_ < 0) {
    abandon();
    return errno_ == 0 ? fail(EBADF) : false;
  }
  bool ok = flush();
  // The data reaches the disk before the name does, so that a crash leaves
  // the old file or the new one, never an empty one.
  if (ok && !temporary_.empty() && ::fsync(fd_) != 0) ok = fail(errno);
  const int fd = fd_;
  fd_ = -1;
  // After EINTR the descriptor is closed all the same (Linux).
  if (::close(fd) != 0 && errno != EINTR && ok) ok = fail(errno);
  if (ok && !temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0)
    ok = fail(errno);
  if (!ok) {
    abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  used_ = 0;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

int output_names_input(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out;
  if (::stat(output.c_str(), &out) != 0) return -1;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    struct stat in;
    const bool known =
        inputs[i] == "-" ? ::fstat(STDIN_FILENO, &in) == 0 : ::stat(inputs[i].c_str(), &in) == 0;
    if (known && in.st_dev == out.st_dev && in.st_ino == out.st_ino) return static_cast<int>(i);
  }
  return -1;
}

bool outputs_clash(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool has_a = ::stat(a.c_str(), &sa) == 0, has_b = ::stat(b.c_str(), &sb) == 0;
  if (has_a && has_b)
    return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (has_a != has_b) return false;
  // Neither exists yet: where each would be created, a dangling link
  // followed to the file it names (open() creates that one), compared as
  // the same name in the same folder.
  std::string target_a, target_b;
  int err = 0;
  if (!follow_links(a, &target_a, &err) || !follow_links(b, &target_b, &err)) return false;
  struct stat fa, fb;
  return name_of(target_a) == name_of(target_b) &&
         ::stat(directory_of(target_a).c_str(), &fa) == 0 &&
         ::stat(directory_of(target_b).c_str(), &fb) == 0 && fa.st_dev == fb.st_dev &&
         fa.st_ino == fb.st_ino;
}
