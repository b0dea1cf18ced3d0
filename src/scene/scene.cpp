// segment_scene: the search level by level, then the shapes put together.
//
// A level is an even random sample of the points no shape has claimed,
// cut into regions of at most kRegionPoints; each region is searched at its
// own density: its local surface, then one shape after the other (the
// search finds the best supported piece and the other pieces of the same
// surface, the cloud's points near them are collected, the shape is fitted
// to them, planes here, cylinders by the robust fitter, and its inliers
// are claimed). The first level holds about kWorkPoints points; each next
// one is kLevelGrowth times denser, up to every point, and runs only while
// cylinders are wanted: small pipes that a sparse sample cannot resolve
// are found where the big shapes have already taken their points. After
// each level the shapes found in several regions, or in pieces, are joined
// into one; at the end inner walls are marked, pieces listed and the
// cylinders ordered by support.
#include "scene/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>

#include "fitting/parallel.h"
#include "geometry/numeric.h"
#include "scene/scene_internal.h"

using namespace scene;

namespace {

// The first level's sample holds about this many points; a region at most
// this many (more than a random sample of kWorkPoints ever holds, so that
// a cloud that fits in one region is never cut).
constexpr std::size_t kWorkPoints = 100000;
constexpr std::size_t kRegionPoints = 150000;
// Each level samples this many times more densely than the one before.
constexpr double kLevelGrowth = 4.0;
// A region's sample is thinned while its lower quartile of surface
// variation lies above this, down to this many points.
constexpr double kThinVariation = 0.05;
constexpr std::size_t kMinWorkPoints = 1000;
// The variation is judged on about this many of the region's points.
constexpr std::size_t kPilotPoints = 2000;
// Work points closer together than this (in work units, where the cloud's
// largest half extent is 1 to 2) are one position: about a millionth of
// the scene, far below any scanner's spacing, far above the rounding of
// coordinates written as floats.
constexpr double kRepeatRadius = 0x1p-20;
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
// The smallest piece: this many points and this share of the region.
constexpr double kMinShapePoints = 30.0;
constexpr double kMinShapeShare = 0.002;
// The cloud's points within this many bands of a shape found, in its
// pieces' cells or next to them, are handed to its fit.
constexpr double kCollectBands = 2.0;
// Shapes found at most in one region, planes included: each round claims
// a piece of at least the smallest size, this bounds the rounds of a
// cloud of clutter.
constexpr int kMaxShapes = 64;
constexpr std::uint64_t kSeed = 0x5ce4e5e9d5eedULL;
// The share of a region's time its local surface takes (the neighbour
// search and the normals), as measured on the scene benchmark's clouds;
// the search and the fits take the rest.
constexpr double kSurfaceShare = 0.25;
// A level that may be followed by a denser one takes this share of the
// progress left.
constexpr double kLevelShare = 0.7;
// A refinement's steps move the progress towards where the cylinder's
// claim will take it, half way after this many steps (most fits take 5 to
// 20): its length is not known in advance.
constexpr double kHalfwaySteps = 8.0;

// === Samples and regions

// The free finite points whose draw is below `share`, in the work frame. A
// random choice rather than every k-th point: the rows of an organised
// cloud would otherwise line up into stripes of points.
WorkSet sample_free(CloudView cloud, const Frame& frame, const std::vector<std::int32_t>& label,
                    double share) {
  WorkSet work;
  for (std::size_t i = 0; i < cloud.n; ++i) {
    if (!is_free(label[i]) || !is_finite(cloud, i) || !(point_draw(i) < share)) continue;
    const Vec3 q = frame.to_work(cloud, i);
    work.index.push_back(i);
    work.x.push_back(q.x);
    work.y.push_back(q.y);
    work.z.push_back(q.z);
  }
  return work;
}

WorkSet subset(const WorkSet& work, const std::vector<std::size_t>& keep) {
  WorkSet out;
  out.index.reserve(keep.size());
  out.x.reserve(keep.size()), out.y.reserve(keep.size()), out.z.reserve(keep.size());
  for (std::size_t j : keep) {
    out.index.push_back(work.index[j]);
    out.x.push_back(work.x[j]);
    out.y.push_back(work.y[j]);
    out.z.push_back(work.z[j]);
  }
  return out;
}

// Cuts the sample into regions of at most `most` points: halves at the
// median of the longest side of their bounding box, each half in the
// sample's order, so that the regions depend only on the points.
void split_regions(WorkSet work, std::size_t most, std::vector<WorkSet>* out) {
  if (work.size() <= most) {
    out->push_back(std::move(work));
    return;
  }
  const std::vector<double>* axis[3] = {&work.x, &work.y, &work.z};
  int longest = 0;
  double side = -1.0;
  for (int k = 0; k < 3; ++k) {
    const auto mm = std::minmax_element(axis[k]->begin(), axis[k]->end());
    if (*mm.second - *mm.first > side) side = *mm.second - *mm.first, longest = k;
  }
  const std::vector<double>& v = *axis[longest];
  std::vector<std::size_t> order(work.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const std::size_t half = order.size() / 2;
  std::nth_element(
      order.begin(), order.begin() + static_cast<std::ptrdiff_t>(half), order.end(),
      [&](std::size_t a, std::size_t b) { return v[a] < v[b] || (v[a] == v[b] && a < b); });
  std::vector<std::size_t> low(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(half));
  std::vector<std::size_t> high(order.begin() + static_cast<std::ptrdiff_t>(half), order.end());
  std::sort(low.begin(), low.end());
  std::sort(high.begin(), high.end());
  WorkSet a = subset(work, low), b = subset(work, high);
  work = WorkSet();
  split_regions(std::move(a), most, out);
  split_regions(std::move(b), most, out);
}

// The lower quartile of the surface variation, on a pilot of about
// kPilotPoints of the work set's points.
double variation_quartile(const SurfaceEstimator& estimator, std::size_t n) {
  std::vector<float> v = estimator.variations(std::max<std::size_t>(1, n / kPilotPoints));
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + v.size() / 4, v.end());
  return v[v.size() / 4];
}

// The region's local surface. Where the points lie closer together than
// their noise, 16 neighbours span no more than the noise and every surface
// looks like a volume; the region is then thinned by halves (of its
// points' draws) until a quarter of its points see a surface, or it is
// small.
void thin_for_noise(WorkSet* work, double share, int threads, LocalSurface* surf) {
  for (;;) {
    const SurfaceEstimator estimator(*work);
    if (work->size() < 2 * kMinWorkPoints ||
        variation_quartile(estimator, work->size()) <= kThinVariation) {
      *surf = estimator.estimate(threads);
      return;
    }
    share /= 2.0;
    std::vector<std::size_t> keep;
    for (std::size_t j = 0; j < work->size(); ++j)
      if (point_draw(work->index[j]) < share) keep.push_back(j);
    *work = subset(*work, keep);
  }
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

// === Progress

// The segmentation's progress as one fraction that never falls. A region
// is given a span of it; within the span its local surface takes the
// first kSurfaceShare, its shapes the rest, counted by the larger of the
// cylinders found of those asked and the share of its points claimed.
class SceneProgress {
 public:
  explicit SceneProgress(const SceneOptions& options) : options_(options) {}
  void region(double from, double to, std::size_t work) {
    from_ = std::max(from, shown_), to_ = std::max(to, from_);
    work_ = static_cast<double>(work);
  }
  void surface(double fraction) { report("neighbours", at(kSurfaceShare * fraction)); }
  void shapes(std::size_t cylinders, std::size_t left) {
    report("shapes", at(level(cylinders, gone(left))));
  }
  // The options for the refinement of a cylinder whose piece holds `piece`
  // of the region's work points: its steps move the progress towards
  // where its claim will take it.
  SceneOptions refining(std::size_t cylinders, std::size_t left, std::size_t piece) {
    SceneOptions o = options_;
    if (!options_.progress) return o;
    const double from = at(level(cylinders, gone(left)));
    const double to =
        std::max(at(level(cylinders + 1, gone(left) + static_cast<double>(piece) / work_)), from);
    const int max_steps = std::max(1, options_.max_steps);
    o.progress = [this, from, to, max_steps](const char* stage, double fraction) {
      const double steps = fraction * max_steps;
      report(stage, from + (to - from) * steps / (steps + kHalfwaySteps));
    };
    return o;
  }
  double shown() const { return shown_; }
  void finished() { report("shapes", 1.0); }

 private:
  double gone(std::size_t left) const {
    return work_ > 0.0 ? 1.0 - static_cast<double>(left) / work_ : 1.0;
  }
  double level(std::size_t cylinders, double gone) const {
    double done = gone;
    if (!options_.all_planes)
      done = std::max(done, static_cast<double>(cylinders) / options_.max_cylinders);
    return kSurfaceShare + (1.0 - kSurfaceShare) * std::min(1.0, done);
  }
  double at(double fraction) const { return from_ + (to_ - from_) * fraction; }
  void report(const char* stage, double fraction) {
    shown_ = std::max(shown_, std::min(1.0, fraction));
    if (options_.progress) options_.progress(stage, shown_);
  }
  const SceneOptions& options_;
  double from_ = 0.0, to_ = 1.0;
  double work_ = 0.0;
  double shown_ = 0.0;
};

// === The shapes found

// A shape found by the search and fitted on the cloud: reported, or set
// aside (a cylinder of a radius not kept, a piece that is no cylinder)
// with its points, so that no later level finds it again.
struct Fitted {
  ShapeKind kind = ShapeKind::kPlane;
  bool aside = false;
  bool not_cylinder = false;  // aside as no cylinder: a bend, a cone, a sphere, an edge
  bool alive = true;          // false once joined to another
  CylinderFit cylinder;
  PlaneFit plane;
  double cell = 0.0;  // side of the cells it was found with (work units)
  Vec3 spans[2] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};  // a plane's extents' directions
  double band = 0.0;  // the band its points were collected in (work units)
  int coaxial = -1;   // the cylinder whose inner wall it is
  int level = 0;      // the level that found it
};

class Segmenter {
 public:
  Segmenter(CloudView cloud, const Frame& frame, const SceneOptions& options, int threads,
            std::vector<std::int32_t>* label)
      : cloud_(cloud),
        frame_(frame),
        options_(options),
        threads_(threads),
        label_(*label),
        claim_{cloud, &frame, label, threads},
        progress_(options) {}

