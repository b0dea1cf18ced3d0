// The scene segmentation on synthetic scenes of known truth: every
// cylinder and plane found within the accuracy the noise allows and
// nothing else reported (no bend, sphere, cone or box edge, no shape
// twice), the pieces of shapes that gaps cut and the inner walls of open
// vessels, repeated points, lone pipes of few points, the radius filters,
// the cube that holds no surface, determinism over thread counts, and the
// inputs that must fail cleanly.
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "geometry/numeric.h"
#include "scan_generator.h"
#include "scene/scene_internal.h"
#include "scene_generator.h"
#include "truth_errors.h"

namespace {

struct Tolerance {
  double axis_deg, line, radius;  // cylinders
  double normal_deg, offset;      // planes
  double piece = 0.0;             // the ends and sides of pieces
};

// Which shape found matches each truth: found[t] for truth t.
struct Matching {
  std::vector<std::size_t> cylinder, plane;
};

// Every truth cylinder is matched by exactly one cylinder found, within
// the tolerances, and every cylinder found matches one (so nothing else,
// a plane least of all, is reported as a cylinder); the same for planes.
::testing::AssertionResult MatchesTruth(const Scene& scene, const SceneResult& r,
                                        const Tolerance& tol, Matching* matching = nullptr) {
  Matching m;
  if (r.cylinders.size() != scene.cylinders.size()) {
    std::string found;
    for (const CylinderFit& f : r.cylinders) found += " " + std::to_string(f.cylinder.radius);
    return ::testing::AssertionFailure() << r.cylinders.size() << " cylinders found (radii" << found
                                         << "), " << scene.cylinders.size() << " in truth";
  }
  std::vector<bool> used(r.cylinders.size(), false);
  for (const ScanTruth& t : scene.cylinders) {
    bool matched = false;
    std::string nearest;
    for (std::size_t k = 0; k < r.cylinders.size() && !matched; ++k) {
      const Cylinder& c = r.cylinders[k].cylinder;
      const double angle = truth::line_angle_deg(c.axis, t.axis),
                   line = truth::distance_to_line(t.point, c.point, c.axis),
                   dr = std::fabs(c.radius - t.radius);
      if (!used[k] && angle <= tol.axis_deg && line <= tol.line && dr <= tol.radius) {
        used[k] = matched = true;
        m.cylinder.push_back(k);
      } else if (std::fabs(c.radius - t.radius) < 0.2 * t.radius) {
        nearest += " cylinder " + std::to_string(k) + ": axis " + std::to_string(angle) +
                   " deg, line " + std::to_string(line) + ", radius " + std::to_string(dr) + ";";
      }
    }
    if (!matched)
      return ::testing::AssertionFailure()
             << "no cylinder within tolerance of the truth of radius " << t.radius << nearest;
  }
  if (r.planes.size() != scene.planes.size()) {
    std::string found;
    for (const PlaneFit& p : r.planes)
      found += " (" + std::to_string(p.point[0]) + ", " + std::to_string(p.point[1]) + ", " +
               std::to_string(p.point[2]) + ")";
    return ::testing::AssertionFailure() << r.planes.size() << " planes found (through" << found
                                         << "), " << scene.planes.size() << " in truth";
  }
  std::vector<bool> plane_used(r.planes.size(), false);
  for (const PlaneTruth& t : scene.planes) {
    bool matched = false;
    for (std::size_t j = 0; j < r.planes.size() && !matched; ++j) {
      if (!plane_used[j] && truth::line_angle_deg(r.planes[j].normal, t.normal) <= tol.normal_deg &&
          truth::distance_to_plane(t.point, r.planes[j].point, r.planes[j].normal) <= tol.offset) {
        plane_used[j] = matched = true;
        m.plane.push_back(j);
      }
    }
    if (!matched)
      return ::testing::AssertionFailure() << "no plane within tolerance of a true plane";
  }
  if (matching) *matching = m;
  return ::testing::AssertionSuccess();
}

double Along(const double p[3], const ScanTruth& t) {
  return (p[0] - t.point[0]) * t.axis[0] + (p[1] - t.point[1]) * t.axis[1] +
         (p[2] - t.point[2]) * t.axis[2];
}

// What the scene knows beyond the fits, for shapes matched to their truth:
// each cylinder lists its pieces (one when the truth has none), their ends
// along the axis within tol.piece of the truth's; an inner wall names its
// outer cylinder and comes right after it, and nothing else is marked;
// each plane lists its pieces, each with its centroid near the truth's
// rectangle's centre (tol.piece and five standard deviations of the mean
// of its points, side / sqrt(12 n)) and its extents those of the
// rectangle's sides (the planes here have their principal directions
// along the truth's u and v).
::testing::AssertionResult LayoutMatchesTruth(const Scene& scene, const SceneResult& r,
                                              const Matching& m, const Tolerance& tol) {
  if (r.layout.size() != r.cylinders.size())
    return ::testing::AssertionFailure()
           << r.layout.size() << " layouts for " << r.cylinders.size() << " cylinders";
  for (std::size_t t = 0; t < m.cylinder.size(); ++t) {
    const std::size_t k = m.cylinder[t];
    const ScanTruth& truth = scene.cylinders[t];
    const CylinderLayoutTruth& want = scene.layout.at(t);
    const CylinderLayout& got = r.layout[k];
    const int outer =
        want.inner_wall_of < 0
            ? -1
            : static_cast<int>(m.cylinder.at(static_cast<std::size_t>(want.inner_wall_of)));
    if (got.coaxial_with != outer)
      return ::testing::AssertionFailure()
             << "cylinder " << k << " (truth radius " << truth.radius << ") is coaxial with "
             << got.coaxial_with << ", in truth " << outer;
    if (outer >= 0 && k != static_cast<std::size_t>(outer) + 1)
      return ::testing::AssertionFailure()
             << "the inner wall is cylinder " << k << ", its outer one " << outer;
    const std::size_t pieces = std::max<std::size_t>(1, want.pieces.size());
    if (got.pieces.size() != pieces)
      return ::testing::AssertionFailure()
             << "cylinder " << k << " (truth radius " << truth.radius << ") has "
             << got.pieces.size() << " pieces, " << pieces << " in truth";
    std::vector<std::pair<double, double>> spans;
    for (const AxisPiece& p : got.pieces) {
      const double a = Along(p.start, truth), b = Along(p.end, truth);
      spans.emplace_back(std::min(a, b), std::max(a, b));
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t j = 0; j < want.pieces.size(); ++j)
      if (std::fabs(spans[j].first - want.pieces[j].from) > tol.piece ||
          std::fabs(spans[j].second - want.pieces[j].to) > tol.piece)
        return ::testing::AssertionFailure()
               << "cylinder " << k << " piece " << j << " spans " << spans[j].first << " to "
               << spans[j].second << ", in truth " << want.pieces[j].from << " to "
               << want.pieces[j].to;
  }
  for (std::size_t t = 0; t < m.plane.size(); ++t) {
    const PlaneFit& got = r.planes[m.plane[t]];
    const PlaneTruth& want = scene.planes[t];
    const std::size_t pieces = std::max<std::size_t>(1, want.pieces.size());
    if (got.pieces.size() != pieces)
      return ::testing::AssertionFailure() << "plane " << m.plane[t] << " has " << got.pieces.size()
                                           << " pieces, " << pieces << " in truth";
    std::vector<bool> used(got.pieces.size(), false);
    for (const PlanePieceTruth& w : want.pieces) {
      std::size_t best = got.pieces.size();
      double best_d = std::numeric_limits<double>::infinity();
      for (std::size_t j = 0; j < got.pieces.size(); ++j) {
        const double* c = got.pieces[j].point;
        const double d =
            std::hypot(std::hypot(c[0] - w.centre[0], c[1] - w.centre[1]), c[2] - w.centre[2]);
        if (!used[j] && d < best_d) best_d = d, best = j;
      }
      const PlanePiece& p = got.pieces[best];
      used[best] = true;
      const double n = static_cast<double>(p.inliers);
      const double near =
          tol.piece + 5.0 * std::max(w.side[0], w.side[1]) / std::sqrt(12.0 * std::max(n, 1.0));
      const double big = std::max(p.extent[0], p.extent[1]),
                   small = std::min(p.extent[0], p.extent[1]);
      if (best_d > near || std::fabs(big - std::max(w.side[0], w.side[1])) > tol.piece ||
          std::fabs(small - std::min(w.side[0], w.side[1])) > tol.piece)
        return ::testing::AssertionFailure()
               << "plane " << m.plane[t] << ": the piece nearest the rectangle at (" << w.centre[0]
               << ", " << w.centre[1] << ", " << w.centre[2] << ") lies " << best_d
               << " from it, extents " << p.extent[0] << " x " << p.extent[1] << ", sides "
               << w.side[0] << " x " << w.side[1];
    }
  }
  return ::testing::AssertionSuccess();
}

// The assignment covers the cloud, its labels name shapes that exist, each
// shape's count of points is its inliers, and points that are not finite
// belong to none.
::testing::AssertionResult AssignmentAgrees(const PointCloud& cloud, const SceneResult& r) {
  if (r.assignment.size() != cloud.size())
    return ::testing::AssertionFailure() << "assignment of " << r.assignment.size();
  std::vector<std::uint64_t> cyl(r.cylinders.size(), 0), plane(r.planes.size(), 0);
  for (std::size_t i = 0; i < cloud.size(); ++i) {
    const std::int32_t a = r.assignment[i];
    const bool finite =
        std::isfinite(cloud.x[i]) && std::isfinite(cloud.y[i]) && std::isfinite(cloud.z[i]);
    if (!finite && a != -1)
      return ::testing::AssertionFailure() << "point " << i << " is not finite but assigned " << a;
    if (a >= 0 && static_cast<std::size_t>(a) < cyl.size()) {
      ++cyl[static_cast<std::size_t>(a)];
    } else if (a <= -2 && static_cast<std::size_t>(-2 - a) < plane.size()) {
      ++plane[static_cast<std::size_t>(-2 - a)];
    } else if (a != -1) {
      return ::testing::AssertionFailure() << "point " << i << " has label " << a;
    }
  }
  for (std::size_t k = 0; k < cyl.size(); ++k)
    if (cyl[k] != r.cylinders[k].inliers)
      return ::testing::AssertionFailure()
             << "cylinder " << k << ": " << cyl[k] << " points, inliers " << r.cylinders[k].inliers;
  for (std::size_t j = 0; j < plane.size(); ++j)
    if (plane[j] != r.planes[j].inliers)
      return ::testing::AssertionFailure()
             << "plane " << j << ": " << plane[j] << " points, inliers " << r.planes[j].inliers;
  return ::testing::AssertionSuccess();
}

// === Each scene: everything in it found, nothing else

struct SceneCase {
  const char* name;
  SceneKind kind;
  Tolerance tol;
  std::uint64_t seed = 20261216;  // the scene's (make_scene's default)
};

std::ostream& operator<<(std::ostream& os, const SceneCase& c) { return os << c.name; }

class ScenesTest : public ::testing::TestWithParam<SceneCase> {};

// Asked for two more cylinders than the scene holds, and for every plane:
// the search must stop at what is there.
TEST_P(ScenesTest, FindsEveryShapeAndNothingElse) {
  const SceneCase& c = GetParam();
  const Scene scene = make_scene(c.kind, c.seed);
  SceneOptions options;
  options.max_cylinders = static_cast<int>(scene.cylinders.size()) + 2;
  options.all_planes = true;
  const SceneResult r = segment_scene(scene.cloud.view(), options);
  ASSERT_TRUE(r.ok) << r.error;
  Matching m;
  EXPECT_TRUE(MatchesTruth(scene, r, c.tol, &m));
  if (m.cylinder.size() == scene.cylinders.size() && m.plane.size() == scene.planes.size()) {
    EXPECT_TRUE(LayoutMatchesTruth(scene, r, m, c.tol));
  }
  EXPECT_TRUE(AssignmentAgrees(scene.cloud, r));
}

// The tolerances, and why:
// - cylinder on a floor: the acceptance figures (0.05 degrees, 0.05 in
//   radius). 6000 points all round a cylinder 120 long with noise 0.2 give
//   an axis deviation of about 0.2 / sqrt(6000 * 60^2 / 3 * 1/2) rad =
//   0.006 degrees and a radius deviation of 0.2 / sqrt(6000) = 0.003. The
//   floor (14000 points, 400 wide) is tilted by about 1e-4 degrees.
// - pipe rack: the acceptance figures (0.05 degrees, 0.3, 0.1). The
//   thinnest pipe (radius 10, 3333 points on a 120-degree arc 600 long,
//   noise 0.3) turns by about 0.3 / sqrt(3333 * 300^2 / 3 * 0.29) rad =
//   0.003 degrees (0.29 the mean square sine over the arc); its radius
//   deviates by about 3 * 0.3 / sqrt(3333) = 0.016.
// - single view: the pipe's visible half (6300 points, noise 0.3 along the
//   rays) bounds the radius to about 0.01 and the axis to 0.005 degrees;
//   the tolerances are five times that and more.
// - depth image: the mug's wall is 4 mm thick and the depth noise at 0.78 m
//   is 1.5 mm, so the inside seen over the rim, 4 mm in, weighs on the
//   outside's fit: radius and axis line within the wall's thickness; its
//   3966 points fix the axis to well under a degree. The table: 0.05
//   degrees and 1 mm.
// - lamp pole: one point per 2.5 cm voxel, the voxel's centroid, which on
//   a pole of radius 4.5 cm lies up to 2-3 mm off the surface: radius and
//   line within 5 mm, axes within 0.5 degrees (the thin arm has 605
//   points); the sign within 0.5 degrees and 5 mm.
// Pipes of n points over an arc, noise s: the radius's standard error is
// about 2.3 s / sqrt(n) on a half round (its offset towards the arc's
// middle shares the information), s / sqrt(n) all round; the axis's about
// s / sqrt(n <t^2> / 2) rad, with <t^2> the mean square position along it.
// - occluded pipe: 4150 points on its two stretches (<t^2> = 10000),
//   noise 0.2: radius 0.007, axis 0.002 degrees; tolerances 7 times that
//   and more. The board: 1920 points over 80 x 80, 0.01 degrees. A piece
//   ends where its points do, within 3 noise deviations along the axis
//   (0.6) of the truth's end: 1.5.
// - split room: pipes of 2356 and 3142 points 500 long, noise 0.2: radius
//   0.01, axis 0.001 degrees; planes of 6700 and 16700 points. The floor
//   and wall are sampled on a grid of 3.2: their pieces' outermost points
//   lie within a small share of a cell of the edges, plus 3 noise
//   deviations, plus the two noise bands (1.2) of a corner that the
//   neighbouring plane may claim: 3.
// - clutter: pipes of 1129 and 1884 points 300 long, noise 0.3: radius
//   0.02, axis 0.01 degrees, line about 0.03; the box's faces of 210 to 510
//   points over about 50 x 60: normals 0.07 degrees, offsets 0.02.
// - sparse post: the 1.5 cm grid moves each coordinate by up to 7.5 mm
//   (4.3 mm rms) besides the 3 mm noise: 770 points on the half round fix
//   the radius to 0.45 mm and the axis line to 0.6 mm; tolerances 3 and 5
//   mm. Over 3 m the axis to 0.02 degrees. The ground's points lie on
//   the grid's plane z = 0 but for the few the noise rounds to 1.5 cm.
// - open vessel: 11300 and 9800 points all round the walls and 3770 on the
//   pipe's half round, noise 0.2: radii within 0.002 and 0.006, axes 0.01
//   degrees; the floor and the inside of the bottom 0.01 degrees.
// - thin pipe on a floor: the thin pipe's 3150 points (radius 0.016, noise
//   1 mm, 2 m) fix its radius to 0.04 mm and its axis to 0.006 degrees;
//   the floor's pieces end within 3 noise deviations (3 mm) and two noise
//   bands claimed by the pipes (6 mm) of the truth's: 0.02.
// - elbow: 8640 points all round each pipe, noise 0.2: radius 0.002, axis
//   0.001 degrees; the bend's first few units beside a pipe lie within
//   its band and may join its fit: line 0.2, radius 0.05.
// - depth pot: 1.7 mm of depth noise at 0.9 m over some 9000 and 5000
//   points of the walls: radii to 0.05 mm, axes to 0.1 degrees; within a
//   tenth of the wall (1 mm) and 2 mm for the axis line, as the two walls
//   must be told apart. The rim: 864 points over 0.2, 0.5 degrees.
const SceneCase kScenes[] = {
    {"cylinder_on_floor", SceneKind::kCylinderOnFloor, {0.05, 0.3, 0.05, 0.05, 0.05}},
    {"pipe_rack", SceneKind::kPipeRack, {0.05, 0.3, 0.1, 0.0, 0.0}},
    {"single_view", SceneKind::kSingleView, {0.05, 0.2, 0.05, 0.05, 0.05}},
    {"depth_mug", SceneKind::kDepthMug, {1.0, 0.004, 0.004, 0.05, 0.001}},
    {"lamp_pole", SceneKind::kLampPole, {0.5, 0.005, 0.005, 0.5, 0.005}},
    {"occluded_pipe", SceneKind::kOccludedPipe, {0.02, 0.1, 0.05, 0.1, 0.05, 1.5}},
    {"split_room", SceneKind::kSplitRoom, {0.02, 0.1, 0.05, 0.05, 0.05, 3.0}},
    {"clutter", SceneKind::kClutter, {0.05, 0.2, 0.1, 0.5, 0.2}},
    {"sparse_post", SceneKind::kSparsePost, {0.2, 0.005, 0.003, 0.5, 0.005}},
    {"open_vessel", SceneKind::kOpenVessel, {0.05, 0.05, 0.03, 0.05, 0.05}},
    {"thin_pipe_on_floor", SceneKind::kThinPipeOnFloor, {0.05, 0.001, 0.0005, 0.05, 0.001, 0.02}},
    {"elbow", SceneKind::kElbow, {0.05, 0.2, 0.05, 0.0, 0.0}},
    {"depth_pot", SceneKind::kDepthPot, {0.5, 0.002, 0.001, 0.5, 0.001}},
    // The same scenes drawn from other seeds.
    {"sparse_post_seed_1", SceneKind::kSparsePost, {0.2, 0.005, 0.003, 0.5, 0.005}, 1},
};

Tolerance ToleranceOf(SceneKind kind) {
  for (const SceneCase& c : kScenes)
    if (c.kind == kind) return c.tol;
  ADD_FAILURE() << "no tolerances for " << scene_kind_name(kind);
  return {};
}

INSTANTIATE_TEST_SUITE_P(Scenes, ScenesTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) {
                           return std::string(info.param.name);
                         });

