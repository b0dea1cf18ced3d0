// The built arcball-fit run on files as a user or a script runs it:
// synthetic cylinders with a fixed seed written into a temporary folder,
// the JSON checked against the truth, the exit statuses, the table, the
// map's pixels, the residuals, standard input and bad files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <stb/stb_image.h>

#include "app/gui_driver.h"
#include "fit_cli/deviation_map.h"
#include "fit_cli/fit_cli.h"
#include "fit_run.h"
#include "fitting/shape_mesh.h"
#include "ply_parse.h"
#include "synthetic.h"
#include "test_common.h"

namespace {

using Json = nlohmann::json;

using Outcome = test::FitOutcome;

class FitRun : public ::testing::Test {
 protected:
  // arcball-fit with `args` (shell words), standard error captured apart.
  Outcome run(const std::string& args) { return test::run_fit(dir_.path(), args); }
  std::string write(const std::string& name, const PointCloud& cloud) {
    EXPECT_TRUE(synth::write_text(cloud, dir_.path() + "/" + name));
    return name;
  }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  gui::TempDir dir_;
};

double angle_deg(const double a[3], const double b[3]) {
  double c = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  return std::acos(std::min(1.0, c)) * 180 / kPi;
}

Cylinder cylinder_of(const Json& j) {
  Cylinder c;
  for (int i = 0; i < 3; ++i) {
    c.point[i] = j["axis_point"][i].get<double>();
    c.axis[i] = j["axis_direction"][i].get<double>();
  }
  c.radius = j["radius"].get<double>();
  return c;
}

// Distance from p to the line through q along unit a.
double to_line(const double p[3], const double q[3], const double a[3]) {
  double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  double t = d[0] * a[0] + d[1] * a[1] + d[2] * a[2];
  double r = 0;
  for (int i = 0; i < 3; ++i) r += (d[i] - t * a[i]) * (d[i] - t * a[i]);
  return std::sqrt(r);
}

// A 200-degree scan of a radius-51 cylinder on a tilted axis, with noise
// and scattered points that belong to nothing.
synth::Shape scan_shape() {
  synth::Shape s;
  s.cylinder = {{12, -4, 30}, {0.2, -0.3, 0.9}, 51};
  synth::normalise(s.cylinder.axis);
  s.angle0 = 10, s.angle1 = 210;
  s.length = 80;
  s.n = 6000;
  s.noise = 0.02;
  return s;
}

PointCloud with_clutter(PointCloud cloud, std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> box(-60, 60);
  for (std::size_t i = 0; i < n; ++i) cloud.push_back(12 + box(rng), -4 + box(rng), 30 + box(rng));
  return cloud;
}

TEST_F(FitRun, JsonOfAKnownCylinder) {
  const synth::Shape s = scan_shape();
  const std::string file = write("scan.txt", with_clutter(synth::make(s), 300, 3));
  Outcome r = run("--json scan.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u) << r.out;
  const Json& j = lines[0];
  for (const char* key :
       {"file", "cylinder", "points", "inliers", "radius", "radius_stderr", "axis_point",
        "axis_direction", "axis_stderr_deg", "length", "rms", "max_abs_distance", "steps",
        "stop_reason", "axis_start", "axis_end", "arc_deg", "seconds"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_FALSE(j.contains("trace"));
  EXPECT_EQ(j["file"], "scan.txt");
  EXPECT_EQ(j["cylinder"], 1);
  EXPECT_EQ(j["points"], 6300);
  EXPECT_EQ(j["stop_reason"], "converged");
  // Nearly every surface point is an inlier, and most clutter is not.
  EXPECT_GE(j["inliers"].get<int>(), 5700);
  EXPECT_LE(j["inliers"].get<int>(), 6100);

  const Cylinder c = cylinder_of(j);
  EXPECT_NEAR(c.radius, 51, 0.02);
  EXPECT_GT(j["radius_stderr"].get<double>(), 0);
  EXPECT_LT(j["radius_stderr"].get<double>(), 0.01);
  EXPECT_NEAR(std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]), 1,
              1e-12);
  EXPECT_GT(c.axis[2], std::fabs(c.axis[0]));  // the largest component is positive
  EXPECT_GT(c.axis[2], std::fabs(c.axis[1]));
  EXPECT_LT(angle_deg(c.axis, s.cylinder.axis), 0.2);
  EXPECT_LT(j["axis_stderr_deg"].get<double>(), 0.2);
  // The axis point is on the true axis, level with the middle of the scan
  // (the inliers' centroid sits halfway along).
  EXPECT_LT(to_line(c.point, s.cylinder.point, s.cylinder.axis), 0.1);
  double mid[3] = {c.point[0] - s.cylinder.point[0], c.point[1] - s.cylinder.point[1],
                   c.point[2] - s.cylinder.point[2]};
  EXPECT_LT(std::fabs(mid[0] * s.cylinder.axis[0] + mid[1] * s.cylinder.axis[1] +
                      mid[2] * s.cylinder.axis[2]),
            2.0);
  EXPECT_NEAR(j["length"].get<double>(), 80, 1.0);
  // The run's ends on the true axis, 40 either side of its middle, in the
  // reported direction's order; the 200 degrees scanned.
  for (const auto& [key, along] : {std::pair{"axis_start", -40.0}, std::pair{"axis_end", 40.0}}) {
    double end[3], truth[3];
    for (int i = 0; i < 3; ++i) {
      end[i] = j[key][i].get<double>();
      truth[i] = s.cylinder.point[i] + along * s.cylinder.axis[i];
    }
    EXPECT_LT(to_line(end, s.cylinder.point, s.cylinder.axis), 0.1) << key;
    EXPECT_LT(std::hypot(end[0] - truth[0], end[1] - truth[1], end[2] - truth[2]), 1.0) << key;
  }
  EXPECT_NEAR(j["arc_deg"].get<double>(), 200, 1.0);
  EXPECT_NEAR(j["rms"].get<double>(), 0.02, 0.005);
  EXPECT_GT(j["max_abs_distance"].get<double>(), 0.04);
  EXPECT_LT(j["max_abs_distance"].get<double>(), 0.2);
  EXPECT_GE(j["steps"].get<int>(), 1);
  EXPECT_GE(j["seconds"].get<double>(), 0);

  // The same figures in the table a person reads (with --wide, why the
  // steps stopped too).
  Outcome t = run("scan.txt"), wide = run("--wide scan.txt");
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out.rfind("scan.txt: 6300 points, text, ", 0), 0u) << t.out;
  EXPECT_NE(t.out.find(" " + std::to_string(j["inliers"].get<int>()) + " "), std::string::npos);
  EXPECT_NE(t.out.find("51.0"), std::string::npos);
  EXPECT_EQ(t.out.find("converged"), std::string::npos) << t.out;
  EXPECT_NE(wide.out.find("converged"), std::string::npos) << wide.out;

  // Traced: every step in order, the last at the reported step count.
  Outcome tr = run("--json --trace scan.txt");
  ASSERT_EQ(tr.status, 0) << tr.err;
  const Json trace = tr.lines().at(0)["trace"];
  ASSERT_EQ((int)trace.size(), j["steps"].get<int>());
  for (int i = 0; i < (int)trace.size(); ++i) {
    EXPECT_EQ(trace[i]["step"], i + 1);
    for (const char* key : {"rms", "radius", "axis_turn_deg", "point_shift"})
      EXPECT_TRUE(trace[i][key].is_number()) << key;
  }
}

// Survey coordinates: the table's coordinates are the JSON's to a small
// part of the radius (six significant digits would round 4512345 to
// 4512350), as the fit resolves them.
TEST_F(FitRun, TableKeepsTheDigitsOfSurveyCoordinates) {
  synth::Shape s = scan_shape();
  s.cylinder.point[0] = 4512345.678, s.cylinder.point[1] = 5234567.891, s.cylinder.point[2] = 300;
  s.cylinder.radius = 0.15;
  s.length = 2;
  s.noise = 0.0005;
  write("survey.txt", synth::make(s));
  Outcome r = run("--json survey.txt"), t = run("--wide survey.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(t.status, 0) << t.err;
  const Json j = r.lines().at(0);
  // The cylinder's row: its triples in the order of the columns.
  const std::string row = t.out.substr(t.out.find("\n  1 "));
  std::vector<std::vector<double>> triples;
  for (std::size_t open = row.find('('); open != std::string::npos;
       open = row.find('(', open + 1)) {
    std::vector<double> v(3);
    ASSERT_EQ(std::sscanf(row.c_str() + open, "(%lf, %lf, %lf)", &v[0], &v[1], &v[2]), 3) << row;
    triples.push_back(v);
  }
  ASSERT_EQ(triples.size(), 4u) << t.out;  // axis point, direction, the axis' two ends
  const char* keys[] = {"axis_point", "axis_direction", "axis_start", "axis_end"};
  for (int k : {0, 2, 3})
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(triples[k][i], j[keys[k]][i].get<double>(), 1e-5 * 0.15) << keys[k] << " " << i;
  EXPECT_LT(to_line(triples[0].data(), s.cylinder.point, s.cylinder.axis), 0.001);
}

// The shape files of a run, beside its residuals: the segments hold the
// CSV's points in its order, each labelled with its cylinder when it is an
// inlier (0 otherwise) and the CSV's distance as a float; the mesh's
// vertices lie on the JSON's cylinder between its axis' ends.
TEST_F(FitRun, SegmentsAndMeshAgreeWithTheResidualsAndTheFit) {
  synth::Shape s = scan_shape();
  s.n = 4000;
  write("scan.txt", with_clutter(synth::make(s), 200, 5));
  Outcome r = run("--json --residuals r.csv --segments s.ply --mesh m.ply scan.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Json j = r.lines().at(0);

  const ply::File seg = ply::parse(test::read_file(path("s.ply")));
  ASSERT_TRUE(seg.ok) << seg.error;
  const ply::Element* pts = seg.element("vertex");
  ASSERT_NE(pts, nullptr);
  ASSERT_EQ(pts->records.size(), 4200u);
  std::ifstream csv(path("r.csv"));
  std::string line;
  std::getline(csv, line);
  std::size_t i = 0, differ = 0;
  for (; std::getline(csv, line) && i < pts->records.size(); ++i) {
    double x, y, z, d;
    int cyl, inlier;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%d,%d", &x, &y, &z, &d, &cyl, &inlier), 6);
    const std::vector<double>& v = pts->records[i].values;  // x y z shape distance r g b
    differ += v[0] != x || v[1] != y || v[2] != z || v[3] != (inlier ? cyl : 0) ||
              v[4] != (double)(float)d;
  }
  EXPECT_EQ(i, 4200u);
  EXPECT_EQ(differ, 0u) << "points whose segment record disagrees with the CSV";

  const ply::File mesh = ply::parse(test::read_file(path("m.ply")));
  ASSERT_TRUE(mesh.ok) << mesh.error;
  const Cylinder c = cylinder_of(j);
  double ends[2][3];
  for (int k = 0; k < 3; ++k)
    ends[0][k] = j["axis_start"][k].get<double>(), ends[1][k] = j["axis_end"][k].get<double>();
  const Vec3 p = vec3(c.point), a = vec3(c.axis);
  const double t0 = dot(vec3(ends[0]) - p, a), t1 = dot(vec3(ends[1]) - p, a);
  const ply::Element* verts = mesh.element("vertex");
  ASSERT_NE(verts, nullptr);
  ASSERT_EQ(verts->records.size(), 2u * (mesh_segments(j["arc_deg"].get<double>()) + 1));
  for (const ply::Record& v : verts->records) {
    const double* x = v.values.data();
    EXPECT_LE(std::fabs(signed_distance_unit_axis(c, x[0], x[1], x[2])), 1e-9 * (norm(p) + 51));
    const double along = dot(vec3(x) - p, a);
    EXPECT_TRUE(std::fabs(along - t0) < 1e-9 * 100 || std::fabs(along - t1) < 1e-9 * 100) << along;
  }
  for (const ply::Record& f : mesh.element("face")->records) EXPECT_EQ(f.values.at(0), 1);
}

TEST_F(FitRun, FixedRadiusIsKept) {
  write("scan.txt", synth::make(scan_shape()));
  Outcome r = run("--json --radius 50 scan.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = r.lines().at(0);
  EXPECT_EQ(j["radius"].get<double>(), 50.0);
  EXPECT_EQ(j["radius_stderr"].get<double>(), 0.0);
}

TEST_F(FitRun, MissingFileAmongGoodOnesIsReportedAndFails) {
  write("a.txt", synth::make(scan_shape()));
  write("b.txt", synth::make(scan_shape()));
  Outcome r = run("--json a.txt missing.txt b.txt");
  EXPECT_EQ(r.status, 1);
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0]["file"], "a.txt");
  EXPECT_TRUE(lines[0].contains("radius"));
  EXPECT_EQ(lines[1]["file"], "missing.txt");
  EXPECT_NE(lines[1]["error"].get<std::string>().find("missing.txt"), std::string::npos);
  EXPECT_EQ(lines[1].size(), 2u);
  EXPECT_EQ(lines[2]["file"], "b.txt");
  EXPECT_EQ(r.err_lines(), 1) << r.err;
  EXPECT_NE(r.err.find("missing.txt"), std::string::npos);

  Outcome t = run("a.txt missing.txt b.txt");
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.out.find("a.txt: "), std::string::npos);
  EXPECT_NE(t.out.find("b.txt: "), std::string::npos);
  EXPECT_EQ(t.out.find("missing"), std::string::npos);
  EXPECT_EQ(t.err_lines(), 1) << t.err;
}

TEST_F(FitRun, StoppedAtMaxStepsIsStatusThreeUnlessAFileFailed) {
  write("scan.txt", with_clutter(synth::make(scan_shape()), 300, 3));
  Outcome r = run("--json --max-steps 1 scan.txt");
  EXPECT_EQ(r.status, 3) << r.err;
  const Json j = r.lines().at(0);
  EXPECT_EQ(j["stop_reason"], "max_steps");
  EXPECT_EQ(j["steps"], 1);
  EXPECT_EQ(run("--json --max-steps 1 scan.txt missing.txt").status, 1);
}

TEST_F(FitRun, StandardInputIsAFile) {
  write("scan.txt", synth::make(scan_shape()));
  Outcome f = run("--json scan.txt");
  Outcome r = run("--json - < scan.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json a = f.lines().at(0), b = r.lines().at(0);
  EXPECT_EQ(b["file"], "-");
  EXPECT_EQ(b["points"], a["points"]);
  EXPECT_EQ(b["radius"], a["radius"]);
  EXPECT_EQ(b["axis_direction"], a["axis_direction"]);
}

TEST_F(FitRun, UsageErrorIsStatusTwoAndReadsNothing) {
  write("scan.txt", synth::make(scan_shape()));
  for (const char* args : {"--radius -1 scan.txt", "--cylinders 0 scan.txt", "--bogus scan.txt", "",
                           "--gui-steps 1 scan.txt scan.txt"}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err, "") << args;
  }
}

TEST_F(FitRun, TwoCylindersEachOnItsOwnPoints) {
  synth::Shape big = scan_shape(), small = scan_shape();
  big.angle0 = 0, big.angle1 = 360, big.n = 5000;
  small.cylinder = {{150, 20, 0}, {0.9, 0.1, -0.2}, 12};
  synth::normalise(small.cylinder.axis);
  small.angle0 = 0, small.angle1 = 360, small.n = 3000, small.length = 60, small.seed = 11;
  PointCloud cloud = synth::make(big), other = synth::make(small);
  for (std::size_t i = 0; i < other.size(); ++i)
    cloud.push_back(other.x[i], other.y[i], other.z[i]);
  write("two.txt", cloud);
  Outcome r = run("--json --cylinders 2 two.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 2u) << r.out;
  for (const synth::Shape* truth : {&big, &small}) {
    bool found = false;
    for (const Json& j : lines) {
      const Cylinder c = cylinder_of(j);
      if (std::fabs(c.radius - truth->cylinder.radius) > 0.1) continue;
      found = true;
      EXPECT_LT(angle_deg(c.axis, truth->cylinder.axis), 0.5);
      EXPECT_LT(to_line(c.point, truth->cylinder.point, truth->cylinder.axis), 0.2);
      EXPECT_NEAR(j["inliers"].get<double>(), (double)truth->n, 0.05 * truth->n);
    }
    EXPECT_TRUE(found) << "no cylinder of radius " << truth->cylinder.radius << " in\n" << r.out;
  }
  EXPECT_NE(lines[0]["cylinder"], lines[1]["cylinder"]);
}

// The map and the residuals of one run: the CSV agrees with the JSON, and
// the PNG is the map of the fit they describe, with the bump red, the dent
// blue and the clutter grey where the picture shows it.
TEST_F(FitRun, MapAndResidualsDescribeTheFit) {
  synth::Shape s = scan_shape();
  s.angle0 = 0, s.angle1 = 360, s.n = 60000, s.length = 40;
  s.patches = {{60, 90, 5, 15, 0.05}, {200, 230, -15, -5, -0.05}, {300, 330, -5, 5, 3.0}};
  write("bumpy.txt", synth::make(s));
  Outcome r = run("--json --map map.png --residuals res.csv bumpy.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = r.lines().at(0);

  // === Residuals
  std::ifstream csv(path("res.csv"));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "x,y,z,distance,cylinder,inlier");
  PointCloud cloud;
  FitResult fit;
  fit.ok = true;
  CylinderFit c;
  c.cylinder = cylinder_of(j);
  fit.cylinders = {c};
  std::size_t inliers = 0;
  while (std::getline(csv, line)) {
    double x, y, z, d;
    int cyl, inlier;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%d,%d", &x, &y, &z, &d, &cyl, &inlier), 6)
        << line;
    EXPECT_EQ(cyl, 1);
    EXPECT_NEAR(d, signed_distance(c.cylinder, x, y, z), 1e-9);
    cloud.push_back(x, y, z);
    fit.assignment.push_back(inlier ? 0 : -1);
    inliers += inlier;
  }
  EXPECT_EQ(cloud.size(), 60000u);
  EXPECT_EQ(inliers, j["inliers"].get<std::size_t>());
  // The same points in the same order as the file.
  PointCloud truth = synth::make(s);
  EXPECT_EQ(cloud.x, truth.x);
  EXPECT_EQ(cloud.z, truth.z);

  // === Map
  int w = 0, h = 0, n = 0;
  unsigned char* png = stbi_load(path("map.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(png, nullptr);
  DeviationMap m = render_deviation_map(cloud.view(), fit, 0);
  ASSERT_EQ(w, m.width);
  ASSERT_EQ(h, m.height);
  EXPECT_TRUE(std::equal(m.rgb.begin(), m.rgb.end(), png)) << "the PNG is not the fit's map";
  // Red and blue pixels of the plot, and where they gather.
  double red_x = 0, red_y = 0, blue_x = 0, blue_y = 0;
  int reds = 0, blues = 0, greys = 0;
  for (int y = m.plot_y; y < m.plot_y + m.plot_h; ++y)
    for (int x = m.plot_x; x < m.plot_x + m.plot_w; ++x) {
      const unsigned char* p = png + 3 * ((std::size_t)y * w + x);
      if (p[0] > p[1] + 60 && p[0] > p[2] + 60) ++reds, red_x += x, red_y += y;
      if (p[2] > p[0] + 60) ++blues, blue_x += x, blue_y += y;
      greys += p[0] == kMapOutlier.r && p[1] == kMapOutlier.g && p[2] == kMapOutlier.b;
    }
  stbi_image_free(png);
  ASSERT_GT(reds, 200);
  ASSERT_GT(blues, 200);
  EXPECT_GT(greys, 200);
  // The bump (60-90 degrees, 5-15 along) is left of and below the dent
  // (200-230 degrees, -15 to -5); where exactly depends on the fitted frame.
  int bx, by, dx, dy;
  double q[3];
  synth::surface_point(s.cylinder, 75, 10, 0, q);
  ASSERT_TRUE(deviation_map_pixel(m, c.cylinder, q[0], q[1], q[2], &bx, &by));
  synth::surface_point(s.cylinder, 215, -10, 0, q);
  ASSERT_TRUE(deviation_map_pixel(m, c.cylinder, q[0], q[1], q[2], &dx, &dy));
  EXPECT_NEAR(red_x / reds, m.plot_x + bx, 40);
  EXPECT_NEAR(red_y / reds, m.plot_y + by, 30);
  EXPECT_NEAR(blue_x / blues, m.plot_x + dx, 40);
  EXPECT_NEAR(blue_y / blues, m.plot_y + dy, 30);
}

// A scan in units near the largest or the smallest doubles: its figures,
// residuals and map are all finite (squares of such distances overflow).
TEST_F(FitRun, ExtremeScalesStayFinite) {
  for (double scale : {1e300, 1e-300}) {
    SCOPED_TRACE(scale);
    PointCloud cloud = synth::make(scan_shape());
    for (auto* v : {&cloud.x, &cloud.y, &cloud.z})
      for (double& c : *v) c *= scale;
    write("scaled.txt", cloud);
    Outcome r = run("--json --map scaled.png --residuals scaled.csv scaled.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(r.lines().at(0)["radius"].get<double>() / scale, 51, 0.05);
    const std::string csv = test::read_file(path("scaled.csv"));
    EXPECT_EQ(csv.find("inf"), std::string::npos);
    EXPECT_EQ(csv.find("nan"), std::string::npos);
    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load(path("scaled.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(png, nullptr);
    // The surface is drawn: hardly a pixel is left without data.
    int empty = 0;
    for (int i = 0; i < w * h; ++i)
      empty += png[3 * i] == kMapEmpty.r && png[3 * i + 1] == kMapEmpty.g &&
               png[3 * i + 2] == kMapEmpty.b;
    EXPECT_LT(empty, w * h / 50);
    stbi_image_free(png);
  }
}

// Exact points on a cylinder, fewer than the smallest shape the scene
// reports: one message saying how many points there are and how many a
// cylinder needs, whatever the count.
TEST_F(FitRun, SmallCloudsSayHowManyPointsACylinderNeeds) {
  for (int n : {5, 6, 29}) {
    SCOPED_TRACE(n);
    PointCloud cloud;
    for (int i = 0; i < n; ++i)
      cloud.push_back(10 * std::cos(0.2 * i), 10 * std::sin(0.2 * i), 3.0 * (i % 4));
    write("small.txt", cloud);
    Outcome r = run("small.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "arcball-fit: small.txt: " + std::to_string(n) +
                         " points are too few: a cylinder needs at least 30\n");
  }
}

// Files that hold no cylinder: each is reported as an error object and one
// line on standard error, with status 1, and never a non-finite number.
TEST_F(FitRun, BadFilesFailCleanly) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty.txt", ""},
      {"words.txt", "x y z\nhello world again\nmore words here\n"},
      {"one.txt", "1 2 3\n"},
      {"same.txt", std::string(200, ' ') +
                       [] {
                         std::string s;
                         for (int i = 0; i < 100; ++i) s += "4 5 6\n";
                         return s;
                       }()},
      {"line.txt",
       [] {
         std::string s;
         for (int i = 0; i < 100; ++i)
           s += std::to_string(i) + " " + std::to_string(2 * i) + " 0\n";
         return s;
       }()},
      {"nan.txt", "1 2 3\n4 5 nan\n7 8 9\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    dir_.write(k.name, k.content);
    Outcome r = run(std::string("--json ") + k.name);
    EXPECT_EQ(r.status, 1);
    auto lines = r.lines();
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0]["file"], k.name);
    EXPECT_TRUE(lines[0]["error"].is_string());
    EXPECT_EQ(r.err_lines(), 1) << r.err;
    EXPECT_EQ(r.err.rfind("arcball-fit: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(k.name), std::string::npos) << r.err;
  }
  Outcome d = run("--json .");
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.err_lines(), 1) << d.err;
}

}  // namespace
