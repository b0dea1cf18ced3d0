// What arcball-fit writes for a fitted file: the JSON objects, the table a
// person reads, and the residuals CSV, from fits built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/gui_driver.h"
#include "fit_cli/fit_cli.h"
#include "test_common.h"

namespace {

// A file with two cylinders along z: r = 1 at the origin, r = 2 at x = 10.
FileReport two_cylinders() {
  FileReport r;
  r.file = "scan.ply";
  r.ok = true;
  r.format = ScanFormat::kPly;
  r.read = true;
  r.points = 4;
  r.skipped = 3;
  r.seconds = 0.25;
  r.fit.ok = true;
  CylinderFit a;
  a.cylinder = {{0, 0, 0}, {0, 0, 1}, 1};
  a.radius_stderr = 0.001;
  a.axis_stderr_deg = 0.02;
  a.inliers = 1;
  a.length = 12.5;
  a.rms = 0.5;
  a.max_abs_distance = 0.5;
  a.steps = 7;
  a.axis_start[2] = -2.5;
  a.axis_end[2] = 10;
  a.arc_deg = 120;
  a.trace = {{1, 0.75, 1.5, 2.0, 0.125}, {2, 0.5, 1, 0.5, 0.0625}};
  CylinderFit b = a;
  b.cylinder = {{10, 0, 0}, {0, 0, 1}, 2};
  b.stop_reason = StopReason::kMaxSteps;
  b.trace.clear();
  r.fit.cylinders = {a, b};
  r.fit.assignment = {0, 1, -1, -1};
  return r;
}

TEST(Report, JsonObjectHasEveryFigureInOrder) {
  FileReport r = two_cylinders();
  nlohmann::ordered_json j = cylinder_json(r, 1, false);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"file",
                                             "shape",
                                             "cylinder",
                                             "points",
                                             "skipped",
                                             "inliers",
                                             "radius",
                                             "radius_stderr",
                                             "axis_point",
                                             "axis_direction",
                                             "axis_stderr_deg",
                                             "length",
                                             "rms",
                                             "max_abs_distance",
                                             "steps",
                                             "stop_reason",
                                             "axis_start",
                                             "axis_end",
                                             "arc_deg",
                                             "pieces",
                                             "coaxial_with",
                                             "seconds"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(j["file"], "scan.ply");
  EXPECT_EQ(j["shape"], "cylinder");
  EXPECT_EQ(j["skipped"], 3);
  EXPECT_EQ(j["cylinder"], 2);
  EXPECT_EQ(j["points"], 4);
  EXPECT_EQ(j["radius"], 2.0);
  EXPECT_EQ(j["axis_point"], nlohmann::ordered_json::array({10.0, 0.0, 0.0}));
  EXPECT_EQ(j["axis_direction"], nlohmann::ordered_json::array({0.0, 0.0, 1.0}));
  EXPECT_EQ(j["stop_reason"], "max_steps");
  EXPECT_EQ(j["axis_start"], nlohmann::ordered_json::array({0.0, 0.0, -2.5}));
  EXPECT_EQ(j["axis_end"], nlohmann::ordered_json::array({0.0, 0.0, 10.0}));
  EXPECT_EQ(j["arc_deg"], 120.0);
  // Without what the scene knows of it: one piece, end to end, and no
  // other cylinder it lies in.
  EXPECT_EQ(j["pieces"].dump(), R"([{"inliers":1,"start":[0.0,0.0,-2.5],"end":[0.0,0.0,10.0]}])");
  EXPECT_TRUE(j["coaxial_with"].is_null());
  EXPECT_EQ(j["seconds"], 0.25);

  nlohmann::ordered_json t = cylinder_json(r, 0, true)["trace"];
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].dump(),
            R"({"step":2,"rms":0.5,"radius":1.0,"axis_turn_deg":0.5,"point_shift":0.0625})");
}

TEST(Report, JsonLinesOnePerCylinderOrTheError) {
  FileReport r = two_cylinders();
  const std::string lines = file_json_lines(r, false);
  std::istringstream in(lines);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    EXPECT_EQ(nlohmann::json::parse(line)["cylinder"], n);
    EXPECT_EQ(line.find("trace"), std::string::npos);
  }
  EXPECT_EQ(n, 2);
  EXPECT_EQ(lines.back(), '\n');

  FileReport bad;
  bad.file = "missing.txt";
  bad.error = "missing.txt: No such file or directory";
  EXPECT_EQ(file_json_lines(bad, true),
            "{\"file\":\"missing.txt\",\"error\":\"missing.txt: No such file or directory\"}\n");
  EXPECT_EQ(file_table(bad, true), "");
}