// === Repeated points

enum class Repeat { kEveryPoint, kATenth };

struct RepeatCase {
  const char* name;
  SceneKind kind;
  Repeat repeat;
};

std::ostream& operator<<(std::ostream& os, const RepeatCase& c) { return os << c.name; }

// The cloud with repeats appended, as merged stations and exports that
// write a point per view leave them: every point again, or every tenth
// point again, every other one of those exactly and the rest moved by a
// billionth of the scene's diagonal. copy_of[j] is the point that point j
// repeats exactly, or -1.
PointCloud WithRepeats(const PointCloud& c, Repeat repeat, std::vector<long>* copy_of) {
  double lo[3] = {c.x[0], c.y[0], c.z[0]}, hi[3] = {c.x[0], c.y[0], c.z[0]};
  for (std::size_t i = 0; i < c.size(); ++i) {
    const double p[3] = {c.x[i], c.y[i], c.z[i]};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  }
  const double shift =
      1e-9 * std::hypot(std::hypot(hi[0] - lo[0], hi[1] - lo[1]), hi[2] - lo[2]) / std::sqrt(3.0);
  PointCloud out = c;
  copy_of->assign(c.size(), -1);
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (repeat == Repeat::kATenth && i % 10 != 0) continue;
    const bool exact = repeat == Repeat::kEveryPoint || (i / 10) % 2 == 0;
    const double d = exact ? 0.0 : shift;
    out.push_back(c.x[i] + d, c.y[i] - d, c.z[i] + d);
    copy_of->push_back(exact ? static_cast<long>(i) : -1);
  }
  return out;
}