  void search_levels();
  // Each cylinder found before the levels stopped early, completed with
  // the free points along it.
  void complete_cylinders();
  // The robust fitter's own cylinder on the free points of a small cloud
  // where the search found none; whether one was kept.
  bool fit_lone_cylinder();
  bool found_any() const { return cylinders_found() > 0; }
  // fit_cylinders on a small cloud, with the options' radius (a range
  // searched at several radii).
  FitResult lone_fit(CloudView own, FitOptions fo) const;
  void finish(SceneResult* out);

 private:
  void search_region(WorkSet work, double share);
  void accept_plane(const Found& found, const CloudPoints& near, double band);
  bool accept_cylinder(Search& search, const Found& found, const CloudPoints& near,
                       const SceneOptions& refining);
  std::int32_t add(Fitted shape, const std::vector<std::size_t>& inliers);
  bool seen_before(const Search& search, const Found& found, const CylinderFit& fit) const;
  bool along_a_plane(const Search& search, const Found& found, const CylinderFit& fit) const;
  void join_shapes();
  // Each reported shape's pieces: a cylinder's in *axis_pieces (by shape),
  // a plane's in its record.
  void list_pieces(std::vector<std::vector<AxisPiece>>* axis_pieces);
  bool join(std::size_t a, std::size_t b);
  // Joins the shape `id` to an earlier one of the same surface, if any:
  // the one it now is.
  std::size_t settle(std::size_t id);
  // Marks each cylinder that lies inside a larger one on its axis.
  void mark_inner_walls();
  bool radius_kept(const CylinderFit& fit) const;
  bool axis_kept(const CylinderFit& fit) const;
  std::size_t cylinders_found() const;
  bool enough() const;

