// One step of the ICP cylinder fit, as a function of its data.
#include <cmath>
#include <cstdio>

#include "fitting/fitting.h"
#include "fitting/vec3.h"
#include "geometry/numeric.h"
#include "linalg/dense.h"
#include "linalg/svd.h"

namespace {

double length3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Angle between two directions of any non-zero length, in degrees.
double angle_degrees(const double* a, const double* b) {
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  return std::atan2(length3(c), dot) * 180.0 / kPi;
}

}  // namespace

IcpStep icp_step(CloudView cloud, const Cylinder& cylinder, ClosestPoints closest) {
  IcpStep step;
  step.before = cylinder;
  step.cylinder = cylinder;
  const std::size_t n = cloud.n;
  // No cloud: there is nothing to pair, and the means below would divide by 0.
  if (n == 0) return step;
  step.n = n;

  const double radius = cylinder.radius;
  const Vec3 p0 = vec3(cylinder.point);
  const Vec3 zc = normalized_or_kept(vec3(cylinder.axis));
  double pc[3] = {cylinder.point[0], cylinder.point[1], cylinder.point[2]};
  const double e[3] = {cylinder.axis[0], cylinder.axis[1], cylinder.axis[2]};
  double* const D = step.D;
  D[0] = D[4] = D[8] = 1.0;

  // === Closest points: the foot on the axis, pushed out to the surface
  // The sums run in locals, so that the stores through `closest` need not
  // be assumed to change them.
  const double* const px = cloud.x;
  const double* const py = cloud.y;
  const double* const pz = cloud.z;
  double* const qx_out = closest.x;
  double* const qy_out = closest.y;
  double* const qz_out = closest.z;
  double cp[3] = {0.0, 0.0, 0.0}, cq[3] = {0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 p = {px[i], py[i], pz[i]};
    const Vec3 q = surface_point(p0, zc, radius, p);
    qx_out[i] = q.x;
    qy_out[i] = q.y;
    qz_out[i] = q.z;
    cp[0] += p.x;
    cp[1] += p.y;
    cp[2] += p.z;
    cq[0] += q.x;
    cq[1] += q.y;
    cq[2] += q.z;
  }
  const double dn = static_cast<double>(n);
  double* const CP = step.CP;
  double* const CQ = step.CQ;
  for (int k = 0; k < 3; ++k) {
    CP[k] = cp[k] / dn;
    CQ[k] = cq[k] / dn;
  }

  // === Cross-covariance: rows follow the data point, columns the cylinder
  // point; each product is divided by n before it is added.
  // Nine running sums kept in registers. The loop waits on its nine
  // divisions, so the squared distances of the pairs come at no cost here.
  const double cpx = CP[0], cpy = CP[1], cpz = CP[2];
  const double cqx = CQ[0], cqy = CQ[1], cqz = CQ[2];
  double m00 = 0.0, m01 = 0.0, m02 = 0.0, m10 = 0.0, m11 = 0.0, m12 = 0.0;
  double m20 = 0.0, m21 = 0.0, m22 = 0.0;
  double gap_squares = 0.0, gap_max_squared = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ax = px[i] - cpx;
    const double ay = py[i] - cpy;
    const double az = pz[i] - cpz;
    const double bx = qx_out[i] - cqx;
    const double by = qy_out[i] - cqy;
    const double bz = qz_out[i] - cqz;
    m00 += (ax * bx) / dn;
    m01 += (ax * by) / dn;
    m02 += (ax * bz) / dn;
    m10 += (ay * bx) / dn;
    m11 += (ay * by) / dn;
    m12 += (ay * bz) / dn;
    m20 += (az * bx) / dn;
    m21 += (az * by) / dn;
    m22 += (az * bz) / dn;
    const double gx = px[i] - qx_out[i], gy = py[i] - qy_out[i], gz = pz[i] - qz_out[i];
    const double gap_squared = gx * gx + gy * gy + gz * gz;
    gap_squares += gap_squared;
    gap_max_squared = gap_squared > gap_max_squared ? gap_squared : gap_max_squared;
  }
  step.rms_distance = std::sqrt(gap_squares / dn);
  step.max_distance = std::sqrt(gap_max_squared);
  double* const M = step.M;
  M[0] = m00, M[1] = m01, M[2] = m02;
  M[3] = m10, M[4] = m11, M[5] = m12;
  M[6] = m20, M[7] = m21, M[8] = m22;

  // === Polar decomposition: R = M (M^T M)^(-1/2)
  double Tmp[9], inv_sqrt_MtM[9];
  double* const d = step.d;
  dmat_transpose(M, 3, 3, step.Mt);
  dmat_mult(step.Mt, M, 3, 3, 3, step.MtM);
  svd(step.MtM, 3, 3, step.U, d, step.V, Tmp);

  D[0] = d[0];
  D[4] = d[1];
  D[8] = d[2];
  dmat_mult(step.U, D, 3, 3, 3, Tmp);
  dmat_mult_abt(Tmp, step.V, 3, 3, 3, step.check);

  D[0] = 1.0 / std::sqrt(d[0]);
  D[4] = 1.0 / std::sqrt(d[1]);
  D[8] = 1.0 / std::sqrt(d[2]);

  dmat_mult(step.U, D, 3, 3, 3, Tmp);
  dmat_mult_abt(Tmp, step.V, 3, 3, 3, inv_sqrt_MtM);
  dmat_mult(M, inv_sqrt_MtM, 3, 3, 3, step.R);

  // === Move the cylinder: axis by R, point by R about the two centroids
  double axis[3], point[3], moved[3];
  dmat_vec_mult(step.R, e, 3, 3, axis);
  pc[0] = pc[0] - CQ[0];
  pc[1] = pc[1] - CQ[1];
  pc[2] = pc[2] - CQ[2];
  dmat_vec_mult(step.R, pc, 3, 3, moved);
  point[0] = moved[0] + CP[0];
  point[1] = moved[1] + CP[1];
  point[2] = moved[2] + CP[2];

  // A cloud on one line or in one plane leaves a zero in d, and R then holds
  // infinities or NaN: the cylinder stays where it was.
  if (!all_finite(step.R, 9) || !all_finite(axis, 3) || !all_finite(point, 3)) return step;
  step.moved = true;
  for (int k = 0; k < 3; ++k) {
    step.cylinder.axis[k] = axis[k];
    step.cylinder.point[k] = point[k];
  }
  step.axis_turn_degrees = angle_degrees(e, axis);
  const double shift[3] = {point[0] - cylinder.point[0], point[1] - cylinder.point[1],
                           point[2] - cylinder.point[2]};
  step.point_shift = length3(shift);
  return step;
}

void print_icp_step(std::FILE* out, const IcpStep& step) {
  dvec_fprint(out, "CP", step.CP, 3);
  dvec_fprint(out, "CQ", step.CQ, 3);
  dmat_fprint(out, "M", step.M, 3, 3);
  dmat_fprint(out, "Mt", step.Mt, 3, 3);
  dmat_fprint(out, "MtM", step.MtM, 3, 3);
  dmat_fprint(out, "MtM?", step.check, 3, 3);
  dvec_fprint(out, "d", step.d, 3);
  dmat_fprint(out, "U", step.U, 3, 3);
  dmat_fprint(out, "D", step.D, 3, 3);
  dmat_fprint(out, "V", step.V, 3, 3);
  dmat_fprint(out, "R", step.R, 3, 3);
}
