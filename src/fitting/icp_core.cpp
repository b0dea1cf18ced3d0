// One step of the ICP cylinder fit, as a function of its data: pairing
// every point with the surface, the cross-covariance of the pairs, the
// rotation from its polar decomposition, and the cylinder moved by it.
#include <cmath>
#include <cstdio>

#include "fitting/fitting.h"
#include "fitting/vec3.h"
#include "geometry/numeric.h"
#include "linalg/dense.h"
#include "linalg/svd.h"

namespace {

// Angle between two directions of any non-zero length, in degrees.
double angle_degrees(Vec3 a, Vec3 b) {
  return std::atan2(norm(cross(a, b)), dot(a, b)) * 180.0 / kPi;
}

// Pairs every point with its closest point on the cylinder, written into
// `closest`, and sets the two centroids CP and CQ.
void pair_with_surface(CloudView cloud, const Cylinder& cylinder, ClosestPoints closest,
                       IcpStep* step) {
  const std::size_t n = cloud.n;
  const double radius = cylinder.radius;
  const Vec3 p0 = vec3(cylinder.point);
  const Vec3 zc = normalized_or_kept(vec3(cylinder.axis));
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
  for (int k = 0; k < 3; ++k) {
    step->CP[k] = cp[k] / dn;
    step->CQ[k] = cq[k] / dn;
  }
}

// M: rows follow the data point, columns the cylinder point; each product
// is divided by n before it is added. Also the rms and largest distance of
// the pairs.
void cross_covariance(CloudView cloud, ClosestPoints closest, IcpStep* step) {
  const std::size_t n = cloud.n;
  const double dn = static_cast<double>(n);
  const double* const px = cloud.x;
  const double* const py = cloud.y;
  const double* const pz = cloud.z;
  const double* const qx = closest.x;
  const double* const qy = closest.y;
  const double* const qz = closest.z;
  // Nine running sums kept in registers. The loop waits on its nine
  // divisions, so the squared distances of the pairs come at no cost here.
  const double cpx = step->CP[0], cpy = step->CP[1], cpz = step->CP[2];
  const double cqx = step->CQ[0], cqy = step->CQ[1], cqz = step->CQ[2];
  double m00 = 0.0, m01 = 0.0, m02 = 0.0, m10 = 0.0, m11 = 0.0, m12 = 0.0;
  double m20 = 0.0, m21 = 0.0, m22 = 0.0;
  double gap_squares = 0.0, gap_max_squared = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ax = px[i] - cpx;
    const double ay = py[i] - cpy;
    const double az = pz[i] - cpz;
    const double bx = qx[i] - cqx;
    const double by = qy[i] - cqy;
    const double bz = qz[i] - cqz;
    m00 += (ax * bx) / dn;
    m01 += (ax * by) / dn;
    m02 += (ax * bz) / dn;
    m10 += (ay * bx) / dn;
    m11 += (ay * by) / dn;
    m12 += (ay * bz) / dn;
    m20 += (az * bx) / dn;
    m21 += (az * by) / dn;
    m22 += (az * bz) / dn;
    const double gx = px[i] - qx[i], gy = py[i] - qy[i], gz = pz[i] - qz[i];
    const double gap_squared = gx * gx + gy * gy + gz * gz;
    gap_squares += gap_squared;
    gap_max_squared = gap_squared > gap_max_squared ? gap_squared : gap_max_squared;
  }
  step->rms_distance = std::sqrt(gap_squares / dn);
  step->max_distance = std::sqrt(gap_max_squared);
  double* const M = step->M;
  M[0] = m00, M[1] = m01, M[2] = m02;
  M[3] = m10, M[4] = m11, M[5] = m12;
  M[6] = m20, M[7] = m21, M[8] = m22;
}

// R = M (M^T M)^(-1/2), with every intermediate the console shows.
void polar_rotation(IcpStep* step) {
  double Tmp[9], inv_sqrt_MtM[9];
  double* const d = step->d;
  double* const D = step->D;
  D[0] = D[4] = D[8] = 1.0;
  dmat_transpose(step->M, 3, 3, step->Mt);
  dmat_mult(step->Mt, step->M, 3, 3, 3, step->MtM);
  svd(step->MtM, 3, 3, step->U, d, step->V, Tmp);

  D[0] = d[0];
  D[4] = d[1];
  D[8] = d[2];
  dmat_mult(step->U, D, 3, 3, 3, Tmp);
  dmat_mult_abt(Tmp, step->V, 3, 3, 3, step->check);

  D[0] = 1.0 / std::sqrt(d[0]);
  D[4] = 1.0 / std::sqrt(d[1]);
  D[8] = 1.0 / std::sqrt(d[2]);

  dmat_mult(step->U, D, 3, 3, 3, Tmp);
  dmat_mult_abt(Tmp, step->V, 3, 3, 3, inv_sqrt_MtM);
  dmat_mult(step->M, inv_sqrt_MtM, 3, 3, 3, step->R);
}

// The axis turned by R, the point by R about the two centroids; the
// cylinder stays where it was when any of that is not finite.
void move_cylinder(const Cylinder& cylinder, IcpStep* step) {
  double axis[3], point[3], moved[3];
  double pc[3] = {cylinder.point[0] - step->CQ[0], cylinder.point[1] - step->CQ[1],
                  cylinder.point[2] - step->CQ[2]};
  dmat_vec_mult(step->R, cylinder.axis, 3, 3, axis);
  dmat_vec_mult(step->R, pc, 3, 3, moved);
  point[0] = moved[0] + step->CP[0];
  point[1] = moved[1] + step->CP[1];
  point[2] = moved[2] + step->CP[2];

  // A cloud on one line or in one plane leaves a zero in d, and R then holds
  // infinities or NaN: the cylinder stays where it was.
  if (!all_finite(step->R, 9) || !all_finite(axis, 3) || !all_finite(point, 3)) return;
  step->moved = true;
  for (int k = 0; k < 3; ++k) {
    step->cylinder.axis[k] = axis[k];
    step->cylinder.point[k] = point[k];
  }
  step->axis_turn_degrees = angle_degrees(vec3(cylinder.axis), vec3(axis));
  step->point_shift = norm(vec3(point) - vec3(cylinder.point));
}

}  // namespace

IcpStep icp_step(CloudView cloud, const Cylinder& cylinder, ClosestPoints closest) {
  IcpStep step;
  step.before = cylinder;
  step.cylinder = cylinder;
  // No cloud: there is nothing to pair, and the means below would divide by 0.
  if (cloud.n == 0) return step;
  step.n = cloud.n;
  pair_with_surface(cloud, cylinder, closest, &step);
  cross_covariance(cloud, closest, &step);
  polar_rotation(&step);
  move_cylinder(cylinder, &step);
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
