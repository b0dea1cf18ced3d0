// The shape files of a segmented scene, read back by a separate PLY
// parser: the segments hold every point with its shape's number, its
// distance and its shape's colour; the mesh's vertices lie on the fitted
// shapes within what their inliers cover, and its faces carry their
// shape. Scenes of known truth (tools/scene_generator.h) through
// segment_scene, and through the built arcball-fit.
#include "fit_cli/shape_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/gui_driver.h"
#include "fitting/cylinder.h"
#include "fitting/shape_mesh.h"
#include "ply_parse.h"
#include "scene_generator.h"
#include "test_common.h"

namespace {

namespace fs = std::filesystem;

class ShapeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/arcball_shapes_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// The distance the segments must give point i: to its cylinder or plane,
// or for a point of no shape to the nearest cylinder.
double expected_distance(const PointCloud& c, std::size_t i, const SceneResult& s) {
  const std::int32_t a = s.assignment[i];
  const Vec3 x{c.x[i], c.y[i], c.z[i]};
  if (a <= -2) {
    const PlaneFit& p = s.planes[-2 - a];
    return dot(x - vec3(p.point), vec3(p.normal));
  }
  if (a >= 0) return signed_distance_unit_axis(s.cylinders[a].cylinder, x.x, x.y, x.z);
  double best = HUGE_VAL;
  for (const CylinderFit& f : s.cylinders) {
    const double d = signed_distance_unit_axis(f.cylinder, x.x, x.y, x.z);
    if (std::fabs(d) < std::fabs(best)) best = d;
  }
  return best;
}

// Vertex v of shape `shape` lies on it within what its inliers cover: on
// a cylinder between the axis' ends and on its arc; on a plane at the
// projection of one of its inliers (a corner of their hull).
::testing::AssertionResult OnItsShape(Vec3 v, int shape, const PointCloud& c,
                                      const SceneResult& s) {
  if (shape > 0) {
    const CylinderFit& f = s.cylinders[shape - 1];
    const AngleFrame frame = angle_frame(f.cylinder);
    const Vec3 p = vec3(f.cylinder.point);
    const double scale = norm(p) + f.length + f.cylinder.radius;
    const double d = signed_distance_unit_axis(f.cylinder, v.x, v.y, v.z);
    if (std::fabs(d) > 1e-9 * scale) return ::testing::AssertionFailure() << "off by " << d;
    const AxisOffset off = axis_offset(p, frame.axis, v);
    const double t0 = dot(vec3(f.axis_start) - p, frame.axis);
    const double t1 = dot(vec3(f.axis_end) - p, frame.axis);
    if (off.along < t0 - 1e-9 * scale || off.along > t1 + 1e-9 * scale)
      return ::testing::AssertionFailure() << off.along << " beyond " << t0 << " to " << t1;
    double from_start = angle_around_deg(frame, off.radial) - f.arc_start_deg;
    if (from_start < -1e-6) from_start += 360;
    if (f.arc_deg < 360 && from_start > f.arc_deg + 1e-6)
      return ::testing::AssertionFailure() << from_start << " degrees into an arc of " << f.arc_deg;
    return ::testing::AssertionSuccess();
  }
  const std::int32_t label = shape - 1;
  const PlaneFit& p = s.planes[-2 - label];
  const Vec3 n = vec3(p.normal);
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (s.assignment[i] != label) continue;
    const Vec3 x{c.x[i], c.y[i], c.z[i]};
    const Vec3 on_plane = x - dot(x - vec3(p.point), n) * n;
    if (norm(on_plane - v) <= 1e-9 * (norm(x) + 1)) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "not at an inlier of plane " << -shape;
}

struct SceneCase {
  const char* name;
  SceneKind kind;
  int cylinders, planes;  // in truth
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class SceneFiles : public ShapeFiles, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(SceneFiles, SegmentsAndMeshHoldTheShapes) {
  const SceneCase& sc = GetParam();
  const Scene scene = make_scene(sc.kind);
  SceneOptions o;
  o.max_cylinders = sc.cylinders;
  o.all_planes = sc.planes > 0;
  const SceneResult s = segment_scene(scene.cloud.view(), o);
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_EQ(s.cylinders.size(), (std::size_t)sc.cylinders);
  ASSERT_EQ(s.planes.size(), (std::size_t)sc.planes);
  std::string error;

  // Segments: every point, its shape, its distance, its shape's colour.
  ASSERT_TRUE(write_segments(path("s.ply"), scene.cloud.view(), s, true, &error)) << error;
  const ply::File seg = ply::parse(test::read_file(path("s.ply")));
  ASSERT_TRUE(seg.ok) << seg.error;
  const ply::Element* pts = seg.element("vertex");
  ASSERT_NE(pts, nullptr);
  ASSERT_EQ(pts->records.size(), scene.cloud.size());
  // CloudCompare keeps a vertex property as a scalar field only under a
  // name starting with "scalar_".
  const int x = pts->index("x"), shape = pts->index("scalar_shape"),
            dist = pts->index("scalar_distance"), red = pts->index("red");
  ASSERT_TRUE(x == 0 && pts->index("y") == 1 && pts->index("z") == 2 && shape == 3 && dist == 4 &&
              red == 5 && pts->index("green") == 6 && pts->index("blue") == 7)
      << seg.header;
  std::map<int, std::vector<double>> colour_of;
  std::size_t mismatched = 0;
  for (std::size_t i = 0; i < scene.cloud.size(); ++i) {
    const std::vector<double>& r = pts->records[i].values;
    const std::int32_t a = s.assignment[i];
    const int want = a >= 0 ? a + 1 : a == -1 ? 0 : -(-2 - a) - 1;
    mismatched += r[0] != scene.cloud.x[i] || r[1] != scene.cloud.y[i] ||
                  r[2] != scene.cloud.z[i] || r[shape] != want ||
                  r[dist] != (double)(float)expected_distance(scene.cloud, i, s);
    const std::vector<double> rgb(r.begin() + red, r.begin() + red + 3);
    const auto seen = colour_of.emplace(want, rgb);
    mismatched += seen.first->second != rgb;
  }
  EXPECT_EQ(mismatched, 0u) << "points whose record is not theirs";
  std::set<std::vector<double>> colours;
  for (const auto& [number, rgb] : colour_of) colours.insert(rgb);
  EXPECT_EQ(colours.size(), colour_of.size()) << "two shapes of one colour";
  if (colour_of.count(0)) {
    EXPECT_EQ(colour_of[0][0], colour_of[0][1]) << "no shape is grey";
  }

  // Mesh: every shape's faces, their vertices on it.
  ASSERT_TRUE(write_mesh(path("m.ply"), scene.cloud.view(), s, true, &error)) << error;
  const ply::File mesh = ply::parse(test::read_file(path("m.ply")));
  ASSERT_TRUE(mesh.ok) << mesh.error;
  const ply::Element* verts = mesh.element("vertex");
  const ply::Element* faces = mesh.element("face");
  ASSERT_TRUE(verts && faces);
  ASSERT_EQ(faces->index("shape"), 0);
  std::map<int, std::size_t> faces_of;
  std::size_t off_shape = 0;
  for (const ply::Record& f : faces->records) {
    ASSERT_EQ(f.list.size(), 3u);
    const int sh = (int)f.values[0];
    ++faces_of[sh];
    for (double k : f.list) {
      ASSERT_LT(k, verts->records.size());
      const std::vector<double>& v = verts->records[(std::size_t)k].values;
      const ::testing::AssertionResult on = OnItsShape({v[0], v[1], v[2]}, sh, scene.cloud, s);
      if (!on && off_shape++ < 3) ADD_FAILURE() << "shape " << sh << ": " << on.message();
      EXPECT_EQ(std::vector<double>(v.begin() + 3, v.end()), colour_of[sh]) << "shape " << sh;
    }
  }
  EXPECT_EQ(off_shape, 0u);
  for (int k = 1; k <= sc.cylinders; ++k)
    EXPECT_EQ(faces_of[k], 2u * mesh_segments(s.cylinders[k - 1].arc_deg)) << "cylinder " << k;
  for (int j = 1; j <= sc.planes; ++j) EXPECT_GE(faces_of[-j], 2u) << "plane " << j;
  EXPECT_EQ(faces_of.size(), (std::size_t)(sc.cylinders + sc.planes));

  // Without the planes: their points are of no shape, measured from the
  // nearest cylinder, and they have no faces.
  if (sc.planes == 0) return;
  SceneResult no_planes = s;
  for (std::int32_t& a : no_planes.assignment)
    if (a <= -2) a = -1;
  ASSERT_TRUE(write_segments(path("s2.ply"), scene.cloud.view(), s, false, &error)) << error;
  ASSERT_TRUE(write_segments(path("s3.ply"), scene.cloud.view(), no_planes, true, &error));
  EXPECT_EQ(test::read_file(path("s2.ply")), test::read_file(path("s3.ply")));
  ASSERT_TRUE(write_mesh(path("m2.ply"), scene.cloud.view(), s, false, &error)) << error;
  const ply::File mesh2 = ply::parse(test::read_file(path("m2.ply")));
  ASSERT_TRUE(mesh2.ok) << mesh2.error;
  for (const ply::Record& f : mesh2.element("face")->records) EXPECT_GT(f.values[0], 0);
}

// The built program on the scene as a text file: its segments and mesh
// are the bytes the library writes for the same scene (checked above), and
// each shape holds as many points as its JSON record's inliers.
TEST_P(SceneFiles, TheProgramWritesThemAsTheLibraryDoes) {
  const SceneCase& sc = GetParam();
  const Scene scene = make_scene(sc.kind);
  {
    std::FILE* f = std::fopen(path("scene.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (std::size_t i = 0; i < scene.cloud.size(); ++i)
      std::fprintf(f, "%.17g %.17g %.17g\n", scene.cloud.x[i], scene.cloud.y[i], scene.cloud.z[i]);
    ASSERT_EQ(std::fclose(f), 0);
  }
  const std::string planes = sc.planes > 0 ? " --planes" : "";
  const std::string out = gui::sh("cd '" + dir_ + "' && '" + FIT_EXE + "' --json" + planes +
                                      " --cylinders " + std::to_string(sc.cylinders) +
                                      " --segments s.ply --mesh m.ply scene.txt; echo \"#$?\"",
                                  nullptr);
  ASSERT_EQ(out.substr(out.rfind('#')), "#0") << out;

  SceneOptions o;
  o.max_cylinders = sc.cylinders;
  o.all_planes = sc.planes > 0;
  const SceneResult s = segment_scene(scene.cloud.view(), o);
  std::string error;
  ASSERT_TRUE(write_segments(path("lib_s.ply"), scene.cloud.view(), s, sc.planes > 0, &error));
  ASSERT_TRUE(write_mesh(path("lib_m.ply"), scene.cloud.view(), s, sc.planes > 0, &error));
  const std::string segments = test::read_file(path("s.ply"));
  EXPECT_TRUE(segments == test::read_file(path("lib_s.ply"))) << "the segments differ";
  EXPECT_TRUE(test::read_file(path("m.ply")) == test::read_file(path("lib_m.ply")))
      << "the meshes differ";

  const ply::File seg = ply::parse(segments);
  ASSERT_TRUE(seg.ok) << seg.error;
  std::map<int, std::uint64_t> points_of;
  for (const ply::Record& r : seg.element("vertex")->records) ++points_of[(int)r.values[3]];
  std::istringstream lines(out.substr(0, out.rfind('#')));
  std::string line;
  int records = 0;
  while (std::getline(lines, line)) {
    const nlohmann::json j = nlohmann::json::parse(line);
    const int shape = j["shape"] == "cylinder" ? j["cylinder"].get<int>() : -j["plane"].get<int>();
    EXPECT_EQ(points_of[shape], j["inliers"].get<std::uint64_t>()) << line;
    ++records;
  }
  EXPECT_EQ(records, sc.cylinders + sc.planes);
}

const SceneCase kScenes[] = {
    {"PipeRack", SceneKind::kPipeRack, 5, 0},
    {"CylinderOnFloor", SceneKind::kCylinderOnFloor, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Scenes, SceneFiles, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// A scene that does not belong to its cloud, or a distance a float cannot
// hold: an error naming the file, and no file.
TEST_F(ShapeFiles, AScenePointsCannotBeWrittenFromIsAnError) {
  const double xs[] = {1, 0, 1e300}, ys[] = {0, 1, 0}, zs[] = {0, 0, 0};
  const CloudView cloud{xs, ys, zs, 3};
  SceneResult good;
  good.ok = true;
  CylinderFit f;
  f.cylinder = {{0, 0, 0}, {0, 0, 1}, 1};
  good.cylinders = {f};
  good.assignment = {0, 0, -1};
  const struct {
    const char* name;
    std::vector<std::int32_t> assignment;
    int cylinders;
    bool segments_fail, mesh_fail;
  } cases[] = {
      {"too_few_labels", {0, 0}, 1, true, true},
      {"no_cylinder", {-1, -1, -1}, 0, true, true},
      {"cylinder_beyond", {0, 1, -1}, 1, true, false},
      {"plane_beyond", {0, -2, -1}, 1, true, false},
      {"distance_beyond_a_float", {0, 0, -1}, 1, true, false},
  };
  for (const auto& c : cases) {
    SceneResult s = good;
    s.assignment = c.assignment;
    s.cylinders.resize(c.cylinders);
    std::string error;
    EXPECT_EQ(write_segments(path("s.ply"), cloud, s, true, &error), !c.segments_fail) << c.name;
    if (c.segments_fail) {
      EXPECT_EQ(error.rfind(path("s.ply") + ": ", 0), 0u) << error;
    }
    EXPECT_EQ(write_mesh(path("m.ply"), cloud, s, true, &error), !c.mesh_fail) << c.name;
    EXPECT_FALSE(fs::exists(path("s.ply"))) << c.name;
    fs::remove(path("m.ply"));
  }
}

TEST(ShapeColour, EveryShapeItsOwnColourAndNoneGrey) {
  std::set<std::vector<int>> seen;
  for (int shape = -20; shape <= 20; ++shape) {
    const ShapeColour c = shape_colour(shape);
    const std::vector<int> rgb = {c.red, c.green, c.blue};
    EXPECT_TRUE(seen.insert(rgb).second) << "shape " << shape;
    if (shape != 0) {
      EXPECT_FALSE(c.red == c.green && c.green == c.blue) << "shape " << shape;
    }
  }
  const ShapeColour none = shape_colour(0);
  EXPECT_TRUE(none.red == none.green && none.green == none.blue);
}

}  // namespace
