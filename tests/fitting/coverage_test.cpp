// The arc that angles around an axis cover: the scan's edge is the longest
// empty gap of 20 degrees or more, smaller gaps are holes, and the arc's
// ends are the angles themselves (or whole half-degree bins).
#include "fitting/coverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {

// Angles from `from` to `to` (degrees, to below from + 360) every `step`.
std::vector<double> Sweep(double from, double to, double step) {
  std::vector<double> v;
  for (int k = 0; from + k * step <= to + 1e-12; ++k)
    v.push_back(std::fmod(from + k * step, 360.0));
  return v;
}

std::vector<double> Join(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ArcCase {
  const char* name;
  std::vector<double> angles;
  CoveredArc arc, bin_arc;
};

void PrintTo(const ArcCase& c, std::ostream* os) { *os << c.name; }

class ArcCoverageTest : public ::testing::TestWithParam<ArcCase> {};

::testing::AssertionResult SameArc(const CoveredArc& got, const CoveredArc& want) {
  if (std::fabs(got.start_deg - want.start_deg) <= 1e-12 &&
      std::fabs(got.span_deg - want.span_deg) <= 1e-12)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "start " << got.start_deg << " span " << got.span_deg << ", expected start "
         << want.start_deg << " span " << want.span_deg;
}

TEST_P(ArcCoverageTest, ArcAndBinArc) {
  const ArcCase& c = GetParam();
  ArcCoverage all;
  for (double a : c.angles) all.add(a);
  EXPECT_TRUE(SameArc(all.arc(), c.arc)) << "arc";
  EXPECT_TRUE(SameArc(all.bin_arc(), c.bin_arc)) << "bin arc";

  // The same angles gathered in two halves, merged either way round.
  ArcCoverage odd, even;
  for (std::size_t k = 0; k < c.angles.size(); ++k) (k % 2 ? odd : even).add(c.angles[k]);
  ArcCoverage merged = odd;
  merged.merge(even);
  even.merge(odd);
  for (const ArcCoverage& m : {merged, even}) {
    EXPECT_TRUE(SameArc(m.arc(), c.arc)) << "merged";
    EXPECT_TRUE(SameArc(m.bin_arc(), c.bin_arc)) << "merged";
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const ArcCase kArcCases[] = {
    // Nothing tells where an edge is.
    {"NoAngle", {}, {0, 360}, {0, 360}},
    {"FullTube", Sweep(0, 359.9, 0.1), {0, 360}, {0, 360}},
    // Bins 20 to 260 hold angles: 241 half degrees.
    {"ArcFrom10To130", Sweep(10, 130, 1), {10, 120}, {10, 120.5}},
    {"ArcAcrossZero", Sweep(300, 420, 0.25), {300, 120}, {300, 120.5}},
    // A gap of 15 degrees is a hole, not an edge.
    {"HoleOf15Degrees", Join(Sweep(0, 100, 0.5), Sweep(115.5, 359.5, 0.5)), {0, 360}, {0, 360}},
    // 40 empty bins, 680 to 719: exactly the smallest edge.
    {"GapOfExactly20Degrees", Sweep(0, 339.5, 0.5), {0, 339.5}, {0, 340}},
    {"GapJustBelow20Degrees", Sweep(0, 340, 0.5), {0, 360}, {0, 360}},
    // Two edges: the longer one cuts (200 to 360, not 100 to 130, found
    // first); of two equal ones the first from 0.
    {"LongerGapWins", Join(Sweep(0, 100, 0.5), Sweep(130, 200, 0.5)), {0, 200}, {0, 200.5}},
    {"EqualGapsTheFirstFrom0",
     Join(Sweep(0, 100, 0.5), Sweep(200, 260, 0.5)),
     {200, 260},
     {200, 260.5}},
    {"OneAngle", {45.2}, {45.2, 0}, {45, 0.5}},
    // Outside [0, 360) taken modulo 360; not finite ignored.
    {"WrappedAndNotFinite", {370, -10, kNaN, kInf, -kInf}, {350, 20}, {350, 20.5}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArcCoverageTest, ::testing::ValuesIn(kArcCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArcCoverage, EmptyUntilAnAngleIsAdded) {
  ArcCoverage c;
  EXPECT_TRUE(c.empty());
  c.add(kNaN);
  EXPECT_TRUE(c.empty());
  c.add(359.999);
  EXPECT_FALSE(c.empty());
}

}  // namespace
