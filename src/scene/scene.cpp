// segment_scene: the work set and its local surface, then one shape after
// the other: the search finds the best supported piece, the whole cloud's
// points near it are collected, the shape is fitted to them (planes here,
// cylinders by the robust fitter) and its inliers are claimed.
#include "scene/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "fitting/parallel.h"
#include "geometry/numeric.h"
#include "scene/scene_internal.h"

using namespace scene;

namespace {

// The search runs on a random subsample of about this many points...
constexpr std::size_t kWorkPoints = 100000;
// ... thinned while its lower quartile of surface variation lies above
// this, down to this many points.
constexpr double kThinVariation = 0.05;
constexpr std::size_t kMinWorkPoints = 1000;
// The variation is judged on about this many of the work set's points.
constexpr std::size_t kPilotPoints = 2000;
// A point supports a shape within this many noise deviations of it...
constexpr double kBandSigmas = 3.0;
// ... or this share of the point spacing, for clouds without noise.
constexpr double kMinBandSpacing = 0.01;
// ... and with its normal within this angle of the shape's.
constexpr double kNormalToleranceDeg = 20.0;
// Cells of the pieces, in point spacings: big enough that a surface
// sampled at random leaves few cells empty (at one spacing four in five
// would be), small enough to keep separate objects apart.
constexpr double kCellSpacings = 3.0;
// The smallest piece: this many points and this share of the work set.
constexpr double kMinShapePoints = 30.0;
constexpr double kMinShapeShare = 0.002;
// The cloud's points within this many bands of a shape found, in its
// piece's cells or next to them, are handed to its fit.
constexpr double kCollectBands = 2.0;
// A plane's inliers: within Tukey's cut-off of its residuals' scale (the
// fitter's kTukey and kMadToSigma), measured on at most about this many.
constexpr std::size_t kScalePoints = 65536;
constexpr int kPlaneSteps = 4;
// Shapes found at most, planes included: each round claims a piece of at
// least the smallest size, this bounds the rounds of a cloud of clutter.
constexpr int kMaxShapes = 64;
constexpr std::uint64_t kSeed = 0x5ce4e5e9d5eedULL;
// The share of a segmentation's time its local surface takes (the work
// set, the neighbour search and the normals), as measured on the scene
// benchmark's clouds; the search and the fits take the rest.
constexpr double kSurfaceShare = 0.25;
// A refinement's steps move the progress towards where the cylinder's
// claim will take it, half way after this many steps (most fits take 5 to
// 20): its length is not known in advance.
constexpr double kHalfwaySteps = 8.0;

// === The work set

// The work frame: the finite points centred on their bounding box and
// divided by a power of two near its largest half extent, so that work
// coordinates lie in [-2, 2] whatever the cloud's size and place (survey
// coordinates, clouds near the largest double): original = centre + 2^e
// work. Both steps are exact but for the rounding of the subtraction.
struct Frame {
  std::size_t finite = 0;
  double centre[3] = {0.0, 0.0, 0.0};
  int e = 0;
  double inv = 1.0;       // 2^-e when that is a normal double, else 0: use ldexp
  double diagonal = 0.0;  // of the bounding box, in work units