class RepeatsTest : public ::testing::TestWithParam<RepeatCase> {};

// Repeats change nothing about what is found: the same shapes as without
// them, within the scene's tolerances of the truth and within two of the
// plain fit's standard errors of it (giving a tenth of the points twice
// the weight moves a least-squares fit by about sqrt(0.1), a third, of a
// standard error; doubling every point not at all), and a point and its
// exact copy belong to the same shape.
TEST_P(RepeatsTest, ChangeNothingFound) {
  const RepeatCase& c = GetParam();
  const Scene scene = make_scene(c.kind);
  const Tolerance tol = ToleranceOf(c.kind);
  SceneOptions options;
  options.max_cylinders = static_cast<int>(scene.cylinders.size()) + 2;
  options.all_planes = true;
  const SceneResult plain = segment_scene(scene.cloud.view(), options);
  ASSERT_TRUE(MatchesTruth(scene, plain, tol));
  Scene repeated = scene;
  std::vector<long> copy_of;
  repeated.cloud = WithRepeats(scene.cloud, c.repeat, &copy_of);
  const SceneResult r = segment_scene(repeated.cloud.view(), options);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(MatchesTruth(repeated, r, tol));
  EXPECT_TRUE(AssignmentAgrees(repeated.cloud, r));
  ASSERT_EQ(r.cylinders.size(), plain.cylinders.size());
  for (const CylinderFit& p : plain.cylinders) {
    bool same = false;
    for (const CylinderFit& q : r.cylinders)
      same = same ||
             (truth::line_angle_deg(p.cylinder.axis, q.cylinder.axis) <= 2.0 * p.axis_stderr_deg &&
              std::fabs(p.cylinder.radius - q.cylinder.radius) <= 2.0 * p.radius_stderr);
    EXPECT_TRUE(same) << "the cylinder of radius " << p.cylinder.radius << " found without repeats";
  }
  for (std::size_t j = 0; j < copy_of.size(); ++j) {
    if (copy_of[j] < 0) continue;
    ASSERT_EQ(r.assignment[j], r.assignment[static_cast<std::size_t>(copy_of[j])])
        << "point " << j << ", a copy of point " << copy_of[j];
  }
}

