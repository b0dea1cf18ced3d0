// The desktop program's point store: the loaded cloud as module-level
// arrays, filled from a points file or a scan.
#include "desktop_store/points.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cloud_io/points_file.h"
#include "cloud_io/scan_reader.h"
#include "desktop_store/axes.h"

double point_x[MAX_POINTS] = {};
double point_y[MAX_POINTS] = {};
double point_z[MAX_POINTS] = {};
int n_points = 0;
double closest_x[MAX_POINTS] = {};
double closest_y[MAX_POINTS] = {};
double closest_z[MAX_POINTS] = {};
int closest_valid = 0;

namespace {

// === Opening: files, and pipes that someone writes to

void cannot_open(const char* file_name, int error) {
  std::fprintf(stderr, "%s: não foi possível abrir o arquivo: %s\n", file_name,
               std::strerror(error));
}

void cannot_read(const char* file_name, const char* reason) {
  std::fprintf(stderr, "%s: não foi possível ler o arquivo: %s\n", file_name, reason);
}

// What a path opens onto, as far as reading it goes.
enum class Kind {
  kFile,     // a regular file, or /dev/null (which reads as an empty one)
  kPipe,     // a FIFO or a pipe: read if someone writes to it
  kRefused,  // a directory, another device, a socket
};

// The null device reads as an empty file; every other device may never
// end, or may act on being opened.
bool is_null_device(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
}

// The kind of a file of this type, and for a refused one why (a
// directory gives the system's own words, as a read of it would).
Kind kind_of(const struct stat& st, const char** why) {
  *why = nullptr;
  if (S_ISREG(st.st_mode) || is_null_device(st)) return Kind::kFile;
  if (S_ISFIFO(st.st_mode)) return Kind::kPipe;
  if (S_ISDIR(st.st_mode))
    *why = std::strerror(EISDIR);
  else if (S_ISCHR(st.st_mode))
    *why = "é um dispositivo de caracteres, não um arquivo comum";
  else if (S_ISBLK(st.st_mode))
    *why = "é um dispositivo de blocos, não um arquivo comum";
  else if (S_ISSOCK(st.st_mode))
    *why = "é um socket, não um arquivo comum";
  else
    *why = "não é um arquivo comum";
  return Kind::kRefused;
}

// Whether the open descriptor fd is an anonymous pipe (a shell's `<(cmd)`
// or `cmd |`), which its link in /proc/self/fd names "pipe:[N]"; a FIFO
// has a name of its own in the file system.
bool is_anonymous_pipe(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[8];
  const ssize_t n = ::readlink(link, target, sizeof target);
  return n >= 5 && std::memcmp(target, "pipe:", 5) == 0;
}

// For a pipe opened without blocking: whether anyone writes to it (or has
// written what is still in it), found without waiting. A FIFO that no
// process holds open for writing reads as ended at once. *got is a byte
// that a read took from it in passing, or EOF.
bool pipe_has_writer(int fd, int* got) {
  *got = EOF;
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) return true;
  unsigned char c;
  ssize_t n;
  do {
    n = ::read(fd, &c, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) *got = c;
  return n != 0;  // data, or EAGAIN: a writer that has not written yet
}

// The file at path opened for reading, or nullptr after one line on
// standard error. Regular files and /dev/null are read; so are pipes when
// a process writes to them (the window then waits for it, as `cat`
// does), but a FIFO that no one writes to is refused at once rather than
// blocking the window until some writer comes. Directories, other devices
// and sockets are refused. The type is checked before the open, and again
// on what was opened (the path may have changed in between), which is
// opened without blocking for that reason.
std::FILE* open_input(const char* file_name) {
  struct stat st;
  if (::stat(file_name, &st) != 0) {
    cannot_open(file_name, errno);
    return nullptr;
  }
  const char* why = nullptr;
  if (kind_of(st, &why) == Kind::kRefused) {
    cannot_read(file_name, why);
    return nullptr;
  }
  int fd;
  do {
    fd = ::open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    cannot_open(file_name, errno);
    return nullptr;
  }
  Kind kind = Kind::kRefused;
  if (::fstat(fd, &st) != 0)
    why = std::strerror(errno);
  else
    kind = kind_of(st, &why);
  int taken = EOF;
  if (kind == Kind::kPipe && !pipe_has_writer(fd, &taken) && !is_anonymous_pipe(fd))
    why = "é um FIFO (pipe nomeado) sem nenhum processo escrevendo nele";
  if (why == nullptr && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    why = std::strerror(errno);
  std::FILE* f = why == nullptr ? ::fdopen(fd, "r") : nullptr;
  if (f == nullptr) {
    cannot_read(file_name, why != nullptr ? why : std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  if (taken != EOF) std::ungetc(taken, f);
  return f;
}

// === The file's first bytes: its format, and what it looks like

// What tells the format (UTF-16 included).
constexpr std::size_t kHeadBytes = kScanHeadBytes;

struct Head {
  char bytes[kHeadBytes];
  std::size_t n = 0;  // fewer than kHeadBytes when the file is shorter
  int error = 0;      // errno of a read error met while reading them
};

// Reads the head from where the stream stands.
Head read_head(std::FILE* in) {
  Head head;
  errno = 0;
  head.n = std::fread(head.bytes, 1, kHeadBytes, in);
  if (std::ferror(in)) head.error = errno != 0 ? errno : EIO;
  return head;
}

ScanFormat format_of(const char* head, std::size_t n) {
  return detect_scan_format(head, n < kScanHeadBytes ? n : kScanHeadBytes);
}

// What the file seems to be when the text reader found no point in it (the
// scan readers take every format they know, and refuse LAZ and E57
// themselves); nullptr when it seems nothing else.
const char* looks_like(const Head& head) {
  if (format_of(head.bytes, head.n) == ScanFormat::kUtf16)
    return "parece um arquivo UTF-16; salve-o como texto UTF-8 ou ASCII";
  return nullptr;
}

// === A stream read again from its first byte

// Serves the head already read, then the rest of the stream, for a stream
// that cannot seek back (a pipe).
struct Replay {
  const Head* head;
  std::size_t at;
  std::FILE* rest;

  static ssize_t read(void* cookie, char* buf, std::size_t size) {
    auto* r = static_cast<Replay*>(cookie);
    if (r->at < r->head->n) {
      const std::size_t n = std::min(size, r->head->n - r->at);
      std::memcpy(buf, r->head->bytes + r->at, n);
      r->at += n;
      return static_cast<ssize_t>(n);
    }
    if (r->head->error != 0) {
      errno = r->head->error;
      return -1;
    }
    const std::size_t got = std::fread(buf, 1, size, r->rest);
    if (got == 0 && std::ferror(r->rest)) return -1;
    return static_cast<ssize_t>(got);
  }
};

// === Filling the store

// Prints the count line and computes the axes: the end of every load that
// read the file.
void finish(std::size_t kept, double* xc, double* yc, double* zc, double* radius) {
  n_points = static_cast<int>(kept);
  std::printf("%d pontos lidos\n", n_points);
  if (n_points > 0) compute_principal_axes(xc, yc, zc, radius);
}

void no_point(const char* file_name, const std::string& reason) {
  std::fprintf(stderr, "%s: nenhum ponto lido: %s\n", file_name, reason.c_str());
}

// Why the text reader found no point, for its line on standard error; ""
// when a note already said it (a value that is not finite).
std::string no_text_point_reason(const PointsRead& read, const Head& head) {
  if (read.end == PointsEnd::kNonFinite) return "";
  if (const char* like = looks_like(head)) return like;
  if (read.end == PointsEnd::kNotANumber) return read.stop_token + " não é um número";
  if (read.pending > 0)
    return "o arquivo termina com " + std::to_string(read.pending) +
           (read.pending == 1 ? " número" : " números") + "; um ponto tem 3";
  return head.n == 0 ? "o arquivo está vazio" : "o arquivo só tem espaços em branco";
}

// The desktop's own reader: the first MAX_POINTS points; the rest is counted.
PointsLoad store_text(const PointsRead& read, const Head& head, const char* file_name, double* xc,
                      double* yc, double* zc, double* radius) {
  const std::size_t kept = read.cloud.size();
  if (read.error != 0 && kept == 0) {
    cannot_read(file_name, read.message.c_str());
    return PointsLoad::kFailed;
  }
  if (read.non_finite != 0)
    std::fprintf(stderr, "%s: o ponto %zu tem um valor não finito; a leitura parou aí\n", file_name,
                 read.non_finite);
  if (read.error != 0 && read.total > kept)
    std::fprintf(stderr,
                 "%s: erro de leitura depois de %zu pontos (%s); foram carregados os "
                 "primeiros %zu\n",
                 file_name, read.total, read.message.c_str(), kept);
  else if (read.error != 0)
    std::fprintf(stderr,
                 "%s: erro de leitura depois de %zu pontos (%s); "
                 "os pontos lidos até aí foram carregados\n",
                 file_name, read.total, read.message.c_str());
  else if (read.total > kept)
    std::fprintf(stderr,
                 "%s: o arquivo tem %zu pontos; foram carregados os primeiros %zu "
                 "(arcball-fit ajusta todos)\n",
                 file_name, read.total, kept);
  if (kept == 0) {
    const std::string why = no_text_point_reason(read, head);
    if (!why.empty()) no_point(file_name, why);
  }
  if (kept > 0) {
    std::memcpy(point_x, read.cloud.x.data(), kept * sizeof(double));
    std::memcpy(point_y, read.cloud.y.data(), kept * sizeof(double));
    std::memcpy(point_z, read.cloud.z.data(), kept * sizeof(double));
  }
  finish(kept, xc, yc, zc, radius);
  if (read.error != 0) return PointsLoad::kCutShort;
  return kept > 0 ? PointsLoad::kLoaded : PointsLoad::kEmpty;
}

// A scan's reader message without the file's name in front ("NAME: why"
// or "NAME:LINE: why"), as "nenhum ponto lido" then says it.
void no_scan_point(const char* file_name, const std::string& error) {
  const std::string name = file_name;
  std::string where = name, why = error;
  if (error.compare(0, name.size() + 1, name + ":") == 0) {
    why = error.substr(name.size() + 1);
    const std::size_t digits = why.find_first_not_of("0123456789");
    if (digits != 0 && digits != std::string::npos && why[digits] == ':') {
      where += ":" + why.substr(0, digits);
      why.erase(0, digits + 1);
    }
    if (!why.empty() && why[0] == ' ') why.erase(0, 1);
  }
  std::fprintf(stderr, "%s: nenhum ponto lido: %s\n", where.c_str(), why.c_str());
}

// arcball-fit's readers, asked for an even sample of MAX_POINTS points in
// file order (the first of a depth image would be its top rows only): they
// keep it as the points stream by, so a scan of any size takes the memory
// of the sample (cloud_io/scan_input.h's ScanPoints). A scan they cannot
// read holds no point for the store.
PointsLoad store_scan(const ScanReadResult& read, const char* file_name, double* xc, double* yc,
                      double* zc, double* radius) {
  if (!read.ok) {
    no_scan_point(file_name, read.error);
    finish(0, xc, yc, zc, radius);
    return PointsLoad::kEmpty;
  }
  const std::size_t kept = read.cloud.size();
  std::memcpy(point_x, read.cloud.x.data(), kept * sizeof(double));
  std::memcpy(point_y, read.cloud.y.data(), kept * sizeof(double));
  std::memcpy(point_z, read.cloud.z.data(), kept * sizeof(double));
  if (read.points > kept)
    std::fprintf(stderr,
                 "%s: o arquivo tem %llu pontos; foi carregada uma amostra uniforme de %zu deles "
                 "(arcball-fit ajusta todos)\n",
                 file_name, static_cast<unsigned long long>(read.points), kept);
  finish(kept, xc, yc, zc, radius);
  return PointsLoad::kLoaded;
}

// Reads `in` from where it stands: text through the desktop's own reader,
// any other format (from the content) through the scan readers. path is
// the file's path when it has one (the scan readers then open a file that
// can be read again from its start themselves; it is also file_name),
// else nullptr.
PointsLoad load(std::FILE* in, const char* path, const char* file_name, double* xc, double* yc,
                double* zc, double* radius) {
  const long start = std::ftell(in);
  const Head head = read_head(in);
  const bool rewound = start >= 0 && head.error == 0 && std::fseek(in, start, SEEK_SET) == 0;
  const bool text = points_file_is_text(head.bytes, head.n);
  if (!text) {
    ScanReadOptions options;
    options.sample = MAX_POINTS;
    ScanReadResult read;
    if (head.error != 0) {
      read.error = std::string(file_name) + ": " + std::strerror(head.error);
    } else if (path != nullptr && rewound) {
      read = read_scan_file(path, {}, options);
    } else {
      // A pipe's path would open the pipe a second time: it is read on as
      // a stream, after the head already taken (none when it went back).
      read = read_scan_stream(head.bytes, rewound ? 0 : head.n, in, file_name, options);
    }
    return store_scan(read, file_name, xc, yc, zc, radius);
  }

  // The text's points, kept from one load to the next (the store's size at
  // most).
  static PointsRead read;
  if (rewound) {
    read_points_stream_capped(in, MAX_POINTS, read);
  } else {
    Replay replay{&head, 0, in};
    std::FILE* again = fopencookie(&replay, "r", {Replay::read, nullptr, nullptr, nullptr});
    if (again == nullptr) {
      cannot_read(file_name, std::strerror(errno));
      return PointsLoad::kFailed;
    }
    read_points_stream_capped(again, MAX_POINTS, read);
    std::fclose(again);
  }
  return store_text(read, head, file_name, xc, yc, zc, radius);
}

}  // namespace

PointsLoad read_points_file(const char* file_name, double* xc, double* yc, double* zc,
                            double* radius) {
  std::FILE* in = open_input(file_name);
  if (in == nullptr) return PointsLoad::kFailed;
  const PointsLoad loaded = load(in, file_name, file_name, xc, yc, zc, radius);
  std::fclose(in);
  return loaded;
}

PointsLoad read_points_file_stream(std::FILE* in, const char* name, double* xc, double* yc,
                                   double* zc, double* radius) {
  return load(in, nullptr, name, xc, yc, zc, radius);
}

bool points_file_is_text(const char* head, std::size_t n) {
  // UTF-16 stays with the text reader, which finds no point in it, so that
  // the line saying why is the desktop's own.
  const ScanFormat format = format_of(head, n);
  return format == ScanFormat::kText || format == ScanFormat::kUtf16;
}
