// The local surface of every work point: a normal and a surface variation
// from its nearest neighbours (nanoflann's k-d tree), the point spacing and
// the noise across the surfaces.
#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fitting/parallel.h"
#include "geometry/numeric.h"
#include "scene/scene_internal.h"

namespace scene {

namespace {

// nanoflann reads the points through this.
struct WorkAdaptor {
  const WorkSet& work;
  std::size_t kdtree_get_point_count() const { return work.size(); }
  double kdtree_get_pt(std::size_t i, std::size_t dim) const {
    return dim == 0 ? work.x[i] : dim == 1 ? work.y[i] : work.z[i];
  }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    return false;
  }
};

using KdTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, WorkAdaptor>,
                                        WorkAdaptor, 3, std::uint32_t>;

// The cross products of the rows of A - lambda I are this small against
// the rows' own size (squared) when the matrix has rank one.
constexpr double kRankOne = 1e-20;

// Leaf size of the tree: small leaves answer k-nearest queries fastest.
constexpr std::size_t kLeafSize = 10;

// A neighbourhood whose middle eigenvalue is below this share of the
// largest is a line, not a surface.
constexpr double kMinPlanarity = 0.02;

double median(std::vector<double>* v) {
  if (v->empty()) return 0.0;
  const std::size_t mid = v->size() / 2;
  std::nth_element(v->begin(), v->begin() + mid, v->end());
  return (*v)[mid];
}

// A grid step of the coordinates: the smallest of the differences between
// consecutive distinct values along each axis (on a sample of points) of
// which nearly every difference is a whole multiple.
constexpr std::size_t kStepSample = 4096;
constexpr double kStepTolerance = 0.02;
constexpr double kOnGridShare = 0.9;

}  // namespace

double grid_step(const WorkSet& work) {
  if (work.size() < 3) return 0.0;
  const std::size_t every = std::max<std::size_t>(1, work.size() / kStepSample);
  std::vector<double> diffs;
  const std::vector<double>* axes[3] = {&work.x, &work.y, &work.z};
  for (const std::vector<double>* axis : axes) {
    std::vector<double> v;
    for (std::size_t i = 0; i < axis->size(); i += every) v.push_back((*axis)[i]);
    std::sort(v.begin(), v.end());
    for (std::size_t i = 1; i < v.size(); ++i)
      if (v[i] > v[i - 1]) diffs.push_back(v[i] - v[i - 1]);
  }
  if (diffs.size() < 16) return 0.0;
  std::sort(diffs.begin(), diffs.end());
  // The step is the smallest difference that others repeat: the lowest
  // tenth, checked against all of them.
  const double step = diffs[diffs.size() / 10];
  if (!(step > 0.0)) return 0.0;
  std::size_t on = 0;
  for (double d : diffs) {
    const double k = std::round(d / step);
    on += k >= 1.0 && std::fabs(d - k * step) <= kStepTolerance * step;
  }
  return static_cast<double>(on) >= kOnGridShare * static_cast<double>(diffs.size()) ? step : 0.0;
}

void symmetric_eigen3(const double c[6], double lambda[3], Vec3* smallest) {
  const double a00 = c[0], a01 = c[1], a02 = c[2], a11 = c[3], a12 = c[4], a22 = c[5];
  const double q = (a00 + a11 + a22) / 3.0;
  const double b00 = a00 - q, b11 = a11 - q, b22 = a22 - q;
  const double p2 =
      (b00 * b00 + b11 * b11 + b22 * b22 + 2.0 * (a01 * a01 + a02 * a02 + a12 * a12)) / 6.0;
  const double p = std::sqrt(p2);
  if (!(p > 0.0)) {
    lambda[0] = lambda[1] = lambda[2] = q;
    *smallest = {0.0, 0.0, 1.0};
    return;
  }
  // The eigenvalues of B = (A - q I) / p are 2 cos(phi + 2 pi k / 3), with
  // cos(3 phi) = det(B) / 2.
  const double ip = 1.0 / p;
  const double d00 = b00 * ip, d11 = b11 * ip, d22 = b22 * ip;
  const double d01 = a01 * ip, d02 = a02 * ip, d12 = a12 * ip;
  const double det =
      d00 * (d11 * d22 - d12 * d12) - d01 * (d01 * d22 - d12 * d02) + d02 * (d01 * d12 - d11 * d02);
  const double r = std::max(-1.0, std::min(1.0, det / 2.0));
  const double phi = std::acos(r) / 3.0;
  const double big = q + 2.0 * p * std::cos(phi);
  const double small = q + 2.0 * p * std::cos(phi + 2.0 * kPi / 3.0);
  lambda[0] = small;
  lambda[2] = big;
  lambda[1] = 3.0 * q - big - small;
  *smallest = eigenvector3(c, small);
}

