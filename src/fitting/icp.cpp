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

// === The vector operations of the pairing loop
// The same arithmetic, in the same order, as vec_add, vec_sub, vec_scale,
// vec_normalize and vec_project of the geometry library, kept here so that
// the compiler can inline them: called in another translation unit, each
// passes and returns its 32-byte Vector through memory, which made the step
// five to six times slower. The tests check the pairing against the geometry
// library bit for bit.

inline Vector add(Vector a, Vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w}; }
inline Vector sub(Vector a, Vector b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w}; }
inline Vector scale(double s, Vector v) { return {s * v.x, s * v.y, s * v.z, v.w}; }
inline double dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vector normalize(Vector v) {
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length > 1e-9) return scale(1.0 / length, v);
  return v;
}

inline Vector project(Vector u, Vector v) {
  const double k = dot(u, v) / dot(v, v);
  return scale(k, v);
}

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

  // === Closest points: the foot on the axis, pushed out to the surface
  // The sums run in locals: the stores to closest_* could otherwise alias
  // the global centroids and force them through memory.
  double cp[3] = {0.0, 0.0, 0.0}, cq[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < n; ++i) {
    const Vector p = {point_x[i], point_y[i], point_z[i], 1.0};
    const Vector pi = add(p0, project(sub(p, p0), zc));
    const Vector q = add(pi, scale(cyl_radius, normalize(sub(p, pi))));
    closest_x[i] = q.x;
    closest_y[i] = q.y;
    closest_z[i] = q.z;
    cp[0] += p.x;
    cp[1] += p.y;
    cp[2] += p.z;
    cq[0] += q.x;
    cq[1] += q.y;
    cq[2] += q.z;
  }
  for (int k = 0; k < 3; ++k) {
    centroid_p[k] = cp[k] / n;
    centroid_q[k] = cq[k] / n;
  }
  closest_valid = 1;
  dvec_print("CP", centroid_p, 3);
  dvec_print("CQ", centroid_q, 3);

  // === Cross-covariance: rows follow the data point, columns the cylinder
  // point; each product is divided by n before it is added.
  // Nine running sums kept in registers.
  const double dn = n;
  double m00 = 0.0, m01 = 0.0, m02 = 0.0, m10 = 0.0, m11 = 0.0, m12 = 0.0;
  double m20 = 0.0, m21 = 0.0, m22 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double px = point_x[i] - centroid_p[0];
    const double py = point_y[i] - centroid_p[1];
    const double pz = point_z[i] - centroid_p[2];
    const double qx = closest_x[i] - centroid_q[0];
    const double qy = closest_y[i] - centroid_q[1];
    const double qz = closest_z[i] - centroid_q[2];
    m00 += (px * qx) / dn;
    m01 += (px * qy) / dn;
    m02 += (px * qz) / dn;
    m10 += (py * qx) / dn;
    m11 += (py * qy) / dn;
    m12 += (py * qz) / dn;
    m20 += (pz * qx) / dn;
    m21 += (pz * qy) / dn;
    m22 += (pz * qz) / dn;
  }
  const double M[9] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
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
