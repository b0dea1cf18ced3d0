// The search for the best supported shape: candidates from localised
// oriented samples, scored on a fixed subsample of the points left, the
// best grown into their connected pieces and refitted, and the pieces that
// are no surface, no cylinder or too small refused.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "fitting/parallel.h"
#include "geometry/numeric.h"
#include "scene/scene_internal.h"

namespace scene {

namespace {

// Morton codes: this many bits per coordinate, so this many octree levels.
constexpr int kCodeBits = 20;
// The finest sampling cell holds about this many point spacings.
constexpr double kMinSampleCell = 3.0;
// Two normals make a cylinder only when they differ by more than the
// normal tolerance; the two radii they give must agree within two bands
// plus this share.
constexpr double kPairRadiusAgreement = 0.2;
// A candidate's radius may lie this share beyond the radii kept: two
// normals give it only roughly, and the refit settles it.
constexpr double kRadiusSlack = 0.25;
// Candidates drawn at a time, scored in parallel.
constexpr int kBatch = 32;
// The best candidates by score of each kind that are grown and compared.
constexpr std::size_t kPool = 4;
// Rounds of drawing and growing before a call gives up: each next one
// draws away from the pieces the last refused.
constexpr int kAttempts = 3;
// With a fixed radius the piece's own (free) radius must lie this close
// to it: else the fixed cylinder is only bent onto a pipe of another size.
constexpr double kFixedAgreement = 0.1;
// A piece whose radius lies within this share beyond a radius range is
// left to the robust fit to decide.
constexpr double kRangeEdge = 0.02;
// At most this many draws per shape, whatever the stopping rule says.
constexpr std::uint64_t kMaxDraws = 4000;
// Stop drawing once a shape larger than the best found would have been
// missed with at most this chance.
constexpr double kMissChance = 0.01;
// Candidates are scored on a subsample of the points left: an eighth of
// them, at least this many (or all), at most that many.
constexpr std::size_t kScoreDivisor = 8;
constexpr std::size_t kScoreMin = 2000;
constexpr std::size_t kScoreMax = 10000;
// A candidate is first scored on an eighth of them, at least this many.
constexpr std::size_t kScoreFirst = 500;
// Support and refit rounds of a candidate, ended early once a refit adds
// less than this share to the piece.
constexpr int kGrowSteps = 4;
constexpr double kGrowMore = 0.02;
// A surface: the shell from 1 to 3 bands off it holds fewer than this share
// of the points in the band (a volume gives 2, Gaussian noise 0.003).
constexpr double kShellRatio = 0.5;
constexpr double kShellBands = 3.0;
// A plane's piece is curved, no plane, when the quadric through it lowers
// the sum of squares by more than this F statistic (for three more
// parameters: 1e-5 of flat pieces pass it by chance), its arc is at least
// this (radians), and the plane's residuals are more than rounding (this
// share of the band).
constexpr double kCurvedF = 10.0;
constexpr double kMinCurvedArc = 5.0 * kPi / 180.0;
constexpr double kCurvedFloor = 1e-6;

// A support goes on past an end when, within kContinueRadii radii (or two
// cells) beyond it, on its arc, the points within kContinueBands bands of
// the cylinder whose normals lie within kContinueAngleDeg of its own hold
// kContinueShare of the support's density along the axis: the surface
// bends away there (a bowl, a sphere) rather than ending (a can's rim, a
// table under it, an obstacle). A band that does so and departs from the
// cylinder noticeably (departs_noticeably) is no cylinder.
constexpr double kContinueRadii = 0.25;
constexpr double kContinueBands = 4.0;
constexpr double kContinueAngleDeg = 30.0;
constexpr double kContinueShare = 0.3;

// Another piece of a shape lies on it: its points' mean distance from it
// is within this share of the band.
constexpr double kPieceOffset = 0.3;

// Spreads the low 20 bits of v to every third bit.
std::uint64_t spread_bits(std::uint64_t v) {
  v &= 0x1fffff;
  v = (v | v << 32) & 0x1f00000000ffffULL;
  v = (v | v << 16) & 0x1f0000ff0000ffULL;
  v = (v | v << 8) & 0x100f00f00f00f00fULL;
  v = (v | v << 4) & 0x10c30c30c30c30c3ULL;
  v = (v | v << 2) & 0x1249249249249249ULL;
  return v;
}

}  // namespace

Search::Search(const WorkSet& work, const LocalSurface& surf, const SearchSetup& setup)
    : work_(work), surf_(surf), setup_(setup), state_(setup.seed) {
  const std::size_t n = work.size();
  live_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) live_[i] = surf.variation[i] < kMaxSurfaceVariation;
  // Morton codes on the cube around the points: the points of an octree
  // cell at level l share the code's first 3 l bits.
  double lo[3] = {0.0, 0.0, 0.0}, side = 0.0;
  if (n > 0) {
    double hi[3];
    lo[0] = hi[0] = work.x[0], lo[1] = hi[1] = work.y[0], lo[2] = hi[2] = work.z[0];
    for (std::size_t i = 1; i < n; ++i) {
      const double v[3] = {work.x[i], work.y[i], work.z[i]};
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
    }
    for (int k = 0; k < 3; ++k) side = std::max(side, hi[k] - lo[k]);
  }
  const double cells = static_cast<double>(std::uint64_t{1} << kCodeBits);
  const double scale = side > 0.0 ? cells / side : 0.0;
  code_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double v[3] = {work.x[i], work.y[i], work.z[i]};
    std::uint64_t q[3];
    for (int k = 0; k < 3; ++k)
      q[k] =
          static_cast<std::uint64_t>(std::min(cells - 1.0, std::max(0.0, (v[k] - lo[k]) * scale)));
    code_[i] = spread_bits(q[0]) << 2 | spread_bits(q[1]) << 1 | spread_bits(q[2]);
  }
  by_code_.resize(n);
  std::iota(by_code_.begin(), by_code_.end(), std::size_t{0});
  std::stable_sort(by_code_.begin(), by_code_.end(),
                   [&](std::size_t a, std::size_t b) { return code_[a] < code_[b]; });
  // Levels from cells half the cube down to cells of a few point spacings.
  levels_ = 1;
  while (levels_ < kCodeBits &&
         side / std::ldexp(1.0, levels_ + 1) >= kMinSampleCell * surf.spacing)
    ++levels_;
  // A fixed random order (Fisher-Yates on the fixed seed) for the scoring
  // subsample and the first points of the draws.
  shuffled_.resize(n);
  std::iota(shuffled_.begin(), shuffled_.end(), std::size_t{0});
  for (std::size_t i = n; i > 1; --i) std::swap(shuffled_[i - 1], shuffled_[next() % i]);
  rebuild();
}

