// The cylinder model: points of known place around a cylinder give their
// position along the axis, radial offset, foot, distance, surface point and
// angle by hand; the desktop ICP's pairing is the geometry library's
// arithmetic bit for bit; the unit-axis and any-axis forms agree; the wide
// length holds near the largest doubles.
#include "fitting/cylinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>

#include "geometry/vector.h"

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult Near(Vec3 a, Vec3 b, double tol) {
  if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                       << b.x << ", " << b.y << ", " << b.z << ")";
}

// === Points of known place

struct PlaceCase {
  const char* name;
  Vec3 x;
  double along;
  Vec3 radial;
  double distance;
  Vec3 surface;
  double angle_deg;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// Axis along z through (1, -2, 0.5), radius 2. The coordinate axis least
// aligned with z is x (the first of equals), so angles run from x to y.
const Cylinder kUpright = {{1.0, -2.0, 0.5}, {0.0, 0.0, 1.0}, 2.0};
const double kR2 = std::sqrt(0.5);

const PlaceCase kPlaces[] = {
    {"outside_on_u", {4, -2, 7}, 6.5, {3, 0, 0}, 1.0, {3, -2, 7}, 0.0},
    {"on_the_surface_on_v", {1, 0, -1}, -1.5, {0, 2, 0}, 0.0, {1, 0, -1}, 90.0},
    {"inside_between_minus_u_and_minus_v",
     {0, -3, 0.5},
     0.0,
     {-1, -1, 0},
     std::sqrt(2.0) - 2.0,
     {1 - 2 * kR2, -2 - 2 * kR2, 0.5},
     225.0},
    {"on_the_axis", {1, -2, 4}, 3.5, {0, 0, 0}, -2.0, {1, -2, 4}, 0.0},
};

class CylinderPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(CylinderPlace, BothFormsGiveTheHandAnswer) {
  const PlaceCase& c = GetParam();
  const Vec3 p = vec3(kUpright.point), a = vec3(kUpright.axis);
  const AxisOffset off = axis_offset(p, a, c.x);
  EXPECT_DOUBLE_EQ(off.along, c.along);
  EXPECT_TRUE(Near(off.radial, c.radial, 1e-15));
  EXPECT_TRUE(Near(foot_on_unit_axis(p, a, c.x), p + c.along * a, 1e-15));
  EXPECT_NEAR(radial_length(off.radial) - kUpright.radius, c.distance, 1e-15);
  EXPECT_NEAR(radial_length_wide(off.radial) - kUpright.radius, c.distance, 1e-15);
  EXPECT_NEAR(signed_distance_unit_axis(kUpright, c.x.x, c.x.y, c.x.z), c.distance, 1e-15);
  EXPECT_NEAR(angle_around_deg(angle_frame(kUpright), off.radial), c.angle_deg, 1e-13);

