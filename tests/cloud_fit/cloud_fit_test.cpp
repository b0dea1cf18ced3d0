// One cloud as arcball-fit fits it: the option values read from their
// text (and refused with their reasons), the crop box, what fit_cloud
// makes of the segmentation's outcomes, the shape and distance of each
// point, and the head of every record.
#include "cloud_fit/cloud_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "cloud_fit/option_text.h"
#include "cloud_fit/records.h"
#include "scene_generator.h"

namespace {

// === Option values

enum class Value { kRadius, kRange, kAxis, kCrop };

// One table serves all four parsers: value picks the parser and so the layout of expected. An
// empty expected is itself the mark of a refusal, so a row that should be accepted needs at least
// one number.
struct TextCase {
  const char* name;
  Value value;
  const char* text;
  std::vector<double> expected;  // the numbers read; empty when refused
  const char* reason;            // when refused: the line before ": TEXT"
};

// GoogleTest prints a parameter through this operator, so a failing case shows its name rather
// than a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.name; }

class OptionTextTest : public ::testing::TestWithParam<TextCase> {};

// Radius: {r}; range: {lo, hi}; axis: {x, y, z, deg}; crop: {xmin, xmax,
// ymin, ymax, zmin, zmax}.
TEST_P(OptionTextTest, ReadsTheNumbersOrSaysWhyNot) {
  const TextCase& c = GetParam();
  std::string why;
  std::vector<double> got;
  bool ok = false;
  switch (c.value) {
    case Value::kRadius: {
      bool automatic = false;
      double r = 0.0;
      ok = parse_radius(c.text, &automatic, &r, &why);
      // Automatic is folded into the number as -1, which cannot be mistaken for a radius because
      // accepted radii are above 0.
      got = {automatic ? -1.0 : r};
      break;
    }
    case Value::kRange: {
      double lo = 0.0, hi = 0.0;
      ok = parse_radius_range(c.text, &lo, &hi, &why);
      got = {lo, hi};
      break;
    }
    case Value::kAxis: {
      SceneOptions o;
      ok = parse_axis(c.text, &o, &why);
      // Checked for refused texts as well: the constraint may be switched on only when the whole
      // text was accepted.
      EXPECT_EQ(o.axis_constrained, ok);
      got = {o.axis[0], o.axis[1], o.axis[2], o.axis_tolerance_deg};
      break;
    }
    case Value::kCrop: {
      CropBox b;
      ok = parse_crop(c.text, &b, &why);
      // Minimum and maximum alternate here to match the order of the text, although the box stores
      // them as two separate arrays.
      got = {b.min[0], b.max[0], b.min[1], b.max[1], b.min[2], b.max[2]};
      break;
    }
  }
  if (c.expected.empty()) {
    EXPECT_FALSE(ok);
    // The whole message is compared, so for the text "0" it must read "radius must be finite and
    // above 0: 0".
    EXPECT_EQ(why, std::string(c.reason) + ": " + c.text);
  } else {
    ASSERT_TRUE(ok) << why;
    // The comparison is exact, without a tolerance. It runs only for accepted texts, so whatever a
    // refused parse left in got does not matter.
    EXPECT_EQ(got, c.expected);
  }
}

// These are the parsers' messages word for word; rewording one in a parser means changing it here
// too.
const char* const kBadRadius = "radius must be finite and above 0";
const char* const kRangeForm = "radius range must be MIN:MAX";
const char* const kRangeOrder = "radius range must have 0 < MIN <= MAX, both finite";
const char* const kAxisForm = "axis must be X,Y,Z or X,Y,Z:DEG";
const char* const kAxisZero = "axis must be a finite direction of some length";
const char* const kAxisDeg = "axis tolerance must be above 0 and at most 90 degrees";
const char* const kCropForm = "crop box must be XMIN:XMAX,YMIN:YMAX,ZMIN:ZMAX";
const char* const kCropOrder = "crop box must have MIN <= MAX on each axis, all finite";

// The rows sit on both sides of each limit: "7:7" and 90 degrees pass, "6:5" and 90.5 do not. Form
// is judged apart from value: "nan:5" has two readable numbers and gets the order reason, while
// ":5" lacks one and gets the form reason. "0,0,1" names no tolerance and is expected to give 5
// degrees.
const TextCase kTextCases[] = {
    {"radius_auto", Value::kRadius, "auto", {-1.0}, ""},
    {"radius", Value::kRadius, "2.5e1", {25.0}, ""},
    {"radius_zero", Value::kRadius, "0", {}, kBadRadius},
    {"radius_infinite", Value::kRadius, "inf", {}, kBadRadius},
    {"radius_unit", Value::kRadius, "5mm", {}, "radius must be a number or auto"},
    {"range", Value::kRange, "2.5:40", {2.5, 40.0}, ""},
    {"range_one_radius", Value::kRange, "7:7", {7.0, 7.0}, ""},
    {"range_three", Value::kRange, "1:2:3", {}, kRangeForm},
    {"range_no_min", Value::kRange, ":5", {}, kRangeForm},
    {"range_reversed", Value::kRange, "6:5", {}, kRangeOrder},
    {"range_nan", Value::kRange, "nan:5", {}, kRangeOrder},
    {"axis", Value::kAxis, "0,0,1", {0.0, 0.0, 1.0, 5.0}, ""},
    {"axis_any_length_and_tolerance", Value::kAxis, "-2,0.5,0:12.5", {-2.0, 0.5, 0.0, 12.5}, ""},
    {"axis_right_angle", Value::kAxis, "1,0,0:90", {1.0, 0.0, 0.0, 90.0}, ""},
    {"axis_two_numbers", Value::kAxis, "0,1", {}, kAxisForm},
    {"axis_blank_tolerance", Value::kAxis, "0,0,1:", {}, kAxisForm},
    {"axis_two_tolerances", Value::kAxis, "0,0,1:5:6", {}, kAxisForm},
    {"axis_zero", Value::kAxis, "0,0,0", {}, kAxisZero},
    {"axis_infinite", Value::kAxis, "inf,0,1", {}, kAxisZero},
    {"axis_no_tolerance", Value::kAxis, "0,0,1:0", {}, kAxisDeg},
    {"axis_beyond_right_angle", Value::kAxis, "0,0,1:90.5", {}, kAxisDeg},
    {"crop", Value::kCrop, "-1:1,-2:2.5,0:1e3", {-1.0, 1.0, -2.0, 2.5, 0.0, 1000.0}, ""},
    {"crop_flat", Value::kCrop, "0:0,-1:1,-1:1", {0.0, 0.0, -1.0, 1.0, -1.0, 1.0}, ""},
    {"crop_two_axes", Value::kCrop, "0:1,0:1", {}, kCropForm},
    {"crop_one_number", Value::kCrop, "0:1,0,0:1", {}, kCropForm},
    {"crop_reversed", Value::kCrop, "0:1,0:1,2:1", {}, kCropOrder},
    {"crop_infinite", Value::kCrop, "-inf:1,0:1,0:1", {}, kCropOrder},
};

INSTANTIATE_TEST_SUITE_P(Values, OptionTextTest, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// === The crop

TEST(CropCloud, KeepsThePointsInsideInTheirOrderFacesIncluded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PointCloud c;
  c.push_back(0.5, 0.5, 0.5);  // inside
  c.push_back(2.0, 0.5, 0.5);  // beyond x
  c.push_back(1.0, 0.0, 1.0);  // on three faces: kept
  c.push_back(nan, 0.5, 0.5);  // never inside
  // Just below the lower z face: the box has no tolerance, so even this small step outside drops
  // the point.
  c.push_back(0.5, 0.5, -1e-9);
  c.push_back(0.25, 0.75, 0.0);
  CropBox box;
  for (int k = 0; k < 3; ++k) box.min[k] = 0.0, box.max[k] = 1.0;
  EXPECT_EQ(crop_cloud(&c, box), 3u);
  // The coordinates lie in three separate arrays, so each is checked: dropping a point must remove
  // the same index from all of them, or the remaining points would mix coordinates.
  EXPECT_EQ(c.x, (std::vector<double>{0.5, 1.0, 0.25}));
  EXPECT_EQ(c.y, (std::vector<double>{0.5, 0.0, 0.75}));
  EXPECT_EQ(c.z, (std::vector<double>{0.5, 1.0, 0.0}));
}

// === fit_cloud's outcomes

TEST(FitCloud, GivesTheSegmentationsReasonsAndKeepsPlanesWithoutCylinder) {
  PointCloud few;
  // The points lie on one line, but the expected error speaks only of their number, 20 against the
  // minimum of 30.
  for (int i = 0; i < 20; ++i) few.push_back(i, 2.0 * i, 1.0);
  CloudFit f = fit_cloud(few.view(), SceneOptions());
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, "20 points are too few: a cylinder needs at least 30");

  // The floor of the cylinder-on-floor scene alone: a plane, no cylinder.
  const Scene scene = make_scene(SceneKind::kCylinderOnFloor);
  PointCloud floor;
  for (std::size_t i = 0; i < scene.cloud.size(); ++i)
    if (scene.cloud.z[i] < 1.0)
      floor.push_back(scene.cloud.x[i], scene.cloud.y[i], scene.cloud.z[i]);
  SceneOptions planes;
  planes.all_planes = true;
  f = fit_cloud(floor.view(), planes);
  // ok speaks for the cylinder alone: the fit counts as failed, yet the plane found on the way
  // must still be in f.scene.
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, kNoCylinderFound);
  ASSERT_EQ(f.scene.planes.size(), 1u);
  // The absolute value accepts a normal pointing up or down, since either describes the same
  // floor.
  EXPECT_NEAR(std::fabs(f.scene.planes[0].normal[2]), 1.0, 1e-6);

