// scene_score on a small labelled scene that the test writes as PCL
// writes its scans (binary_compressed, a label field, zero bytes after the
// block): two standing cylinders, a box and the table under them. The
// geometry stays; the labels and the objects table change from case to
// case, so that each verdict comes from a cylinder the segmentation finds
// for certain: the object, the table, the background, a non-cylindrical
// object, several objects, a second cylinder on one object, and a
// cylindrical object with no cylinder (missed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/numeric.h"
#include "pcd_writer.h"

namespace {

// What each point of the scene is.
enum class Part { kTable, kCylinderA, kCylinderB, kBox, kTablePatch };

struct LabelledScene {
  PointCloud cloud;
  std::vector<Part> part;
  std::vector<double> angle;  // around its cylinder's axis, for cylinder points
};

// Metres, as a depth camera gives them; 3-4 mm spacing, 0.3 mm noise.
LabelledScene MakeScene() {
  LabelledScene s;
  std::mt19937 rng(24);
  std::normal_distribution<double> noise(0.0, 0.0003);
  auto add = [&](double x, double y, double z, Part p, double a = 0.0) {
    s.cloud.push_back(x + noise(rng), y + noise(rng), z + noise(rng));
    s.part.push_back(p);
    s.angle.push_back(a);
  };
  struct Tube {
    double cx, cy, r, h;
    Part part;
  };
  const Tube tubes[] = {{-0.2, 0.0, 0.04, 0.12, Part::kCylinderA},
                        {0.15, 0.15, 0.06, 0.10, Part::kCylinderB}};
  const double step = 0.003;
  for (const Tube& t : tubes) {
    const int around = static_cast<int>(2 * kPi * t.r / step);
    for (int i = 0; i < around; ++i)
      for (double z = step; z <= t.h; z += step) {
        const double a = 2 * kPi * i / around;
        add(t.cx + t.r * std::cos(a), t.cy + t.r * std::sin(a), z, t.part, a);
      }
  }
  // The box: 0.12 x 0.08 x 0.10 at (0.1, -0.2), its top and four sides.
  const double bx = 0.1, by = -0.2, hx = 0.06, hy = 0.04, bh = 0.10;
  for (double u = -hx; u <= hx; u += step)
    for (double v = -hy; v <= hy; v += step) add(bx + u, by + v, bh, Part::kBox);
  for (double z = step; z < bh; z += step) {
    for (double u = -hx; u <= hx; u += step) {
      add(bx + u, by - hy, z, Part::kBox);
      add(bx + u, by + hy, z, Part::kBox);
    }
    for (double v = -hy; v <= hy; v += step) {
      add(bx - hx, by + v, z, Part::kBox);
      add(bx + hx, by + v, z, Part::kBox);
    }
  }
  // The table, 0.8 x 0.8 at z = 0, but under the objects; one corner
  // patch of it is set apart (a cylindrical object's label there makes an
  // object that no cylinder can find).
  const double table_step = 0.004;
  for (double x = -0.4; x <= 0.4; x += table_step)
    for (double y = -0.4; y <= 0.4; y += table_step) {
      bool under = std::hypot(x + 0.2, y) < 0.045 || std::hypot(x - 0.15, y - 0.15) < 0.065 ||
                   (std::fabs(x - bx) < hx + 0.005 && std::fabs(y - by) < hy + 0.005);
      if (under) continue;
      add(x, y, 0.0, x > 0.3 && y > 0.3 ? Part::kTablePatch : Part::kTable);
    }
  return s;
}

const LabelledScene& Scene() {
  static const LabelledScene scene = MakeScene();
  return scene;
}

// The labels of one case: cylinder A object 1, B object 2, the box object
// 3, the table 1, unless the case says otherwise. The thirds label B's
// points by angle (three objects' labels on one cylinder).
struct Labels {
  std::uint32_t a = 20, b = 20 + 10, box = 40, table = 1, patch = 1;
  bool b_in_thirds = false;
};

std::vector<std::uint32_t> LabelsOf(const Labels& l) {
  const LabelledScene& s = Scene();
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.part.size(); ++i) {
    switch (s.part[i]) {
      case Part::kTable: out.push_back(l.table); break;
      case Part::kTablePatch: out.push_back(l.patch); break;
      case Part::kBox: out.push_back(l.box); break;
      case Part::kCylinderA: out.push_back(l.a); break;
      case Part::kCylinderB: {
        const int third = static_cast<int>(s.angle[i] / (2 * kPi / 3));
        out.push_back(l.b_in_thirds ? 50 + 10 * std::min(third, 2) : l.b);
        break;
      }
    }
  }
  return out;
}

