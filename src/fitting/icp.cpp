// One step of the ICP cylinder fit.
#include "fitting/icp.h"

#include <cmath>
#include <cstdio>

#include "fitting/axes.h"
#include "fitting/points.h"
#include "geometry/vector.h"
#include "linalg/dense.h"
#include "linalg/svd.h"

double centroid_p[3] = {0.0, 0.0, 0.0};
double centroid_q[3] = {0.0, 0.0, 0.0};

namespace {

bool all_finite(const double* x, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

}  // namespace

void icp_step() {
  const int n = n_points;
  // No cloud: there is nothing to pair, and the means below would divide by 0.
  if (n <= 0) return;

  const Vector p0 = vec_make(cyl_point[0], cyl_point[1], cyl_point[2], 1.0);
  const Vector zc = vec_normalize(vec_make(cyl_axis[0], cyl_axis[1], cyl_axis[2], 1.0));
  double pc[3] = {cyl_point[0], cyl_point[1], cyl_point[2]};
  const double e[3] = {cyl_axis[0], cyl_axis[1], cyl_axis[2]};
  double D[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  centroid_p[0] = centroid_p[1] = centroid_p[2] = 0.0;
  centroid_q[0] = centroid_q[1] = centroid_q[2] = 0.0;

  // === Closest points: the foot on the axis, pushed out to the surface
  for (int i = 0; i < n; ++i) {
    const Vector p = vec_make(point_x[i], point_y[i], point_z[i], 1.0);
    const Vector pi = vec_add(p0, vec_project(vec_sub(p, p0), zc));
    const Vector q = vec_add(pi, vec_scale(cyl_radius, vec_normalize(vec_sub(p, pi))));
    closest_x[i] = q.x;
    closest_y[i] = q.y;
    closest_z[i] = q.z;
    centroid_p[0] += p.x;
    centroid_p[1] += p.y;
    centroid_p[2] += p.z;
    centroid_q[0] += q.x;
    centroid_q[1] += q.y;
    centroid_q[2] += q.z;
  }
  for (int k = 0; k < 3; ++k) {
    centroid_p[k] /= n;
    centroid_q[k] /= n;
  }
  closest_valid = 1;
  dvec_print("CP", centroid_p, 3);
  dvec_print("CQ", centroid_q, 3);

  // === Cross-covariance: rows follow the data point, columns the cylinder
  // point; each product is divided by n before it is added.
  double M[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const double dn = n;
  for (int i = 0; i < n; ++i) {
    const double dp[3] = {point_x[i] - centroid_p[0], point_y[i] - centroid_p[1],
                          point_z[i] - centroid_p[2]};
    const double dq[3] = {closest_x[i] - centroid_q[0], closest_y[i] - centroid_q[1],
                          closest_z[i] - centroid_q[2]};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) M[r * 3 + c] += (dp[r] * dq[c]) / dn;
  }
  dmat_print("M", M, 3, 3);

  // === Polar decomposition: R = M (M^T M)^(-1/2)
  double Mt[9], MtM[9], U[9], V[9], d[3], Tmp[9], Tmp2[9], inv_sqrt_MtM[9], R[9];
  dmat_transpose(M, 3, 3, Mt);
  dmat_print("Mt", Mt, 3, 3);
  dmat_mult(Mt, M, 3, 3, 3, MtM);
  dmat_print("MtM", MtM, 3, 3);
  svd(MtM, 3, 3, U, d, V, Tmp);

  D[0] = d[0];
  D[4] = d[1];
  D[8] = d[2];
  dmat_mult(U, D, 3, 3, 3, Tmp);
  dmat_mult_abt(Tmp, V, 3, 3, 3, Tmp2);
  dmat_print("MtM?", Tmp2, 3, 3);

  D[0] = 1.0 / std::sqrt(d[0]);
  D[4] = 1.0 / std::sqrt(d[1]);
  D[8] = 1.0 / std::sqrt(d[2]);
  dvec_print("d", d, 3);
  dmat_print("U", U, 3, 3);
  dmat_print("D", D, 3, 3);
  dmat_print("V", V, 3, 3);

  dmat_mult(U, D, 3, 3, 3, Tmp);
  dmat_mult_abt(Tmp, V, 3, 3, 3, inv_sqrt_MtM);
  dmat_mult(M, inv_sqrt_MtM, 3, 3, 3, R);
  dmat_print("R", R, 3, 3);

  // === Move the cylinder: axis by R, point by R about the two centroids
  double axis[3], point[3];
  dmat_vec_mult(R, e, 3, 3, d);
  axis[0] = d[0];
  axis[1] = d[1];
  axis[2] = d[2];
  pc[0] = pc[0] - centroid_q[0];
  pc[1] = pc[1] - centroid_q[1];
  pc[2] = pc[2] - centroid_q[2];
  dmat_vec_mult(R, pc, 3, 3, d);
  point[0] = d[0] + centroid_p[0];
  point[1] = d[1] + centroid_p[1];
  point[2] = d[2] + centroid_p[2];

  // A cloud on one line or in one plane leaves a zero in d, and R then holds
  // infinities or NaN: keep the estimate rather than lose it.
  if (!all_finite(R, 9) || !all_finite(axis, 3) || !all_finite(point, 3)) {
    std::fprintf(stderr,
                 "ICP: os pontos não determinam uma rotação (todos numa reta ou num plano?); "
                 "o cilindro não foi movido\n");
    return;
  }
  cyl_axis[0] = axis[0];
  cyl_axis[1] = axis[1];
  cyl_axis[2] = axis[2];
  cyl_point[0] = point[0];
  cyl_point[1] = point[1];
  cyl_point[2] = point[2];
}