  CloudView cloud_;
  const Frame& frame_;
  const SceneOptions& options_;
  int threads_;
  std::vector<std::int32_t>& label_;
  Claim claim_;
  SceneProgress progress_;
  std::vector<Fitted> shapes_;
  const WorkSet* work_ = nullptr;  // the region being searched
  double band_ = 0.0;              // its band of collection (work units)
  bool stopped_early_ = false;     // the levels ended before every point was seen
  int level_ = 0;                  // the level being searched
};

std::size_t Segmenter::cylinders_found() const {
  std::size_t n = 0;
  for (const Fitted& s : shapes_)
    n += s.alive && !s.aside && s.kind == ShapeKind::kCylinder && s.coaxial < 0;
  return n;
}

bool Segmenter::enough() const {
  return !options_.all_planes &&
         cylinders_found() >= static_cast<std::size_t>(options_.max_cylinders);
}

std::int32_t Segmenter::add(Fitted shape, const std::vector<std::size_t>& inliers) {
  const std::int32_t id = static_cast<std::int32_t>(shapes_.size());
  shape.level = level_;
  if (!(shape.band > 0.0)) shape.band = band_;
  const std::int32_t mark = shape.aside ? set_aside(shapes_.size()) : id;
  for (std::size_t i : inliers) label_[i] = mark;
  shapes_.push_back(std::move(shape));
  return id;
}

void Segmenter::search_levels() {
  double share =
      std::min(1.0, static_cast<double>(kWorkPoints) / static_cast<double>(frame_.finite));
  for (;;) {
    const bool last = share >= 1.0;
    std::vector<WorkSet> regions;
    split_regions(sample_free(cloud_, frame_, label_, share), kRegionPoints, &regions);
    std::size_t total = 0;
    for (const WorkSet& r : regions) total += r.size();
    const double from = progress_.shown();
    const double to = last ? 1.0 : from + (1.0 - from) * kLevelShare;
    double at = from;
    for (WorkSet& region : regions) {
      const double next = at + (to - at) * static_cast<double>(region.size()) /
                                   static_cast<double>(std::max<std::size_t>(1, total));
      progress_.region(at, next, region.size());
      total -= region.size();
      at = next;
      search_region(std::move(region), share);
    }
    join_shapes();
    ++level_;
    if (last) break;
    if (enough()) {
      stopped_early_ = true;
      break;
    }
    share = std::min(1.0, share * kLevelGrowth);
  }
}

// The region's points that no shape has claimed since the level's sample
// was drawn, their local surface, and the search for shapes among them.
void Segmenter::search_region(WorkSet work, double share) {
  std::vector<std::size_t> keep;
  for (std::size_t j = 0; j < work.size(); ++j)
    if (is_free(label_[work.index[j]])) keep.push_back(j);
  if (keep.size() < work.size()) work = subset(work, keep);
  if (static_cast<double>(work.size()) < kMinShapePoints) return;
  progress_.surface(0.0);
  work = distinct_points(work, kRepeatRadius);
  LocalSurface surf;
  thin_for_noise(&work, share, threads_, &surf);
  progress_.surface(1.0);
  const SearchSetup setup = make_setup(surf, work, frame_, options_, threads_);
  if (!(setup.eps > 0.0)) return;
  work_ = &work;
  band_ = kCollectBands * setup.eps;
  Search search(work, surf, setup);
  std::size_t cylinders_here = 0;
  for (int round = 0; round < kMaxShapes; ++round) {
    const bool want_cylinders = cylinders_here < static_cast<std::size_t>(options_.max_cylinders);
    if (!want_cylinders && !options_.all_planes) break;
    Found found;
    if (!search.best_shape(want_cylinders, &found)) break;
    search.add_other_pieces(&found);
    // The cloud's points near the pieces: within the band, in their cells
    // or next to them, inside the box around them.
    const ShapeFrame cells(found.shape, found.cell);
    Vec3 box[2] = {work.at(found.piece.front()), work.at(found.piece.front())};
    for (std::size_t i : found.piece) {
      const Vec3 q = work.at(i);
      box[0] = {std::min(box[0].x, q.x), std::min(box[0].y, q.y), std::min(box[0].z, q.z)};
      box[1] = {std::max(box[1].x, q.x), std::max(box[1].y, q.y), std::max(box[1].z, q.z)};
    }
    const double margin = 2.0 * found.cell + kCollectBands * setup.eps;
    box[0] = box[0] - Vec3{margin, margin, margin};
    box[1] = box[1] + Vec3{margin, margin, margin};
    const CloudPoints near = claim_.near(found.shape, kCollectBands * setup.eps, cells,
                                         CellSet(dilated_cells(cells, found.cells)), box);
    if (found.shape.kind == ShapeKind::kPlane) {
      accept_plane(found, near, kCollectBands * setup.eps);
    } else {
      const SceneOptions refining =
          progress_.refining(cylinders_here, search.points_left(), found.piece.size());
      if (accept_cylinder(search, found, near, refining)) ++cylinders_here;
    }
    // The pieces leave the search whether or not their fit was kept (so
    // they are not found again), and so do the work points claimed.
    std::vector<std::size_t> gone = found.piece;
    for (std::size_t i = 0; i < work.size(); ++i)
      if (label_[work.index[i]] != -1) gone.push_back(i);
    search.remove(gone);
    progress_.shapes(cylinders_here, search.points_left());
  }
}

void Segmenter::accept_plane(const Found& found, const CloudPoints& near, double band) {
  Fitted shape;
  shape.kind = ShapeKind::kPlane;
  shape.cell = found.cell;
  std::vector<std::size_t> inliers;
  if (fit_plane(claim_, near, found.shape, band, &shape.plane, &inliers, shape.spans))
    settle(static_cast<std::size_t>(add(shape, inliers)));
}

bool Segmenter::accept_cylinder(Search& search, const Found& found, const CloudPoints& near,
                                const SceneOptions& refining) {
  Fitted shape;
  shape.kind = ShapeKind::kCylinder;
  shape.cell = found.cell;
  std::vector<std::size_t> inliers;
  std::string why;
  if (!refine_cylinder_on(cloud_, near, to_cylinder(found.shape, frame_), refining, &shape.cylinder,
                          &inliers, &why))
    return false;
  const CylinderFit& fit = shape.cylinder;
  // A radius not kept, or no cylinder (a bend, a cone, a sphere, an edge,
  // a surface seen before): set aside with its points for this level.
  shape.not_cylinder = !search.is_cylinder(to_shape(fit.cylinder, frame_), found) ||
                       seen_before(search, found, fit) || along_a_plane(search, found, fit);
  shape.aside = shape.not_cylinder ||
                !search.radius_kept(std::ldexp(fit.cylinder.radius, -frame_.e),
                                    std::ldexp(fit.radius_stderr, -frame_.e)) ||
                !search.axis_kept(vec3(fit.cylinder.axis));
  const std::size_t before = cylinders_found();
  const std::int32_t id = add(shape, inliers);
  if (shape.aside) return false;
  settle(static_cast<std::size_t>(id));
  mark_inner_walls();
  // A piece of a cylinder found before, or an inner wall, is no new object.
  return cylinders_found() > before;
}

// === One surface, one shape

// Two pieces are tried as one cylinder when their axes lie within this
// angle (degrees) or three of their standard errors, the shorter one's
// axis ends within this share of the radius (or three rms) of the longer
// one's axis, and
// their radii within this share (or three standard errors); and as one
// plane when their normals lie within this angle and each one's centroid
// within three rms of the other plane.
constexpr double kJoinAngleDeg = 3.0;
constexpr double kJoinOffset = 0.1;
constexpr double kJoinRadius = 0.05;
constexpr double kJoinPlaneAngleDeg = 2.0;
constexpr double kJoinSpread = 3.0;
// The joined fit must leave residuals at most this much larger than the
// pieces' worse one, and keep this share of their inliers.
constexpr double kJoinRms = 1.25;
constexpr double kJoinKept = 0.9;
// An inner wall: axes within this angle (degrees), the smaller cylinder's
// axis within this share of its radius of the larger one's axis, and
// overlapping along it.
constexpr double kCoaxialAngleDeg = 5.0;
constexpr double kCoaxialOffset = 0.5;

double angle_deg(const double a[3], const double b[3]) {
  const double c = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  return std::acos(std::min(1.0, c)) * 180.0 / kPi;
}

// Distance of p from the line through q along the unit a.
double line_distance(const double p[3], const double q[3], const double a[3]) {
  const double w[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  const double t = w[0] * a[0] + w[1] * a[1] + w[2] * a[2];
  return std::sqrt(std::max(0.0, w[0] * w[0] + w[1] * w[1] + w[2] * w[2] - t * t));
}

double along(const double p[3], const double q[3], const double a[3]) {
  return (p[0] - q[0]) * a[0] + (p[1] - q[1]) * a[1] + (p[2] - q[2]) * a[2];
}

// Whether b's axis lies on a's axis line (both ends within `offset`).
bool on_axis(const CylinderFit& a, const CylinderFit& b, double offset) {
  return line_distance(b.axis_start, a.cylinder.point, a.cylinder.axis) <= offset &&
         line_distance(b.axis_end, a.cylinder.point, a.cylinder.axis) <= offset;
}

bool may_join(const CylinderFit& a, const CylinderFit& b) {
  const double r = 0.5 * (a.cylinder.radius + b.cylinder.radius);
  const double angle = std::max(kJoinAngleDeg, 3.0 * (a.axis_stderr_deg + b.axis_stderr_deg));
  const double offset = std::max(kJoinOffset * r, kJoinSpread * (a.rms + b.rms));
  const double dr = std::max(kJoinRadius * r, 3.0 * std::hypot(a.radius_stderr, b.radius_stderr));
  // The shorter one's ends on the longer one's axis: the other way round
  // the shorter one's small turn would be drawn out over the longer length.
  const bool a_longer = a.length >= b.length;
  return angle_deg(a.cylinder.axis, b.cylinder.axis) <= angle &&
         std::fabs(a.cylinder.radius - b.cylinder.radius) <= dr &&
         on_axis(a_longer ? a : b, a_longer ? b : a, offset);
}

bool may_join(const PlaneFit& a, const PlaneFit& b) {
  const double spread = kJoinSpread * std::max(a.rms, b.rms);
  auto off = [](const PlaneFit& p, const double q[3]) {
    return std::fabs(along(q, p.point, p.normal));
  };
  return angle_deg(a.normal, b.normal) <= kJoinPlaneAngleDeg && off(a, b.point) <= spread &&
         off(b, a.point) <= spread;
}

// Whether `inner` is the inner wall of `outer` (or a pipe inside it).
bool inside(const CylinderFit& inner, const CylinderFit& outer) {
  if (!(inner.cylinder.radius < outer.cylinder.radius)) return false;
  if (angle_deg(inner.cylinder.axis, outer.cylinder.axis) > kCoaxialAngleDeg ||
      !on_axis(outer, inner, kCoaxialOffset * inner.cylinder.radius))
    return false;
  const double* a = outer.cylinder.axis;
  const double* p = outer.cylinder.point;
  const double lo = along(outer.axis_start, p, a), hi = along(outer.axis_end, p, a);
  const double s = along(inner.axis_start, p, a), e = along(inner.axis_end, p, a);
  return std::max(s, e) >= lo && std::min(s, e) <= hi;
}

// A fitted cylinder whose support is mostly (kMostlyShared) points that a
// shape found before holds is that shape's surface seen again: the rest of
// a surface set aside as no cylinder at the same level (the second belt
// around a sphere, the next stretch of a bend), or another band of a surface taken already by a
// cylinder of another axis (a bowl's wall, the rim of a pot). Sharing less
// (kSharedSupport) it is the rest of a non-cylinder when it departs from a
// cylinder at all (kRestDepartureZ standard errors). A straight pipe that a
// bend joins shares a sliver of its support with it, and does not depart;
// a piece of the same cylinder is joined to it, an inner wall marked.
constexpr double kMostlyShared = 0.25;
constexpr double kSharedSupport = 0.05;
constexpr double kRestDepartureZ = 3.0;

bool Segmenter::seen_before(const Search& search, const Found& found,
                            const CylinderFit& fit) const {
  const Shape c = to_shape(fit.cylinder, frame_);
  // Anywhere on the cylinder: a sphere's last belt crosses the belts set
  // aside before it away from its own piece.
  const std::vector<std::size_t> support = search.supporters(c, nullptr, false);
  if (support.empty()) return false;
  std::unordered_map<std::int32_t, std::size_t> held;
  std::size_t on_non_cylinders = 0;
  for (std::size_t i : support) {
    const std::int32_t l = label_[work_->index[i]];
    if (l >= 0) {
      ++held[l];
    } else if (l != -1) {
      // Set aside at this level's density: at a denser one the surface is
      // judged afresh.
      const Fitted& s = shapes_[aside_shape(l)];
      on_non_cylinders += s.not_cylinder && s.level == level_;
    }
  }
  const double total = static_cast<double>(support.size());
  const double rest = static_cast<double>(on_non_cylinders) / total;
  if (rest > kMostlyShared ||
      (rest > kSharedSupport && search.departure_z(c, found) > kRestDepartureZ))
    return true;
  for (const auto& h : held) {
    const Fitted& s = shapes_[static_cast<std::size_t>(h.first)];
    if (s.kind == ShapeKind::kCylinder && s.alive && !s.aside &&
        static_cast<double>(h.second) > kMostlyShared * total && !may_join(fit, s.cylinder) &&
        !inside(fit, s.cylinder) && !inside(s.cylinder, fit))
      return true;
  }
  return false;
}

// A wide cylinder whose support lies mostly (kMostlyOnPlane) along a plane
// found before, within kPlaneBands bands of it and facing as it does, is
// that plane's edge or warp (a table that a depth camera bends at the edge
// of its view), not a cylinder. A pipe on a floor faces every way.
constexpr double kMostlyOnPlane = 0.5;
constexpr double kPlaneBands = 3.0;

bool Segmenter::along_a_plane(const Search& search, const Found& found,
                              const CylinderFit& fit) const {
  const std::vector<std::size_t> support =
      search.supporters(to_shape(fit.cylinder, frame_), &found, false);
  for (const Fitted& s : shapes_)
    if (s.alive && s.kind == ShapeKind::kPlane &&
        search.share_on_plane(to_shape(s.plane, frame_), support, kPlaneBands) > kMostlyOnPlane)
      return true;
  return false;
}

// === Completing cylinders

// The completed fit must be the cylinder it grew from, within their
// uncertainty or this share of the radius: the points it took lie on the
// same surface, not on one beside it (a mug's inside, a band away).
constexpr double kSameRadius = 0.005;

bool same_cylinder(const CylinderFit& a, const CylinderFit& b) {
  const double r = a.cylinder.radius;
  const double dr = std::max(kSameRadius * r, 3.0 * std::hypot(a.radius_stderr, b.radius_stderr));
  const double angle = std::max(kJoinAngleDeg, 3.0 * (a.axis_stderr_deg + b.axis_stderr_deg));
  return std::fabs(a.cylinder.radius - b.cylinder.radius) <= dr &&
         angle_deg(a.cylinder.axis, b.cylinder.axis) <= angle;
}

// A cylinder found on a sparse level may hold only part of its pipe: the
// rest, sparser there than the noise lets a surface be seen, was left. When
// the levels stop before every point is seen, each cylinder takes the free
// points within its band, anywhere along it, and is fitted again on them
// and its own; the new fit is kept when it is as good (kJoinRms), holds
// more, and is the same cylinder.
void Segmenter::complete_cylinders() {
  if (!stopped_early_) return;
  SceneOptions quiet = options_;
  quiet.progress = nullptr;
  for (std::size_t k = 0; k < shapes_.size(); ++k) {
    Fitted& s = shapes_[k];
    if (!s.alive || s.aside || s.kind != ShapeKind::kCylinder) continue;
    const Shape c = to_shape(s.cylinder.cylinder, frame_);
    CloudPoints both;
    std::size_t added = 0;
    for (std::size_t i = 0; i < cloud_.n; ++i) {
      const std::int32_t l = label_[i];
      if (l == static_cast<std::int32_t>(k)) {
        both.idx.push_back(i);
      } else if (is_free(l) && is_finite(cloud_, i) &&
                 std::fabs(shape_distance(c, frame_.to_work(cloud_, i))) < s.band) {
        both.idx.push_back(i);
        ++added;
      }
    }
    if (static_cast<double>(added) < kMinShapePoints) continue;
    CylinderFit fit;
    std::vector<std::size_t> inliers;
    std::string why;
    if (!refine_cylinder_on(cloud_, both, s.cylinder.cylinder, quiet, &fit, &inliers, &why) ||
        !(fit.rms <= kJoinRms * s.cylinder.rms) || fit.inliers <= s.cylinder.inliers ||
        !radius_kept(fit) || !axis_kept(fit) || !same_cylinder(s.cylinder, fit))
      continue;
    for (std::size_t i : both.idx)
      if (label_[i] == static_cast<std::int32_t>(k)) label_[i] = -1;
    for (std::size_t i : inliers) label_[i] = static_cast<std::int32_t>(k);
    s.cylinder = fit;
  }
}

// === Joining shapes

bool Segmenter::axis_kept(const CylinderFit& fit) const {
  if (!options_.axis_constrained) return true;
  const Vec3 a = unit_or_zero(vec3(options_.axis));
  return std::fabs(dot(a, vec3(fit.cylinder.axis))) >=
         std::cos(options_.axis_tolerance_deg * kPi / 180.0);
}

bool Segmenter::radius_kept(const CylinderFit& fit) const {
  const double r = fit.cylinder.radius;
  if (options_.radius_mode != RadiusMode::kRange) return true;
  const double slack = kRangeStderrs * fit.radius_stderr;
  return r >= options_.radius_min - slack && r <= options_.radius_max + slack;
}

void Segmenter::join_shapes() {
  for (std::size_t b = 1; b < shapes_.size(); ++b) settle(b);
  mark_inner_walls();
}

std::size_t Segmenter::settle(std::size_t id) {
  for (std::size_t a = 0; a < id; ++a) {
    const Fitted &p = shapes_[a], &q = shapes_[id];
    if (!p.alive || !q.alive || p.aside || q.aside || p.kind != q.kind) continue;
    const bool gate =
        p.kind == ShapeKind::kPlane ? may_join(p.plane, q.plane) : may_join(p.cylinder, q.cylinder);
    if (gate && join(a, id)) return a;
  }
  return id;
}

void Segmenter::mark_inner_walls() {
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < shapes_.size(); ++k) {
    Fitted& s = shapes_[k];
    s.coaxial = -1;
    if (s.alive && !s.aside && s.kind == ShapeKind::kCylinder) order.push_back(k);
  }
  // From the largest radius down: each cylinder inside a larger one that
  // is no inner wall itself is that one's inner wall.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return shapes_[a].cylinder.cylinder.radius > shapes_[b].cylinder.cylinder.radius;
  });
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t o = 0; o < i; ++o) {
      const Fitted& outer = shapes_[order[o]];
      if (outer.coaxial < 0 && inside(shapes_[order[i]].cylinder, outer.cylinder)) {
        shapes_[order[i]].coaxial = static_cast<int>(order[o]);
        break;
      }
    }
}

