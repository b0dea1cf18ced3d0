// The pieces of the scene segmentation on small fixtures of known answer:
// the 3x3 eigen solver, the local surface (normals, noise, spacing, no
// surface in a volume or on a line), the cylinder through two oriented
// points, the quadric of a curved patch, connected pieces (gaps split,
// the seam of a cylinder does not) and the stopping rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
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
