// The pieces of the scene segmentation on small fixtures of known answer:
// the 3x3 eigen solver, the local surface (normals, noise, spacing, no
// surface in a volume or on a line), the grid that coordinates are
// rounded to, repeated points, the cylinder through two oriented points,
// the quadric of a curved patch, how a cone, a bend and a sphere depart
// from a cylinder, an edge's two planes against an arc, connected pieces
// (gaps split, the seam of a cylinder does not) and the stopping rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "geometry/numeric.h"
#include "scene/scene_internal.h"
#include "test_common.h"

using namespace scene;

namespace {

double Uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

double Gaussian(std::mt19937_64& rng) {
  const double u = 1.0 - Uniform(rng), v = Uniform(rng);
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * v);
}

void Add(WorkSet* w, Vec3 p) {
  w->index.push_back(w->size());
  w->x.push_back(p.x);
  w->y.push_back(p.y);
  w->z.push_back(p.z);
}

// n points uniform on the square [-side/2, side/2]^2 of the plane through
// the origin with unit normal `normal`, with Gaussian noise along it.
WorkSet NoisyPlane(Vec3 normal, double side, std::size_t n, double noise, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Vec3 u, v;
  plane_basis(normal, &u, &v);
  WorkSet w;
  for (std::size_t i = 0; i < n; ++i) {
    const double s = (Uniform(rng) - 0.5) * side, t = (Uniform(rng) - 0.5) * side;
    Add(&w, s * u + t * v + noise * Gaussian(rng) * normal);
  }
  return w;
}

// Points on the cylinder about the z axis of radius r, angles in
// [a0, a1] (radians), heights in [0, h], no noise.
WorkSet CylinderPatch(double r, double a0, double a1, double h, std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  WorkSet w;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = a0 + (a1 - a0) * Uniform(rng);
    Add(&w, {r * std::cos(a), r * std::sin(a), h * Uniform(rng)});
  }
  return w;
}

std::vector<std::size_t> All(const WorkSet& w) {
  std::vector<std::size_t> idx(w.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  return idx;
}

double AngleDeg(Vec3 a, Vec3 b) {
  return std::atan2(norm(cross(a, b)), std::fabs(dot(a, b))) * 180.0 / kPi;
}

// === The eigen solver: A v = lambda v for the smallest, eigenvalues
// sorted; distinct, zero, double smallest and double largest eigenvalues

TEST(SymmetricEigen3, RotatedDiagonalsAndDegenerateMatrices) {
  // R diag(d) R^T for a rotation R about (1, 2, 3) by 0.7 rad.
  const Vec3 a = unit_or_zero({1.0, 2.0, 3.0});
  const double c = std::cos(0.7), s = std::sin(0.7);
  double r[9];
  const double ax[3] = {a.x, a.y, a.z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = (i == j ? c : 0.0) + (1.0 - c) * ax[i] * ax[j];
  r[1] -= s * a.z, r[2] += s * a.y, r[3] += s * a.z, r[5] -= s * a.x, r[6] -= s * a.y,
      r[7] += s * a.x;
  const double diags[][3] = {{3.0, 1.0, 2.0}, {1e-9, 5.0, 7.0}, {0.0, 4.0, 4.0}, {2.0, 2.0, 9.0}};
  for (const auto& d : diags) {
    double m[9] = {0.0};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) m[i * 3 + j] += r[i * 3 + k] * d[k] * r[j * 3 + k];
    const double packed[6] = {m[0], m[1], m[2], m[4], m[5], m[8]};
    double lambda[3];
    Vec3 v;
    symmetric_eigen3(packed, lambda, &v);
    const double sorted[3] = {std::min({d[0], d[1], d[2]}), 0.0, std::max({d[0], d[1], d[2]})};
    const double middle = d[0] + d[1] + d[2] - sorted[0] - sorted[2];
    const double expect[3] = {sorted[0], middle, sorted[2]};
    // Closed-form roots: where two are equal, arccos near 1 keeps only
    // half the digits.
    EXPECT_ARRAY_NEAR(lambda, expect, 3, 1e-7);
    const double mv[3] = {m[0] * v.x + m[1] * v.y + m[2] * v.z,
                          m[3] * v.x + m[4] * v.y + m[5] * v.z,
                          m[6] * v.x + m[7] * v.y + m[8] * v.z};
    const double lv[3] = {lambda[0] * v.x, lambda[0] * v.y, lambda[0] * v.z};
    EXPECT_ARRAY_NEAR(mv, lv, 3, 1e-7);
    EXPECT_NEAR(norm(v), 1.0, 1e-14);
  }
  // Three equal eigenvalues: any vector would do; (0, 0, 1) is given.
  const double iso[6] = {2.0, 0.0, 0.0, 2.0, 0.0, 2.0};
  double lambda[3];
  Vec3 v;
  symmetric_eigen3(iso, lambda, &v);
  EXPECT_EQ(v.z, 1.0);
  EXPECT_EQ(lambda[0], 2.0);
  EXPECT_EQ(lambda[2], 2.0);
}

// === The local surface

TEST(LocalSurface, NoisyPlaneGivesItsNormalNoiseAndSpacing) {
  // 4000 points on 40 x 40: a density of 2.5 per unit, so the median
  // distance to the nearest point is about 0.47 / sqrt(2.5) = 0.30 (for a
  // Poisson process, sqrt(ln 2 / pi / density)); noise 0.05, a sixth of it.
  const Vec3 normal = unit_or_zero({1.0, -2.0, 0.5});
  const WorkSet w = NoisyPlane(normal, 40.0, 4000, 0.05, 7);
  const LocalSurface s = local_surface(w, 2);
  EXPECT_NEAR(s.spacing, std::sqrt(std::log(2.0) / kPi / 2.5), 0.03);
  // The noise from the neighbours' planes, within 15%: 4000 neighbourhoods
  // of 16 points pin the median down to a few per cent, the correction
  // for the plane's three parameters to a few more.
  EXPECT_NEAR(s.sigma, 0.05, 0.0075);
  // The normals: noise 0.05 over neighbourhoods some 0.6 across tilts them
  // by a few degrees; none by 15 (at the square's edge the neighbourhoods
  // are one-sided but still flat).
  std::size_t within_5 = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double a = AngleDeg(s.normal[i], normal);
    EXPECT_LT(a, 15.0) << "point " << i;
    within_5 += a < 5.0;
    EXPECT_LT(s.variation[i], 0.05) << "point " << i;
  }
  EXPECT_GT(within_5, w.size() * 9 / 10);
}