bool Segmenter::join(std::size_t a, std::size_t b) {
  Fitted& p = shapes_[a];
  Fitted& q = shapes_[b];
  const CloudPoints both =
      claim_.labelled(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
  std::vector<std::size_t> inliers;
  Fitted joined = p;
  joined.cell = std::max(p.cell, q.cell);
  std::uint64_t before;
  double worse;
  if (p.kind == ShapeKind::kPlane) {
    before = p.plane.inliers + q.plane.inliers;
    worse = std::max(p.plane.rms, q.plane.rms);
    const double band = kJoinSpread * kTukey * std::ldexp(worse, -frame_.e);
    if (!fit_plane(claim_, both, to_shape(p.plane, frame_), band, &joined.plane, &inliers,
                   joined.spans) ||
        !(joined.plane.rms <= kJoinRms * worse))
      return false;
  } else {
    before = p.cylinder.inliers + q.cylinder.inliers;
    worse = std::max(p.cylinder.rms, q.cylinder.rms);
    const CylinderFit& start = p.cylinder.inliers >= q.cylinder.inliers ? p.cylinder : q.cylinder;
    std::string why;
    SceneOptions quiet = options_;
    quiet.progress = nullptr;
    if (!refine_cylinder_on(cloud_, both, start.cylinder, quiet, &joined.cylinder, &inliers,
                            &why) ||
        !(joined.cylinder.rms <= kJoinRms * worse) || !radius_kept(joined.cylinder))
      return false;
  }
  if (static_cast<double>(inliers.size()) < kJoinKept * static_cast<double>(before)) return false;
  for (std::size_t i : both.idx) label_[i] = -1;
  for (std::size_t i : inliers) label_[i] = static_cast<std::int32_t>(a);
  p = joined;
  q.alive = false;
  for (Fitted& s : shapes_)
    if (s.coaxial == static_cast<int>(b)) s.coaxial = static_cast<int>(a);
  return true;
}

// === A lone cylinder in a small cloud

// Where the search found no cylinder and at most this many points are
// free (a small or sparse cloud: tens of points on a pipe, a post that a
// mobile scan sampled on a coarse grid), the robust fitter's own search
// over directions, which needs no normals, tries the free points; its
// cylinder is kept only when its support is clearly one:
//   - at least kMinShapePoints inliers, a radius kept, an arc of kMinArc;
//   - one connected piece (kLonePieceShare of the inliers) on cells of
//     three point spacings;
//   - a thin shell: the points from 1 to 3 residual scales off it are
//     fewer than kLoneShellRatio times those within one (a surface with
//     Gaussian noise gives 0.46, rounding to a grid 0.73, a volume 2);
//   - clearly better than a plane and than two planes, and no departure
//     that no cylinder shows (as for the search's cylinders).
// Planes that are narrow strips (the smaller extent below kStripShare of
// the larger) take part too: on a coarse grid a thin post's normals follow
// the grid, and its sides come out as strips of planes.
constexpr std::size_t kSmallCloud = 20000;
constexpr double kLoneShellRatio = 1.0;
constexpr double kStripShare = 0.2;
// The inliers' largest connected piece holds at least this share of them.
constexpr double kLonePieceShare = 0.8;

// The fitter's search takes one radius or any; a range is searched at
// this many radii spaced evenly on a log scale (from its top down to
// 1/kRangeDepth of it when its bottom is lower), and the tightest of those
// fits refined with its radius free.
constexpr int kRangeRadii = 16;
constexpr double kRangeDepth = 64.0;

// How well a fit explains its points: inliers over the square of their
// rms (a larger radius takes more points, loosely).
double tightness(const CylinderFit& f) {
  const double rms = f.rms + 1e-9 * f.cylinder.radius;
  return static_cast<double>(f.inliers) / (rms * rms);
}

FitResult Segmenter::lone_fit(CloudView own, FitOptions fo) const {
  if (options_.radius_mode != RadiusMode::kRange) return fit_cylinders(own, fo);
  const double hi = options_.radius_max;
  const double lo = std::max(options_.radius_min, hi / kRangeDepth);
  FitResult best;
  for (int k = 0; k < kRangeRadii; ++k) {
    fo.fixed_radius = true;
    fo.radius = lo * std::pow(hi / lo, static_cast<double>(k) / (kRangeRadii - 1));
    FitResult f = fit_cylinders(own, fo);
    if (f.ok && (!best.ok || tightness(f.cylinders[0]) > tightness(best.cylinders[0]))) best = f;
  }
  if (!best.ok) return best;
  fo.fixed_radius = false;
  std::vector<unsigned char> inlier;
  const Refinement free = refine_cylinder(own, nullptr, best.cylinders[0].cylinder, fo, &inlier);
  FitResult out;
  if (!free.ok) return out;
  out.ok = true;
  out.cylinders.push_back(free.fit);
  out.assignment.assign(own.n, -1);
  for (std::size_t i = 0; i < own.n; ++i)
    if (inlier[i]) out.assignment[i] = 0;
  return out;
}

bool Segmenter::fit_lone_cylinder() {
  std::vector<unsigned char> strip(shapes_.size(), 0);
  for (std::size_t k = 0; k < shapes_.size(); ++k) {
    const Fitted& s = shapes_[k];
    strip[k] = s.alive && s.kind == ShapeKind::kPlane &&
               s.plane.extent[1] < kStripShare * s.plane.extent[0];
  }
  std::vector<std::size_t> free;
  for (std::size_t i = 0; i < cloud_.n; ++i)
    if ((is_free(label_[i]) && is_finite(cloud_, i)) ||
        (label_[i] >= 0 && strip[static_cast<std::size_t>(label_[i])]))
      free.push_back(i);
  if (free.size() > kSmallCloud || static_cast<double>(free.size()) < kMinShapePoints) return false;
  PointCloud own;
  own.reserve(free.size());
  WorkSet work;
  for (std::size_t i : free) {
    own.push_back(cloud_.x[i], cloud_.y[i], cloud_.z[i]);
    const Vec3 q = frame_.to_work(cloud_, i);
    work.index.push_back(i);
    work.x.push_back(q.x), work.y.push_back(q.y), work.z.push_back(q.z);
  }
  FitOptions fo;
  fo.fixed_radius = options_.radius_mode == RadiusMode::kFixed;
  fo.radius = options_.radius;
  fo.robust = options_.robust;
  fo.max_steps = options_.max_steps;
  fo.threads = threads_;
  fo.trace = options_.trace;
  FitResult fit = lone_fit(own.view(), fo);
  if (!fit.ok || fit.cylinders.empty()) return false;
  const CylinderFit& f = fit.cylinders.front();
  std::vector<std::size_t> inliers;
  for (std::size_t k = 0; k < free.size(); ++k)
    if (fit.assignment[k] == 0) inliers.push_back(k);
  const Shape c = to_shape(f.cylinder, frame_);
  if (static_cast<double>(inliers.size()) < kMinShapePoints || !radius_kept(f) || !axis_kept(f) ||
      f.arc_deg < kMinArc * 180.0 / kPi ||
      std::ldexp(f.cylinder.radius, -frame_.e) > frame_.diagonal)
    return false;
  // One connected piece on the cylinder's own cells (three of the free
  // points' spacings): no scatter of points that happen to lie on it.
  const LocalSurface surf = local_surface(work, threads_);
  const double cell = kCellSpacings * surf.spacing;
  {
    const ShapeFrame cells(c, cell);
    std::vector<std::int64_t> keys(inliers.size()), piece_cells;
    for (std::size_t k = 0; k < inliers.size(); ++k) keys[k] = cells.cell_of(work.at(inliers[k]));
    std::vector<std::size_t> piece;
    largest_piece(cells, keys, &piece, &piece_cells);
    if (static_cast<double>(piece.size()) < kLonePieceShare * static_cast<double>(inliers.size()))
      return false;
  }
  // A thin shell around it, on all the free points.
  std::vector<double> residual(inliers.size());
  for (std::size_t k = 0; k < inliers.size(); ++k)
    residual[k] = std::fabs(shape_distance(c, work.at(inliers[k])));
  std::nth_element(residual.begin(), residual.begin() + residual.size() / 2, residual.end());
  const double scale = kMadToSigma * residual[residual.size() / 2];
  std::size_t within = 0, shell = 0;
  for (std::size_t k = 0; k < work.size(); ++k) {
    const double d = std::fabs(shape_distance(c, work.at(k)));
    within += d < scale;
    shell += d >= scale && d < 3.0 * scale;
  }
  if (!(scale > 0.0) ||
      !(static_cast<double>(shell) < kLoneShellRatio * static_cast<double>(within)))
    return false;
  // Clearly a cylinder: better than a plane, than two planes, no departure.
  Shape plane;
  double plane_rms;
  const double rms = std::ldexp(f.rms, -frame_.e);
  Departure d;
  if (!fit_plane_pca(work, inliers, &plane, &plane_rms) || !(plane_rms > kPlaneRmsRatio * rms) ||
      (options_.radius_mode != RadiusMode::kFixed &&
       is_roof(
           work, inliers, c,
           options_.radius_mode == RadiusMode::kRange ? kMinRoofRatioInRange : kMinRoofRatio)) ||
      (cylinder_departure(work, inliers, c, &d) && departs_from_cylinder(d)))
    return false;
  Fitted shape;
  shape.kind = ShapeKind::kCylinder;
  shape.cylinder = f;
  shape.cell = cell;
  std::vector<std::size_t> claimed(inliers.size());
  std::vector<unsigned char> lost(shapes_.size(), 0);
  for (std::size_t k = 0; k < inliers.size(); ++k) {
    claimed[k] = free[inliers[k]];
    const std::int32_t l = label_[claimed[k]];
    if (l >= 0) lost[static_cast<std::size_t>(l)] = 1;
  }
  add(shape, claimed);
  // The strips the cylinder took points from are fitted again on what they
  // keep, or given up.
  for (std::size_t k = 0; k < lost.size(); ++k) {
    if (!lost[k]) continue;
    Fitted& p = shapes_[k];
    const CloudPoints left =
        claim_.labelled(static_cast<std::int32_t>(k), static_cast<std::int32_t>(k));
    for (std::size_t i : left.idx) label_[i] = -1;
    std::vector<std::size_t> kept;
    const double band = kJoinSpread * kTukey * std::ldexp(p.plane.rms, -frame_.e);
    if (static_cast<double>(left.idx.size()) >= kMinShapePoints &&
        fit_plane(claim_, left, to_shape(p.plane, frame_), band, &p.plane, &kept, p.spans)) {
      for (std::size_t i : kept) label_[i] = static_cast<std::int32_t>(k);
    } else {
      p.alive = false;
    }
  }
  return true;
}

// === Pieces

// A piece ends where its inliers leave a stretch of this many of the
// shape's cells empty (along a cylinder's axis; around a plane's cells);
// a part of fewer than kMinShapePoints points or this share of the
// inliers is no piece of its own and joins the piece nearest to it.
constexpr double kPieceGapCells = 2.0;
constexpr double kMinPieceShare = 0.01;
// A cylinder's axis is cut into at most this many stretches.
constexpr double kMostAxisBins = 1048576.0;

// A plane's cell (row, column) as one key: each index offset by
// kCellOffset into 31 bits (those beyond share the outermost cells), so
// that the key is never negative and no shift meets a sign.
constexpr std::int64_t kCellOffset = std::int64_t{1} << 30;
std::int64_t cell_index(double v) {
  const double most = static_cast<double>(kCellOffset - 1);
  return static_cast<std::int64_t>(std::floor(std::max(-most, std::min(most, v))));
}
std::int64_t plane_cell_key(std::int64_t row, std::int64_t col) {
  const std::uint64_t r = static_cast<std::uint64_t>(row + kCellOffset);
  const std::uint64_t c = static_cast<std::uint64_t>(col + kCellOffset);
  return static_cast<std::int64_t>((r << 32) | c);
}

struct AxisRun {
  std::uint64_t count = 0;
  double lo = std::numeric_limits<double>::max(), hi = -std::numeric_limits<double>::max();
};

struct PlanePart {
  std::uint64_t count = 0;
  Vec3 sum = {0.0, 0.0, 0.0};
  double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  double hi[2] = {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
  void add(const PlanePart& o) {
    count += o.count;
    sum = sum + o.sum;
    for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], o.lo[k]), hi[k] = std::max(hi[k], o.hi[k]);
  }
};