  // The same cylinder with an axis five times as long, pointing down.
  const Vec3 long_axis = -5.0 * a;
  Cylinder scaled = kUpright;
  to_array(long_axis, scaled.axis);
  EXPECT_TRUE(Near(foot_on_axis(p, long_axis, c.x), p + c.along * a, 1e-15));
  EXPECT_TRUE(Near(surface_point(p, long_axis, kUpright.radius, c.x), c.surface, 1e-15));
  EXPECT_NEAR(signed_distance(scaled, c.x.x, c.x.y, c.x.z), c.distance, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Points, CylinderPlace, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<PlaceCase>& i) { return i.param.name; });

// === The angle frame

TEST(CylinderModel, AngleFrameIsRightHandedAndOrthonormal) {
  const struct {
    Vec3 axis;
    Vec3 u;  // expected: the least aligned coordinate axis made orthogonal
  } cases[] = {
      {{0, 0, 1}, {1, 0, 0}},
      {{0.6, 0, 0.8}, {0, 1, 0}},
      {{0, 0, -3}, {1, 0, 0}},
      {{0, 0, 0}, {1, 0, 0}},  // a zero axis takes (0, 0, 1)
      {{1, 1, 1}, {2 / std::sqrt(6.0), -1 / std::sqrt(6.0), -1 / std::sqrt(6.0)}},
  };
  for (const auto& c : cases) {
    Cylinder cyl = {{0, 0, 0}, {c.axis.x, c.axis.y, c.axis.z}, 1.0};
    const AngleFrame f = angle_frame(cyl);
    const Vec3 unit = norm(c.axis) > 0 ? (1.0 / norm(c.axis)) * c.axis : Vec3{0, 0, 1};
    EXPECT_TRUE(Near(f.axis, unit, 1e-15));
    EXPECT_TRUE(Near(f.u, c.u, 1e-15));
    EXPECT_TRUE(Near(cross(f.u, f.v), f.axis, 1e-15));
    EXPECT_NEAR(dot(f.u, f.axis), 0.0, 1e-15);
    EXPECT_NEAR(norm(f.v), 1.0, 1e-15);
    // v itself is at 90 degrees, -u at 180.
    EXPECT_NEAR(angle_around_deg(f, f.v), 90.0, 1e-12);
    EXPECT_NEAR(angle_around_deg(f, -1.0 * f.u), 180.0, 1e-12);
  }
}

// === The desktop ICP's pairing

// The closest surface point as the desktop program's written steps form
// it from the geometry library: pi = p0 + vec_project(p - p0, zc), then
// q = pi + r vec_normalize(p - pi), zc the normalised axis.
Vector DesktopClosest(const Cylinder& c, Vector p) {
  const Vector p0 = vec_make(c.point[0], c.point[1], c.point[2], 1.0);
  const Vector zc = vec_normalize(vec_make(c.axis[0], c.axis[1], c.axis[2], 1.0));
  const Vector pi = vec_add(p0, vec_project(vec_sub(p, p0), zc));
  return vec_add(pi, vec_scale(c.radius, vec_normalize(vec_sub(p, pi))));
}

TEST(CylinderModel, SurfacePointIsTheDesktopArithmeticBitForBit) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int k = 0; k < 200; ++k) {
    // Axes of many lengths (the desktop keeps the first estimate's), some
    // shorter than the normalisation threshold.
    const double len = std::pow(10.0, 12.0 * u(rng) - 2.0);
    Cylinder c = {{100 * u(rng), 100 * u(rng), 100 * u(rng)},
                  {len * u(rng), len * u(rng), len * u(rng)},
                  51.0 * (1.5 + u(rng))};
    const Vec3 zc = normalized_or_kept(vec3(c.axis));
    for (int i = 0; i < 50; ++i) {
      Vec3 x = {200 * u(rng), 200 * u(rng), 200 * u(rng)};
      // Some points on the axis, and some within the threshold of it.
      if (i % 10 == 0) x = foot_on_axis(vec3(c.point), zc, x);
      if (i % 10 == 1) x = foot_on_axis(vec3(c.point), zc, x) + Vec3{1e-10, -2e-10, 0.0};
      const Vec3 q = surface_point(vec3(c.point), zc, c.radius, x);
      const Vector want = DesktopClosest(c, vec_make(x.x, x.y, x.z, 1.0));
      ASSERT_TRUE(SameBits(q.x, want.x) && SameBits(q.y, want.y) && SameBits(q.z, want.z))
          << "cylinder " << k << " point " << i;
    }
  }
}

// === The two forms and the two lengths

TEST(CylinderModel, UnitAndAnyAxisFormsAgreeToRounding) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int k = 0; k < 1000; ++k) {
    const Vec3 a = normalized({u(rng), u(rng), u(rng)});
    const Cylinder c = {{10 * u(rng), 10 * u(rng), 10 * u(rng)}, {a.x, a.y, a.z}, 5.0};
    const Vec3 x = {20 * u(rng), 20 * u(rng), 20 * u(rng)};
    const Vec3 foot = foot_on_unit_axis(vec3(c.point), a, x);
    EXPECT_TRUE(Near(foot_on_axis(vec3(c.point), a, x), foot, 1e-13));
    const double d = signed_distance_unit_axis(c, x.x, x.y, x.z);
    EXPECT_NEAR(signed_distance(c, x.x, x.y, x.z), d, 1e-13);
    EXPECT_NEAR(radial_length(axis_offset(vec3(c.point), a, x).radial) - c.radius, d, 1e-13);
    // The surface point lies on the surface, on the ray from the foot.
    const Vec3 q = surface_point(vec3(c.point), a, c.radius, x);
    EXPECT_NEAR(signed_distance(c, q.x, q.y, q.z), 0.0, 1e-13);
    EXPECT_NEAR(norm(q - x), std::fabs(d), 1e-12);
  }
}

TEST(CylinderModel, WideLengthHoldsNearTheLargestDoubles) {
  // Coordinates of 1e307: their squares overflow, hypot does not.
  const double big = 1e307;
  const Cylinder c = {{-big, 0, 0}, {0, 0, 1}, 3 * big};
  const Vec3 x = {big, big, 5.0};  // radial (2, 1, 0) big from the axis
  EXPECT_NEAR(signed_distance_unit_axis(c, x.x, x.y, x.z) / big, std::sqrt(5.0) - 3, 1e-15);
  EXPECT_NEAR(signed_distance(c, x.x, x.y, x.z) / big, std::sqrt(5.0) - 3, 1e-15);
  EXPECT_FALSE(std::isfinite(radial_length(axis_offset(vec3(c.point), vec3(c.axis), x).radial)));
}

}  // namespace
