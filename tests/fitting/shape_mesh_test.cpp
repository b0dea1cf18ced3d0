// Meshes of fitted shapes: a tube's vertices on the fitted surface, within
// the inliers' extent and arc, with few enough segments that the chord
// stays within a hundredth of the radius, facing outward; a polygon's fan.
#include "fitting/shape_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "fitting/cylinder.h"
#include "geometry/numeric.h"

namespace {

TEST(ShapeMesh, SegmentsKeepTheChordWithinAHundredthOfTheRadius) {
  // The widest step is 2 acos(0.99) = 16.2193 degrees.
  const struct {
    double span_deg;
    int segments;
  } cases[] = {{360, 23}, {180, 12}, {120, 8}, {16, 1}, {17, 2}, {0, 1}};
  // For example 360 / 16.2193 = 22.2 rounds up to 23, and 17 degrees just misses fitting in one
  // step and needs 2. A span of 0 still gets one segment, so the count can serve as a divisor.
  for (const auto& c : cases) EXPECT_EQ(mesh_segments(c.span_deg), c.segments) << c.span_deg;
  for (double span = 1; span <= 360; span += 7) {
    const int n = mesh_segments(span);
    // The chord's greatest gap from the arc, as a fraction of the radius, is 1 - cos(half a step).
    // Dividing by 360 rather than 180 both halves the step and turns it into radians. For 360
    // degrees, 23 segments give about 0.0093, while 22 would give 0.0102.
    EXPECT_LT(1 - std::cos(span / n * kPi / 360), kMeshSagittaFraction) << span;
    // With a single segment there is no smaller count to try, and n - 1 would divide by zero.
    if (n > 1) {
      EXPECT_GE(1 - std::cos(span / (n - 1) * kPi / 360), kMeshSagittaFraction)
          << "one segment fewer would do at " << span;
    }
  }
}

// The cylinder's axis must have unit length, because the ends are placed by multiplying it and the
// distances are checked with the unit-axis form.
struct TubeCase {
  const char* name;
  Cylinder cylinder;
  double along0, along1;  // the ends' positions from the axis point
  // Degrees in the cylinder's angle frame. The arc may run past 360, as from 300 over 120 to 60,
  // and a length of 360 or more means a closed tube.
  double arc_start_deg, arc_deg;
};

void PrintTo(const TubeCase& c, std::ostream* os) { *os << c.name; }

// Sets only the cylinder, the two axis ends and the arc, leaving the other fields of the fit as
// constructed. For the full tube the ends are (0, 0, -5) and (0, 0, 5).
CylinderFit fit_of(const TubeCase& c) {
  CylinderFit f;
  f.cylinder = c.cylinder;
  const Vec3 p = vec3(c.cylinder.point), a = vec3(c.cylinder.axis);
  to_array(p + c.along0 * a, f.axis_start);
  to_array(p + c.along1 * a, f.axis_end);
  f.arc_start_deg = c.arc_start_deg;
  f.arc_deg = c.arc_deg;
  return f;
}

class TubeTest : public ::testing::TestWithParam<TubeCase> {};

TEST_P(TubeTest, OnTheSurfaceWithinTheExtentAndArcFacingOut) {
  const TubeCase& c = GetParam();
  const TriangleMesh m = cylinder_mesh(fit_of(c));
  // A closed tube joins its last segment to the first pair of vertices, so it needs one pair fewer
  // than an open one. The full tube has 23 segments and 46 vertices, the 120-degree arc 8 segments
  // and 18 vertices.
  const bool closed = c.arc_deg >= 360;
  const int segments = mesh_segments(c.arc_deg);
  ASSERT_EQ(m.vertices.size(), 2u * (closed ? segments : segments + 1));
  ASSERT_EQ(m.triangles.size(), 2u * segments);
  const AngleFrame f = angle_frame(c.cylinder);
  const Vec3 p = vec3(c.cylinder.point);
  // Rounding grows with the size of the coordinates, so the tolerances do too: at the survey
  // coordinates, about 6.9 million from the origin, 1e-9 of this is about 0.007.
  const double scale = norm(p) + std::fabs(c.along0) + std::fabs(c.along1) + c.cylinder.radius;
  double first = 360, last = 0;
  for (const Vec3& v : m.vertices) {
    EXPECT_LE(std::fabs(signed_distance_unit_axis(c.cylinder, v.x, v.y, v.z)), 1e-9 * scale);
    const AxisOffset off = axis_offset(p, f.axis, v);
    const bool at_an_end = std::fabs(off.along - c.along0) <= 1e-9 * scale ||
                           std::fabs(off.along - c.along1) <= 1e-9 * scale;
    EXPECT_TRUE(at_an_end) << off.along;
    double from_start = angle_around_deg(f, off.radial) - c.arc_start_deg;
    // Brings the angle back to a distance from the arc's start: with a start of 300, a vertex at
    // 60 gives -240 and then 120. The 1e-6 margins keep a start vertex that rounds to just below
    // 0, or to just below 360, near 0.
    if (from_start < -1e-6) from_start += 360;
    if (from_start > 360 - 1e-6) from_start -= 360;
    first = std::min(first, from_start), last = std::max(last, from_start);
  }
  // The arc is covered from end to end (a closed tube all round).
  EXPECT_NEAR(first, 0, 1e-6);
  // The last vertices of a closed tube lie one step before the start, at 360 - 360 / 23 = 344.3
  // degrees for 23 segments.
  EXPECT_NEAR(last, closed ? 360 - 360.0 / segments : c.arc_deg, 1e-6);
  for (const auto& t : m.triangles) {
    const Vec3 a = m.vertices[t[0]], b = m.vertices[t[1]], d = m.vertices[t[2]];
    const Vec3 centre = (1.0 / 3) * (a + b + d);
    const Vec3 outward = axis_offset(p, f.axis, centre).radial;
    // The corners must run counter-clockwise seen from outside, so that the cross product points
    // away from the axis. The strict comparison also rejects a triangle without area.
    EXPECT_GT(dot(cross(b - a, d - a), outward), 0) << "a triangle faces inward";
  }
}

// (0.2, -0.3, 0.9) over its length, the square root of 0.94.
const double kTilt[3] = {0.2 / 0.9695359714832659, -0.3 / 0.9695359714832659,
                         0.9 / 0.9695359714832659};

// The last two arcs cross the zero angle, ending at 60 and 10 degrees, and the last one also sets
// a small radius against very large coordinates.
const TubeCase kTubes[] = {
    {"FullTube", {{0, 0, 0}, {0, 0, 1}, 2}, -5, 5, 0, 360},
    {"Arc120", {{1, 2, 3}, {0, 0, 1}, 51}, -100, 100, 30, 120},
    {"ArcAcrossZero", {{1, 2, 3}, {1, 0, 0}, 0.5}, 0, 7, 300, 120},
    {"SurveyCoordinatesTilted",
     {{4512345.678, 5234567.891, 300}, {kTilt[0], kTilt[1], kTilt[2]}, 0.15},
     -1,
     1.5,
     200,
     170},
};

INSTANTIATE_TEST_SUITE_P(Cases, TubeTest, ::testing::ValuesIn(kTubes),
                         [](const auto& info) { return std::string(info.param.name); });

// Every triangle shares vertex 0 and takes the next two neighbours, so n vertices give n - 2
// triangles and two vertices give none.
TEST(ShapeMesh, PolygonFanFromTheFirstVertex) {
  const std::vector<Vec3> square = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const TriangleMesh m = polygon_fan(square);
  ASSERT_EQ(m.vertices.size(), 4u);
  ASSERT_EQ(m.triangles.size(), 2u);
  EXPECT_EQ(m.triangles[0], (std::array<std::uint32_t, 3>{0, 1, 2}));
  EXPECT_EQ(m.triangles[1], (std::array<std::uint32_t, 3>{0, 2, 3}));
  EXPECT_TRUE(polygon_fan({{0, 0, 0}, {1, 0, 0}}).triangles.empty());
}

}  // namespace