  double to_work(double v, int k) const {
    return inv != 0.0 ? (v - centre[k]) * inv : std::ldexp(v - centre[k], -e);
  }
  Vec3 to_work(CloudView cloud, std::size_t i) const {
    return {to_work(cloud.x[i], 0), to_work(cloud.y[i], 1), to_work(cloud.z[i], 2)};
  }
  double length(double v) const { return std::ldexp(v, e); }
  double to_file(double v, int k) const { return std::ldexp(v, e) + centre[k]; }
};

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

// A fixed pseudo-random number in [0, 1) for point i (splitmix64 of its
// index): the same for every call and thread.
double point_draw(std::size_t i) {
  std::uint64_t z = static_cast<std::uint64_t>(i) * 0x9e3779b97f4a7c15ULL + kSeed;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// The finite points whose draw is below `share`, in the work frame. A
// random choice rather than every k-th point: the rows of an organised
// cloud would otherwise line up into stripes of points.
WorkSet sample_work_set(CloudView cloud, const Frame& frame, double share) {
  WorkSet work;
  for (std::size_t i = 0; i < cloud.n; ++i) {
    if (!is_finite(cloud, i) || !(point_draw(i) < share)) continue;
    const Vec3 q = frame.to_work(cloud, i);
    work.index.push_back(i);
    work.x.push_back(q.x);
    work.y.push_back(q.y);
    work.z.push_back(q.z);
  }
  return work;
}

// The lower quartile of the surface variation, on a pilot of about
// kPilotPoints of the work set's points.
double variation_quartile(const SurfaceEstimator& estimator, std::size_t n) {
  std::vector<float> v = estimator.variations(std::max<std::size_t>(1, n / kPilotPoints));
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + v.size() / 4, v.end());
  return v[v.size() / 4];
}

// The work set and its local surface. Where the points lie closer together
// than their noise, 16 neighbours span no more than the noise and every
// surface looks like a volume; the work set is then thinned by halves
// until a quarter of its points see a surface (or it is small).
WorkSet choose_work_set(CloudView cloud, const Frame& frame, int threads, LocalSurface* surf) {
  double share =
      std::min(1.0, static_cast<double>(kWorkPoints) / static_cast<double>(frame.finite));
  WorkSet work = sample_work_set(cloud, frame, share);
  for (;;) {
    const SurfaceEstimator estimator(work);
    if (work.size() < 2 * kMinWorkPoints ||
        variation_quartile(estimator, work.size()) <= kThinVariation) {
      *surf = estimator.estimate(threads);
      return work;
    }
    // The points of half the share are among those of the share: thin the
    // work set itself rather than read the cloud again.
    share /= 2.0;
    WorkSet thin;
    for (std::size_t j = 0; j < work.size(); ++j) {
      if (!(point_draw(work.index[j]) < share)) continue;
      thin.index.push_back(work.index[j]);
      thin.x.push_back(work.x[j]);
      thin.y.push_back(work.y[j]);
      thin.z.push_back(work.z[j]);
    }
    work = std::move(thin);
  }
}

// === Collecting the cloud's points near a shape

struct Claim {
  CloudView cloud;
  const Frame* frame;
  const std::vector<std::int32_t>* assignment;
  int threads;

  Vec3 at(std::size_t i) const { return frame->to_work(cloud, i); }