const RepeatCase kRepeatCases[] = {
    {"cylinder_on_floor_doubled", SceneKind::kCylinderOnFloor, Repeat::kEveryPoint},
    {"cylinder_on_floor_a_tenth", SceneKind::kCylinderOnFloor, Repeat::kATenth},
    {"pipe_rack_doubled", SceneKind::kPipeRack, Repeat::kEveryPoint},
    {"pipe_rack_a_tenth", SceneKind::kPipeRack, Repeat::kATenth},
};

INSTANTIATE_TEST_SUITE_P(Repeats, RepeatsTest, ::testing::ValuesIn(kRepeatCases),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) {
                           return std::string(info.param.name);
                         });

// === Lone pipes of few points

struct LonePipeCase {
  const char* name;
  std::uint64_t seed;
  ScanTruth truth;  // its length four radii
};

std::ostream& operator<<(std::ostream& os, const LonePipeCase& c) { return os << c.name; }

class LonePipeTest : public ::testing::TestWithParam<LonePipeCase> {};

// A clean half pipe of 60 points, noise 0.1% of the radius r, four radii
// long: the fit's standard errors are about 2.3 s / sqrt(60) = 0.0003 r
// for the radius, 3.3 s / sqrt(60) = 0.0004 r for the axis line's offset
// (both on a half round), and s / sqrt(60 (4 r)^2 / 12 / 2) = 0.00016 rad
// = 0.009 degrees for the axis (s = 0.001 r): tolerances of 5 to 7 of
// them. Each point lies within 3 noise deviations of the pipe, so nearly
// all are inliers.
TEST_P(LonePipeTest, IsFitted) {
  const LonePipeCase& c = GetParam();
  const ScanTruth& t = c.truth;
  std::mt19937_64 rng(c.seed);
  PointCloud cloud;
  make_arc({t, 180.0, 60, 0.001 * t.radius}, rng, &cloud);
  const SceneResult r = segment_scene(cloud.view(), SceneOptions());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.cylinders.size(), 1u);
  const CylinderFit& f = r.cylinders[0];
  EXPECT_LE(truth::line_angle_deg(f.cylinder.axis, t.axis), 0.05);
  EXPECT_LE(truth::distance_to_line(t.point, f.cylinder.point, f.cylinder.axis), 0.003 * t.radius);
  EXPECT_NEAR(f.cylinder.radius, t.radius, 0.002 * t.radius);
  EXPECT_GE(f.inliers, 54u);
  EXPECT_TRUE(AssignmentAgrees(cloud, r));
}

