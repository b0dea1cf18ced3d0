// The desktop program's point store: the loaded cloud as module-level
// arrays, filled from a points file.
#include "desktop_store/points.h"

#include <cstdint>
#include <cstdio>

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

bool store_points(const PointsRead& read, const char* file_name, double* xc, double* yc, double* zc,
                  double* radius) {
  const std::size_t total = read.cloud.size();
  if (!read.opened) {
    std::fprintf(stderr, "%s: não foi possível abrir o arquivo: %s\n", file_name,
                 read.message.c_str());
    return false;
  }
  if (read.error != 0 && total == 0) {
    std::fprintf(stderr, "%s: não foi possível ler o arquivo: %s\n", file_name,
                 read.message.c_str());
    return false;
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
  return true;
}

bool read_points_file(const char* file_name, double* xc, double* yc, double* zc, double* radius) {
  // The file's cloud is read into storage kept from one load to the next,
  // up to a few times the store's size (a larger file's is given back).
  static PointsRead read;
  read_points_path_reusing(file_name, read);
  const bool loaded = store_points(read, file_name, xc, yc, zc, radius);
  if (read.cloud.x.capacity() > 4 * std::size_t{MAX_POINTS}) read.cloud = PointCloud();
  return loaded;
}
