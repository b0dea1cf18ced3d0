// The cloud's side of the segmentation: the work frame, the claim of the
// cloud's points near a shape found on the work set, and the planes fitted
// to the points claimed.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fitting/parallel.h"
#include "scene/scene_internal.h"

namespace scene {

namespace {

// A plane's inliers: within Tukey's cut-off of its residuals' scale (the
// fitter's kTukey and kMadToSigma), measured on at most about this many.
constexpr std::size_t kScalePoints = 65536;
constexpr int kPlaneSteps = 4;
// The seed of every point's fixed draw.
constexpr std::uint64_t kDrawSeed = 0x5ce4e5e9d5eedULL;

}  // namespace

// === The work frame

bool is_finite(CloudView cloud, std::size_t i) {
  return std::isfinite(cloud.x[i]) && std::isfinite(cloud.y[i]) && std::isfinite(cloud.z[i]);
}

Frame make_frame(CloudView cloud) {
  Frame f;
  double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::max()};
  double hi[3] = {-lo[0], -lo[1], -lo[2]};
  for (std::size_t i = 0; i < cloud.n; ++i) {
    if (!is_finite(cloud, i)) continue;
    ++f.finite;
    const double v[3] = {cloud.x[i], cloud.y[i], cloud.z[i]};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
  }
  if (f.finite == 0) return f;
  double half[3], biggest = 0.0;
  for (int k = 0; k < 3; ++k) {
    // Halves first: the difference of two huge values could overflow.
    f.centre[k] = lo[k] / 2 + hi[k] / 2;
    half[k] = hi[k] / 2 - lo[k] / 2;
    biggest = std::max(biggest, half[k]);
  }
  f.e = biggest > 0.0 ? std::ilogb(biggest) : 0;
  f.inv = f.e > -1000 && f.e < 1000 ? std::ldexp(1.0, -f.e) : 0.0;
  for (double& h : half) h = std::ldexp(h, -f.e);
  f.diagonal = 2.0 * std::hypot(std::hypot(half[0], half[1]), half[2]);
  return f;
}

