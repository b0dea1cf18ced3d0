// The built arcball-fit run on the generator's synthetic scenes, as a user
// runs it on a real scan: every pipe of the rack, the cylinder standing on
// a floor (and the floor with --planes), the cube that holds no cylinder,
// the depth image whose invalid pixels are NaN, and the radius filters.
// Each figure is checked against the scene's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/gui_driver.h"
#include "fit_run.h"
#include "geometry/numeric.h"
#include "pcd_writer.h"
#include "scan_generator.h"
#include "scene_generator.h"
#include "synthetic.h"
#include "test_common.h"
#include "truth_errors.h"

namespace {

using Json = nlohmann::json;

using Outcome = test::FitOutcome;

struct Found {
  double point[3], axis[3], radius;
};

Found cylinder_of(const Json& j) {
  Found f;
  for (int k = 0; k < 3; ++k) {
    f.point[k] = j.at("axis_point")[k].get<double>();
    f.axis[k] = j.at("axis_direction")[k].get<double>();
  }
  f.radius = j.at("radius").get<double>();
  return f;
}

struct Tolerance {
  double axis_deg, line, radius;
};

// The record that matches `truth` within the tolerances, or null.
const Json* match(const std::vector<Json>& records, const ScanTruth& truth, const Tolerance& tol) {
  for (const Json& j : records) {
    if (j.value("shape", "") != "cylinder") continue;
    const Found f = cylinder_of(j);
    if (truth::line_angle_deg(f.axis, truth.axis) <= tol.axis_deg &&
        truth::distance_to_line(truth.point, f.point, f.axis) <= tol.line &&
        std::fabs(f.radius - truth.radius) <= tol.radius)
      return &j;
  }
  return nullptr;
}

std::string describe(const std::vector<Json>& records) {
  std::string s;
  for (const Json& j : records) s += j.dump() + "\n";
  return s;
}

// The scenes are written once, as make_scans writes them: text files with
// every digit, the depth image as an organised binary_compressed PCD.
class SceneRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new gui::TempDir();
    for (SceneKind kind : {SceneKind::kPipeRack, SceneKind::kCylinderOnFloor, SceneKind::kCube,
                           SceneKind::kDepthMug})
      scenes_.push_back(std::make_unique<Scene>(make_scene(kind)));
    for (const auto& s : scenes_) {
      std::string error;
      if (s->width > 0)
        ASSERT_TRUE(write_pcd_compressed(dir_->path() + "/" + s->name + ".pcd", s->cloud, s->width,
                                         s->height, &error))
            << error;
      else
        ASSERT_TRUE(synth::write_text(s->cloud, dir_->path() + "/" + s->name + ".txt"));
    }
  }
  static void TearDownTestSuite() {
    scenes_.clear();
    delete dir_;
    dir_ = nullptr;
  }

  static const Scene& scene(SceneKind kind) {
    for (const auto& s : scenes_)
      if (s->kind == kind) return *s;
    std::abort();
  }

  // arcball-fit with `args` (shell words) in the scenes' folder, standard
  // error captured apart.
  static Outcome run(const std::string& args) { return test::run_fit(dir_->path(), args); }

  static gui::TempDir* dir_;
  static std::vector<std::unique_ptr<Scene>> scenes_;
};

gui::TempDir* SceneRun::dir_ = nullptr;
std::vector<std::unique_ptr<Scene>> SceneRun::scenes_;

// The pipes' figures: the axis within 0.05 degrees, the axis line within
// 0.3 and the radius within 0.1 (noise 0.3 on 120-degree arcs).
constexpr Tolerance kRack = {0.05, 0.3, 0.1};

TEST_F(SceneRun, RackGivesEveryPipeAndNothingElse) {
  const Scene& rack = scene(SceneKind::kPipeRack);
  Outcome r = run("--json --cylinders 5 pipe_rack.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<Json> lines = r.lines();
  ASSERT_EQ(lines.size(), 5u) << r.out;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lines[i]["shape"], "cylinder");
    EXPECT_EQ(lines[i]["cylinder"], i + 1);
    EXPECT_EQ(lines[i]["points"], rack.cloud.size());
    EXPECT_EQ(lines[i]["skipped"], 0);
  }
  for (const ScanTruth& t : rack.cylinders)
    EXPECT_NE(match(lines, t, kRack), nullptr) << "radius " << t.radius << " not in\n"
                                               << describe(lines);
  // Asked for more than there are: still the five, no sixth made of the rest.
  Outcome more = run("--json --cylinders 8 pipe_rack.txt");
  ASSERT_EQ(more.status, 0) << more.err;
  EXPECT_EQ(more.lines().size(), 5u) << more.out;
}