ScanTruth Pipe(double x, double y, double z, double ax, double ay, double az, double radius) {
  const double n = std::sqrt(ax * ax + ay * ay + az * az);
  return {{x, y, z}, {ax / n, ay / n, az / n}, radius, 4.0 * radius};
}

const LonePipeCase kLonePipes[] = {
    {"unit_upright", 1, Pipe(0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0)},
    {"standard_truth", 2, Pipe(10.0, 20.0, 30.0, 0.9396926, 0.3420201, 0.0, 51.0)},
    {"thin_diagonal", 3, Pipe(100.0, -50.0, 3.0, 1.0, 1.0, 1.0, 0.05)},
    {"survey_place", 4, Pipe(5e5, 4e6, 120.0, 0.3, -0.2, 0.93, 0.3)},
    {"along_x", 5, Pipe(-7.0, 2.0, 0.5, 1.0, 0.0, 0.0, 2.0)},
    {"steep", 6, Pipe(0.0, 0.0, 1000.0, 0.1, 0.05, 1.0, 300.0)},
    {"along_y_far", 7, Pipe(3e3, -2e3, -40.0, 0.0, 1.0, 0.0, 12.0)},
    {"tilted", 8, Pipe(1.0, 1.0, 1.0, -0.6, 0.8, 0.4, 0.8)},
};

INSTANTIATE_TEST_SUITE_P(Small, LonePipeTest, ::testing::ValuesIn(kLonePipes),
                         [](const ::testing::TestParamInfo<LonePipeCase>& info) {
                           return std::string(info.param.name);
                         });

// === Inner walls

// The open vessel asked for two cylinders: its outer wall, its inner wall
// right after it and marked as such, and the pipe beside it, for the inner
// wall is no new object; each within the scene's tolerances.
TEST(Scene, InnerWallIsNotCountedAgainstTheCylindersAsked) {
  const Scene scene = make_scene(SceneKind::kOpenVessel);
  SceneOptions options;
  options.max_cylinders = 2;
  const SceneResult r = segment_scene(scene.cloud.view(), options);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.cylinders.size(), 3u);
  ASSERT_EQ(r.layout.size(), 3u);
  const Tolerance tol = ToleranceOf(SceneKind::kOpenVessel);
  // Best supported first: the outer wall (11300 points), then its inner
  // wall, then the pipe (3770).
  const std::size_t order[3] = {0, 1, 2};
  for (std::size_t k = 0; k < 3; ++k) {
    const ScanTruth& t = scene.cylinders[order[k]];
    const Cylinder& c = r.cylinders[k].cylinder;
    EXPECT_LE(truth::line_angle_deg(c.axis, t.axis), tol.axis_deg) << k;
    EXPECT_LE(truth::distance_to_line(t.point, c.point, c.axis), tol.line) << k;
    EXPECT_NEAR(c.radius, t.radius, tol.radius) << k;
  }
  EXPECT_EQ(r.layout[0].coaxial_with, -1);
  EXPECT_EQ(r.layout[1].coaxial_with, 0);
  EXPECT_EQ(r.layout[2].coaxial_with, -1);
}

// === Regions

// The thin pipe's scene is large enough that the first level's sample
// (the points whose draw lies below 100000 / n) holds more than the
// 100000 points of a region: it is cut in two across its longest side, x,
// along which the long pipe runs, and the table above finds that pipe as
// one cylinder of one piece. This checks the scene still shows that.
TEST(Scene, ThinPipeSceneIsSearchedInSeveralRegions) {
  constexpr std::size_t kRegionPoints = 100000;
  const Scene scene = make_scene(SceneKind::kThinPipeOnFloor);
  const double share = static_cast<double>(kRegionPoints) / static_cast<double>(scene.cloud.size());
  std::size_t sample = 0;
  for (std::size_t i = 0; i < scene.cloud.size(); ++i) sample += scene::point_draw(i) < share;
  EXPECT_GT(sample, kRegionPoints);
}