TEST(LocalSurface, VolumeAndLineAreNoSurface) {
  std::mt19937_64 rng(11);
  WorkSet cube, line;
  for (int i = 0; i < 3000; ++i) Add(&cube, {Uniform(rng), Uniform(rng), Uniform(rng)});
  for (int i = 0; i < 500; ++i) Add(&line, {0.1 * i, 0.2 * i, -0.05 * i});
  const LocalSurface sc = local_surface(cube, 1);
  std::size_t surface = 0;
  for (float v : sc.variation) surface += v < 0.1f;
  // A uniform volume: 16 neighbours spread about equally every way.
  EXPECT_LT(surface, cube.size() / 4);
  const LocalSurface sl = local_surface(line, 1);
  for (float v : sl.variation) EXPECT_FLOAT_EQ(v, 1.0f / 3.0f);
}

// === The grid of rounded coordinates

struct GridCase {
  const char* name;
  std::function<WorkSet()> points;
  double step;  // expected; 0 for none
};

std::ostream& operator<<(std::ostream& os, const GridCase& c) { return os << c.name; }

// n points on a half round of radius 0.045 and 3 high (a post), with noise
// 0.003, each coordinate rounded to `step` (none when 0) after adding
// `offset` (a grid that does not pass through the origin, as the work
// frame's centring leaves it); only x and y when `only_xy`.
WorkSet RoundedPost(std::size_t n, double step, double offset, bool only_xy, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  WorkSet w;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = kPi * (Uniform(rng) - 0.5);
    double p[3] = {0.045 * std::cos(a) + 0.003 * Gaussian(rng),
                   0.045 * std::sin(a) + 0.003 * Gaussian(rng), 3.0 * Uniform(rng)};
    for (int k = 0; k < (only_xy ? 2 : 3); ++k)
      if (step > 0.0) p[k] = std::round((p[k] + offset) / step) * step - offset;
    Add(&w, {p[0], p[1], p[2]});
  }
  return w;
}

class GridStepTest : public ::testing::TestWithParam<GridCase> {};