// --radius finds the pipe of that radius among the others (the fit holds
// it exactly); --radius-range keeps those in the range, and nothing in a
// range that holds no pipe is "no cylinder found".
TEST_F(SceneRun, RadiusFiltersPickTheirPipes) {
  const Scene& rack = scene(SceneKind::kPipeRack);
  struct Case {
    const char* args;
    std::vector<double> radii;  // of the pipes expected, any order
  } cases[] = {
      {"--radius 40", {40}},
      {"--radius 40 --cylinders 5", {40}},
      {"--radius-range 12:30 --cylinders 5", {15, 25}},
      {"--radius-range 35:100 --cylinders 5", {40, 60}},
      {"--radius-range 100:500 --cylinders 5", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    Outcome r = run(std::string("--json ") + k.args + " pipe_rack.txt");
    const std::vector<Json> lines = r.lines();
    if (k.radii.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "arcball-fit: pipe_rack.txt: no cylinder found\n");
      ASSERT_EQ(lines.size(), 1u) << r.out;
      EXPECT_EQ(lines[0]["error"], "pipe_rack.txt: no cylinder found");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lines.size(), k.radii.size()) << r.out;
    for (double radius : k.radii)
      for (const ScanTruth& t : rack.cylinders)
        if (t.radius == radius) {
          EXPECT_NE(match(lines, t, kRack), nullptr) << "radius " << radius << " not in\n"
                                                     << describe(lines);
        }
  }
  const Json fixed = run("--json --radius 40 pipe_rack.txt").lines().at(0);
  EXPECT_EQ(fixed["radius"].get<double>(), 40.0);
  EXPECT_EQ(fixed["radius_stderr"].get<double>(), 0.0);
}