// Joins the parts too small to be pieces to their neighbours: along an
// axis the one across the shorter gap.
std::vector<AxisRun> significant_runs(std::vector<AxisRun> runs, double least) {
  while (runs.size() > 1) {
    std::size_t small = runs.size();
    for (std::size_t k = 0; k < runs.size(); ++k)
      if (static_cast<double>(runs[k].count) < least &&
          (small == runs.size() || runs[k].count < runs[small].count))
        small = k;
    if (small == runs.size()) break;
    const double before =
        small > 0 ? runs[small].lo - runs[small - 1].hi : std::numeric_limits<double>::infinity();
    const double after = small + 1 < runs.size() ? runs[small + 1].lo - runs[small].hi
                                                 : std::numeric_limits<double>::infinity();
    const std::size_t into = before <= after ? small - 1 : small + 1;
    runs[into].count += runs[small].count;
    runs[into].lo = std::min(runs[into].lo, runs[small].lo);
    runs[into].hi = std::max(runs[into].hi, runs[small].hi);
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(small));
  }
  return runs;
}

void Segmenter::list_pieces(std::vector<std::vector<AxisPiece>>* axis_pieces) {
  const std::size_t m = shapes_.size();
  axis_pieces->assign(m, {});
  // Per shape: a cylinder's stretches along its axis, a plane's cells.
  std::vector<std::vector<AxisRun>> bins(m);
  std::vector<double> step(m, 0.0), start(m, 0.0);
  std::vector<Shape> frame(m);
  std::vector<std::vector<std::pair<std::int64_t, PlanePart>>> cells(m);
  std::vector<std::unordered_map<std::int64_t, std::size_t>> cell_at(m);
  for (std::size_t k = 0; k < m; ++k) {
    const Fitted& s = shapes_[k];
    if (!s.alive || s.aside) continue;
    step[k] = kPieceGapCells * s.cell / 2.0;
    if (s.kind == ShapeKind::kPlane) {
      frame[k] = to_shape(s.plane, frame_);
      continue;
    }
    frame[k] = to_shape(s.cylinder.cylinder, frame_);
    const Vec3 a = {frame_.to_work(s.cylinder.axis_start[0], 0),
                    frame_.to_work(s.cylinder.axis_start[1], 1),
                    frame_.to_work(s.cylinder.axis_start[2], 2)};
    start[k] = dot(a - frame[k].point, frame[k].dir);
    const double length = std::ldexp(s.cylinder.length, -frame_.e);
    if (!(step[k] > 0.0) || length / step[k] > kMostAxisBins) step[k] = length / kMostAxisBins;
    const double n = step[k] > 0.0 ? std::floor(length / step[k]) + 1.0 : 1.0;
    bins[k].resize(static_cast<std::size_t>(std::min(n, kMostAxisBins + 1.0)));
  }
  for (std::size_t i = 0; i < cloud_.n; ++i) {
    const std::int32_t l = label_[i];
    if (l < 0) continue;
    const std::size_t k = static_cast<std::size_t>(l);
    const Fitted& s = shapes_[k];
    if (!s.alive || s.aside) continue;
    const Vec3 q = frame_.to_work(cloud_, i);
    const Vec3 w = q - frame[k].point;
    if (s.kind == ShapeKind::kCylinder) {
      const double t = dot(w, frame[k].dir);
      double b = step[k] > 0.0 ? std::floor((t - start[k]) / step[k]) : 0.0;
      b = std::max(0.0, std::min(b, static_cast<double>(bins[k].size() - 1)));
      AxisRun& run = bins[k][static_cast<std::size_t>(b)];
      ++run.count;
      run.lo = std::min(run.lo, t), run.hi = std::max(run.hi, t);
      continue;
    }
    const double a = dot(w, s.spans[0]), b = dot(w, s.spans[1]);
    const double side = step[k] > 0.0 ? step[k] : 1.0;
    const std::int64_t key = plane_cell_key(cell_index(b / side), cell_index(a / side));
    auto found = cell_at[k].find(key);
    if (found == cell_at[k].end()) {
      found = cell_at[k].emplace(key, cells[k].size()).first;
      cells[k].emplace_back(key, PlanePart());
    }
    PlanePart& part = cells[k][found->second].second;
    ++part.count;
    part.sum = part.sum + q;
    part.lo[0] = std::min(part.lo[0], a), part.hi[0] = std::max(part.hi[0], a);
    part.lo[1] = std::min(part.lo[1], b), part.hi[1] = std::max(part.hi[1], b);
  }
  for (std::size_t k = 0; k < m; ++k) {
    Fitted& s = shapes_[k];
    if (!s.alive || s.aside) continue;
    const double inliers =
        static_cast<double>(s.kind == ShapeKind::kPlane ? s.plane.inliers : s.cylinder.inliers);
    const double least = std::max(kMinShapePoints, kMinPieceShare * inliers);
    if (s.kind == ShapeKind::kCylinder) {
      // Stretches of inliers, cut where two of them lie a gap apart.
      std::vector<AxisRun> runs;
      for (const AxisRun& b : bins[k]) {
        if (b.count == 0) continue;
        if (runs.empty() || b.lo - runs.back().hi > kPieceGapCells * s.cell) {
          runs.push_back(b);
        } else {
          runs.back().count += b.count;
          runs.back().hi = std::max(runs.back().hi, b.hi);
        }
      }
      for (const AxisRun& r : significant_runs(runs, least)) {
        AxisPiece piece;
        piece.inliers = r.count;
        const Vec3 from = frame[k].point + r.lo * frame[k].dir;
        const Vec3 to = frame[k].point + r.hi * frame[k].dir;
        const double fv[3] = {from.x, from.y, from.z}, tv[3] = {to.x, to.y, to.z};
        for (int c = 0; c < 3; ++c) {
          piece.start[c] = frame_.to_file(fv[c], c);
          piece.end[c] = frame_.to_file(tv[c], c);
        }
        (*axis_pieces)[k].push_back(piece);
      }
      continue;
    }
    // A plane's pieces: its cells' 8-connected sets.
    std::vector<std::pair<std::int64_t, PlanePart>>& c = cells[k];
    std::sort(c.begin(), c.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::int64_t> keys(c.size());
    for (std::size_t j = 0; j < c.size(); ++j) keys[j] = c[j].first;
    std::vector<std::size_t> parent(c.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto root = [&](std::size_t x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    for (std::size_t j = 0; j < c.size(); ++j) {
      const std::int64_t row = (c[j].first >> 32) - kCellOffset;
      const std::int64_t col = (c[j].first & 0xffffffffLL) - kCellOffset;
      for (std::int64_t dr = -1; dr <= 1; ++dr)
        for (std::int64_t dc = -1; dc <= 1; ++dc) {
          const std::int64_t nk = plane_cell_key(row + dr, col + dc);
          const auto at = std::lower_bound(keys.begin(), keys.end(), nk);
          if (at == keys.end() || *at != nk) continue;
          const std::size_t o = static_cast<std::size_t>(at - keys.begin());
          const std::size_t ra = root(j), rb = root(o);
          if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    std::vector<PlanePart> parts;
    std::vector<std::size_t> part_of(c.size(), c.size());
    for (std::size_t j = 0; j < c.size(); ++j) {
      const std::size_t r = root(j);
      if (part_of[r] == c.size()) part_of[r] = parts.size(), parts.emplace_back();
      parts[part_of[r]].add(c[j].second);
    }
    // Small parts join the piece whose centroid is nearest theirs.
    std::vector<PlanePart> big;
    for (const PlanePart& p : parts)
      if (static_cast<double>(p.count) >= least) big.push_back(p);
    if (big.empty()) {
      big.emplace_back();
      for (const PlanePart& p : parts) big.front().add(p);
    } else {
      for (const PlanePart& p : parts) {
        if (static_cast<double>(p.count) >= least) continue;
        const Vec3 at = (1.0 / static_cast<double>(p.count)) * p.sum;
        std::size_t best = 0;
        double best_d = std::numeric_limits<double>::max();
        for (std::size_t b = 0; b < big.size(); ++b) {
          const double d = norm((1.0 / static_cast<double>(big[b].count)) * big[b].sum - at);
          if (d < best_d) best_d = d, best = b;
        }
        big[best].add(p);
      }
    }
    std::stable_sort(big.begin(), big.end(),
                     [](const PlanePart& x, const PlanePart& y) { return x.count > y.count; });
    s.plane.pieces.clear();
    for (const PlanePart& p : big) {
      PlanePiece piece;
      piece.inliers = p.count;
      const Vec3 mean = (1.0 / static_cast<double>(p.count)) * p.sum;
      const double mv[3] = {mean.x, mean.y, mean.z};
      for (int d = 0; d < 3; ++d) piece.point[d] = frame_.to_file(mv[d], d);
      for (int d = 0; d < 2; ++d) piece.extent[d] = frame_.length(p.hi[d] - p.lo[d]);
      s.plane.pieces.push_back(piece);
    }
  }
}

// === The result

void Segmenter::finish(SceneResult* out) {
  std::vector<std::vector<AxisPiece>> axis_pieces;
  list_pieces(&axis_pieces);
  // Cylinders best supported first, each inner wall after its cylinder;
  // at most the number asked for, inner walls aside.
  std::vector<std::size_t> outer;
  for (std::size_t k = 0; k < shapes_.size(); ++k) {
    const Fitted& s = shapes_[k];
    if (s.alive && !s.aside && s.kind == ShapeKind::kCylinder && s.coaxial < 0) outer.push_back(k);
  }
  std::stable_sort(outer.begin(), outer.end(), [&](std::size_t a, std::size_t b) {
    return shapes_[a].cylinder.inliers > shapes_[b].cylinder.inliers;
  });
  if (outer.size() > static_cast<std::size_t>(options_.max_cylinders))
    outer.resize(static_cast<std::size_t>(options_.max_cylinders));
  std::vector<std::int32_t> to(shapes_.size(), -1);
  for (std::size_t k : outer) {
    to[k] = static_cast<std::int32_t>(out->cylinders.size());
    out->cylinders.push_back(shapes_[k].cylinder);
    out->layout.emplace_back();
    out->layout.back().pieces = axis_pieces[k];
    for (std::size_t w = 0; w < shapes_.size(); ++w) {
      const Fitted& s = shapes_[w];
      if (!s.alive || s.aside || s.coaxial != static_cast<int>(k)) continue;
      to[w] = static_cast<std::int32_t>(out->cylinders.size());
      out->cylinders.push_back(s.cylinder);
      out->layout.emplace_back();
      out->layout.back().pieces = axis_pieces[w];
      out->layout.back().coaxial_with = to[k];
    }
  }
  for (std::size_t k = 0; k < shapes_.size(); ++k) {
    const Fitted& s = shapes_[k];
    if (!s.alive || s.kind != ShapeKind::kPlane) continue;
    to[k] = -2 - static_cast<std::int32_t>(out->planes.size());
    out->planes.push_back(s.plane);
  }
  for (std::int32_t& l : label_) l = l >= 0 ? to[static_cast<std::size_t>(l)] : -1;
  progress_.finished();
}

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
  Segmenter segmenter(cloud, frame, options, threads, &out.assignment);
  segmenter.search_levels();
  segmenter.complete_cylinders();
  if (!segmenter.found_any()) segmenter.fit_lone_cylinder();
  segmenter.finish(&out);
  out.ok = !out.cylinders.empty();
  if (!out.ok) out.error = kNoCylinderFound;
  return out;
}
