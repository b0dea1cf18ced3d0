// Principal axes of a cloud and the first cylinder estimate.
#include <cmath>
#include <cstdio>

#include "fitting/fitting.h"
#include "linalg/dense.h"
#include "linalg/svd.h"

// Derives a cloud's centre, extent and principal directions from its covariance, then places a
// starting cylinder by them. principal_axes fills an Axes value that first_estimate and print_axes
// only read, so it has to run first, and first_estimate must get the same cloud. The sort returns
// positions instead of values, which lets the columns of V be picked in the order of D.
void sort3_desc(const double values[3], int* i1, int* i2, int* i3) {
  // Values that are not numbers match no case below: the indices then stay
  // a valid permutation.
  *i1 = 0;
  *i2 = 1;
  *i3 = 2;
  const double a = values[0], b = values[1], c = values[2];
  // For values (2, 5, 3) the fourth case matches and gives 1, 2, 0. The comparisons accept ties,
  // so three equal values stop here with 0, 1, 2.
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

// Needs at least one point: the box starts from point 0 and the sums are divided by n.
Axes principal_axes(CloudView cloud) {
  const std::size_t n = cloud.n;
  const double* px = cloud.x;
  const double* py = cloud.y;
  const double* pz = cloud.z;
  Axes axes;

  // === Bounding box and centroid
  double min_x = px[0], max_x = px[0];
  double min_y = py[0], max_y = py[0];
  double min_z = pz[0], max_z = pz[0];
  double* const centroid = axes.centroid;
  centroid[0] = centroid[1] = centroid[2] = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = px[i], y = py[i], z = pz[i];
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
  const double dn = static_cast<double>(n);
  centroid[0] /= dn;
  centroid[1] /= dn;
  centroid[2] /= dn;

  // === Box centre and half diagonal
  axes.box_centre[0] = (min_x + max_x) / 2.0;
  axes.box_centre[1] = (min_y + max_y) / 2.0;
  axes.box_centre[2] = (min_z + max_z) / 2.0;
  // Measured from the centre to the maximum corner: a box of 2 by 4 by 4 gives 1, 2, 2 and a half
  // diagonal of 3.
  const double dx = max_x - axes.box_centre[0], dy = max_y - axes.box_centre[1],
               dz = max_z - axes.box_centre[2];
  axes.half_diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);

  // === Covariance, divided by n
  double* const M = axes.M;
  for (int k = 0; k < 9; ++k) M[k] = 0.0;
  double tmp[3];
  // A second pass, because the deviations need the finished centroid.
  for (std::size_t i = 0; i < n; ++i) {
    tmp[0] = px[i] - centroid[0];
    tmp[1] = py[i] - centroid[1];
    tmp[2] = pz[i] - centroid[2];
    dmat_add_outer(M, tmp, 3);
  }
  dmat_scale(M, 1.0 / dn, 3, 3, M);

  // === Axes: columns of V by decreasing singular value, signs as given
  svd(M, 3, 3, axes.U, axes.D, axes.V, tmp);
  int i1, i2, i3;
  // The covariance is symmetric with no negative eigenvalue, so its singular vectors are the
  // directions of spread: e1 the widest, e3 the thinnest.
  sort3_desc(axes.D, &i1, &i2, &i3);
  for (int r = 0; r < 3; ++r) {
    axes.e1[r] = axes.V[r * 3 + i1];
    axes.e2[r] = axes.V[r * 3 + i2];
    axes.e3[r] = axes.V[r * 3 + i3];
  }
  return axes;
}

Cylinder first_estimate(const Axes& axes, CloudView cloud) {
  const double* centroid = axes.centroid;
  const double* e3 = axes.e3;
  double a = 0.0;
  for (std::size_t i = 0; i < cloud.n; ++i) {
    const double proj = (cloud.x[i] - centroid[0]) * e3[0] + (cloud.y[i] - centroid[1]) * e3[1] +
                        (cloud.z[i] - centroid[2]) * e3[2];
    // The first point seeds a, so the result is a true minimum whatever its sign.
    if (i == 0 || proj < a) a = proj;
  }
  Cylinder c;
  c.radius = kFirstEstimateRadius;
  const double h = axes.half_diagonal;
  // Without the small shifts, the surface would touch the extreme point's level: with radius 50
  // and a = -10 the axis lies 40 along e3, and 50 back from there is -10.
  c.point[0] = (c.radius + a) * e3[0] + centroid[0] + 0.05 * h;
  c.point[1] = (c.radius + a) * e3[1] + centroid[1] + 0.01 * h;
  c.point[2] = (c.radius + a) * e3[2] + centroid[2] + 0.08 * h;
  for (int r = 0; r < 3; ++r) c.axis[r] = axes.e1[r];
  return c;
}

void print_axes(std::FILE* out, const Axes& axes) {
  dmat_fprint(out, "M", axes.M, 3, 3);
  std::fprintf(out, "\n\nEixos principais:\n");
  std::fprintf(out, "e1=(%f,%f,%f)\n", axes.e1[0], axes.e1[1], axes.e1[2]);
  std::fprintf(out, "e2=(%f,%f,%f)\n", axes.e2[0], axes.e2[1], axes.e2[2]);
  std::fprintf(out, "e3=(%f,%f,%f)\n", axes.e3[0], axes.e3[1], axes.e3[2]);
  dmat_fprint(out, "[U]", axes.U, 3, 3);
  // D and V are printed as svd ordered them, while e1 to e3 above are sorted, so the columns may
  // not line up.
  dvec_fprint(out, "[D]", axes.D, 3);
  dmat_fprint(out, "[V]", axes.V, 3, 3);
}
