// Principal axes of the loaded cloud and the first cylinder estimate.
#include "fitting/axes.h"

#include <cmath>
#include <cstdio>

#include "fitting/points.h"
#include "linalg/dense.h"
#include "linalg/svd.h"

double centroid[3] = {0.0, 0.0, 0.0};
double e1[3] = {1.0, 0.0, 0.0};
double e2[3] = {0.0, 1.0, 0.0};
double e3[3] = {0.0, 0.0, 1.0};
double cyl_point[3] = {0.0, 0.0, 0.0};
double cyl_axis[3] = {0.0, 1.0, 1.0};
double cyl_radius = 51.0;

void sort3_desc(const double values[3], int* i1, int* i2, int* i3) {
  // Values that are not numbers match no case below: the indices then stay
  // a valid permutation.
  *i1 = 0;
  *i2 = 1;
  *i3 = 2;
  const double a = values[0], b = values[1], c = values[2];
  if (a >= b && b >= c) {
    *i1 = 0, *i2 = 1, *i3 = 2;
  } else if (a >= c && c >= b) {
    *i1 = 0, *i2 = 2, *i3 = 1;
  } else if (b >= a && a >= c) {
    *i1 = 1, *i2 = 0, *i3 = 2;
  } else if (b >= c && c >= a) {
    *i1 = 1, *i2 = 2, *i3 = 0;
  } else if (c >= b && b >= a) {
    *i1 = 2, *i2 = 1, *i3 = 0;
  } else if (c >= a && a >= b) {
    *i1 = 2, *i2 = 0, *i3 = 1;
  }
}

namespace {

bool all_finite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

}  // namespace

void compute_principal_axes(double* xc, double* yc, double* zc, double* radius) {
  const int n = n_points;

  // Coordinates near the limits of a double overflow the sums below; the
  // estimate of the previous cloud is then kept, so that no value that is
  // not finite reaches the state that the drawing and the ICP step use.
  double saved[3 * 6 + 1];
  double* const state[6] = {centroid, e1, e2, e3, cyl_point, cyl_axis};
  for (int k = 0; k < 6; ++k)
    for (int r = 0; r < 3; ++r) saved[3 * k + r] = state[k][r];
  saved[18] = cyl_radius;

  // === Bounding box and centroid
  double min_x = point_x[0], max_x = point_x[0];
  double min_y = point_y[0], max_y = point_y[0];
  double min_z = point_z[0], max_z = point_z[0];
  centroid[0] = centroid[1] = centroid[2] = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = point_x[i], y = point_y[i], z = point_z[i];
    if (x < min_x) min_x = x;
    if (x > max_x) max_x = x;
    if (y < min_y) min_y = y;
    if (y > max_y) max_y = y;
    if (z < min_z) min_z = z;
    if (z > max_z) max_z = z;
    centroid[0] += x;
    centroid[1] += y;
    centroid[2] += z;
  }
  centroid[0] /= n;
  centroid[1] /= n;
  centroid[2] /= n;

  // === Scene centre and half diagonal, for the camera
  const double scene[3] = {(min_x + max_x) / 2.0, (min_y + max_y) / 2.0, (min_z + max_z) / 2.0};
  const double dx = max_x - scene[0], dy = max_y - scene[1], dz = max_z - scene[2];
  const double half_diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);

  // === Covariance, divided by n
  double M[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double tmp[3];
  for (int i = 0; i < n; ++i) {
    tmp[0] = point_x[i] - centroid[0];
    tmp[1] = point_y[i] - centroid[1];
    tmp[2] = point_z[i] - centroid[2];
    dmat_add_outer(M, tmp, 3);
  }
  dmat_scale(M, 1.0 / n, 3, 3, M);
  dmat_print("M", M, 3, 3);

  // === Axes: columns of V by decreasing singular value, signs as given
  double U[9], V[9], D[3];
  svd(M, 3, 3, U, D, V, tmp);
  int i1, i2, i3;
  sort3_desc(D, &i1, &i2, &i3);
  for (int r = 0; r < 3; ++r) {
    e1[r] = V[r * 3 + i1];
    e2[r] = V[r * 3 + i2];
    e3[r] = V[r * 3 + i3];
  }

  // === First estimate: from the centroid to the cloud's extreme on the
  // negative e3 side, then cyl_radius along e3, shifted by small fractions
  // of the scene size.
  double a = 0.0;
  for (int i = 0; i < n; ++i) {
    const double proj = (point_x[i] - centroid[0]) * e3[0] + (point_y[i] - centroid[1]) * e3[1] +
                        (point_z[i] - centroid[2]) * e3[2];
    if (i == 0 || proj < a) a = proj;
  }
  cyl_radius = 51.0;
  cyl_point[0] = (cyl_radius + a) * e3[0] + centroid[0] + 0.05 * half_diagonal;
  cyl_point[1] = (cyl_radius + a) * e3[1] + centroid[1] + 0.01 * half_diagonal;
  cyl_point[2] = (cyl_radius + a) * e3[2] + centroid[2] + 0.08 * half_diagonal;
  cyl_axis[0] = e1[0];
  cyl_axis[1] = e1[1];
  cyl_axis[2] = e1[2];

  std::printf("\n\nEixos principais:\n");
  std::printf("e1=(%f,%f,%f)\n", e1[0], e1[1], e1[2]);
  std::printf("e2=(%f,%f,%f)\n", e2[0], e2[1], e2[2]);
  std::printf("e3=(%f,%f,%f)\n", e3[0], e3[1], e3[2]);
  dmat_print("[U]", U, 3, 3);
  dvec_print("[D]", D, 3);
  dmat_print("[V]", V, 3, 3);

  bool finite = std::isfinite(half_diagonal) && all_finite(scene, 3);
  for (int k = 0; k < 6; ++k) finite = finite && all_finite(state[k], 3);
  if (!finite) {
    for (int k = 0; k < 6; ++k)
      for (int r = 0; r < 3; ++r) state[k][r] = saved[3 * k + r];
    cyl_radius = saved[18];
    std::fprintf(stderr,
                 "valores grandes demais para os eixos principais; "
                 "a estimativa anterior foi mantida\n");
    return;
  }
  *xc = scene[0];
  *yc = scene[1];
  *zc = scene[2];
  *radius = half_diagonal;
}