// A vertical post (radius 20, 300 high, all round) beside the rack's
// horizontal pipes: --axis 0,0,1 reports the post alone, within the rack's
// tolerances, however many cylinders are asked for; with --crop the points
// outside the box are counted and the post, inside it, is still found.
TEST_F(SceneRun, AxisFindsTheVerticalPostAmongHorizontalPipes) {
  Scene scene = make_scene(SceneKind::kPipeRack);
  const ScanTruth post = {{250.0, -100.0, 150.0}, {0.0, 0.0, 1.0}, 20.0, 300.0};
  std::mt19937_64 rng(7);
  make_arc({post, 360.0, 8000, 0.3}, rng, &scene.cloud);
  ASSERT_TRUE(synth::write_text(scene.cloud, dir_->path() + "/rack_with_post.txt"));

  Outcome r = run("--json --cylinders 6 --axis 0,0,1 rack_with_post.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Json> lines = r.lines();
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_NE(match(lines, post, kRack), nullptr) << describe(lines);
  EXPECT_FALSE(lines[0].contains("cropped"));

  std::uint64_t outside = 0;
  for (double y : scene.cloud.y) outside += y > 0.0;
  r = run("--json --cylinders 6 --axis 0,0,1 --crop -400:400,-400:0,-100:400 rack_with_post.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  lines = r.lines();
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_NE(match(lines, post, kRack), nullptr) << describe(lines);
  EXPECT_EQ(lines[0]["cropped"], outside);
  EXPECT_EQ(lines[0]["points"], scene.cloud.size() - outside);
}

// The cylinder standing on a floor that holds 70% of the points: the
// cylinder alone (within 0.05 degrees and 0.05 in radius), never the
// floor; with --planes the floor as a plane record, and its points no
// cylinder's inliers in the residuals.
TEST_F(SceneRun, CylinderOnAFloorAndTheFloorAsAPlane) {
  const Scene& s = scene(SceneKind::kCylinderOnFloor);
  const ScanTruth& truth = s.cylinders.at(0);
  const PlaneTruth& floor = s.planes.at(0);
  constexpr Tolerance kTol = {0.05, 0.3, 0.05};
  for (const char* outliers : {"auto", "none"}) {
    SCOPED_TRACE(outliers);
    Outcome r =
        run(std::string("--json --cylinders 3 --outliers ") + outliers + " cylinder_on_floor.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Json> lines = r.lines();
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_NE(match(lines, truth, kTol), nullptr) << describe(lines);
  }

  Outcome p = run("--json --planes --residuals res.csv cylinder_on_floor.txt");
  ASSERT_EQ(p.status, 0) << p.err;
  const std::vector<Json> lines = p.lines();
  ASSERT_EQ(lines.size(), 2u) << p.out;
  EXPECT_NE(match(lines, truth, kTol), nullptr) << describe(lines);
  const Json& plane = lines[1];
  EXPECT_EQ(plane["shape"], "plane");
  EXPECT_EQ(plane["plane"], 1);
  EXPECT_EQ(plane["skipped"], 0);
  double normal[3], point[3];
  for (int k = 0; k < 3; ++k) {
    normal[k] = plane["normal"][k].get<double>();
    point[k] = plane["point"][k].get<double>() - floor.point[k];
  }
  EXPECT_NEAR(std::sqrt(truth::dot(normal, normal)), 1.0, 1e-12);
  EXPECT_LT(truth::line_angle_deg(normal, floor.normal), 0.05);
  EXPECT_LT(std::fabs(truth::dot(point, floor.normal)), 0.05);  // noise 0.2 over 14000 points
  // 70% of the 20000 points are on the floor, nearly all of them inliers
  // (a few near the cylinder's foot may be the cylinder's).
  EXPECT_GT(plane["inliers"].get<double>(), 0.97 * 14000);
  EXPECT_LE(plane["inliers"].get<double>(), 14000 + 100);
  EXPECT_NEAR(plane["rms"].get<double>(), 0.2, 0.02);
  EXPECT_GT(plane["extent"][0].get<double>(), 380);
  EXPECT_GT(plane["extent"][1].get<double>(), 380);

  // Residuals: the floor's points are no cylinder's inliers.
  std::istringstream csv(test::read_file(dir_->path() + "/res.csv"));
  std::string line;
  std::getline(csv, line);
  std::size_t inliers = 0, on_floor = 0, rows = 0;
  while (std::getline(csv, line)) {
    double x, y, z, d;
    int cyl, inlier;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%d,%d", &x, &y, &z, &d, &cyl, &inlier), 6);
    ++rows;
    inliers += inlier;
    const double q[3] = {x - floor.point[0], y - floor.point[1], z - floor.point[2]};
    if (std::fabs(truth::dot(q, floor.normal)) < 1.0 && std::fabs(d) > 5.0) on_floor += inlier == 0;
  }
  EXPECT_EQ(rows, s.cloud.size());
  EXPECT_EQ(inliers, lines[0]["inliers"].get<std::size_t>());
  EXPECT_GT(on_floor, 13000u);
}

// Points filling a cube: no surface, so no cylinder: the error on standard
// error and as the JSON object, status 1, and no plane either.
TEST_F(SceneRun, CubeHasNoCylinder) {
  Outcome r = run("--json --planes cube.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "arcball-fit: cube.txt: no cylinder found\n");
  EXPECT_EQ(r.out,
            "{\"file\":\"cube.txt\",\"error\":\"cube.txt: no cylinder found\",\"skipped\":0}\n");
  Outcome t = run("cube.txt");
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.out, "");
  EXPECT_EQ(t.err, "arcball-fit: cube.txt: no cylinder found\n");
}

// The depth camera's organised PCD, invalid pixels NaN: read, the NaN
// pixels counted as skipped, the mug found on its table.
TEST_F(SceneRun, DepthImageWithNanPixelsFindsTheMug) {
  const Scene& s = scene(SceneKind::kDepthMug);
  std::size_t nan = 0;
  for (std::size_t i = 0; i < s.cloud.size(); ++i) nan += std::isnan(s.cloud.x[i]);
  ASSERT_GT(nan, 0u);
  const std::size_t valid = s.cloud.size() - nan;

  Outcome r = run("--json --planes depth_mug.pcd");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Json> lines = r.lines();
  ASSERT_GE(lines.size(), 2u) << r.out;
  for (const Json& j : lines) {
    EXPECT_EQ(j["points"], valid);
    EXPECT_EQ(j["skipped"], nan);
  }
  // The mug's outer wall (radius 0.039, its wall 0.004 thick): noise of
  // about 1.3 mm at 0.78 m, 2600 points on a visible half.
  EXPECT_NE(match(lines, s.cylinders.at(0), {1.0, 0.002, 0.0015}), nullptr) << r.out;
  // The table is a plane, never a cylinder.
  bool table = false;
  for (const Json& j : lines) {
    if (j["shape"] != "plane") continue;
    double n[3];
    for (int k = 0; k < 3; ++k) n[k] = j["normal"][k].get<double>();
    table = table || truth::line_angle_deg(n, s.planes.at(0).normal) < 0.5;
  }
  EXPECT_TRUE(table) << r.out;

  Outcome t = run("depth_mug.pcd");
  ASSERT_EQ(t.status, 0) << t.err;
  const std::string header = "depth_mug.pcd: " + std::to_string(valid) + " points (" +
                             std::to_string(nan) + " skipped), pcd, ";
  EXPECT_EQ(t.out.rfind(header, 0), 0u) << t.out;
}

// A thin pipe at low noise (radius 5, noise 0.1 on every coordinate,
// 200000 points): the radius reported is within 3 of its standard errors
// of the truth (the orthogonal fit alone is 0.001 too large, five of them).
TEST_F(SceneRun, ThinPipeRadiusWithinItsStandardError) {
  ScanTruth t = scan_truth();
  t.radius = 5.0;
  t.length = 100.0;
  std::mt19937_64 rng(19);
  PointCloud cloud;
  make_arc({t, 360.0, 200000, 0.1}, rng, &cloud);
  ASSERT_TRUE(synth::write_text(cloud, dir_->path() + "/thin.txt"));
  Outcome r = run("--json thin.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = r.lines().at(0);
  const double radius = j["radius"].get<double>(), stderr_ = j["radius_stderr"].get<double>();
  EXPECT_LE(std::fabs(radius - 5.0), 3.0 * stderr_) << radius << " +- " << stderr_;
  EXPECT_LT(stderr_, 0.001);
}

}  // namespace