TEST(Scene, CubeOfPointsHoldsNoCylinder) {
  const Scene scene = make_scene(SceneKind::kCube);
  SceneOptions options;
  options.all_planes = true;
  const SceneResult r = segment_scene(scene.cloud.view(), options);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "no cylinder found");
  EXPECT_TRUE(r.cylinders.empty());
  EXPECT_TRUE(r.planes.empty());
  EXPECT_TRUE(AssignmentAgrees(scene.cloud, r));
}

// The floor alone (the points of the cylinder-on-floor scene below the
// cylinder's foot): a plane, never a cylinder, however many are asked for.
TEST(Scene, FloorAloneIsAPlaneNotACylinder) {
  const Scene scene = make_scene(SceneKind::kCylinderOnFloor);
  Scene floor = scene;
  floor.cloud = PointCloud();
  floor.cylinders.clear();
  for (std::size_t i = 0; i < scene.cloud.size(); ++i)
    if (scene.cloud.z[i] < 1.0)
      floor.cloud.push_back(scene.cloud.x[i], scene.cloud.y[i], scene.cloud.z[i]);
  SceneOptions options;
  options.max_cylinders = 3;
  const SceneResult r = segment_scene(floor.cloud.view(), options);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "no cylinder found");
  EXPECT_TRUE(MatchesTruth(floor, r, {0.0, 0.0, 0.0, 0.05, 0.05}));
  EXPECT_TRUE(AssignmentAgrees(floor.cloud, r));
}

// === Radius filters: the pipe rack and the sparse post

struct RadiusCase {
  const char* name;
  SceneKind kind;
  RadiusMode mode;
  double radius, lo, hi;
  int max_cylinders;
  std::vector<double> expected;  // true radii of the pipes to be found
};

std::ostream& operator<<(std::ostream& os, const RadiusCase& c) { return os << c.name; }

class RadiusFilterTest : public ::testing::TestWithParam<RadiusCase> {};

// The pipes found are exactly those of the radii kept, each within its
// scene's tolerances (kScenes), and a fixed radius returned exactly.
TEST_P(RadiusFilterTest, SelectsThePipesOfTheRadiiKept) {
  const RadiusCase& c = GetParam();
  const Scene scene = make_scene(c.kind);
  const Tolerance tol = ToleranceOf(c.kind);
  SceneOptions options;
  options.radius_mode = c.mode;
  options.radius = c.radius;
  options.radius_min = c.lo;
  options.radius_max = c.hi;
  options.max_cylinders = c.max_cylinders;
  const SceneResult r = segment_scene(scene.cloud.view(), options);
  ASSERT_EQ(r.cylinders.size(), c.expected.size()) << r.error;
  EXPECT_EQ(r.ok, !c.expected.empty());
  for (double radius : c.expected) {
    const ScanTruth* truth = nullptr;
    for (const ScanTruth& t : scene.cylinders)
      if (t.radius == radius) truth = &t;
    ASSERT_NE(truth, nullptr);
    bool found = false;
    for (const CylinderFit& f : r.cylinders) {
      if (truth::line_angle_deg(f.cylinder.axis, truth->axis) <= tol.axis_deg &&
          truth::distance_to_line(truth->point, f.cylinder.point, f.cylinder.axis) <= tol.line &&
          std::fabs(f.cylinder.radius - radius) <= tol.radius) {
        found = true;
        if (c.mode == RadiusMode::kFixed) {
          EXPECT_EQ(f.cylinder.radius, c.radius);
        }
      }
    }
    EXPECT_TRUE(found) << "the pipe of radius " << radius;
  }
}

const RadiusCase kRadiusCases[] = {
    {"rack_fixed_40", SceneKind::kPipeRack, RadiusMode::kFixed, 40.0, 0.0, 0.0, 1, {40.0}},
    {"rack_fixed_15", SceneKind::kPipeRack, RadiusMode::kFixed, 15.0, 0.0, 0.0, 1, {15.0}},
    {"rack_range_12_30",
     SceneKind::kPipeRack,
     RadiusMode::kRange,
     0.0,
     12.0,
     30.0,
     5,
     {15.0, 25.0}},
    {"rack_range_30_50", SceneKind::kPipeRack, RadiusMode::kRange, 0.0, 30.0, 50.0, 5, {40.0}},
    // No pipe has this radius: the fixed cylinder must not be bent onto
    // the pipe of radius 40 or 25.
    {"rack_fixed_33_none", SceneKind::kPipeRack, RadiusMode::kFixed, 33.0, 0.0, 0.0, 1, {}},
    // A range of one value keeps the pipe that this radius fixed finds,
    // though its free fit comes out within its uncertainty of 10, not at
    // 10 exactly.
    {"rack_fixed_10", SceneKind::kPipeRack, RadiusMode::kFixed, 10.0, 0.0, 0.0, 1, {10.0}},
    {"rack_range_10_10", SceneKind::kPipeRack, RadiusMode::kRange, 0.0, 10.0, 10.0, 1, {10.0}},
    // The post on a 1.5 cm grid with a radius asked for: fixed, a range
    // around it, and the wide range a user who knows only that it is a
    // post would give.
    {"post_fixed_0_045", SceneKind::kSparsePost, RadiusMode::kFixed, 0.045, 0.0, 0.0, 1, {0.045}},
    {"post_range_0_03_0_06",
     SceneKind::kSparsePost,
     RadiusMode::kRange,
     0.0,
     0.03,
     0.06,
     1,
     {0.045}},
    {"post_range_0_02_0_3", SceneKind::kSparsePost, RadiusMode::kRange, 0.0, 0.02, 0.3, 1, {0.045}},
};

INSTANTIATE_TEST_SUITE_P(Radii, RadiusFilterTest, ::testing::ValuesIn(kRadiusCases),
                         [](const ::testing::TestParamInfo<RadiusCase>& info) {
                           return std::string(info.param.name);
                         });

// === The axis constraint: a vertical post among the rack's horizontal pipes