  // The unclaimed finite points within `band` of the shape whose cells are
  // among `cells`, in cloud order. A mask first and the indices after: a
  // million indices gathered block by block would touch twice the fresh
  // memory, and when every point is near (one dominant shape) none are
  // listed.
  CloudPoints near(const Shape& s, double band, const ShapeFrame& frame,
                   const CellSet& cells) const {
    std::vector<unsigned char> mask(cloud.n, 0);
    const std::size_t blocks = block_count(cloud.n);
    std::vector<std::size_t> count(blocks, 0);
    for_each_block(blocks, threads, [&](std::size_t b) {
      const std::size_t end = std::min(cloud.n, (b + 1) * kFitBlock);
      for (std::size_t i = b * kFitBlock; i < end; ++i) {
        if ((*assignment)[i] != -1 || !is_finite(cloud, i)) continue;
        const Vec3 q = at(i);
        if (!(std::fabs(shape_distance(s, q)) < band) || !cells.contains(frame.cell_of(q)))
          continue;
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
};

// === Planes on the whole cloud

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
bool plane_record(const Claim& claim, const CloudPoints& inliers, Shape plane, PlaneFit* out) {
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
  out->extent[0] = f.length(std::max(hi[0] - lo[0], hi[1] - lo[1]));
  out->extent[1] = f.length(std::min(hi[0] - lo[0], hi[1] - lo[1]));
  return std::isfinite(out->rms) && std::isfinite(out->extent[0]) &&
         std::isfinite(out->point[0] + out->point[1] + out->point[2]);
}

// Least squares on the points within a cut of the plane, repeated with the
// cut at Tukey's cut-off of the residuals' scale (never wider than the
// band the points were collected in); then the record of its inliers.
bool fit_plane(const Claim& claim, const CloudPoints& idx, Shape plane, double band, PlaneFit* out,
               std::vector<std::size_t>* inliers) {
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
  return plane_record(claim, listed, plane, out);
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

// What the search accepts: its band and normal tolerance from the local
// surface, the smallest shape, the radii kept in work units (a radius
// beyond the range of doubles there keeps no cylinder).
SearchSetup make_setup(const LocalSurface& surf, const WorkSet& work, const Frame& frame,
                       const SceneOptions& options, int threads) {
  SearchSetup setup;
  setup.eps = std::max(kBandSigmas * surf.sigma, kMinBandSpacing * surf.spacing);
  setup.cos_alpha = std::cos(kNormalToleranceDeg * kPi / 180.0);
  setup.cell_spacings = kCellSpacings;
  setup.min_points = std::max(kMinShapePoints, kMinShapeShare * static_cast<double>(work.size()));
  setup.max_radius = frame.diagonal;
  setup.fixed_radius = options.radius_mode == RadiusMode::kFixed;
  setup.radius_lo = 0.0;
  setup.radius_hi = frame.diagonal;
  if (options.radius_mode == RadiusMode::kFixed)
    setup.radius_lo = setup.radius_hi = std::ldexp(options.radius, -frame.e);
  if (options.radius_mode == RadiusMode::kRange) {
    setup.radius_lo = std::ldexp(options.radius_min, -frame.e);
    setup.radius_hi = std::ldexp(options.radius_max, -frame.e);
  }
  // Directions are the same in the work frame: it only shifts and scales.
  setup.axis_constrained = options.axis_constrained;
  setup.axis = unit_or_zero(vec3(options.axis));
  setup.cos_axis = std::cos(options.axis_tolerance_deg * kPi / 180.0);
  setup.seed = kSeed;
  setup.threads = threads;
  return setup;
}

std::string check_options(const SceneOptions& o) {
  if (o.max_cylinders < 1) return "the number of cylinders must be at least 1";
  if (o.radius_mode == RadiusMode::kFixed && !(o.radius > 0.0 && std::isfinite(o.radius)))
    return "the fixed radius must be a positive finite number";
  if (o.radius_mode == RadiusMode::kRange &&
      !(o.radius_min >= 0.0 && o.radius_min <= o.radius_max && o.radius_max > 0.0 &&
        std::isfinite(o.radius_max)))
    return "the radius range must be MIN:MAX with 0 <= MIN <= MAX, MAX > 0 and finite";
  if (o.axis_constrained) {
    const Vec3 a = vec3(o.axis);
    if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z) && norm(a) > 0.0))
      return "the axis must be a finite direction of some length";
    if (!(o.axis_tolerance_deg > 0.0 && o.axis_tolerance_deg <= 90.0))
      return "the axis tolerance must be above 0 and at most 90 degrees";
  }
  return "";
}

// The segmentation's progress as one fraction that never falls.
class SceneProgress {
 public:
  SceneProgress(const SceneOptions& options, std::size_t work)
      : options_(options), work_(static_cast<double>(work)) {}
  void surface(double fraction) { report("neighbours", kSurfaceShare * fraction); }
  // After a round: the larger of the cylinders found of those asked (when
  // no more than those are sought) and the share of the work set's points
  // no longer searched.
  void shapes(std::size_t cylinders, std::size_t left) {
    report("shapes", level(cylinders, 1.0 - static_cast<double>(left) / work_));
  }
  // The options for the refinement of a cylinder whose piece holds `piece`
  // of the work points: its steps move the progress towards where its
  // claim will take it.
  SceneOptions refining(std::size_t cylinders, std::size_t left, std::size_t piece) {
    SceneOptions o = options_;
    if (!options_.progress) return o;
    const double gone = 1.0 - static_cast<double>(left) / work_;
    const double from = level(cylinders, gone);
    const double to =
        std::max(level(cylinders + 1, gone + static_cast<double>(piece) / work_), from);
    const int max_steps = std::max(1, options_.max_steps);
    o.progress = [this, from, to, max_steps](const char* stage, double fraction) {
      const double steps = fraction * max_steps;
      report(stage, from + (to - from) * steps / (steps + kHalfwaySteps));
    };
    return o;
  }
  void finished() { report("shapes", 1.0); }

 private:
  double level(std::size_t cylinders, double gone) const {
    double done = work_ > 0.0 ? gone : 1.0;
    if (!options_.all_planes)
      done = std::max(done, static_cast<double>(cylinders) / options_.max_cylinders);
    return kSurfaceShare + (1.0 - kSurfaceShare) * std::min(1.0, done);
  }
  void report(const char* stage, double fraction) {
    shown_ = std::max(shown_, std::min(1.0, fraction));
    if (options_.progress) options_.progress(stage, shown_);
  }
  const SceneOptions& options_;
  double work_;
  double shown_ = 0.0;
};

}  // namespace

SceneResult segment_scene(CloudView cloud, const SceneOptions& options) {
  SceneResult out;
  out.assignment.assign(cloud.n, -1);
  const std::string bad = check_options(options);
  if (!bad.empty()) {
    out.error = bad;
    return out;
  }
  if (cloud.n > 0 && (!cloud.x || !cloud.y || !cloud.z)) {
    out.error = "the cloud has no coordinates";
    return out;
  }
  const int threads = fit_thread_count(options.threads);
  const Frame frame = make_frame(cloud);
  if (static_cast<double>(frame.finite) < kMinShapePoints) {
    // As the fitter words it: "6 points are too few: a cylinder needs at
    // least 30", "finite" said only when some were not.
    out.error = std::to_string(frame.finite) + (frame.finite < cloud.n ? " finite" : "") +
                (frame.finite == 1 ? " point is" : " points are") +
                " too few: a cylinder needs at least " +
                std::to_string(static_cast<int>(kMinShapePoints));
    return out;
  }
  if (options.progress) options.progress("neighbours", 0.0);
  LocalSurface surf;
  const WorkSet work = choose_work_set(cloud, frame, threads, &surf);
  SceneProgress progress(options, work.size());
  progress.surface(1.0);

  const SearchSetup setup = make_setup(surf, work, frame, options, threads);
  if (!(setup.eps > 0.0)) {
    out.error = kNoCylinderFound;
    return out;
  }
  Search search(work, surf, setup);
  const Claim claim{cloud, &frame, &out.assignment, threads};

  for (int round = 0; round < kMaxShapes; ++round) {
    const bool want_cylinders = static_cast<int>(out.cylinders.size()) < options.max_cylinders;
    if (!want_cylinders && !options.all_planes) break;
    Found found;
    if (!search.best_shape(want_cylinders, &found)) break;
    const ShapeFrame cells(found.shape, found.cell);
    const CloudPoints near = claim.near(found.shape, kCollectBands * setup.eps, cells,
                                        CellSet(dilated_cells(cells, found.cells)));
    std::vector<std::size_t> inliers;
    if (found.shape.kind == ShapeKind::kPlane) {
      PlaneFit plane;
      if (fit_plane(claim, near, found.shape, kCollectBands * setup.eps, &plane, &inliers)) {
        const std::int32_t label = -2 - static_cast<std::int32_t>(out.planes.size());
        for (std::size_t i : inliers) out.assignment[i] = label;
        out.planes.push_back(plane);
      }
    } else {
      const SceneOptions refining =
          progress.refining(out.cylinders.size(), search.points_left(), found.piece.size());
      CylinderFit fit;
      std::string why;
      if (refine_cylinder_on(cloud, near, to_cylinder(found.shape, frame), refining, &fit, &inliers,
                             &why) &&
          search.radius_kept(std::ldexp(fit.cylinder.radius, -frame.e)) &&
          search.axis_kept(vec3(fit.cylinder.axis))) {
        const std::int32_t label = static_cast<std::int32_t>(out.cylinders.size());
        for (std::size_t i : inliers) out.assignment[i] = label;
        out.cylinders.push_back(fit);
      }
    }
    // The piece leaves the search whether or not its fit was kept (so it
    // is not found again), and so do the work points claimed.
    std::vector<std::size_t> gone = found.piece;
    for (std::size_t i = 0; i < work.size(); ++i)
      if (out.assignment[work.index[i]] != -1) gone.push_back(i);
    search.remove(gone);
    progress.shapes(out.cylinders.size(), search.points_left());
  }
  progress.finished();
  out.ok = !out.cylinders.empty();
  if (!out.ok) out.error = kNoCylinderFound;
  return out;
}