struct Case {
  const char* name;
  Labels labels;
  std::string objects;                  // the objects table, after "scene\t"
  std::multiset<std::string> verdicts;  // of the two cylinders
  std::string summary;                  // up to the seconds
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kSummary = "  summary: cylindrical objects ";

const Case kCases[] = {
    {"as_labelled",
     {},
     "1\tcylinder\tcan\n2\tcylinder\tpot\n3\tbox\tbox\n",
     {"object 1", "object 2"},
     "2, found 2, missed 0, inner walls marked 0, false cylinders 0 (table 0, background 0, "
     "several objects 0, "
     "non-cylindrical 0, second on an object 0)"},
    {"b_labelled_table",
     {20, 1},
     "1\tcylinder\tcan\n3\tbox\tbox\n",
     {"object 1", "table"},
     "1, found 1, missed 0, inner walls marked 0, false cylinders 1 (table 1, background 0, "
     "several objects 0, "
     "non-cylindrical 0, second on an object 0)"},
    {"b_labelled_background",
     {20, 10},
     "1\tcylinder\tcan\n3\tbox\tbox\n",
     {"object 1", "background"},
     "1, found 1, missed 0, inner walls marked 0, false cylinders 1 (table 0, background 1, "
     "several objects 0, "
     "non-cylindrical 0, second on an object 0)"},
    {"b_a_bowl",
     {},
     "1\tcylinder\tcan\n2\tbowl\tbowl\n3\tbox\tbox\n",
     {"object 1", "a box/non-cylindrical object (object 2, bowl)"},
     "1, found 1, missed 0, inner walls marked 0, false cylinders 1 (table 0, background 0, "
     "several objects 0, "
     "non-cylindrical 1, second on an object 0)"},
    {"both_on_object_1",
     {20, 21},
     "1\tcylinder\tcan and its handle\n3\tbox\tbox\n",
     {"object 1", "second on object 1"},
     "1, found 1, missed 0, inner walls marked 0, false cylinders 1 (table 0, background 0, "
     "several objects 0, "
     "non-cylindrical 0, second on an object 1)"},
    // A third of B each for objects 4, 5 and 6: no group holds half.
    {"b_over_three_objects",
     {20, 0, 40, 1, 1, true},
     "1\tcylinder\tcan\n3\tbox\tbox\n4\tother\ta\n5\tother\tb\n6\tother\tc\n",
     {"object 1", "several objects"},
     "1, found 1, missed 0, inner walls marked 0, false cylinders 1 (table 0, background 0, "
     "several objects 1, "
     "non-cylindrical 0, second on an object 0)"},
    // A flat patch of the table labelled as a cylindrical object 7.
    {"a_cylindrical_object_missed",
     {20, 30, 40, 1, 80},
     "1\tcylinder\tcan\n2\tcylinder\tpot\n3\tbox\tbox\n7\tcylinder\ta tin no one sees\n",
     {"object 1", "object 2"},
     "3, found 2, missed 1, inner walls marked 0, false cylinders 0 (table 0, background 0, "
     "several objects 0, "
     "non-cylindrical 0, second on an object 0)"},
};

std::string Shell(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

class SceneScore : public ::testing::TestWithParam<Case> {};

TEST_P(SceneScore, VerdictsFollowTheLabels) {
  const Case& c = GetParam();
  const std::string dir =
      std::string(TEST_BINARY_DIR) + "/scene_score_" + c.name + "_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  const std::string scan = dir + "/shelf.pcd", objects = dir + "/objects.tsv";
  const std::vector<std::uint32_t> labels = LabelsOf(c.labels);
  std::string error;
  ASSERT_TRUE(write_pcd_compressed(scan, Scene().cloud, Scene().cloud.size(), 1, &error, &labels))
      << error;
  {
    // PCL's padding after the block, and the objects table.
    std::ofstream(scan, std::ios::app | std::ios::binary) << std::string(3889, '\0');
    std::string table = "# scene\tobject\tkind\twhat\n";
    std::size_t start = 0;
    for (std::size_t end; (end = c.objects.find('\n', start)) != std::string::npos; start = end + 1)
      table += "shelf\t" + c.objects.substr(start, end - start + 1);
    std::ofstream(objects) << table;
  }
  const std::string out = Shell(std::string("'") + SCENE_SCORE + "' --cylinders 2 --objects '" +
                                objects + "' '" + scan + "' 2>&1; echo \"status $?\"");
  std::system(("rm -rf '" + dir + "'").c_str());

  // "  K  RADIUS  INLIERS  FROM  SHARE  VERDICT"
  const std::regex row(
      R"(^  \d+ +[0-9.e-]+ +\d+ +(table|background|object \d+) +([0-9.]+) +(.+)$)");
  std::multiset<std::string> verdicts;
  std::string summary;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) verdicts.insert(m[3]);
    if (line.rfind(kSummary, 0) == 0) summary = line.substr(kSummary.size());
  }
  EXPECT_EQ(verdicts, c.verdicts) << out;
  EXPECT_EQ(summary.substr(0, c.summary.size()), c.summary) << out;
  EXPECT_NE(out.find("status 0"), std::string::npos) << out;
  // The box is an object of its own, with no cylinder.
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n  3 +box +\d+ +- +box\n)"))) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, SceneScore, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
