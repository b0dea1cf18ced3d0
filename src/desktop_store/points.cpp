// The desktop program's point store: the loaded cloud as module-level
// arrays, filled from a points file.
#include "desktop_store/points.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cloud_io/points_file.h"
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

// === Opening: regular files only, and never waiting for a writer

void cannot_open(const char* file_name, int error) {
  std::fprintf(stderr, "%s: não foi possível abrir o arquivo: %s\n", file_name,
               std::strerror(error));
}

void cannot_read(const char* file_name, const char* reason) {
  std::fprintf(stderr, "%s: não foi possível ler o arquivo: %s\n", file_name, reason);
}

// Why a file of this type is not read, or nullptr for a regular file. A
// directory gives the system's own words, as a read of it would.
const char* not_regular(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "é um FIFO (pipe nomeado), não um arquivo comum";
  if (S_ISCHR(mode)) return "é um dispositivo de caracteres, não um arquivo comum";
  if (S_ISBLK(mode)) return "é um dispositivo de blocos, não um arquivo comum";
  if (S_ISSOCK(mode)) return "é um socket, não um arquivo comum";
  return "não é um arquivo comum";
}

// The file at path opened for reading, or nullptr after one line on
// standard error. Only regular files are opened: a FIFO would block the
// window until some writer came, and a device may never end or may act on
// being opened. The type is checked before the open, and again on what was
// opened (the path may have changed in between), which is opened without
// blocking for that reason.
std::FILE* open_regular(const char* file_name) {
  struct stat st;
  if (::stat(file_name, &st) != 0) {
    cannot_open(file_name, errno);
    return nullptr;
  }
  if (const char* why = not_regular(st.st_mode)) {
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
  const char* why = ::fstat(fd, &st) != 0 ? std::strerror(errno) : not_regular(st.st_mode);
  if (why == nullptr && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    why = std::strerror(errno);
  std::FILE* f = why == nullptr ? ::fdopen(fd, "r") : nullptr;
  if (f == nullptr) {
    cannot_read(file_name, why != nullptr ? why : std::strerror(errno));
    ::close(fd);
  }
  return f;
}

PointsLoad load_stream(std::FILE* in, const char* file_name, double* xc, double* yc, double* zc,
                       double* radius) {
  // The file's cloud is read into storage kept from one load to the next,
  // up to a few times the store's size (a larger file's is given back).
  static PointsRead read;
  read_points_stream_reusing(in, read);
  const PointsLoad loaded = store_points(read, file_name, xc, yc, zc, radius);
  if (read.cloud.x.capacity() > 4 * std::size_t{MAX_POINTS}) read.cloud = PointCloud();
  return loaded;
}

}  // namespace

PointsLoad store_points(const PointsRead& read, const char* file_name, double* xc, double* yc,
                        double* zc, double* radius) {
  const std::size_t total = read.cloud.size();
  if (!read.opened) {
    cannot_open(file_name, read.error);
    return PointsLoad::kFailed;
  }
  if (read.error != 0 && total == 0) {
    cannot_read(file_name, read.message.c_str());
    return PointsLoad::kFailed;
  }
  if (read.non_finite != 0)
    std::fprintf(stderr, "%s: o ponto %zu tem um valor não finito; a leitura parou aí\n", file_name,
                 read.non_finite);
  if (read.error != 0)
    std::fprintf(stderr,
                 "%s: erro de leitura depois de %zu pontos (%s); "
                 "os pontos lidos até aí foram carregados\n",
                 file_name, total, read.message.c_str());

  // More than the store holds: every (N / MAX_POINTS)-th point, in file
  // order, from the first to near the last.
  const std::size_t kept = total < MAX_POINTS ? total : MAX_POINTS;
  for (std::size_t i = 0; i < kept; ++i) {
    const std::size_t from =
        total == kept
            ? i
            : static_cast<std::size_t>(static_cast<std::uint64_t>(i) * total / MAX_POINTS);
    point_x[i] = read.cloud.x[from];
    point_y[i] = read.cloud.y[from];
    point_z[i] = read.cloud.z[from];
  }
  if (total > kept)
    std::fprintf(stderr,
                 "%s: o arquivo tem %zu pontos; é mostrada uma amostra uniforme de %d deles\n",
                 file_name, total, MAX_POINTS);
  n_points = static_cast<int>(kept);
  std::printf("%d pontos lidos\n", n_points);
  if (n_points > 0) compute_principal_axes(xc, yc, zc, radius);
  if (read.error != 0) return PointsLoad::kCutShort;
  return n_points > 0 ? PointsLoad::kLoaded : PointsLoad::kEmpty;
}

PointsLoad read_points_file(const char* file_name, double* xc, double* yc, double* zc,
                            double* radius) {
  std::FILE* in = open_regular(file_name);
  if (in == nullptr) return PointsLoad::kFailed;
  const PointsLoad loaded = load_stream(in, file_name, xc, yc, zc, radius);
  std::fclose(in);
  return loaded;
}

PointsLoad read_points_file_stream(std::FILE* in, const char* name, double* xc, double* yc,
                                   double* zc, double* radius) {
  return load_stream(in, name, xc, yc, zc, radius);
}