// The pipe rack with a post standing beside its pipes: radius 20, 300
// high, all the way round, 8000 points, noise 0.3, clear of every pipe.
Scene RackWithPost() {
  Scene scene = make_scene(SceneKind::kPipeRack);
  const ScanTruth post = {{250.0, -100.0, 150.0}, {0.0, 0.0, 1.0}, 20.0, 300.0};
  std::mt19937_64 rng(7);
  make_arc({post, 360.0, 8000, 0.3}, rng, &scene.cloud);
  scene.cylinders.push_back(post);
  return scene;
}

struct AxisCase {
  const char* name;
  double axis[3];
  double tolerance_deg;
  std::vector<double> expected;  // true radii of the cylinders to be found
};

std::ostream& operator<<(std::ostream& os, const AxisCase& c) { return os << c.name; }

class AxisConstraintTest : public ::testing::TestWithParam<AxisCase> {};

// Asked for more cylinders than the scene holds, the segmentation reports
// exactly those whose axis lies in the cone, each within the rack's
// tolerances, and leaves the others' points unclaimed.
TEST_P(AxisConstraintTest, KeepsOnlyTheCylindersInTheCone) {
  const AxisCase& c = GetParam();
  Scene scene = RackWithPost();
  SceneOptions options;
  options.max_cylinders = 8;
  options.axis_constrained = true;
  for (int k = 0; k < 3; ++k) options.axis[k] = c.axis[k];
  options.axis_tolerance_deg = c.tolerance_deg;
  const SceneResult r = segment_scene(scene.cloud.view(), options);
  EXPECT_EQ(r.ok, !c.expected.empty()) << r.error;
  std::vector<ScanTruth> kept;
  for (const ScanTruth& t : scene.cylinders)
    if (std::find(c.expected.begin(), c.expected.end(), t.radius) != c.expected.end())
      kept.push_back(t);
  scene.cylinders = kept;
  EXPECT_TRUE(MatchesTruth(scene, r, {0.05, 0.3, 0.1, 0.0, 0.0}));
  EXPECT_TRUE(AssignmentAgrees(scene.cloud, r));
  std::uint64_t claimed = 0, inliers = 0;
  for (std::int32_t a : r.assignment) claimed += a >= 0;
  for (const CylinderFit& f : r.cylinders) inliers += f.inliers;
  EXPECT_EQ(claimed, inliers);
}

const AxisCase kAxisCases[] = {
    {"vertical_post", {0.0, 0.0, 1.0}, 5.0, {20.0}},
    // Any length, either way along it.
    {"vertical_post_downwards", {0.0, 0.0, -3.0}, 5.0, {20.0}},
    {"pipes_along_x", {1.0, 0.0, 0.0}, 5.0, {60.0, 25.0, 10.0}},
    // 2 degrees off y, within 5.
    {"pipes_along_y", {0.0349, 1.0, 0.0}, 5.0, {40.0, 15.0}},
    // x and y are 45 degrees from it, z 90.
    {"none_in_a_cone_between_x_and_y", {1.0, 1.0, 0.0}, 30.0, {}},
};

INSTANTIATE_TEST_SUITE_P(RackWithPost, AxisConstraintTest, ::testing::ValuesIn(kAxisCases),
                         [](const ::testing::TestParamInfo<AxisCase>& info) {
                           return std::string(info.param.name);
                         });

// === Scale and place

struct PlaceCase {
  const char* name;
  double scale;      // every coordinate multiplied by this
  double offset[3];  // then this added (survey coordinates)
};

std::ostream& operator<<(std::ostream& os, const PlaceCase& c) { return os << c.name; }

class PlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// The cylinder on a floor found as well at any size and place: the same
// tolerances as at scale 1 (0.05 degrees, 0.05 in radius, 0.3 for the
// line, the floor's normal within 0.05 degrees), scaled.
TEST_P(PlaceTest, FindsTheSameShapes) {
  const PlaceCase& c = GetParam();
  Scene scene = make_scene(SceneKind::kCylinderOnFloor);
  std::vector<double>* xyz[3] = {&scene.cloud.x, &scene.cloud.y, &scene.cloud.z};
  for (int k = 0; k < 3; ++k)
    for (double& v : *xyz[k]) v = v * c.scale + c.offset[k];
  for (ScanTruth& t : scene.cylinders) {
    for (int k = 0; k < 3; ++k) t.point[k] = t.point[k] * c.scale + c.offset[k];
    t.radius *= c.scale;
  }
  for (PlaneTruth& p : scene.planes)
    for (int k = 0; k < 3; ++k) p.point[k] = p.point[k] * c.scale + c.offset[k];
  const SceneResult r = segment_scene(scene.cloud.view(), SceneOptions());
  ASSERT_TRUE(r.ok) << r.error;
  const Tolerance tol = {0.05, 0.3 * c.scale, 0.05 * c.scale, 0.05, 0.05 * c.scale};
  EXPECT_TRUE(MatchesTruth(scene, r, tol));
}

const PlaceCase kPlaces[] = {
    {"tiny", 1e-8, {0.0, 0.0, 0.0}},
    {"huge", 1e8, {0.0, 0.0, 0.0}},
    {"survey_coordinates", 1.0, {5e6, -3e6, 2e5}},
};

INSTANTIATE_TEST_SUITE_P(Places, PlaceTest, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) {
                           return std::string(info.param.name);
                         });

// === Determinism

