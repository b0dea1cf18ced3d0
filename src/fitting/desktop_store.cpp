// The desktop program's point store, principal axes, cylinder estimate and
// ICP step: module-level state over the fitting core.
#include <cstdint>
#include <cstdio>

#include "fitting/axes.h"
#include "fitting/fitting.h"
#include "fitting/icp.h"
#include "fitting/points.h"
#include "geometry/numeric.h"

double point_x[MAX_POINTS] = {};
double point_y[MAX_POINTS] = {};
double point_z[MAX_POINTS] = {};
int n_points = 0;
double closest_x[MAX_POINTS] = {};
double closest_y[MAX_POINTS] = {};
double closest_z[MAX_POINTS] = {};
int closest_valid = 0;

double centroid[3] = {0.0, 0.0, 0.0};
double e1[3] = {1.0, 0.0, 0.0};
double e2[3] = {0.0, 1.0, 0.0};
double e3[3] = {0.0, 0.0, 1.0};
double cyl_point[3] = {0.0, 0.0, 0.0};
double cyl_axis[3] = {0.0, 1.0, 1.0};
double cyl_radius = kFirstEstimateRadius;

double centroid_p[3] = {0.0, 0.0, 0.0};
double centroid_q[3] = {0.0, 0.0, 0.0};

namespace {

CloudView store_view() { return {point_x, point_y, point_z, static_cast<std::size_t>(n_points)}; }

void copy3(const double* from, double* to) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

}  // namespace

// === Point store

bool store_points(const PointsRead& read, const char* file_name, double* xc, double* yc,
                  double* zc, double* radius) {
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
    std::fprintf(stderr, "%s: o ponto %zu tem um valor não finito; a leitura parou aí\n",
                 file_name, read.non_finite);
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
  read_points(file_name, read);
  const bool loaded = store_points(read, file_name, xc, yc, zc, radius);
  if (read.cloud.x.capacity() > 4 * std::size_t{MAX_POINTS}) read.cloud = PointCloud();
  return loaded;
}

// === Principal axes and the first estimate

void compute_principal_axes(double* xc, double* yc, double* zc, double* radius) {
  const CloudView cloud = store_view();
  const Axes axes = principal_axes(cloud);
  const Cylinder estimate = first_estimate(axes, cloud);
  print_axes(stdout, axes);

  // Coordinates near the limits of a double overflow the sums: the estimate
  // of the previous cloud is then kept, so that no value that is not finite
  // reaches the state that the drawing and the ICP step use.
  const bool finite = std::isfinite(axes.half_diagonal) && all_finite(axes.box_centre, 3) &&
                      all_finite(axes.centroid, 3) && all_finite(axes.e1, 3) &&
                      all_finite(axes.e2, 3) && all_finite(axes.e3, 3) &&
                      all_finite(estimate.point, 3) && all_finite(estimate.axis, 3);
  if (!finite) {
    std::fprintf(stderr,
                 "valores grandes demais para os eixos principais; "
                 "a estimativa anterior foi mantida\n");
    return;
  }
  copy3(axes.centroid, centroid);
  copy3(axes.e1, e1);
  copy3(axes.e2, e2);
  copy3(axes.e3, e3);
  copy3(estimate.point, cyl_point);
  copy3(estimate.axis, cyl_axis);
  cyl_radius = estimate.radius;
  *xc = axes.box_centre[0];
  *yc = axes.box_centre[1];
  *zc = axes.box_centre[2];
  *radius = axes.half_diagonal;
}

// === ICP step

void icp_step() {
  // No cloud: there is nothing to pair, and nothing is printed.
  if (n_points <= 0) return;
  Cylinder cylinder;
  copy3(cyl_point, cylinder.point);
  copy3(cyl_axis, cylinder.axis);
  cylinder.radius = cyl_radius;
  const IcpStep step = icp_step(store_view(), cylinder, {closest_x, closest_y, closest_z});
  closest_valid = 1;
  copy3(step.CP, centroid_p);
  copy3(step.CQ, centroid_q);
  print_icp_step(stdout, step);
  if (!step.moved) {
    std::fprintf(stderr,
                 "ICP: os pontos não determinam uma rotação (todos numa reta ou num plano?); "
                 "o cilindro não foi movido\n");
    return;
  }
  copy3(step.cylinder.point, cyl_point);
  copy3(step.cylinder.axis, cyl_axis);
}