Vec3 eigenvector3(const double c[6], double lambda) {
  // Orthogonal to the rows of A - lambda I: the longest cross product of
  // two of them.
  const Vec3 r0 = {c[0] - lambda, c[1], c[2]}, r1 = {c[1], c[3] - lambda, c[4]},
             r2 = {c[2], c[4], c[5] - lambda};
  const Vec3 c01 = cross(r0, r1), c02 = cross(r0, r2), c12 = cross(r1, r2);
  const double n01 = dot(c01, c01), n02 = dot(c02, c02), n12 = dot(c12, c12);
  Vec3 best = c01;
  double best_n = n01;
  if (n02 > best_n) best = c02, best_n = n02;
  if (n12 > best_n) best = c12, best_n = n12;
  // A - lambda I of rank one (lambda is a double eigenvalue): every vector
  // orthogonal to its rows is an eigenvector; of rank zero, every vector.
  Vec3 row = r0;
  for (const Vec3& r : {r1, r2})
    if (dot(r, r) > dot(row, row)) row = r;
  const double rr = dot(row, row);
  if (!(best_n > kRankOne * rr * rr)) {
    if (!(rr > 0.0)) return {0.0, 0.0, 1.0};
    Vec3 u, v;
    plane_basis(unit_or_zero(row), &u, &v);
    return u;
  }
  return (1.0 / std::sqrt(best_n)) * best;
}

WorkSet distinct_points(const WorkSet& work, double radius) {
  if (work.size() < 2 || !(radius > 0.0)) return work;
  const WorkAdaptor adaptor{work};
  const KdTree tree(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(kLeafSize));
  std::vector<unsigned char> kept(work.size(), 1);
  std::vector<std::pair<std::uint32_t, double>> near;
  nanoflann::SearchParams params;
  params.sorted = false;
  std::size_t repeats = 0;
  for (std::size_t i = 0; i < work.size(); ++i) {
    const double q[3] = {work.x[i], work.y[i], work.z[i]};
    near.clear();
    tree.radiusSearch(q, radius * radius, near, params);
    for (const auto& m : near)
      if (m.first < i && kept[m.first]) {
        kept[i] = 0;
        ++repeats;
        break;
      }
  }
  if (repeats == 0) return work;
  WorkSet out;
  const std::size_t n = work.size() - repeats;
  out.index.reserve(n), out.x.reserve(n), out.y.reserve(n), out.z.reserve(n);
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (!kept[i]) continue;
    out.index.push_back(work.index[i]);
    out.x.push_back(work.x[i]);
    out.y.push_back(work.y[i]);
    out.z.push_back(work.z[i]);
  }
  return out;
}

struct SurfaceEstimator::Tree {
  WorkAdaptor adaptor;
  KdTree index;
  explicit Tree(const WorkSet& work)
      : adaptor{work}, index(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(kLeafSize)) {}
};

SurfaceEstimator::SurfaceEstimator(const WorkSet& work)
    : work_(work), tree_(work.size() >= 2 ? std::make_unique<Tree>(work) : nullptr) {}

SurfaceEstimator::~SurfaceEstimator() = default;