// The step is found to rounding (the differences of rounded values are
// whole multiples of it, to 1e-12 relative); coordinates not all rounded
// give none.
TEST_P(GridStepTest, FindsTheStepOfRoundedCoordinates) {
  const GridCase& c = GetParam();
  const double step = grid_step(c.points());
  if (c.step == 0.0) {
    EXPECT_EQ(step, 0.0);
  } else {
    EXPECT_NEAR(step, c.step, 1e-12 * c.step);
  }
}

const GridCase kGrids[] = {
    {"post_on_1_5_cm", [] { return RoundedPost(800, 0.015, 0.0, false, 1); }, 0.015},
    {"post_on_shifted_grid", [] { return RoundedPost(800, 0.02, 0.0071, false, 2); }, 0.02},
    {"post_unrounded", [] { return RoundedPost(800, 0.0, 0.0, false, 3); }, 0.0},
    // A third of the differences (those along z) are no multiples.
    {"heights_unrounded", [] { return RoundedPost(800, 0.015, 0.0, true, 4); }, 0.0},
    {"two_points", [] { return RoundedPost(2, 0.015, 0.0, false, 5); }, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Grids, GridStepTest, ::testing::ValuesIn(kGrids),
                         [](const ::testing::TestParamInfo<GridCase>& info) {
                           return std::string(info.param.name);
                         });

// === Repeated points

struct RepeatCase {
  const char* name;
  std::vector<Vec3> points;
  double radius;
  std::vector<std::size_t> kept;  // the indices left, in order
};

std::ostream& operator<<(std::ostream& os, const RepeatCase& c) { return os << c.name; }

class DistinctPointsTest : public ::testing::TestWithParam<RepeatCase> {};

// A point within the radius of an earlier point that is kept goes; the
// first of each position stays, with its cloud index and its coordinates,
// in order.
TEST_P(DistinctPointsTest, KeepsTheFirstOfEachPosition) {
  const RepeatCase& c = GetParam();
  WorkSet w;
  for (const Vec3& p : c.points) Add(&w, p);
  // Cloud indices other than the work indices: the result must carry them.
  for (std::size_t& i : w.index) i = 100 + 3 * i;
  const WorkSet d = distinct_points(w, c.radius);
  ASSERT_EQ(d.size(), c.kept.size());
  for (std::size_t k = 0; k < d.size(); ++k) {
    EXPECT_EQ(d.index[k], 100 + 3 * c.kept[k]) << k;
    EXPECT_EQ(d.x[k], c.points[c.kept[k]].x) << k;
    EXPECT_EQ(d.y[k], c.points[c.kept[k]].y) << k;
    EXPECT_EQ(d.z[k], c.points[c.kept[k]].z) << k;
  }
}

const double kR = 1e-6;  // the radius of the cases below

const RepeatCase kRepeats[] = {
    {"exact_repeats",
     {{1.0, 2.0, 3.0}, {0.5, 0.5, 0.5}, {1.0, 2.0, 3.0}, {-1.0, 0.0, 0.0}, {0.5, 0.5, 0.5}},
     kR,
     {0, 1, 3}},
    {"within_and_beyond_the_radius",
     {{0.0, 0.0, 0.0}, {0.5 * kR, 0.0, 0.0}, {0.0, 2.0 * kR, 0.0}, {0.0, 0.0, -0.9 * kR}},
     kR,
     {0, 2}},
    // Each point within the radius of the one before but not of the one
    // before that: a repeat of a point that went is no repeat.
    {"chain",
     {{0.0, 0.0, 0.0},
      {0.6 * kR, 0.0, 0.0},
      {1.2 * kR, 0.0, 0.0},
      {1.8 * kR, 0.0, 0.0},
      {2.4 * kR, 0.0, 0.0}},
     kR,
     {0, 2, 4}},
    {"no_radius", {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}}, 0.0, {0, 1}},
};

INSTANTIATE_TEST_SUITE_P(Repeats, DistinctPointsTest, ::testing::ValuesIn(kRepeats),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) {
                           return std::string(info.param.name);
                         });

// === Candidates