// A cylinder in two pieces along its axis and its inner wall, a plane in
// two pieces: the JSON lists them (numbers from 1), the table says so in a
// line under the rows.
TEST(Report, PiecesAndInnerWallsAreListed) {
  FileReport r = two_cylinders();
  r.fit.layout.resize(2);
  AxisPiece low, high;
  low.inliers = 3, low.start[2] = -2.5, low.end[2] = 1.5;     // 4 long
  high.inliers = 5, high.start[2] = 4.0, high.end[2] = 10.0;  // 6 long
  r.fit.layout[0].pieces = {low, high};
  r.fit.layout[1].coaxial_with = 0;
  PlaneFit p = {{0.0, 0.0, 1.0}, {5.0, 0.0, 0.0}, 2, 0.125, {40.0, 20.0}, {}};
  PlanePiece left, right;
  left.inliers = 7, right.inliers = 2;
  p.pieces = {left, right};
  r.fit.planes = {p};

  const nlohmann::ordered_json first = cylinder_json(r, 0, false);
  EXPECT_EQ(first["pieces"].size(), 2u);
  EXPECT_EQ(first["pieces"][1]["inliers"], 5);
  EXPECT_EQ(first["pieces"][1]["start"], nlohmann::ordered_json::array({0.0, 0.0, 4.0}));
  EXPECT_TRUE(first["coaxial_with"].is_null());
  EXPECT_EQ(cylinder_json(r, 1, false)["coaxial_with"], 1);
  EXPECT_EQ(plane_json(r, 0)["pieces"][0]["inliers"], 7);

  const std::string table = file_table(r, false, true, false);
  EXPECT_NE(table.find("  cylinder 1: 2 pieces along the axis, 4 long (3 inliers) and 6 long "
                       "(5 inliers)\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("  cylinder 2: the inner wall of cylinder 1 (on its axis)\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("  plane 1: 2 pieces, 7 and 2 inliers\n"), std::string::npos) << table;
}

TEST(Report, TableIsAlignedUnderItsHeader) {
  FileReport r = two_cylinders();
  r.fit.cylinders.pop_back();
  r.fit.cylinders[0].cylinder.axis[0] = 0.6;
  r.fit.cylinders[0].cylinder.axis[2] = 0.8;
  r.fit.cylinders[0].inliers = 1234;
  // Columns as wide as their widest cell, two blanks apart: by default the
  // radius, its error, the direction, inliers, rms, length and arc.
  EXPECT_EQ(file_table(r, false),
            "scan.ply: 4 points (3 skipped), ply, 0.25 s\n"
            "  cyl  radius  ± stderr  direction                    inliers  rms  length  arc deg\n"
            "  1    1       ± 0.001   (0.60000, 0.00000, 0.80000)  1234     0.5  12.5    120\n");
  // --wide: every figure.
  const std::string expected =
      "scan.ply: 4 points (3 skipped), ply, 0.25 s\n"
      "  cyl  radius  ± stderr  axis point  direction                    axis ± deg  inliers"
      "  rms  max  length  arc deg  steps  stop       axis start    axis end\n"
      "  1    1       ± 0.001   (0, 0, 0)   (0.60000, 0.00000, 0.80000)  0.02        1234   "
      "  0.5  0.5  12.5    120      7      converged  (0, 0, -2.5)  (0, 0, 10)\n"
      "  cylinder 1, iterations:\n"
      "    step  rms   radius  axis turn deg  point shift\n"
      "    1     0.75  1.5     2              0.125\n"
      "    2     0.5   1       0.5            0.0625\n";
  EXPECT_EQ(file_table(r, true, false, true), expected);
}

// The default table fits a terminal of 120 columns whatever its figures:
// here each as long as its format makes it (negative components, counts
// of ten digits, numbers in exponent form).
TEST(Report, DefaultTableFitsOneHundredTwentyColumns) {
  FileReport r = two_cylinders();
  for (CylinderFit& c : r.fit.cylinders) {
    c.cylinder = {{-4512345.678, -5234567.891, -300.25}, {-0.6, -0.48, -0.64}, 1.23456e-05};
    c.radius_stderr = 1.2e-05;
    c.inliers = 1234567890;
    c.rms = -1.234e-05;
    c.length = -1.23456e-05;
    c.arc_deg = 359.9;
  }
  std::istringstream table(file_table(r, false));
  std::string line;
  while (std::getline(table, line)) {
    std::size_t columns = 0;
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    EXPECT_LE(columns, 120u) << line;
  }
}

// Survey coordinates keep the digits the fit resolves: a coordinate gets
// six significant digits plus one per decade it lies above the radius, so
// 4512345.678 next to a radius of 0.125 (7 decades) prints with 13, where
// six would print 4.51235e+06 and lose a kilometre's last metres.
TEST(Report, TableKeepsTheMillimetresOfSurveyCoordinates) {
  FileReport r = two_cylinders();
  r.fit.cylinders.pop_back();
  CylinderFit& f = r.fit.cylinders[0];
  f.cylinder = {{4512345.678, 5234567.891, 300.25}, {0, 0, 1}, 0.125};
  const double start[3] = {4512345.678, 5234567.891, 298.5};
  const double end[3] = {4512345.678, 5234567.891, 302.125};
  std::copy(start, start + 3, f.axis_start);
  std::copy(end, end + 3, f.axis_end);
  const std::string table = file_table(r, false, false, true);
  for (const char* cell :
       {"(4512345.678, 5234567.891, 300.25)", "(4512345.678, 5234567.891, 298.5)",
        "(4512345.678, 5234567.891, 302.125)"})
    EXPECT_NE(table.find(cell), std::string::npos) << cell << " not in\n" << table;
  // Within ten radii of the origin the cells stay as they were: six digits.
  f.cylinder = {{1.23456789, -0.000123456789, 0}, {0, 0, 1}, 2};
  EXPECT_NE(file_table(r, false, false, true).find("(1.23457, -0.000123457, 0)"),
            std::string::npos);
  // A plane's point as well, by its smaller extent: 0.5 is 7 decades
  // below 4512345.678, so 13 digits.
  PlaneFit floor;
  floor.normal[0] = 0, floor.normal[1] = 0, floor.normal[2] = 1;
  floor.point[0] = 4512345.678, floor.point[1] = 5234567.891, floor.point[2] = 299.5;
  floor.extent[0] = 3, floor.extent[1] = 0.5;
  r.fit.planes = {floor};
  const std::string with_plane = file_table(r, false, true);
  EXPECT_NE(with_plane.find("(4512345.678, 5234567.891, 299.5)"), std::string::npos) << with_plane;
}

// A floor under the two cylinders: z = 0, its points' centroid at
// (5, 0, 0), 40 by 20.
PlaneFit floor_plane() {
  PlaneFit p;
  p.normal[0] = 0, p.normal[1] = 0, p.normal[2] = 1;
  p.point[0] = 5, p.point[1] = 0, p.point[2] = 0;
  p.inliers = 2;
  p.rms = 0.125;
  p.extent[0] = 40, p.extent[1] = 20;
  return p;
}

TEST(Report, PlanesFollowTheCylindersWhenAsked) {
  FileReport r = two_cylinders();
  r.fit.planes = {floor_plane()};
  // Without --planes the planes are not reported.
  EXPECT_EQ(file_json_lines(r, false), file_json_lines(two_cylinders(), false));
  EXPECT_EQ(file_table(r, false), file_table(two_cylinders(), false));

  const std::string lines = file_json_lines(r, false, true);
  std::istringstream in(lines);
  std::string line;
  std::vector<nlohmann::ordered_json> objects;
  while (std::getline(in, line)) objects.push_back(nlohmann::ordered_json::parse(line));
  ASSERT_EQ(objects.size(), 3u) << lines;
  EXPECT_EQ(objects[0]["shape"], "cylinder");
  EXPECT_EQ(objects[1]["shape"], "cylinder");
  EXPECT_EQ(objects[2].dump(),
            R"({"file":"scan.ply","shape":"plane","plane":1,"points":4,"skipped":3,"inliers":2,)"
            R"("normal":[0.0,0.0,1.0],"point":[5.0,0.0,0.0],"rms":0.125,"extent":[40.0,20.0],)"
            R"("pieces":[],"seconds":0.25})");

  r.fit.cylinders.pop_back();
  const std::string expected =
      "scan.ply: 4 points (3 skipped), ply, 0.25 s\n"
      "  cyl  radius  ± stderr  direction                    inliers  rms  length  arc deg\n"
      "  1    1       ± 0.001   (0.00000, 0.00000, 1.00000)  1        0.5  12.5    120\n"
      "  plane  normal                       point      inliers  rms    extent\n"
      "  1      (0.00000, 0.00000, 1.00000)  (5, 0, 0)  2        0.125  40 x 20\n";
  EXPECT_EQ(file_table(r, false, true), expected);
}

// A file where no cylinder is supported: its planes (when asked), then the
// error object, which says how many points were skipped once the file
// was read.
TEST(Report, NoCylinderStillReportsThePlanes) {
  FileReport r = two_cylinders();
  r.ok = false;
  r.error = "scan.ply: no cylinder found";
  r.fit.ok = false;
  r.fit.cylinders.clear();
  r.fit.planes = {floor_plane()};
  EXPECT_EQ(file_json_lines(r, false),
            "{\"file\":\"scan.ply\",\"error\":\"scan.ply: no cylinder found\",\"skipped\":3}\n");
  const std::string with_planes = file_json_lines(r, false, true);
  EXPECT_EQ(with_planes.find("{\"file\":\"scan.ply\",\"shape\":\"plane\",\"plane\":1,"), 0u)
      << with_planes;
  EXPECT_NE(with_planes.find("\n{\"file\":\"scan.ply\",\"error\":"), std::string::npos)
      << with_planes;
  EXPECT_EQ(file_table(r, false), "");
  EXPECT_EQ(file_table(r, false, true),
            "scan.ply: 4 points (3 skipped), ply, 0.25 s\n"
            "  plane  normal                       point      inliers  rms    extent\n"
            "  1      (0.00000, 0.00000, 1.00000)  (5, 0, 0)  2        0.125  40 x 20\n");
}

// --crop: the points outside the box are counted beside the skipped ones,
// in the header line (only when there are any) and in every JSON object.
TEST(Report, CroppedPointsAreCountedBesideTheSkipped) {
  FileReport r = two_cylinders();
  r.crop = true;
  r.cropped = 6;
  const std::string table = file_table(r, false);
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "scan.ply: 4 points (3 skipped, 6 cropped), ply, 0.25 s");
  r.skipped = 0;
  EXPECT_EQ(file_table(r, false).rfind("scan.ply: 4 points (6 cropped), ply", 0), 0u);
  const std::string head = R"({"file":"scan.ply","shape":"cylinder","cylinder":1,"points":4,)"
                           R"("skipped":0,"cropped":6,"inliers":)";
  EXPECT_EQ(cylinder_json(r, 0, false).dump().rfind(head, 0), 0u);
  r.cropped = 0;
  EXPECT_EQ(file_table(r, false).rfind("scan.ply: 4 points, ply", 0), 0u);
  r.cropped = 6;
  r.ok = false;
  r.error = "scan.ply: no cylinder found";
  EXPECT_EQ(file_json_lines(r, false),
            "{\"file\":\"scan.ply\",\"error\":\"scan.ply: no cylinder found\",\"skipped\":0,"
            "\"cropped\":6}\n");
}