// splitmix64 of the index: the same for every call and thread.
double point_draw(std::size_t i) {
  std::uint64_t z = static_cast<std::uint64_t>(i) * 0x9e3779b97f4a7c15ULL + kDrawSeed;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

Cylinder to_cylinder(const Shape& s, const Frame& f) {
  Cylinder c;
  c.point[0] = f.to_file(s.point.x, 0);
  c.point[1] = f.to_file(s.point.y, 1);
  c.point[2] = f.to_file(s.point.z, 2);
  c.axis[0] = s.dir.x, c.axis[1] = s.dir.y, c.axis[2] = s.dir.z;
  c.radius = f.length(s.radius);
  return c;
}

Shape to_shape(const Cylinder& c, const Frame& f) {
  Shape s;
  s.kind = ShapeKind::kCylinder;
  s.point = {f.to_work(c.point[0], 0), f.to_work(c.point[1], 1), f.to_work(c.point[2], 2)};
  s.dir = unit_or_zero({c.axis[0], c.axis[1], c.axis[2]});
  s.radius = std::ldexp(c.radius, -f.e);
  return s;
}

Shape to_shape(const PlaneFit& p, const Frame& f) {
  Shape s;
  s.kind = ShapeKind::kPlane;
  s.point = {f.to_work(p.point[0], 0), f.to_work(p.point[1], 1), f.to_work(p.point[2], 2)};
  s.dir = {p.normal[0], p.normal[1], p.normal[2]};
  return s;
}

// === Claims

CloudPoints Claim::near(const Shape& s, double band, const ShapeFrame& frame, const CellSet& cells,
                        const Vec3 box[2]) const {
  std::vector<unsigned char> mask(cloud.n, 0);
  const std::size_t blocks = block_count(cloud.n);
  std::vector<std::size_t> count(blocks, 0);
  for_each_block(blocks, threads, [&](std::size_t b) {
    const std::size_t end = std::min(cloud.n, (b + 1) * kFitBlock);
    for (std::size_t i = b * kFitBlock; i < end; ++i) {
      if (!is_free((*label)[i]) || !is_finite(cloud, i)) continue;
      const Vec3 q = at(i);
      if (q.x < box[0].x || q.y < box[0].y || q.z < box[0].z || q.x > box[1].x || q.y > box[1].y ||
          q.z > box[1].z)
        continue;
      if (!(std::fabs(shape_distance(s, q)) < band) || !cells.contains(frame.cell_of(q))) continue;
      mask[i] = 1;
      ++count[b];
    }
  });
  CloudPoints out;
  std::size_t total = 0;
  for (std::size_t c : count) total += c;
  if (total == cloud.n) {
    out.all = true;
    out.n = cloud.n;
    return out;
  }
  out.idx.reserve(total);
  for (std::size_t i = 0; i < cloud.n; ++i)
    if (mask[i]) out.idx.push_back(i);
  return out;
}

CloudPoints Claim::labelled(std::int32_t a, std::int32_t b) const {
  CloudPoints out;
  for (std::size_t i = 0; i < cloud.n; ++i)
    if ((*label)[i] == a || (*label)[i] == b) out.idx.push_back(i);
  return out;
}

// === Planes

namespace {

// Count, mean and covariance of the points within `cut` of the plane (all
// of them when cut is infinite), relative to the plane's point.
struct Moments {
  double count = 0.0;
  Vec3 mean = {0.0, 0.0, 0.0};
  double cov[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // xx xy xz yy yz zz
};

Moments plane_moments(const Claim& claim, const CloudPoints& idx, const Shape& s, double cut) {
  const auto sums = sum_blocks<10>(idx.size(), claim.threads, [&](std::size_t k, double* acc) {
    const Vec3 q = claim.at(idx[k]) - s.point;
    if (!(std::fabs(dot(q, s.dir)) < cut)) return;
    acc[0] += 1.0;
    acc[1] += q.x, acc[2] += q.y, acc[3] += q.z;
    acc[4] += q.x * q.x, acc[5] += q.x * q.y, acc[6] += q.x * q.z;
    acc[7] += q.y * q.y, acc[8] += q.y * q.z, acc[9] += q.z * q.z;
  });
  Moments m;
  m.count = sums[0];
  if (!(m.count > 0.0)) return m;
  const Vec3 c = (1.0 / m.count) * Vec3{sums[1], sums[2], sums[3]};
  m.mean = c;
  const double second[6] = {c.x * c.x, c.x * c.y, c.x * c.z, c.y * c.y, c.y * c.z, c.z * c.z};
  for (int k = 0; k < 6; ++k) m.cov[k] = sums[4 + k] / m.count - second[k];
  return m;
}

// The plane through the moments' mean along their smallest eigenvector
// (turned to the side of `before`'s normal).
Shape plane_of(const Moments& m, const Shape& before) {
  double lambda[3];
  Vec3 normal;
  symmetric_eigen3(m.cov, lambda, &normal);
  Shape p = before;
  p.point = before.point + m.mean;
  p.dir = dot(normal, before.dir) < 0.0 ? -1.0 * normal : normal;
  return p;
}

// The record of a plane fitted to its inliers: output conventions (unit
// normal with its largest component positive, the inliers' centroid), rms
// and the spans along the in-plane principal directions, in file units.
bool plane_record(const Claim& claim, const CloudPoints& inliers, Shape plane, PlaneFit* out,
                  Vec3 spans[2]) {
  const Moments m = plane_moments(claim, inliers, plane, std::numeric_limits<double>::infinity());
  if (m.count < 3.0) return false;
  double lambda[3];
  Vec3 normal;
  symmetric_eigen3(m.cov, lambda, &normal);
  plane.point = plane.point + m.mean;
  plane.dir = normal;
  // The in-plane principal directions; a round patch has none, any will do.
  Vec3 e1 = eigenvector3(m.cov, lambda[2]);
  e1 = unit_or_zero(e1 - dot(e1, plane.dir) * plane.dir);
  if (!(norm(e1) > 0.5)) {
    Vec3 v;
    plane_basis(plane.dir, &e1, &v);
  }
  const Vec3 e2 = cross(plane.dir, e1);
  double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  double hi[2] = {-lo[0], -lo[1]};
  double rss = 0.0;
  for (std::size_t k = 0; k < inliers.size(); ++k) {
    const Vec3 q = claim.at(inliers[k]) - plane.point;
    const double a = dot(q, e1), b = dot(q, e2), d = dot(q, plane.dir);
    lo[0] = std::min(lo[0], a), hi[0] = std::max(hi[0], a);
    lo[1] = std::min(lo[1], b), hi[1] = std::max(hi[1], b);
    rss += d * d;
  }
  const double nv[3] = {plane.dir.x, plane.dir.y, plane.dir.z};
  int big = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(nv[k]) > std::fabs(nv[big])) big = k;
  const double sign = nv[big] < 0.0 ? -1.0 : 1.0;
  const double pv[3] = {plane.point.x, plane.point.y, plane.point.z};
  const Frame& f = *claim.frame;
  for (int k = 0; k < 3; ++k) {
    out->normal[k] = sign * nv[k];
    out->point[k] = f.to_file(pv[k], k);
  }
  out->inliers = inliers.size();
  out->rms = f.length(std::sqrt(rss / m.count));
  const bool first_larger = hi[0] - lo[0] >= hi[1] - lo[1];
  out->extent[0] = f.length(std::max(hi[0] - lo[0], hi[1] - lo[1]));
  out->extent[1] = f.length(std::min(hi[0] - lo[0], hi[1] - lo[1]));
  spans[0] = first_larger ? e1 : e2;
  spans[1] = first_larger ? e2 : e1;
  return std::isfinite(out->rms) && std::isfinite(out->extent[0]) &&
         std::isfinite(out->point[0] + out->point[1] + out->point[2]);
}

}  // namespace

bool fit_plane(const Claim& claim, const CloudPoints& idx, Shape plane, double band, PlaneFit* out,
               std::vector<std::size_t>* inliers, Vec3 spans[2]) {
  double cut = band;
  const std::size_t n = idx.size();
  for (int step = 0; step < kPlaneSteps; ++step) {
    const Moments m = plane_moments(claim, idx, plane, cut);
    if (m.count < 3.0) return false;
    plane = plane_of(m, plane);
    // The residuals' scale from an even subsample of the points in the band.
    std::vector<double> r;
    const std::size_t stride = std::max<std::size_t>(1, n / kScalePoints);
    for (std::size_t k = 0; k < n; k += stride) {
      const double d = std::fabs(shape_distance(plane, claim.at(idx[k])));
      if (d < band) r.push_back(d);
    }
    if (r.empty()) return false;
    std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
    cut = std::min(band, kTukey * kMadToSigma * r[r.size() / 2]);
    if (!(cut > 0.0)) cut = band;
  }
  inliers->clear();
  for (std::size_t k = 0; k < n; ++k)
    if (std::fabs(shape_distance(plane, claim.at(idx[k]))) < cut) inliers->push_back(idx[k]);
  CloudPoints listed;
  listed.idx = *inliers;
  return plane_record(claim, listed, plane, out, spans);
}

}  // namespace scene