TEST(CylinderFromPair, ExactOnACylinderAndRefusedWhenUndetermined) {
  // Radius 7 about the axis through (1, 2, 3) along (1, 1, 0) / sqrt 2.
  const Vec3 axis = unit_or_zero({1.0, 1.0, 0.0}), centre = {1.0, 2.0, 3.0};
  Vec3 u, v;
  plane_basis(axis, &u, &v);
  auto on = [&](double angle, double along, Vec3* n) {
    *n = std::cos(angle) * u + std::sin(angle) * v;
    return centre + along * axis + 7.0 * (*n);
  };
  Vec3 n1, n2;
  const Vec3 p1 = on(0.3, -4.0, &n1), p2 = on(1.4, 9.0, &n2);
  Shape c;
  ASSERT_TRUE(cylinder_from_pair(p1, n1, p2, -1.0 * n2, 0.1, 1e-9, 0.0, &c));
  EXPECT_NEAR(c.radius, 7.0, 1e-12);
  EXPECT_LT(AngleDeg(c.dir, axis), 1e-10);
  EXPECT_NEAR(shape_distance(c, p1), 0.0, 1e-12);
  EXPECT_NEAR(shape_distance(c, p2), 0.0, 1e-12);
  EXPECT_NEAR(norm(cross(c.point - centre, axis)), 0.0, 1e-12);
  // Normals 0.05 rad apart with a minimum of 0.1: refused.
  Vec3 n3;
  const Vec3 p3 = on(0.35, 2.0, &n3);
  EXPECT_FALSE(cylinder_from_pair(p1, n1, p3, n3, 0.1, 1e-9, 0.0, &c));
  // A normal that does not point at the axis: the radii disagree.
  const Vec3 tilted = unit_or_zero(n2 + 0.3 * axis + 0.2 * cross(axis, n2));
  EXPECT_FALSE(cylinder_from_pair(p1, n1, p2, tilted, 0.1, 0.01, 0.0, &c));
}

TEST(QuadricOfPiece, CurvedPatchGivesItsCylinderFlatOneFitsAsWell) {
  // A 60-degree patch of radius 20 seen as a plane: the quadric's cylinder
  // is the patch's own, to second order: the parabola that best follows a
  // 60-degree arc bends some 6% more than it, so radius and axis within 10%
  // of the radius (a start, which the refit then settles).
  const WorkSet curved = CylinderPatch(20.0, -kPi / 6.0, kPi / 6.0, 30.0, 3000, 5);
  Shape plane, cyl;
  double plane_rms, quad_rms;
  ASSERT_TRUE(fit_plane_pca(curved, All(curved), &plane, &plane_rms));
  ASSERT_TRUE(quadric_of_piece(curved, All(curved), plane, &quad_rms, &cyl));
  EXPECT_GT(plane_rms, 5.0 * quad_rms);
  EXPECT_NEAR(cyl.radius, 20.0, 2.0);
  EXPECT_LT(AngleDeg(cyl.dir, {0.0, 0.0, 1.0}), 1.0);
  EXPECT_NEAR(std::hypot(cyl.point.x, cyl.point.y), 0.0, 2.0);
  // A flat patch with noise: the quadric's three more parameters take
  // almost nothing.
  const WorkSet flat = NoisyPlane({0.0, 0.0, 1.0}, 30.0, 3000, 0.1, 9);
  ASSERT_TRUE(fit_plane_pca(flat, All(flat), &plane, &plane_rms));
  ASSERT_TRUE(quadric_of_piece(flat, All(flat), plane, &quad_rms, &cyl));
  EXPECT_LT(plane_rms, 1.01 * quad_rms);
}

// === What is no cylinder

struct DepartureCase {
  const char* name;
  std::function<WorkSet()> points;
  Shape cylinder;  // handed to cylinder_departure
  double taper_deg, bend_deg, bulge;
  double tol_deg, tol_bulge;
  bool departs;
};

std::ostream& operator<<(std::ostream& os, const DepartureCase& c) { return os << c.name; }

Shape Cylinder(Vec3 point, Vec3 dir, double radius) {
  Shape c;
  c.kind = ShapeKind::kCylinder;
  c.point = point;
  c.dir = dir;
  c.radius = radius;
  return c;
}

// n points all round a surface of revolution about z, heights uniform in
// [-h, h], radius rho(z), noise 0.02 on each coordinate.
WorkSet Revolution(std::size_t n, double h, const std::function<double(double)>& rho,
                   std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  WorkSet w;
  for (std::size_t i = 0; i < n; ++i) {
    const double z = h * (2.0 * Uniform(rng) - 1.0), a = 2.0 * kPi * Uniform(rng);
    const double r = rho(z);
    Add(&w, {r * std::cos(a) + 0.02 * Gaussian(rng), r * std::sin(a) + 0.02 * Gaussian(rng),
             z + 0.02 * Gaussian(rng)});
  }
  return w;
}