std::uint64_t Search::next() {
  // splitmix64: the same numbers on every platform.
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void Search::rebuild() {
  live_order_.clear();
  for (std::size_t i : shuffled_)
    if (live_[i]) live_order_.push_back(i);
  const std::size_t left = live_order_.size();
  const std::size_t want = std::min(
      left, std::max(std::min(left, kScoreMin), std::min(kScoreMax, left / kScoreDivisor)));
  scoring_.assign(live_order_.begin(), live_order_.begin() + static_cast<std::ptrdiff_t>(want));
  std::vector<std::size_t> kept;
  sorted_code_.clear();
  for (std::size_t i : by_code_)
    if (live_[i]) kept.push_back(i), sorted_code_.push_back(code_[i]);
  by_code_.swap(kept);
}

void Search::remove(const std::vector<std::size_t>& points) {
  for (std::size_t i : points) live_[i] = 0;
  rebuild();
}

bool Search::candidate_radius_kept(double r) const {
  if (!(r > 0.0) || !(r <= setup_.max_radius)) return false;
  return r >= setup_.radius_lo / (1.0 + kRadiusSlack) &&
         r <= setup_.radius_hi * (1.0 + kRadiusSlack);
}

bool Search::radius_kept(double r, double stderr) const {
  if (!(r > 0.0) || !(r <= setup_.max_radius)) return false;
  const double slack = kRangeStderrs * (std::isfinite(stderr) ? stderr : 0.0);
  return setup_.fixed_radius || (r >= setup_.radius_lo - slack && r <= setup_.radius_hi + slack);
}

bool Search::axis_kept(Vec3 dir) const {
  return !setup_.axis_constrained || std::fabs(dot(dir, setup_.axis)) >= setup_.cos_axis;
}

// === Candidates

bool Search::draw_candidate(bool cylinders, Shape* shape, std::size_t* seed) {
  const std::size_t left = live_order_.size();
  if (left < 2) return false;
  const std::size_t i1 = live_order_[next() % left];
  // The second point from the octree cell around the first at a random
  // level: near enough to lie on the same shape far more often than a
  // point drawn from the whole cloud.
  const int level = 1 + static_cast<int>(next() % static_cast<std::uint64_t>(levels_));
  const int shift = 3 * (kCodeBits - level);
  const std::uint64_t prefix = code_[i1] >> shift;
  const auto first = std::lower_bound(sorted_code_.begin(), sorted_code_.end(), prefix << shift);
  const auto last = std::lower_bound(first, sorted_code_.end(), (prefix + 1) << shift);
  const std::size_t count = static_cast<std::size_t>(last - first);
  if (count < 2) return false;
  const std::size_t i2 =
      by_code_[static_cast<std::size_t>(first - sorted_code_.begin()) + next() % count];
  if (i2 == i1) return false;
  const Vec3 p1 = work_.at(i1), p2 = work_.at(i2);
  const Vec3 n1 = surf_.normal[i1], n2 = surf_.normal[i2];
  *seed = i1;
  const double c = dot(n1, n2);
  if (std::fabs(c) >= setup_.cos_alpha) {
    // Normals that agree: a plane, when the second point lies on it.
    const Vec3 d = p2 - p1;
    if (std::fabs(dot(d, n1)) > setup_.eps || std::fabs(dot(d, n2)) > setup_.eps) return false;
    shape->kind = ShapeKind::kPlane;
    shape->point = 0.5 * (p1 + p2);
    shape->dir = unit_or_zero(n1 + (c < 0.0 ? -1.0 : 1.0) * n2);
    shape->radius = 0.0;
    return true;
  }
  if (!cylinders) return false;
  Shape cyl;
  if (!cylinder_from_pair(p1, n1, p2, n2, std::acos(setup_.cos_alpha), 2.0 * setup_.eps,
                          kPairRadiusAgreement, &cyl))
    return false;
  if (!candidate_radius_kept(cyl.radius) || !axis_kept(cyl.dir)) return false;
  *shape = setup_.fixed_radius ? with_radius(cyl, p1, setup_.radius_lo) : cyl;
  return true;
}

bool Search::agrees(const Shape& s, std::size_t i, double* distance) const {
  const Vec3 w = work_.at(i) - s.point;
  const Vec3 n = surf_.normal[i];
  if (s.kind == ShapeKind::kPlane) {
    *distance = dot(w, s.dir);
    return std::fabs(*distance) < setup_.eps && std::fabs(dot(n, s.dir)) >= setup_.cos_alpha;
  }
  const Vec3 h = w - dot(w, s.dir) * s.dir;
  const double len = norm(h);
  *distance = len - s.radius;
  return std::fabs(*distance) < setup_.eps && std::fabs(dot(n, h)) >= setup_.cos_alpha * len;
}

double Search::estimate(const Shape& s, double bar) const {
  if (scoring_.empty()) return 0.0;
  const double left = static_cast<double>(live_order_.size());
  // First on the first part of the scoring points; a candidate that even
  // three deviations above that count stays below the bar is done.
  const std::size_t first = std::min(scoring_.size(), std::max(kScoreFirst, scoring_.size() / 8));
  std::size_t count = 0;
  double d;
  for (std::size_t k = 0; k < first; ++k) count += agrees(s, scoring_[k], &d);
  const double c = static_cast<double>(count);
  const double high = (c + 3.0 * std::sqrt(c) + 3.0) * left / static_cast<double>(first);
  if (first == scoring_.size() || high < bar) return c * left / static_cast<double>(first);
  for (std::size_t k = first; k < scoring_.size(); ++k) count += agrees(s, scoring_[k], &d);
  return static_cast<double>(count) * left / static_cast<double>(scoring_.size());
}

// === Growing a candidate into its piece

void Search::collect(const Shape& s, std::vector<std::size_t>* idx) const {
  const std::size_t n = work_.size();
  const std::size_t blocks = block_count(n);
  std::vector<std::vector<std::size_t>> part(blocks);
  for_each_block(blocks, setup_.threads, [&](std::size_t b) {
    const std::size_t end = std::min(n, (b + 1) * kFitBlock);
    double d;
    for (std::size_t i = b * kFitBlock; i < end; ++i)
      if (live_[i] && agrees(s, i, &d)) part[b].push_back(i);
  });
  idx->clear();
  for (const auto& p : part) idx->insert(idx->end(), p.begin(), p.end());
}

bool Search::grow(const Candidate& c, Found* out) const {
  Shape s = c.shape;
  out->piece.clear();
  out->cells.clear();
  std::vector<std::size_t> idx, local;
  std::vector<std::int64_t> keys, cells;
  std::vector<float> spacing;
  for (int step = 0; step < kGrowSteps; ++step) {
    collect(s, &idx);
    if (idx.empty()) break;
    // Cells by the support's own spacing: the median of its points'
    // nearest-neighbour distances.
    spacing.resize(idx.size());
    for (std::size_t k = 0; k < idx.size(); ++k) spacing[k] = surf_.nearest[idx[k]];
    std::nth_element(spacing.begin(), spacing.begin() + spacing.size() / 2, spacing.end());
    const double cell = setup_.cell_spacings * spacing[spacing.size() / 2];
    if (!(cell > 0.0)) break;
    const ShapeFrame frame(s, cell);
    keys.resize(idx.size());
    for (std::size_t k = 0; k < idx.size(); ++k) keys[k] = frame.cell_of(work_.at(idx[k]));
    largest_piece(frame, keys, &local, &cells);
    // A refit that holds fewer points than the shape before it went astray.
    if (local.size() <= out->piece.size()) break;
    const bool settled = static_cast<double>(local.size()) <
                         (1.0 + kGrowMore) * static_cast<double>(out->piece.size());
    out->shape = s;
    out->cell = cell;
    out->piece.resize(local.size());
    for (std::size_t k = 0; k < local.size(); ++k) out->piece[k] = idx[local[k]];
    out->cells = cells;
    if (settled || step + 1 == kGrowSteps) break;
    Shape t = s;
    if (s.kind == ShapeKind::kPlane) {
      double rms;
      if (!fit_plane_pca(work_, out->piece, &t, &rms)) break;
    } else {
      const double fixed = setup_.fixed_radius ? setup_.radius_lo : 0.0;
      if (!refit_cylinder(work_, surf_, out->piece, fixed, &t) || !candidate_radius_kept(t.radius))
        break;
    }
    s = t;
  }
  return !out->piece.empty();
}

bool Search::curved(const Found& f, Shape* cylinder) const {
  Shape plane, quad_cylinder;
  double plane_rms, quad_rms;
  if (!fit_plane_pca(work_, f.piece, &plane, &plane_rms) ||
      !quadric_of_piece(work_, f.piece, plane, &quad_rms, &quad_cylinder))
    return false;
  // The quadric's three more parameters must explain far more than noise
  // would (an F test on the sums of squares), by a bend a plane cannot
  // take: an arc of a few degrees on a cylinder no larger than the cloud.
  // A gently warped floor bends by less than that and stays a plane.
  const double n = static_cast<double>(f.piece.size());
  const double rss_plane = n * plane_rms * plane_rms, rss_quad = n * quad_rms * quad_rms;
  const double gain = rss_plane - rss_quad;
  if (!(gain * (n - 6.0) > kCurvedF * 3.0 * rss_quad) || !(plane_rms > kCurvedFloor * setup_.eps) ||
      !(quad_cylinder.radius <= setup_.max_radius) ||
      arc_of(work_, f.piece, quad_cylinder) < kMinCurvedArc)
    return false;
  if (cylinder) *cylinder = quad_cylinder;
  return true;
}

bool Search::thin_band(const Shape& s, double cell, const std::vector<std::int64_t>& cells) const {
  const ShapeFrame frame(s, cell);
  const CellSet set(cells);
  std::size_t inner = 0, shell = 0;
  for (std::size_t i = 0; i < work_.size(); ++i) {
    if (!live_[i]) continue;
    const Vec3 q = work_.at(i);
    const double d = std::fabs(shape_distance(s, q));
    if (d >= kShellBands * setup_.eps) continue;
    if (!set.contains(frame.cell_of(q))) continue;
    if (d < setup_.eps)
      ++inner;
    else
      ++shell;
  }
  return static_cast<double>(shell) < kShellRatio * static_cast<double>(inner);
}

void Search::add_other_pieces(Found* f) const {
  std::vector<std::size_t> idx;
  collect(f->shape, &idx);
  if (idx.empty()) return;
  const ShapeFrame frame(f->shape, f->cell);
  std::vector<std::int64_t> keys(idx.size()), cells;
  for (std::size_t k = 0; k < idx.size(); ++k) keys[k] = frame.cell_of(work_.at(idx[k]));
  std::vector<std::size_t> cell_piece;
  const std::vector<std::size_t> point_piece = connected_pieces(frame, keys, &cells, &cell_piece);
  // The piece found already: the one of its first cell.
  const CellSet own(f->cells);
  std::vector<unsigned char> is_own(cells.size(), 0);
  for (std::size_t k = 0; k < cells.size(); ++k)
    if (own.contains(cells[k])) is_own[cell_piece[k]] = 1;
  std::vector<std::size_t> count(cells.size(), 0);
  for (std::size_t r : point_piece) ++count[r];
  for (std::size_t root = 0; root < cells.size(); ++root) {
    if (is_own[root] || static_cast<double>(count[root]) < setup_.min_points) continue;
    Found other;
    other.shape = f->shape;
    other.cell = f->cell;
    for (std::size_t k = 0; k < idx.size(); ++k)
      if (point_piece[k] == root) other.piece.push_back(idx[k]);
    for (std::size_t k = 0; k < cells.size(); ++k)
      if (cell_piece[k] == root) other.cells.push_back(cells[k]);
    // On the surface itself, not beside it: a wall's other face a band
    // away (the inside of a mug seen over its rim) is another surface.
    double offset = 0.0;
    for (std::size_t i : other.piece) offset += shape_distance(f->shape, work_.at(i));
    offset /= static_cast<double>(other.piece.size());
    if (std::fabs(offset) > kPieceOffset * setup_.eps) continue;
    if (!thin_band(other.shape, other.cell, other.cells)) continue;
    if (f->shape.kind == ShapeKind::kPlane && curved(other, nullptr)) continue;
    f->piece.insert(f->piece.end(), other.piece.begin(), other.piece.end());
    f->cells.insert(f->cells.end(), other.cells.begin(), other.cells.end());
  }
  std::sort(f->piece.begin(), f->piece.end());
  std::sort(f->cells.begin(), f->cells.end());
}

bool Search::continues(const Shape& c, const std::vector<std::size_t>& idx) const {
  if (idx.size() < 2) return false;
  const ShapeFrame frame(c, 1.0);
  double t0 = std::numeric_limits<double>::max(), t1 = -t0;
  std::vector<double> angles;
  angles.reserve(idx.size());
  for (std::size_t i : idx) {
    const double t = dot(work_.at(i) - c.point, c.dir);
    t0 = std::min(t0, t), t1 = std::max(t1, t);
    angles.push_back(frame.angle_of(work_.at(i)));
  }
  if (!(t1 > t0)) return false;
  // The arc the support covers: all the way round less its widest gap.
  std::sort(angles.begin(), angles.end());
  double gap = angles.front() + 2.0 * kPi - angles.back(), gap_end = angles.front();
  for (std::size_t k = 1; k < angles.size(); ++k)
    if (angles[k] - angles[k - 1] > gap) gap = angles[k] - angles[k - 1], gap_end = angles[k];
  const double arc = 2.0 * kPi - gap;
  auto on_arc = [&](double a) {
    double off = a - gap_end;
    while (off < 0.0) off += 2.0 * kPi;
    while (off >= 2.0 * kPi) off -= 2.0 * kPi;
    return off <= arc;
  };
  const double reach =
      std::max(kContinueRadii * c.radius, 2.0 * setup_.cell_spacings * surf_.spacing);
  const double cos_continue = std::cos(kContinueAngleDeg * kPi / 180.0);
  std::size_t before = 0, after = 0;
  for (std::size_t i = 0; i < work_.size(); ++i) {
    if (!live_[i]) continue;
    const Vec3 q = work_.at(i);
    const Vec3 w = q - c.point;
    const double t = dot(w, c.dir);
    const bool low = t < t0 && t >= t0 - reach, high = t > t1 && t <= t1 + reach;
    if (!low && !high) continue;
    const Vec3 h = w - t * c.dir;
    const double len = norm(h);
    if (!(len > 0.0) || std::fabs(len - c.radius) > kContinueBands * setup_.eps) continue;
    if (std::fabs(dot(surf_.normal[i], h)) < cos_continue * len || !on_arc(frame.angle_of(q)))
      continue;
    (low ? before : after) += 1;
  }
  const double expected = kContinueShare * static_cast<double>(idx.size()) * reach / (t1 - t0);
  return static_cast<double>(std::max(before, after)) > expected;
}

bool Search::is_cylinder(const Shape& c, const Found& f) const {
  const std::vector<std::size_t> idx = supporters(c, &f, true);
  // Two planes around the axis that fit as well: an edge, or two objects.
  // With a radius asked for, the question is only whether the cylinder of
  // that size is there: on a coarse grid a thin post's half round is
  // matched by two facets as well.
  if (!setup_.fixed_radius && is_roof(work_, idx, c, min_roof_ratio())) return false;
  Departure d;
  if (!cylinder_departure(work_, idx, c, &d)) return true;
  // A band of a surface that goes on past its ends, bending away, and
  // departs from the cylinder within it: a bowl's wall, a sphere's belt.
  if (departs_noticeably(d) && continues(c, idx)) return false;
  return !departs_from_cylinder(d);
}

double Search::min_roof_ratio() const {
  const bool range = setup_.radius_lo > 0.0 || setup_.radius_hi < setup_.max_radius;
  return range ? kMinRoofRatioInRange : kMinRoofRatio;
}

double Search::departure_z(const Shape& c, const Found& f) const {
  const std::vector<std::size_t> idx = supporters(c, &f, true);
  Departure d;
  if (!cylinder_departure(work_, idx, c, &d)) return 0.0;
  return std::max(std::max(d.taper_z, d.bend_z), d.bulge_z);
}

double Search::share_on_plane(const Shape& p, const std::vector<std::size_t>& idx,
                              double bands) const {
  if (idx.empty()) return 0.0;
  std::size_t on = 0;
  for (std::size_t i : idx) {
    const double d = dot(work_.at(i) - p.point, p.dir);
    on += std::fabs(d) < bands * setup_.eps &&
          std::fabs(dot(surf_.normal[i], p.dir)) >= setup_.cos_alpha;
  }
  return static_cast<double>(on) / static_cast<double>(idx.size());
}

std::vector<std::size_t> Search::supporters(const Shape& c, const Found* f, bool live_only) const {
  const ShapeFrame frame(f ? f->shape : c, f ? f->cell : 1.0);
  const CellSet cells(f ? dilated_cells(frame, f->cells) : std::vector<std::int64_t>());
  std::vector<std::size_t> out;
  double d;
  for (std::size_t i = 0; i < work_.size(); ++i)
    if ((live_[i] || !live_only) && agrees(c, i, &d) &&
        (!f || cells.contains(frame.cell_of(work_.at(i)))))
      out.push_back(i);
  return out;
}

Search::Verdict Search::judge(const Found& f) const {
  if (static_cast<double>(f.piece.size()) < setup_.min_points) return Verdict::kNone;
  // A surface, not a slab of a volume: few points just off the band.
  if (!thin_band(f.shape, f.cell, f.cells)) return Verdict::kNone;
  if (f.shape.kind == ShapeKind::kPlane)
    return curved(f, nullptr) ? Verdict::kNone : Verdict::kShape;

  if (arc_of(work_, f.piece, f.shape) < kMinArc) return Verdict::kNone;
  double rss = 0.0;
  for (std::size_t i : f.piece) {
    const double d = shape_distance(f.shape, work_.at(i));
    rss += d * d;
  }
  // Clearly better than the plane through the same points.
  Shape plane;
  double plane_rms;
  if (!fit_plane_pca(work_, f.piece, &plane, &plane_rms) ||
      !(plane_rms > kPlaneRmsRatio * std::sqrt(rss / static_cast<double>(f.piece.size()))))
    return Verdict::kNone;
  if (!axis_kept(f.shape.dir)) return Verdict::kOtherAxis;
  // A cylinder; of a radius kept? With a fixed radius, the piece's own
  // (free) radius must lie close to it, else the fixed cylinder is only
  // bent onto a pipe of another size. Near the edge of a range the robust
  // fit decides.
  if (setup_.fixed_radius) {
    Shape free = f.shape;
    if (!refit_cylinder(work_, surf_, f.piece, 0.0, &free)) return Verdict::kNone;
    return std::fabs(free.radius - setup_.radius_lo) <= kFixedAgreement * setup_.radius_lo
               ? Verdict::kShape
               : Verdict::kOtherRadius;
  }
  const double r = f.shape.radius;
  return r >= setup_.radius_lo * (1.0 - kRangeEdge) && r <= setup_.radius_hi * (1.0 + kRangeEdge)
             ? Verdict::kShape
             : Verdict::kOtherRadius;
}

// === The best shape

void Search::draw_pools(bool cylinders, const std::vector<unsigned char>& covered,
                        std::vector<Candidate>* pool) {
  std::vector<Candidate> planes, cyls, batch;
  std::uint64_t draws = 0;
  const double left = static_cast<double>(live_order_.size());
  auto best_first = [](std::vector<Candidate>* v) {
    std::sort(v->begin(), v->end(), [](const Candidate& a, const Candidate& b) {
      return a.estimate > b.estimate || (a.estimate == b.estimate && a.draw < b.draw);
    });
  };
  auto keep_best = [&](std::vector<Candidate>* v) {
    best_first(v);
    if (v->size() > kPool) v->resize(kPool);
  };
  while (draws < kMaxDraws) {
    batch.clear();
    for (int b = 0; b < kBatch; ++b) {
      Candidate c;
      ++draws;
      if (draw_candidate(cylinders, &c.shape, &c.seed) && !covered[c.seed]) {
        c.draw = draws;
        c.estimate = 0.0;
        batch.push_back(c);
      }
    }
    // The bar a candidate must pass to enter its kind's full pool.
    const double plane_bar = planes.size() < kPool ? 0.0 : planes.back().estimate;
    const double cyl_bar = cyls.size() < kPool ? 0.0 : cyls.back().estimate;
    for_each_block(batch.size(), setup_.threads, [&](std::size_t b) {
      const bool plane = batch[b].shape.kind == ShapeKind::kPlane;
      batch[b].estimate = estimate(batch[b].shape, plane ? plane_bar : cyl_bar);
    });
    // Planes and cylinders keep pools of their own, so the strips that
    // plane candidates cut from big pipes never crowd out a small pipe.
    for (const Candidate& c : batch)
      (c.shape.kind == ShapeKind::kPlane ? planes : cyls).push_back(c);
    keep_best(&planes);
    keep_best(&cyls);
    // Stop once a shape of either kind larger than the best of its kind
    // would have been missed with small chance: the smaller of the two
    // sizes decides.
    double need = std::max(planes.empty() ? 0.0 : planes.front().estimate, setup_.min_points);
    if (cylinders)
      need =
          std::min(need, std::max(cyls.empty() ? 0.0 : cyls.front().estimate, setup_.min_points));
    if (miss_chance(need, left, levels_, static_cast<double>(draws)) < kMissChance) break;
  }
  pool->assign(planes.begin(), planes.end());
  pool->insert(pool->end(), cyls.begin(), cyls.end());
  best_first(pool);
}

bool Search::best_shape(bool cylinders, Found* out) {
  if (static_cast<double>(live_order_.size()) < setup_.min_points) return false;
  // Points of the pieces grown in this call: a candidate drawn from one
  // would grow into it again, so once a round of candidates is refused the
  // next round is drawn elsewhere.
  std::vector<unsigned char> covered(work_.size(), 0);
  std::vector<Candidate> pool;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    draw_pools(cylinders, covered, &pool);
    bool found = false, grew = false;
    std::vector<std::size_t> aside;
    Found grown;
    for (const Candidate& c : pool) {
      if (covered[c.seed] || !grow(c, &grown)) continue;
      grew = true;
      for (std::size_t i : grown.piece) covered[i] = 1;
      Candidate from_curve = c;
      // A curved piece of a plane is a patch of a cylinder: its curvature
      // gives a start far better than two noisy normals on a short arc.
      if (cylinders && grown.shape.kind == ShapeKind::kPlane && curved(grown, &from_curve.shape) &&
          candidate_radius_kept(from_curve.shape.radius)) {
        if (setup_.fixed_radius)
          from_curve.shape =
              with_radius(from_curve.shape, work_.at(grown.piece.front()), setup_.radius_lo);
        if (!grow(from_curve, &grown)) continue;
        for (std::size_t i : grown.piece) covered[i] = 1;
      }
      const Verdict v = judge(grown);
      // A pipe of a radius or an axis not kept is set aside like a plane,
      // so that no strip of it is taken for a plane later and it is not
      // grown again.
      if (v == Verdict::kOtherRadius || v == Verdict::kOtherAxis)
        aside.insert(aside.end(), grown.piece.begin(), grown.piece.end());
      if (v != Verdict::kShape || (found && grown.piece.size() <= out->piece.size())) continue;
      *out = grown;
      found = true;
    }
    if (!aside.empty()) remove(aside);
    if (found) return true;
    if (!grew) return false;
  }
  return false;
}

}  // namespace scene