TEST(Scene, SameResultWhateverTheThreads) {
  const Scene scene = make_scene(SceneKind::kCylinderOnFloor);
  SceneOptions one, three;
  one.threads = 1;
  three.threads = 3;
  one.all_planes = three.all_planes = true;
  const SceneResult a = segment_scene(scene.cloud.view(), one);
  const SceneResult b = segment_scene(scene.cloud.view(), three);
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.cylinders.size(), b.cylinders.size());
  ASSERT_EQ(a.planes.size(), b.planes.size());
  for (std::size_t k = 0; k < a.cylinders.size(); ++k) {
    const CylinderFit &p = a.cylinders[k], &q = b.cylinders[k];
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(p.cylinder.point[i], q.cylinder.point[i]);
      EXPECT_EQ(p.cylinder.axis[i], q.cylinder.axis[i]);
    }
    EXPECT_EQ(p.cylinder.radius, q.cylinder.radius);
    EXPECT_EQ(p.radius_stderr, q.radius_stderr);
    EXPECT_EQ(p.inliers, q.inliers);
  }
  for (std::size_t j = 0; j < a.planes.size(); ++j) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(a.planes[j].normal[i], b.planes[j].normal[i]);
      EXPECT_EQ(a.planes[j].point[i], b.planes[j].point[i]);
    }
    EXPECT_EQ(a.planes[j].rms, b.planes[j].rms);
  }
  EXPECT_EQ(a.assignment, b.assignment);
}

// === Progress

// The progress measures the whole segmentation: it starts at 0, never
// falls, rises in steps no larger than one pipe's share of the rack (a
// fifth of the search), and is 1 at the end, with the same result as
// without it.
TEST(Scene, ProgressRisesSteadilyToTheEnd) {
  const Scene rack = make_scene(SceneKind::kPipeRack);
  std::vector<double> seen;
  std::vector<std::string> stages;
  SceneOptions o;
  o.max_cylinders = 5;
  o.progress = [&](const char* stage, double fraction) {
    seen.push_back(fraction);
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
  };
  const SceneResult r = segment_scene(rack.cloud.view(), o);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0.0);
  EXPECT_EQ(seen.back(), 1.0);
  double largest_step = 0.0;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i], seen[i - 1]) << i;
    largest_step = std::max(largest_step, seen[i] - seen[i - 1]);
  }
  EXPECT_LT(largest_step, 0.3);
  EXPECT_EQ(stages.front(), "neighbours");
  EXPECT_NE(std::find(stages.begin(), stages.end(), "refining"), stages.end());
  EXPECT_NE(std::find(stages.begin(), stages.end(), "shapes"), stages.end());

  o.progress = nullptr;
  const SceneResult quiet = segment_scene(rack.cloud.view(), o);
  EXPECT_EQ(quiet.assignment, r.assignment);
}

// === Inputs that must fail cleanly

struct FailCase {
  const char* name;
  PointCloud cloud;
  SceneOptions options;
  std::string error;
};

std::ostream& operator<<(std::ostream& os, const FailCase& c) { return os << c.name; }

SceneOptions WithRadius(RadiusMode mode, double r, double lo, double hi) {
  SceneOptions o;
  o.radius_mode = mode;
  o.radius = r;
  o.radius_min = lo;
  o.radius_max = hi;
  return o;
}

SceneOptions WithCylinders(int n) {
  SceneOptions o;
  o.max_cylinders = n;
  return o;
}

PointCloud Repeated(double x, double y, double z, int n) {
  PointCloud c;
  for (int i = 0; i < n; ++i) c.push_back(x, y, z);
  return c;
}

std::vector<FailCase> FailCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const PointCloud some = make_scene(SceneKind::kCube).cloud;
  const std::string bad_range =
      "the radius range must be MIN:MAX with 0 <= MIN <= MAX, MAX > 0 and finite";
  return {
      {"no_cylinders_asked", some, WithCylinders(0), "the number of cylinders must be at least 1"},
      {"fixed_radius_zero", some, WithRadius(RadiusMode::kFixed, 0.0, 0.0, 0.0),
       "the fixed radius must be a positive finite number"},
      {"fixed_radius_nan", some, WithRadius(RadiusMode::kFixed, nan, 0.0, 0.0),
       "the fixed radius must be a positive finite number"},
      {"range_reversed", some, WithRadius(RadiusMode::kRange, 0.0, 5.0, 2.0), bad_range},
      {"range_negative", some, WithRadius(RadiusMode::kRange, 0.0, -1.0, 2.0), bad_range},
      {"axis_zero", some,
       [] {
         SceneOptions o;
         o.axis_constrained = true;
         o.axis[0] = o.axis[1] = o.axis[2] = 0.0;
         return o;
       }(),
       "the axis must be a finite direction of some length"},
      {"axis_tolerance_zero", some,
       [] {
         SceneOptions o;
         o.axis_constrained = true;
         o.axis_tolerance_deg = 0.0;
         return o;
       }(),
       "the axis tolerance must be above 0 and at most 90 degrees"},
      {"range_infinite", some,
       WithRadius(RadiusMode::kRange, 0.0, 1.0, std::numeric_limits<double>::infinity()),
       bad_range},
      {"empty", PointCloud(), SceneOptions(), "0 points are too few: a cylinder needs at least 30"},
      {"all_nan", Repeated(nan, 0.0, 1.0, 500), SceneOptions(),
       "0 finite points are too few: a cylinder needs at least 30"},
      {"twenty_points", Repeated(1.0, 2.0, 3.0, 20), SceneOptions(),
       "20 points are too few: a cylinder needs at least 30"},
      {"all_equal", Repeated(1.0, 2.0, 3.0, 5000), SceneOptions(), "no cylinder found"},
      // The cube's points pressed into a speck by two far points.
      {"far_points_around_a_speck",
       [] {
         PointCloud c = make_scene(SceneKind::kCube).cloud;
         c.x[0] = -1.5e308;
         c.x[1] = 1.5e308;
         return c;
       }(),
       SceneOptions(), "no cylinder found"},
  };
}

class FailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(FailTest, ReportsWhyWithNoShape) {
  const FailCase& c = GetParam();
  const SceneResult r = segment_scene(c.cloud.view(), c.options);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, c.error);
  EXPECT_TRUE(r.cylinders.empty());
  EXPECT_TRUE(r.planes.empty());
  EXPECT_EQ(r.assignment, std::vector<std::int32_t>(c.cloud.size(), -1));
}

INSTANTIATE_TEST_SUITE_P(Inputs, FailTest, ::testing::ValuesIn(FailCases()),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