// A bend: the tube of radius 3 all round the circle of radius 60 about the
// origin in the x-y plane, from -15 to 15 degrees about +x (a turn of 30
// degrees), by area; noise 0.02.
WorkSet TorusPiece(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  WorkSet w;
  const double big = 60.0, tube = 3.0, half = 15.0 * kPi / 180.0;
  while (w.size() < n) {
    const double u = half * (2.0 * Uniform(rng) - 1.0), v = 2.0 * kPi * Uniform(rng);
    if (Uniform(rng) * (big + tube) > big + tube * std::cos(v)) continue;
    const double rho = big + tube * std::cos(v);
    Add(&w, {rho * std::cos(u) + 0.02 * Gaussian(rng), rho * std::sin(u) + 0.02 * Gaussian(rng),
             tube * std::sin(v) + 0.02 * Gaussian(rng)});
  }
  return w;
}

class DepartureTest : public ::testing::TestWithParam<DepartureCase> {};

TEST_P(DepartureTest, MeasuresHowTheSupportDeparts) {
  const DepartureCase& c = GetParam();
  const WorkSet w = c.points();
  Departure d;
  ASSERT_TRUE(cylinder_departure(w, All(w), c.cylinder, &d));
  EXPECT_NEAR(d.taper_deg, c.taper_deg, c.tol_deg);
  EXPECT_NEAR(d.bend_deg, c.bend_deg, c.tol_deg);
  EXPECT_NEAR(d.bulge, c.bulge, c.tol_bulge);
  EXPECT_EQ(departs_from_cylinder(d), c.departs);
}