namespace {

// One point's neighbourhood: its normal and variation, the distance to its
// nearest other point, and (on a surface) the noise estimate, or -1.
struct Neighbourhood {
  Vec3 normal = {0.0, 0.0, 1.0};
  float variation = 1.0f / 3.0f;
  double nearest = 0.0;
  double spread = -1.0;
};

Neighbourhood neighbourhood(const WorkSet& work, const std::uint32_t* idx, const double* d2,
                            std::size_t got) {
  Neighbourhood out;
  // The first neighbour is the point itself (or a copy of it).
  out.nearest = got > 1 ? std::sqrt(d2[1]) : 0.0;
  if (got < 3) return out;
  Vec3 mean = {0.0, 0.0, 0.0};
  for (std::size_t j = 0; j < got; ++j) mean = mean + work.at(idx[j]);
  mean = (1.0 / static_cast<double>(got)) * mean;
  double c[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (std::size_t j = 0; j < got; ++j) {
    const Vec3 d = work.at(idx[j]) - mean;
    c[0] += d.x * d.x, c[1] += d.x * d.y, c[2] += d.x * d.z;
    c[3] += d.y * d.y, c[4] += d.y * d.z, c[5] += d.z * d.z;
  }
  for (double& v : c) v /= static_cast<double>(got);
  double lambda[3];
  Vec3 normal;
  symmetric_eigen3(c, lambda, &normal);
  const double sum = lambda[0] + lambda[1] + lambda[2];
  // A neighbourhood along a line (a scan line, the points of an edge)
  // fixes no normal.
  if (!(sum > 0.0) || !(lambda[1] >= kMinPlanarity * lambda[2])) return out;
  out.normal = normal;
  out.variation = static_cast<float>(std::max(0.0, lambda[0]) / sum);
  if (out.variation < kMaxSurfaceVariation) {
    const double k = static_cast<double>(got);
    out.spread = std::sqrt(std::max(0.0, lambda[0]) * k / (k - 3.0));
  }
  return out;
}

}  // namespace

LocalSurface SurfaceEstimator::estimate(int threads) const {
  LocalSurface out;
  const std::size_t n = work_.size();
  out.normal.assign(n, Vec3{0.0, 0.0, 1.0});
  out.variation.assign(n, 1.0f / 3.0f);
  out.nearest.assign(n, 0.0f);
  if (!tree_) return out;
  const std::size_t k = std::min<std::size_t>(kNeighbours, n);
  std::vector<double> spread(n, -1.0);
  for_each_block(block_count(n), fit_thread_count(threads), [&](std::size_t b) {
    std::vector<std::uint32_t> idx(k);
    std::vector<double> d2(k);
    const std::size_t end = std::min(n, (b + 1) * kFitBlock);
    for (std::size_t i = b * kFitBlock; i < end; ++i) {
      const double q[3] = {work_.x[i], work_.y[i], work_.z[i]};
      const std::size_t got = tree_->index.knnSearch(q, k, idx.data(), d2.data());
      const Neighbourhood h = neighbourhood(work_, idx.data(), d2.data(), got);
      out.normal[i] = h.normal;
      out.variation[i] = h.variation;
      out.nearest[i] = static_cast<float>(h.nearest);
      spread[i] = h.spread;
    }
  });
  std::vector<double> nearest(out.nearest.begin(), out.nearest.end());
  out.spacing = median(&nearest);
  std::vector<double> surface;
  for (double v : spread)
    if (v >= 0.0) surface.push_back(v);
  out.sigma = median(&surface);
  // Coordinates rounded to a grid are off the surface by up to half a step
  // on each axis, which the neighbourhoods' planes do not see (a grid's
  // points lie on its own flat facets): the noise is at least the
  // rounding's, step / sqrt(12) along any normal.
  out.step = grid_step(work_);
  out.sigma = std::max(out.sigma, out.step / std::sqrt(12.0));
  return out;
}

std::vector<float> SurfaceEstimator::variations(std::size_t every) const {
  const std::size_t n = work_.size();
  std::vector<float> out;
  if (!tree_ || every == 0) return out;
  const std::size_t k = std::min<std::size_t>(kNeighbours, n);
  std::vector<std::uint32_t> idx(k);
  std::vector<double> d2(k);
  for (std::size_t i = 0; i < n; i += every) {
    const double q[3] = {work_.x[i], work_.y[i], work_.z[i]};
    const std::size_t got = tree_->index.knnSearch(q, k, idx.data(), d2.data());
    out.push_back(neighbourhood(work_, idx.data(), d2.data(), got).variation);
  }
  return out;
}

LocalSurface local_surface(const WorkSet& work, int threads) {
  return SurfaceEstimator(work).estimate(threads);
}

}  // namespace scene