TEST(Report, ResidualsGoToTheirOwnOrTheNearestCylinder) {
  FileReport r = two_cylinders();
  // Inlier of 1; inlier of 2; no one's, nearer 1 (|-1| < 8); no one's,
  // nearer 2 (1 < 6); on plane 1, so no cylinder's inlier, nearer 2
  // (|-1| < 9).
  r.fit.assignment.push_back(-2);
  const double x[] = {1.5, 13, 0, 7, 9}, y[] = {0, 0, 0, 0, 0}, z[] = {0, 0, 5, 0, 0};
  CloudView cloud{x, y, z, 5};
  gui::TempDir dir;
  const std::string path = dir.path() + "/r.csv";
  std::string error;
  ASSERT_TRUE(write_residuals(path, cloud, r.fit, &error)) << error;
  EXPECT_EQ(test::read_file(path),
            "x,y,z,distance,cylinder,inlier\n"
            "1.5,0,0,0.5,1,1\n"
            "13,0,0,1,2,1\n"
            "0,0,5,-1,1,0\n"
            "7,0,0,1,2,0\n"
            "9,0,0,-1,2,0\n");

  EXPECT_FALSE(write_residuals(dir.path() + "/no/such/r.csv", cloud, r.fit, &error));
  EXPECT_EQ(error.rfind(dir.path() + "/no/such/r.csv: ", 0), 0u) << error;
}

TEST(Report, ResidualsKeepEveryDigit) {
  FileReport r = two_cylinders();
  const double x[] = {0.1 + 0.2}, y[] = {1.0 / 3}, z[] = {-2e-300};
  CloudView cloud{x, y, z, 1};
  r.fit.assignment = {0};
  gui::TempDir dir;
  const std::string path = dir.path() + "/r.csv";
  std::string error;
  ASSERT_TRUE(write_residuals(path, cloud, r.fit, &error)) << error;
  std::istringstream in(test::read_file(path));
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  double v[4];
  char* p = &row[0];
  for (double& value : v) {
    value = std::strtod(p, &p);
    ++p;  // the comma
  }
  EXPECT_EQ(v[0], x[0]);
  EXPECT_EQ(v[1], y[0]);
  EXPECT_EQ(v[2], z[0]);
  // Cylinder 1 stands on the z axis with radius 1.
  EXPECT_DOUBLE_EQ(v[3], std::sqrt(x[0] * x[0] + y[0] * y[0]) - 1);
}

}  // namespace