  // The whole scene: the cylinder, and every point assigned.
  f = fit_cloud(scene.cloud.view(), planes);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.scene.cylinders.size(), 1u);
  EXPECT_EQ(f.scene.assignment.size(), scene.cloud.size());
}

// === Each point's shape and distance

// A cylinder of radius 1 along z through the origin and the plane z = 0
// (normal +z), set up by hand; the point (2, 0, 5) is 1 outside the
// cylinder and 5 above the plane.
TEST(SegmentDistance, MeasuresToTheShapeOrTheNearestCylinder) {
  SceneResult s;
  CylinderFit c;
  c.cylinder = {{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 1.0};
  s.cylinders = {c};
  // In order: normal, a point on the plane, inliers, rms, extent and pieces.
  PlaneFit p = {{0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 10, 0.1, {1.0, 1.0}, {}};
  s.planes = {p};
  // An assignment of 0 or more is a cylinder's index, -1 means no shape, and plane k is stored as
  // -2 - k, so -2 is the first plane and -3 would be the second.
  s.assignment = {0, -2, -1};
  // Points 0 and 1 are the same place, (2, 0, 5), assigned to different shapes, so their distances
  // differ only through the assignment. Point 2 lies half a unit from the axis, inside the
  // cylinder.
  const double x[3] = {2.0, 2.0, 0.5}, y[3] = {0.0, 0.0, 0.0}, z[3] = {5.0, 5.0, 5.0};
  const CloudView cloud{x, y, z, 3};

  EXPECT_EQ(segment_assignment(s, 1, true), -2);
  EXPECT_EQ(segment_assignment(s, 1, false), -1);  // planes not reported
  // Shape numbers count from 1, with planes negative: assignment -2 becomes -1 and cylinder index
  // 0 becomes 1.
  EXPECT_EQ(shape_number(segment_assignment(s, 1, true)), -1);
  EXPECT_EQ(shape_number(segment_assignment(s, 0, false)), 1);

  double d = 0.0;
  ASSERT_TRUE(segment_distance(cloud, 0, 0, s, &d));
  EXPECT_DOUBLE_EQ(d, 1.0);
  ASSERT_TRUE(segment_distance(cloud, 1, -2, s, &d));
  EXPECT_DOUBLE_EQ(d, 5.0);
  ASSERT_TRUE(segment_distance(cloud, 1, -1, s, &d));  // a plane's point, planes not reported
  // With assignment -1 the distance goes to the nearest cylinder instead: the point is 2 from the
  // axis, less the radius 1, not the 5 it stands above the plane.
  EXPECT_DOUBLE_EQ(d, 1.0);
  ASSERT_TRUE(segment_distance(cloud, 2, -1, s, &d));  // inside: negative
  // The sign comes from subtracting the radius: 0.5 - 1 = -0.5.
  EXPECT_DOUBLE_EQ(d, -0.5);
  EXPECT_FALSE(segment_distance(cloud, 0, 1, s, &d));   // no cylinder 2
  EXPECT_FALSE(segment_distance(cloud, 0, -3, s, &d));  // no plane 2
  s.cylinders.clear();
  EXPECT_FALSE(segment_distance(cloud, 2, -1, s, &d));  // no cylinder to be near
}

// === The records' head

TEST(Records, OpenWithTheSameKeysForEveryShape) {
  CylinderFit c;
  c.cylinder = {{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 1.0};
  const PlaneFit p = {{0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 10, 0.1, {2.0, 1.0}, {}};
  const std::string file = "scan.ply";
  RecordHead head;
  head.points = 40;
  head.skipped = 2;
  head.seconds = std::numeric_limits<double>::infinity();
  // With no file name and no crop set in the head, the keys "file" and "cropped" are left out
  // altogether rather than written empty.
  const std::vector<std::string> bare = {"shape", "cylinder", "points", "skipped", "inliers"};
  // The index passed is 1, counted from 0, so the record carries cylinder number 2. The ordered
  // JSON type keeps keys as inserted, which is what makes their order testable.
  const nlohmann::ordered_json cylinder = cylinder_record(head, c, nullptr, 1, false);
  std::vector<std::string> keys;
  for (const auto& item : cylinder.items()) keys.push_back(item.key());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5), bare);
  EXPECT_EQ(keys.back(), "seconds");
  EXPECT_EQ(cylinder["cylinder"], 2);
  EXPECT_EQ(cylinder["seconds"], 0.0);  // not finite: 0

  // The head holds only a pointer to the name, so the string must outlive every record made from
  // this head.
  head.file = &file;
  head.crop = true;
  head.cropped = 7;
  // The full text pins the optional keys to their places: "file" comes first and "cropped"
  // directly after "skipped". The head's seconds are still infinite, hence the 0.0 at the end.
  EXPECT_EQ(plane_record(head, p, 0).dump(),
            R"({"file":"scan.ply","shape":"plane","plane":1,"points":40,"skipped":2,)"
            R"("cropped":7,"inliers":10,"normal":[0.0,0.0,1.0],"point":[0.0,0.0,0.0],)"
            R"("rms":0.1,"extent":[2.0,1.0],"pieces":[],"seconds":0.0})");
}

}  // namespace