// The expected figures, from the surfaces' own shapes:
// - cylinder: none; with noise 0.02 over 3000 points the terms' errors are
//   some 1e-3 of their scales.
// - cone of half-angle 15 degrees: the radius grows by tan 15 per unit of
//   height, which the taper term takes whole: 15 degrees.
// - bend: the axis turns by 30 degrees over its 31.4 (60 times 30 degrees
//   in radians); its sag over the chord gives 8 sag / L = 30 degrees to
//   second order, and the tube's ends, cut askew, reach 3 sin 15 past the
//   axis's (5% of its length), the sag over that length 31 degrees, and
//   the askew cuts' own shape adds to it: 31, within 2. The cut ends also
//   bulge (their sections are ellipses).
// - sphere's belt (radius 10, heights within 5): the radius follows
//   10 sqrt(1 - t^2 / 4) over t in [-1, 1], whose least-squares parabola
//   falls by 1.25 + 10 (0.857 / 128) = 1.32 from the middle to the ends:
//   a bulge of 0.132 of the radius 10.
const DepartureCase kDepartures[] = {
    {"cylinder",
     [] {
       return Revolution(
           3000, 20.0, [](double) { return 10.0; }, 1);
     },
     Cylinder({0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 10.0), 0.0, 0.0, 0.0, 0.1, 0.001, false},
    {"cone",
     [] {
       return Revolution(
           3000, 20.0, [](double z) { return 10.0 + z * std::tan(kPi / 12.0); }, 2);
     },
     Cylinder({0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 10.0), 15.0, 0.0, 0.0, 0.2, 0.002, true},
    {"bend", [] { return TorusPiece(3000, 3); }, Cylinder({60.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 3.0),
     0.0, 31.0, 0.0, 2.0, 1.0, true},
    {"sphere_belt",
     [] {
       return Revolution(
           3000, 5.0, [](double z) { return std::sqrt(100.0 - z * z); }, 4);
     },
     Cylinder({0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 10.0), 0.0, 0.0, 0.132, 0.2, 0.005, true},
};

INSTANTIATE_TEST_SUITE_P(Shapes, DepartureTest, ::testing::ValuesIn(kDepartures),
                         [](const ::testing::TestParamInfo<DepartureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(RoofRatio, TwoPlanesExplainAnEdgeButNotAnArc) {
  std::mt19937_64 rng(6);
  // A box's edge along z: the faces y = 0 (x in [0, 20]) and x = 0 (y in
  // [0, 20]), 40 high, noise 0.05; the cylinder tangent to both at their
  // middles misses the edge and the far ends by 4.1, the planes only by
  // the noise: the ratio is about 0.05^2 / 4, far below 1.
  WorkSet edge;
  for (int i = 0; i < 4000; ++i) {
    const double s = 20.0 * Uniform(rng), z = 40.0 * Uniform(rng);
    const double n = 0.05 * Gaussian(rng);
    Add(&edge, i % 2 == 0 ? Vec3{s, n, z} : Vec3{n, s, z});
  }
  EXPECT_LT(roof_ratio(edge, All(edge), Cylinder({10.0, 10.0, 0.0}, {0.0, 0.0, 1.0}, 10.0)), 0.01);
  // A 90-degree arc of radius 10, noise 0.1 on each coordinate: the best
  // two planes are its two halves, each a 45-degree arc whose points lie
  // off their chord's parallel with variance r^2 (<cos^2> - <cos>^2) over
  // half-angles to 22.5 degrees, 0.000518 r^2; besides the noise's s^2 the
  // two planes leave 0.0518 / 0.01 = 5.18 times more: a ratio of 6.18,
  // within 10% for 4000 points.
  WorkSet arc;
  for (int i = 0; i < 4000; ++i) {
    const double a = 0.5 * kPi * Uniform(rng), z = 40.0 * Uniform(rng);
    Add(&arc, {10.0 * std::cos(a) + 0.1 * Gaussian(rng), 10.0 * std::sin(a) + 0.1 * Gaussian(rng),
               z + 0.1 * Gaussian(rng)});
  }
  EXPECT_NEAR(roof_ratio(arc, All(arc), Cylinder({0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 10.0)), 6.18,
              0.6);
}

// === Connected pieces

TEST(LargestPiece, GapsSplitPiecesTheCylinderSeamDoesNot) {
  // On a plane: a patch of 300 points and one of 200, 5 cells apart.
  WorkSet two;
  std::mt19937_64 rng(3);
  for (int i = 0; i < 300; ++i) Add(&two, {10.0 * Uniform(rng), 10.0 * Uniform(rng), 0.0});
  for (int i = 0; i < 200; ++i) Add(&two, {15.0 + 10.0 * Uniform(rng), 10.0 * Uniform(rng), 0.0});
  Shape plane;
  plane.kind = ShapeKind::kPlane;
  const ShapeFrame frame(plane, 1.0);
  std::vector<std::int64_t> keys;
  for (std::size_t i = 0; i < two.size(); ++i) keys.push_back(frame.cell_of(two.at(i)));
  std::vector<std::size_t> piece;
  std::vector<std::int64_t> cells;
  largest_piece(frame, keys, &piece, &cells);
  ASSERT_EQ(piece.size(), 300u);
  for (std::size_t k = 0; k < piece.size(); ++k) EXPECT_EQ(piece[k], k);
  // A band round a cylinder across the angle where the cells wrap (from
  // 150 to 210 degrees), and a separate band at 0 degrees: the first is
  // one piece, not two halves.
  const WorkSet seam = CylinderPatch(10.0, 5.0 * kPi / 6.0, 7.0 * kPi / 6.0, 20.0, 800, 4);
  WorkSet both = seam;
  const WorkSet other = CylinderPatch(10.0, -0.3, 0.3, 20.0, 500, 8);
  for (std::size_t i = 0; i < other.size(); ++i) Add(&both, other.at(i));
  Shape cyl;
  cyl.kind = ShapeKind::kCylinder;
  cyl.radius = 10.0;
  const ShapeFrame around(cyl, 1.0);
  keys.clear();
  for (std::size_t i = 0; i < both.size(); ++i) keys.push_back(around.cell_of(both.at(i)));
  largest_piece(around, keys, &piece, &cells);
  EXPECT_EQ(piece.size(), 800u);
  EXPECT_NEAR(arc_of(both, piece, cyl), kPi / 3.0, 0.02);
}

// === The stopping rule

TEST(MissChance, FollowsTheChanceOfOneDraw) {
  // A shape of half the points with one level: a draw hits it with
  // probability 1/4, so 10 draws all miss it with 0.75^10.
  EXPECT_NEAR(miss_chance(500.0, 1000.0, 1, 10.0), std::pow(0.75, 10.0), 1e-12);
  EXPECT_NEAR(miss_chance(10.0, 1000.0, 5, 2000.0), std::pow(1.0 - 0.001, 2000.0), 1e-12);
  EXPECT_EQ(miss_chance(0.0, 1000.0, 5, 100.0), 1.0);
  EXPECT_EQ(miss_chance(2000.0, 1000.0, 1, 1.0), 0.0);
}

}  // namespace
