// The robust cylinder fitter against scans of known truth: exact recovery
// without noise at every scale, statistical bounds with noise, outliers,
// a fixed radius, two cylinders, the output conventions, determinism over
// thread counts, and degenerate clouds that must fail cleanly.
#include "fitting/cylinder_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fitting/cylinder.h"
#include "fitting/cylinder_fit_internal.h"
#include "geometry/numeric.h"
#include "scan_generator.h"
#include "truth_errors.h"

namespace {

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Every number of a result is finite and the assignment covers the cloud.
::testing::AssertionResult AllFinite(const FitResult& r, std::size_t n) {
  if (r.assignment.size() != n)
    return ::testing::AssertionFailure()
           << "assignment of " << r.assignment.size() << " for " << n << " points";
  for (std::size_t k = 0; k < r.cylinders.size(); ++k) {
    const CylinderFit& f = r.cylinders[k];
    for (const FitFigure& figure : fit_figures()) {
      const FigureValue v = figure.value(f);
      for (int i = 0; i < figure_numbers(figure.kind); ++i)
        if (!std::isfinite(v.number[i]))
          return ::testing::AssertionFailure()
                 << "cylinder " << k << " " << figure.key << " is " << v.number[i];
    }
    for (const TraceStep& t : f.trace)
      for (const TraceFigure& figure : trace_figures())
        if (!std::isfinite(t.*figure.value))
          return ::testing::AssertionFailure()
                 << "cylinder " << k << " trace step " << t.step << " " << figure.key;
    if (!fit_is_finite(f)) return ::testing::AssertionFailure() << "fit_is_finite says no";
  }
  for (std::int32_t a : r.assignment)
    if (a < -1 || a >= static_cast<std::int32_t>(r.cylinders.size()))
      return ::testing::AssertionFailure() << "assignment " << a;
  return ::testing::AssertionSuccess();
}

FitOptions OptionsFor(const Scan& scan) {
  FitOptions o;
  o.fixed_radius = scan.fixed_radius;
  o.radius = scan.truth[0].radius;
  o.max_cylinders = static_cast<int>(scan.truth.size());
  return o;
}

PointCloud Scaled(const PointCloud& c, double s, double shift) {
  PointCloud out;
  for (std::size_t i = 0; i < c.size(); ++i)
    out.push_back(c.x[i] * s + shift, c.y[i] * s + shift, c.z[i] * s + shift);
  return out;
}

// === Noise-free recovery, at every scale

struct ScaleCase {
  const char* name;
  double scale;
  double shift;  // added to every coordinate after scaling
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class NoiseFreeTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(NoiseFreeTest, RecoversTheTruthToOneInABillion) {
  const ScaleCase& c = GetParam();
  const Scan scan = make_scan(ScanKind::kNoiseFree);
  const PointCloud cloud = Scaled(scan.cloud, c.scale, c.shift);
  const ScanTruth& t = scan.truth[0];
  const double point[3] = {t.point[0] * c.scale + c.shift, t.point[1] * c.scale + c.shift,
                           t.point[2] * c.scale + c.shift};
  for (bool robust : {true, false}) {
    FitOptions o;
    o.robust = robust;
    const FitResult r = fit_cylinders(cloud.view(), o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.cylinders.size(), 1u);
    const CylinderFit& f = r.cylinders[0];
    const double radius = t.radius * c.scale;
    EXPECT_LE(std::fabs(f.cylinder.radius - radius), 1e-9 * radius) << "robust " << robust;
    EXPECT_LE(truth::line_angle_deg(f.cylinder.axis, t.axis) * kPi / 180.0, 1e-9)
        << "robust " << robust;
    EXPECT_LE(truth::distance_to_line(point, f.cylinder.point, f.cylinder.axis), 1e-9 * radius)
        << "robust " << robust;
    EXPECT_EQ(f.inliers, cloud.size());
    EXPECT_EQ(f.stop_reason, StopReason::kConverged);
    // Truth's length is 200; the sample's extent is within a few spacings.
    EXPECT_NEAR(f.length, t.length * c.scale, 0.5 * c.scale);
    EXPECT_LE(f.rms, 1e-9 * radius);
    EXPECT_TRUE(AllFinite(r, cloud.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, NoiseFreeTest,
                         ::testing::Values(ScaleCase{"unit", 1.0, 0.0},
                                           ScaleCase{"far_from_origin", 1.0, 1e4},
                                           ScaleCase{"tiny", 1e-8, 0.0},
                                           ScaleCase{"large", 1e8, 0.0},
                                           ScaleCase{"near_the_smallest_normal", 1e-305, 0.0},
                                           ScaleCase{"near_the_largest_double", 5e305, 0.0}),
                         [](const ::testing::TestParamInfo<ScaleCase>& i) { return i.param.name; });

TEST(CylinderFitTest, RecoversAxesInEveryOrientation) {
  // Axes along the coordinate axes (where the frame about the axis must
  // switch its helper), a skew one, and one pointing mostly downwards,
  // which the result turns to its largest component positive.
  const struct {
    double axis[3];
    double expected[3];  // unit, largest component positive
  } cases[] = {
      {{1, 0, 0}, {1, 0, 0}},
      {{0, 1, 0}, {0, 1, 0}},
      {{0, 0, 1}, {0, 0, 1}},
      {{1, 1, 1}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}},
      {{0.3, -0.2, -1}, {-0.3 / std::sqrt(1.13), 0.2 / std::sqrt(1.13), 1 / std::sqrt(1.13)}}};
  for (const auto& c : cases) {
    const double len = std::sqrt(Dot(c.axis, c.axis));
    const ScanTruth t = {
        {-4.0, 7.0, 2.5}, {c.axis[0] / len, c.axis[1] / len, c.axis[2] / len}, 12.0, 80.0};
    std::mt19937_64 rng(5);
    PointCloud cloud;
    make_arc({t, 150.0, 400, 0.0}, rng, &cloud);
    const FitResult r = fit_cylinders(cloud.view(), FitOptions());
    ASSERT_TRUE(r.ok) << r.error;
    const Cylinder& f = r.cylinders[0].cylinder;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(f.axis[k], c.expected[k], 1e-9)
          << "axis " << c.axis[0] << " " << c.axis[1] << " " << c.axis[2];
    EXPECT_NEAR(f.radius, 12.0, 12e-9);
    EXPECT_LE(truth::distance_to_line(t.point, f.point, f.axis), 12e-9);
  }
}

// === Noisy scans: within 5 of the fit's own standard errors, and within
// absolute bounds well inside what general-purpose fitters reach.

struct NoisyCase {
  const char* name;
  ScanKind kind;
  double max_axis_deg;
  double max_radius_error;
  double max_point_error;
  double rms_tolerance;  // about 0.5
};

void PrintTo(const NoisyCase& c, std::ostream* os) { *os << c.name; }

class NoisyScanTest : public ::testing::TestWithParam<NoisyCase> {};

TEST_P(NoisyScanTest, FitsWithinItsStandardErrors) {
  const NoisyCase& c = GetParam();
  const Scan scan = make_scan(c.kind);
  const FitResult r = fit_cylinders(scan.cloud.view(), OptionsFor(scan));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.cylinders.size(), 1u);
  const CylinderFit& f = r.cylinders[0];
  const ScanTruth& t = scan.truth[0];
  const double axis_err = truth::line_angle_deg(f.cylinder.axis, t.axis);
  EXPECT_LE(axis_err, c.max_axis_deg);
  EXPECT_LE(axis_err, 5.0 * f.axis_stderr_deg);
  const double radius_err = std::fabs(f.cylinder.radius - t.radius);
  EXPECT_LE(radius_err, c.max_radius_error);
  if (scan.fixed_radius) {
    EXPECT_EQ(f.cylinder.radius, t.radius);
    EXPECT_EQ(f.radius_stderr, 0.0);
  } else {
    EXPECT_LE(radius_err, 5.0 * f.radius_stderr);
  }
  EXPECT_LE(truth::distance_to_line(t.point, f.cylinder.point, f.cylinder.axis), c.max_point_error);
  // Noise of 0.5 on each coordinate is 0.5 along the surface's normal;
  // outliers near the surface keep a little weight and add to it.
  EXPECT_NEAR(f.rms, 0.5, c.rms_tolerance);
  EXPECT_EQ(f.stop_reason, StopReason::kConverged);
  EXPECT_TRUE(AllFinite(r, scan.cloud.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NoisyScanTest,
    ::testing::Values(NoisyCase{"arc120", ScanKind::kArc120, 0.05, 0.3, 0.3, 0.03},
                      NoisyCase{"arc120_outliers", ScanKind::kArc120Outliers, 0.1, 0.3, 0.3, 0.1},
                      NoisyCase{"arc30", ScanKind::kArc30, 0.25, 5.0, 5.0, 0.03},
                      NoisyCase{"arc120_fixed_radius", ScanKind::kArc120FixedRadius, 0.05, 0.0, 0.3,
                                0.03}),
    [](const ::testing::TestParamInfo<NoisyCase>& i) { return i.param.name; });

TEST(CylinderFitTest, OutliersGetNoWeightAndTheCylinderKeepsItsPoints) {
  const Scan scan = make_scan(ScanKind::kArc120Outliers);
  const FitResult r = fit_cylinders(scan.cloud.view(), OptionsFor(scan));
  ASSERT_TRUE(r.ok) << r.error;
  const Cylinder truth = {{scan.truth[0].point[0], scan.truth[0].point[1], scan.truth[0].point[2]},
                          {scan.truth[0].axis[0], scan.truth[0].axis[1], scan.truth[0].axis[2]},
                          scan.truth[0].radius};
  // Every fifth point is an outlier; those more than 5 (ten noise
  // deviations) from the true surface must be out, and nearly all the
  // scan's own points in.
  std::size_t far = 0, far_in = 0, own = 0, own_in = 0;
  for (std::size_t i = 0; i < scan.cloud.size(); ++i) {
    const bool in = r.assignment[i] == 0;
    if (i % 5 == 4) {
      if (std::fabs(signed_distance(truth, scan.cloud.x[i], scan.cloud.y[i], scan.cloud.z[i])) >
          5.0) {
        ++far;
        far_in += in;
      }
    } else {
      ++own;
      own_in += in;
    }
  }
  EXPECT_GT(far, 400u);
  EXPECT_EQ(far_in, 0u);
  EXPECT_GE(own_in, own * 99 / 100);
  EXPECT_EQ(r.cylinders[0].inliers,
            static_cast<std::uint64_t>(std::count(r.assignment.begin(), r.assignment.end(), 0)));
}

TEST(CylinderFitTest, ShallowArcReportsAPoorlyDeterminedRadius) {
  const Scan narrow = make_scan(ScanKind::kArc30);
  const Scan wide = make_scan(ScanKind::kArc120);
  const FitResult rn = fit_cylinders(narrow.cloud.view(), OptionsFor(narrow));
  const FitResult rw = fit_cylinders(wide.cloud.view(), OptionsFor(wide));
  ASSERT_TRUE(rn.ok && rw.ok);
  // The radius of a short arc rests on its sagitta, which shrinks as the
  // square of the arc's angle: the 30-degree arc's radius error is about
  // (120 / 30)^2 = 16 times the 120-degree arc's.
  EXPECT_GT(rn.cylinders[0].radius_stderr, 10.0 * rw.cylinders[0].radius_stderr);
  EXPECT_GT(rn.cylinders[0].radius_stderr, 0.2);
}

TEST(CylinderFitTest, LargeCloudFitsToItsStatisticalAccuracy) {
  std::mt19937_64 rng(7);
  PointCloud cloud;
  make_arc({scan_truth(), 90.0, 200000, 0.5}, rng, &cloud);
  const ScanTruth t = scan_truth();
  FitOptions o;
  const FitResult r = fit_cylinders(cloud.view(), o);
  ASSERT_TRUE(r.ok) << r.error;
  const CylinderFit& f = r.cylinders[0];
  EXPECT_LE(truth::line_angle_deg(f.cylinder.axis, t.axis), 5.0 * f.axis_stderr_deg);
  EXPECT_LE(truth::line_angle_deg(f.cylinder.axis, t.axis), 0.02);
  EXPECT_LE(std::fabs(f.cylinder.radius - t.radius), 5.0 * f.radius_stderr);
  EXPECT_LE(truth::distance_to_line(t.point, f.cylinder.point, f.cylinder.axis), 0.05);
  EXPECT_EQ(f.stop_reason, StopReason::kConverged);
}

// === The radius's noise bias

struct BiasCase {
  const char* name;
  double radius, noise, arc_deg;
  std::size_t points;
  bool along_normal;  // noise along the surface's normal only (no bias)
};

void PrintTo(const BiasCase& c, std::ostream* os) { *os << c.name; }

class RadiusBiasTest : public ::testing::TestWithParam<BiasCase> {};

// Noise across the surface makes an orthogonal fit's radius too large by
// about sigma^2 / (2 r), many of its standard errors on a thin pipe with
// many points. The radius reported is within 3 of its standard errors of
// the truth, for noise on every coordinate (the bias taken off) and along
// the normal alone (none to take off), over several seeds.
TEST_P(RadiusBiasTest, RadiusWithinThreeStandardErrors) {
  const BiasCase& c = GetParam();
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    ScanTruth t = scan_truth();
    t.radius = c.radius;
    t.length = 20.0 * c.radius;
    std::mt19937_64 rng(seed);
    PointCloud cloud;
    make_arc({t, c.arc_deg, c.points, c.along_normal ? 0.0 : c.noise}, rng, &cloud);
    if (c.along_normal)
      for (std::size_t i = 0; i < cloud.size(); ++i) {
        double d[3] = {cloud.x[i] - t.point[0], cloud.y[i] - t.point[1], cloud.z[i] - t.point[2]};
        const double along = d[0] * t.axis[0] + d[1] * t.axis[1] + d[2] * t.axis[2];
        for (int k = 0; k < 3; ++k) d[k] = (d[k] - along * t.axis[k]) / c.radius;
        const double e = c.noise * scan_gaussian(rng);
        cloud.x[i] += e * d[0], cloud.y[i] += e * d[1], cloud.z[i] += e * d[2];
      }
    const FitResult r = fit_cylinders(cloud.view(), FitOptions());
    ASSERT_TRUE(r.ok) << r.error;
    const CylinderFit& f = r.cylinders[0];
    EXPECT_LE(std::fabs(f.cylinder.radius - c.radius), 3.0 * f.radius_stderr)
        << "radius " << f.cylinder.radius << " +- " << f.radius_stderr;
    // The standard error is not inflated beyond use: at most half the bias
    // on top of the statistical error (which is below the bias here).
    EXPECT_LE(f.radius_stderr, c.noise * c.noise / (2.0 * c.radius));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, RadiusBiasTest,
    ::testing::Values(BiasCase{"thin_r5_noise01", 5.0, 0.1, 360.0, 200000, false},
                      BiasCase{"thin_r5_noise01_normal", 5.0, 0.1, 360.0, 200000, true},
                      BiasCase{"r2_noise01_arc180", 2.0, 0.1, 180.0, 100000, false},
                      BiasCase{"r20_noise05", 20.0, 0.5, 360.0, 100000, false},
                      BiasCase{"r20_noise05_normal", 20.0, 0.5, 360.0, 100000, true}),
    [](const ::testing::TestParamInfo<BiasCase>& i) { return i.param.name; });

// === Fixed radius

TEST(CylinderFitTest, FixedRadiusStaysExactlyWhatWasAsked) {
  const Scan scan = make_scan(ScanKind::kArc120);
  for (double radius : {51.0, 45.0, 60.5}) {
    FitOptions o;
    o.fixed_radius = true;
    o.radius = radius;
    o.trace = true;
    const FitResult r = fit_cylinders(scan.cloud.view(), o);
    ASSERT_TRUE(r.ok) << r.error;
    const CylinderFit& f = r.cylinders[0];
    EXPECT_EQ(f.cylinder.radius, radius);
    EXPECT_EQ(f.radius_stderr, 0.0);
    for (const TraceStep& s : f.trace) EXPECT_EQ(s.radius, radius) << "step " << s.step;
    // A wrong radius still puts the axis on the arc's side of the truth:
    // the surface of radius R nearest the points.
    EXPECT_LE(truth::line_angle_deg(f.cylinder.axis, scan.truth[0].axis), 0.2) << radius;
  }
}

// === Several cylinders

TEST(CylinderFitTest, FindsTwoParallelCylinders) {
  const Scan scan = make_scan(ScanKind::kTwoCylinders);
  for (int max_cylinders : {2, 3}) {
    FitOptions o;
    o.max_cylinders = max_cylinders;
    const FitResult r = fit_cylinders(scan.cloud.view(), o);
    ASSERT_TRUE(r.ok) << r.error;
    // A third cylinder has no points left to stand on.
    ASSERT_EQ(r.cylinders.size(), 2u) << "max " << max_cylinders;
    EXPECT_TRUE(AllFinite(r, scan.cloud.size()));
    for (int k = 0; k < 2; ++k) {
      const CylinderFit& f = r.cylinders[static_cast<std::size_t>(k)];
      // The generator makes the first cylinder's 1500 points first.
      const int truth =
          truth::distance_to_line(scan.truth[0].point, f.cylinder.point, f.cylinder.axis) <
                  truth::distance_to_line(scan.truth[1].point, f.cylinder.point, f.cylinder.axis)
              ? 0
              : 1;
      const ScanTruth& t = scan.truth[static_cast<std::size_t>(truth)];
      EXPECT_LE(truth::line_angle_deg(f.cylinder.axis, t.axis), 0.1);
      EXPECT_LE(std::fabs(f.cylinder.radius - t.radius), 0.3);
      EXPECT_LE(truth::distance_to_line(t.point, f.cylinder.point, f.cylinder.axis), 0.3);
      std::size_t mine = 0;
      for (std::size_t i = 0; i < 1500; ++i)
        mine += r.assignment[static_cast<std::size_t>(truth) * 1500 + i] == k;
      EXPECT_GE(mine, 1485u) << "cylinder " << k;
    }
  }
}

TEST(CylinderFitTest, OutliersDoNotMakeASecondCylinder) {
  const Scan scan = make_scan(ScanKind::kArc120Outliers);
  FitOptions o;
  o.max_cylinders = 2;
  const FitResult r = fit_cylinders(scan.cloud.view(), o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.cylinders.size(), 1u);
}

// === Conventions of the result

TEST(CylinderFitTest, ResultFollowsItsConventions) {
  const Scan scan = make_scan(ScanKind::kArc120Outliers);
  // The same scan with its axis reversed in the data's own frame: the
  // points mirrored through the origin give an axis pointing the other
  // way, which the result must turn back.
  for (double sign : {1.0, -1.0}) {
    const PointCloud cloud = Scaled(scan.cloud, sign, 0.0);
    FitOptions o;
    o.trace = true;
    const FitResult r = fit_cylinders(cloud.view(), o);
    ASSERT_TRUE(r.ok) << r.error;
    const CylinderFit& f = r.cylinders[0];
    const double* a = f.cylinder.axis;
    EXPECT_NEAR(Dot(a, a), 1.0, 1e-15);
    int big = 0;
    for (int k = 1; k < 3; ++k)
      if (std::fabs(a[k]) > std::fabs(a[big])) big = k;
    EXPECT_GT(a[big], 0.0);

    // Recomputed over the inliers: rms, largest distance, extent along the
    // axis, and the axis point at the foot of their centroid.
    double sum2 = 0.0, biggest = 0.0, tmin = 1e300, tmax = -1e300, c[3] = {0, 0, 0};
    std::size_t n = 0;
    for (std::size_t i = 0; i < cloud.size(); ++i) {
      if (r.assignment[i] != 0) continue;
      const double d = signed_distance(f.cylinder, cloud.x[i], cloud.y[i], cloud.z[i]);
      sum2 += d * d;
      biggest = std::max(biggest, std::fabs(d));
      const double p[3] = {cloud.x[i] - f.cylinder.point[0], cloud.y[i] - f.cylinder.point[1],
                           cloud.z[i] - f.cylinder.point[2]};
      tmin = std::min(tmin, Dot(p, a));
      tmax = std::max(tmax, Dot(p, a));
      c[0] += p[0], c[1] += p[1], c[2] += p[2];
      ++n;
    }
    ASSERT_EQ(n, f.inliers);
    EXPECT_NEAR(f.rms, std::sqrt(sum2 / n), 1e-9);
    EXPECT_NEAR(f.max_abs_distance, biggest, 1e-9);
    EXPECT_NEAR(f.length, tmax - tmin, 1e-9);
    EXPECT_NEAR(Dot(c, a) / n, 0.0, 1e-9);
    // The axis' ends at the ends of that extent, in the direction's order.
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(f.axis_start[k], f.cylinder.point[k] + tmin * a[k], 1e-9) << k;
      EXPECT_NEAR(f.axis_end[k], f.cylinder.point[k] + tmax * a[k], 1e-9) << k;
    }

    // One trace step per iteration, numbered from 1.
    ASSERT_EQ(f.trace.size(), static_cast<std::size_t>(f.steps));
    for (std::size_t k = 0; k < f.trace.size(); ++k)
      EXPECT_EQ(f.trace[k].step, static_cast<int>(k) + 1);
  }
}

// === The arc the inliers cover and the ends of their extent

// Every inlier of cylinder k lies on its arc and between the axis' ends,
// both on the axis, and the extreme inliers reach the ends of both; to
// the rounding of coordinates of the cloud's size.
::testing::AssertionResult ArcAndEndsHoldTheInliers(const PointCloud& cloud, const FitResult& r,
                                                    int k) {
  const CylinderFit& f = r.cylinders[k];
  const AngleFrame frame = angle_frame(f.cylinder);
  const Vec3 p = vec3(f.cylinder.point), start = vec3(f.axis_start), end = vec3(f.axis_end);
  const double tol = 1e-12 * (norm(start) + norm(end) + f.cylinder.radius);
  const double tol_deg = tol / f.cylinder.radius * 180.0 / kPi;
  for (const Vec3 e : {start, end})
    if (norm(axis_offset(p, frame.axis, e).radial) > tol)
      return ::testing::AssertionFailure() << "an end off the axis";
  double lo = HUGE_VAL, hi = -HUGE_VAL, first = HUGE_VAL, last = -HUGE_VAL;
  for (std::size_t i = 0; i < cloud.size(); ++i) {
    if (r.assignment[i] != k) continue;
    const AxisOffset off = axis_offset(p, frame.axis, {cloud.x[i], cloud.y[i], cloud.z[i]});
    lo = std::min(lo, off.along), hi = std::max(hi, off.along);
    double from_start = angle_around_deg(frame, off.radial) - f.arc_start_deg;
    if (from_start < -tol_deg) from_start += 360.0;
    first = std::min(first, from_start), last = std::max(last, from_start);
  }
  const double t0 = dot(start - p, frame.axis), t1 = dot(end - p, frame.axis);
  if (std::fabs(lo - t0) > tol || std::fabs(hi - t1) > tol)
    return ::testing::AssertionFailure() << "inliers from " << lo << " to " << hi
                                         << " along the axis, ends at " << t0 << " and " << t1;
  if (!(last <= f.arc_deg + tol_deg))
    return ::testing::AssertionFailure() << "an inlier " << last << " degrees from the arc's start";
  if (f.arc_deg < 360.0 && (std::fabs(first) > tol_deg || std::fabs(last - f.arc_deg) > tol_deg))
    return ::testing::AssertionFailure() << "inliers from " << first << " to " << last
                                         << " degrees from the start, arc of " << f.arc_deg;
  return ::testing::AssertionSuccess();
}

struct ArcCase {
  const char* name;
  PointCloud (*cloud)();
  int cylinders;
  double arc_deg;  // of each cylinder, in truth
  double tolerance_deg;
};

void PrintTo(const ArcCase& c, std::ostream* os) { *os << c.name; }

class ArcTest : public ::testing::TestWithParam<ArcCase> {};

TEST_P(ArcTest, CoversTheScannedArcAndHoldsTheInliers) {
  const ArcCase& c = GetParam();
  const PointCloud cloud = c.cloud();
  FitOptions o;
  o.max_cylinders = c.cylinders;
  const FitResult r = fit_cylinders(cloud.view(), o);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.cylinders.size(), static_cast<std::size_t>(c.cylinders));
  for (int k = 0; k < c.cylinders; ++k) {
    // Noise of 0.5 on a radius of 51 moves an angle by 0.56 degrees: the
    // extreme points of 3000 lie a few of those beyond the scanned arc.
    EXPECT_NEAR(r.cylinders[k].arc_deg, c.arc_deg, c.tolerance_deg) << "cylinder " << k;
    EXPECT_TRUE(ArcAndEndsHoldTheInliers(cloud, r, k)) << "cylinder " << k;
  }
}

PointCloud Arc(double arc_deg) {
  std::mt19937_64 rng(5);
  PointCloud cloud;
  make_arc({scan_truth(), arc_deg, 3000, 0.5}, rng, &cloud);
  return cloud;
}

const ArcCase kArcCases[] = {
    {"Arc120", [] { return make_scan(ScanKind::kArc120).cloud; }, 1, 120, 3},
    {"Arc30", [] { return make_scan(ScanKind::kArc30).cloud; }, 1, 30, 3},
    {"TwoCylinders", [] { return make_scan(ScanKind::kTwoCylinders).cloud; }, 2, 120, 3},
    {"FullTube", [] { return Arc(360); }, 1, 360, 0},
    {"Arc300", [] { return Arc(300); }, 1, 300, 3},
    // Survey coordinates: the ends and angles keep the cloud's precision.
    {"FarFromTheOrigin",
     [] {
       PointCloud c = make_scan(ScanKind::kArc120).cloud;
       for (std::size_t i = 0; i < c.size(); ++i) c.x[i] += 4.5e6, c.y[i] += 5.2e6;
       return c;
     },
     1, 120, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArcTest, ::testing::ValuesIn(kArcCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CylinderFitTest, WithoutRobustWeightsEveryPointCounts) {
  const Scan scan = make_scan(ScanKind::kArc120);
  FitOptions o;
  o.robust = false;
  const FitResult r = fit_cylinders(scan.cloud.view(), o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.cylinders[0].inliers, scan.cloud.size());
  for (std::int32_t a : r.assignment) ASSERT_EQ(a, 0);
  EXPECT_LE(truth::line_angle_deg(r.cylinders[0].cylinder.axis, scan.truth[0].axis), 0.05);
}

TEST(CylinderFitTest, StepLimitStopsTheRefinement) {
  const Scan scan = make_scan(ScanKind::kArc120);
  FitOptions o;
  o.trace = true;
  for (int limit : {0, 1, 3}) {
    o.max_steps = limit;
    const FitResult r = fit_cylinders(scan.cloud.view(), o);
    ASSERT_TRUE(r.ok) << r.error;
    const CylinderFit& f = r.cylinders[0];
    EXPECT_EQ(f.steps, limit);
    EXPECT_EQ(f.trace.size(), static_cast<std::size_t>(limit));
    EXPECT_EQ(f.stop_reason, StopReason::kMaxSteps);
    EXPECT_TRUE(AllFinite(r, scan.cloud.size()));
  }
}

TEST(CylinderFitTest, ProgressReportsFractionsOfNamedStages) {
  const Scan scan = make_scan(ScanKind::kArc120);
  FitOptions o;
  std::vector<std::string> stages;
  bool in_range = true;
  o.progress = [&](const char* stage, double f) {
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    in_range = in_range && f >= 0.0 && f <= 1.0;
  };
  ASSERT_TRUE(fit_cylinders(scan.cloud.view(), o).ok);
  EXPECT_TRUE(in_range);
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.front(), "search");
  EXPECT_EQ(stages.back(), "refine");
}

// === Same numbers whatever the number of threads

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every figure of the one the same bits as the other's.
::testing::AssertionResult SameFit(const CylinderFit& x, const CylinderFit& y) {
  for (const FitFigure& figure : fit_figures()) {
    const FigureValue vx = figure.value(x), vy = figure.value(y);
    for (int i = 0; i < figure_numbers(figure.kind); ++i)
      if (!SameBits(vx.number[i], vy.number[i]))
        return ::testing::AssertionFailure()
               << figure.key << "[" << i << "]: " << vx.number[i] << " vs " << vy.number[i];
    if (vx.count != vy.count || (figure.kind == FigureKind::kName && vx.name != vy.name))
      return ::testing::AssertionFailure() << figure.key;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Identical(const FitResult& a, const FitResult& b) {
  if (a.ok != b.ok || a.cylinders.size() != b.cylinders.size() || a.assignment != b.assignment)
    return ::testing::AssertionFailure() << "different outcome or assignment";
  for (std::size_t k = 0; k < a.cylinders.size(); ++k) {
    const ::testing::AssertionResult same = SameFit(a.cylinders[k], b.cylinders[k]);
    if (!same) return ::testing::AssertionFailure() << "cylinder " << k << ": " << same.message();
  }
  return ::testing::AssertionSuccess();
}

TEST(CylinderFitTest, SameBitsWhateverTheThreadCount) {
  // Clouds of many blocks: two cylinders, and a big arc with outliers that
  // goes through the subsample stage.
  std::vector<PointCloud> clouds;
  clouds.push_back(make_scan(ScanKind::kTwoCylinders).cloud);
  {
    std::mt19937_64 rng(11);
    PointCloud big;
    make_arc({scan_truth(), 100.0, 120000, 0.5}, rng, &big);
    for (std::size_t i = 0; i < big.size(); i += 7) {
      big.x[i] += 40.0 * scan_uniform(rng);
      big.z[i] -= 30.0 * scan_uniform(rng);
    }
    clouds.push_back(big);
  }
  for (const PointCloud& cloud : clouds) {
    FitOptions o;
    o.max_cylinders = 2;
    o.threads = 1;
    const FitResult one = fit_cylinders(cloud.view(), o);
    ASSERT_TRUE(one.ok) << one.error;
    for (int threads : {2, 7}) {
      o.threads = threads;
      EXPECT_TRUE(Identical(one, fit_cylinders(cloud.view(), o))) << threads << " threads";
    }
  }
}

// === Degenerate clouds: a clean failure or finite numbers, never a crash

struct DegenerateCase {
  const char* name;
  std::vector<double> x, y, z;
  bool must_fail;
  // A fixed radius (2 here) may still find a cylinder lying on the cloud.
  bool fixed_may_fit = false;
};

PointCloud FromCase(const DegenerateCase& c) {
  PointCloud p;
  for (std::size_t i = 0; i < c.x.size(); ++i) p.push_back(c.x[i], c.y[i], c.z[i]);
  return p;
}

std::vector<DegenerateCase> DegenerateCases() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double big = std::numeric_limits<double>::max();
  std::vector<DegenerateCase> cases = {
      {"empty", {}, {}, {}, true},
      {"one_point", {1}, {2}, {3}, true},
      {"five_points", {0, 1, 0, -1, 0}, {1, 0, -1, 0, 1}, {0, 0, 0, 0, 5}, true},
      {"all_equal", std::vector<double>(50, 3.5), std::vector<double>(50, -2.0),
       std::vector<double>(50, 1e10), true},
      {"not_finite_only",
       {nan, inf, -inf, nan, 1, 2, 3},
       {0, 0, 0, 0, nan, 0, 0},
       {0, 0, 0, 0, 0, inf, 0},
       true},
      {"two_extremes",
       {-big, big, -big, big, 0, 0, big},
       {-big, big, big, -big, 0, big, 0},
       {big, -big, 0, 0, big, -big, big},
       false},
  };
  DegenerateCase line = {"line", {}, {}, {}, true};
  DegenerateCase plane = {"plane", {}, {}, {}, true};
  DegenerateCase huge_line = {"line_near_the_largest_double", {}, {}, {}, true};
  for (int i = 0; i < 40; ++i) {
    line.x.push_back(1.0 + 0.5 * i), line.y.push_back(2.0 - 0.25 * i), line.z.push_back(3.0 + i);
    huge_line.x.push_back(-big + i * (big / 20)), huge_line.y.push_back(big - i * (big / 20));
    huge_line.z.push_back(0.0);
    for (int j = 0; j < 5; ++j)
      plane.x.push_back(i), plane.y.push_back(j * 3.0), plane.z.push_back(2.0 * i - j + 7.0);
  }
  cases.push_back(line);
  cases.push_back(plane);
  cases.push_back(huge_line);
  // A plane with noise of a ten-thousandth of its size: any curvature
  // found is noise, so no cylinder may come out.
  DegenerateCase noisy_plane = {"noisy_plane", {}, {}, {}, true, true};
  std::mt19937_64 rng(3);
  for (int i = 0; i < 1000; ++i) {
    noisy_plane.x.push_back(200.0 * scan_uniform(rng));
    noisy_plane.y.push_back(100.0 * scan_uniform(rng));
    noisy_plane.z.push_back(5.0 + 0.02 * scan_gaussian(rng));
  }
  cases.push_back(noisy_plane);
  return cases;
}

TEST(CylinderFitTest, DegenerateCloudsFailCleanlyOrStayFinite) {
  for (const DegenerateCase& c : DegenerateCases()) {
    const PointCloud cloud = FromCase(c);
    for (bool fixed : {false, true}) {
      FitOptions o;
      o.fixed_radius = fixed;
      o.radius = 2.0;
      o.max_cylinders = 2;
      o.trace = true;
      const FitResult r = fit_cylinders(cloud.view(), o);
      EXPECT_TRUE(AllFinite(r, cloud.size())) << c.name;
      if ((c.must_fail && !(fixed && c.fixed_may_fit)) || !r.ok) {
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.name;
        EXPECT_TRUE(r.cylinders.empty()) << c.name;
        for (std::int32_t a : r.assignment) EXPECT_EQ(a, -1) << c.name;
      }
    }
  }
}

// Exact points on a cylinder, fewer than or as many as a cylinder needs
// (five figures and one more point): one kind of message, saying how many
// points there are and how many a cylinder needs.
TEST(CylinderFitTest, SmallCloudsSayHowManyPointsThereAreAndHowManyACylinderNeeds) {
  for (int n : {1, 5, 6, 7}) {
    SCOPED_TRACE(n);
    PointCloud cloud;
    for (int i = 0; i < n; ++i) {
      const double a = 0.9 * i, along = 3.0 * (i % 3);
      cloud.push_back(10.0 * std::cos(a), 10.0 * std::sin(a), along);
    }
    const FitResult r = fit_cylinders(cloud.view(), FitOptions());
    if (n < 6) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, std::to_string(n) + (n == 1 ? " point is" : " points are") +
                             " too few: a cylinder needs at least 6");
    } else if (!r.ok) {
      EXPECT_NE(r.error.find(" of the " + std::to_string(n) +
                             " points fit the cylinder, too few: "
                             "a cylinder needs at least 6"),
                std::string::npos)
          << r.error;
    }
  }
}

TEST(CylinderFitTest, PointsThatAreNotFiniteAreLeftOut) {
  const Scan scan = make_scan(ScanKind::kArc120);
  PointCloud cloud = scan.cloud;
  cloud.x[10] = std::numeric_limits<double>::quiet_NaN();
  cloud.y[20] = std::numeric_limits<double>::infinity();
  cloud.push_back(-std::numeric_limits<double>::infinity(), 0.0, 0.0);
  const FitResult r = fit_cylinders(cloud.view(), FitOptions());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(AllFinite(r, cloud.size()));
  EXPECT_EQ(r.assignment[10], -1);
  EXPECT_EQ(r.assignment[20], -1);
  EXPECT_EQ(r.assignment.back(), -1);
  EXPECT_LE(truth::line_angle_deg(r.cylinders[0].cylinder.axis, scan.truth[0].axis), 0.05);
}

TEST(CylinderFitTest, RejectsOptionsThatCannotHold) {
  const Scan scan = make_scan(ScanKind::kArc120);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double radius : {0.0, -51.0, nan, std::numeric_limits<double>::infinity()}) {
    FitOptions o;
    o.fixed_radius = true;
    o.radius = radius;
    const FitResult r = fit_cylinders(scan.cloud.view(), o);
    EXPECT_FALSE(r.ok) << radius;
    EXPECT_FALSE(r.error.empty());
  }
  FitOptions o;
  o.max_cylinders = 0;
  EXPECT_FALSE(fit_cylinders(scan.cloud.view(), o).ok);
}

// === Pieces: signed distance and circles in a plane

TEST(CylinderFitTest, SignedDistanceIsPositiveOutside) {
  // Axis along z through (1, 0, 0), radius 2; the axis need not be unit.
  const Cylinder c = {{1.0, 0.0, 0.0}, {0.0, 0.0, 5.0}, 2.0};
  const struct {
    double x, y, z, d;
  } cases[] = {{4.0, 0.0, 7.0, 1.0},
               {1.0, 1.0, -3.0, -1.0},
               {1.0, 0.0, 2.0, -2.0},
               {1.0 + 3.0 / std::sqrt(2.0), 3.0 / std::sqrt(2.0), 0.0, 1.0}};
  for (const auto& k : cases) EXPECT_NEAR(signed_distance(c, k.x, k.y, k.z), k.d, 1e-15);
}

TEST(CylinderFitTest, CircleFitsRecoverExactCircles) {
  // Arcs of 40 to 360 degrees of the circle centre (0.3, -0.2), radius 0.7.
  for (double arc : {40.0, 120.0, 360.0}) {
    std::vector<double> x, y;
    for (int i = 0; i < 25; ++i) {
      const double a = (i / 24.0 - 0.5) * arc * kPi / 180.0;
      x.push_back(0.3 + 0.7 * std::cos(a));
      y.push_back(-0.2 + 0.7 * std::sin(a));
    }
    cylfit::Circle c;
    ASSERT_TRUE(cylfit::circle_taubin(x.data(), y.data(), x.size(), &c)) << arc;
    EXPECT_NEAR(c.cx, 0.3, 1e-12) << arc;
    EXPECT_NEAR(c.cy, -0.2, 1e-12) << arc;
    EXPECT_NEAR(c.r, 0.7, 1e-12) << arc;
    cylfit::Circle t;
    ASSERT_TRUE(cylfit::circle_through(x[0], y[0], x[8], y[8], x[17], y[17], &t)) << arc;
    EXPECT_NEAR(t.r, 0.7, 1e-12) << arc;
    // From a wrong start, the geometric refinement comes back.
    cylfit::Circle g = {0.25, -0.1, 0.8};
    ASSERT_TRUE(cylfit::circle_refine(x.data(), y.data(), x.size(), 1.0, false, 20, &g));
    EXPECT_NEAR(g.cx, 0.3, 1e-12) << arc;
    EXPECT_NEAR(g.r, 0.7, 1e-12) << arc;
  }
  // Collinear points have no circle.
  const double lx[] = {0.0, 1.0, 2.0, 3.0}, ly[] = {1.0, 2.0, 3.0, 4.0};
  cylfit::Circle c;
  EXPECT_FALSE(cylfit::circle_taubin(lx, ly, 4, &c));
  EXPECT_FALSE(cylfit::circle_through(lx[0], ly[0], lx[1], ly[1], lx[2], ly[2], &c));
}

// === The list of a fit's figures

TEST(CylinderFitTest, FigureListReadsEachFieldInIdOrder) {
  // Every field a value of its own: cylinder, radius_stderr,
  // axis_stderr_deg, inliers, length, rms, max_abs_distance, steps, stop,
  // trace, axis_start, axis_end, arc_start_deg (no figure), arc_deg.
  const CylinderFit f = {{{1, 2, 3}, {4, 5, 6}, 7},
                         8,
                         9,
                         10,
                         11,
                         12,
                         13,
                         14,
                         StopReason::kDegenerate,
                         {},
                         {15, 16, 17},
                         {18, 19, 20},
                         21,
                         22};
  const struct {
    FitFigureId id;
    const char* key;
    double numbers[3];
    std::uint64_t count;
  } expected[] = {
      {FitFigureId::kInliers, "inliers", {}, 10},
      {FitFigureId::kRadius, "radius", {7}, 0},
      {FitFigureId::kRadiusStderr, "radius_stderr", {8}, 0},
      {FitFigureId::kAxisPoint, "axis_point", {1, 2, 3}, 0},
      {FitFigureId::kAxisDirection, "axis_direction", {4, 5, 6}, 0},
      {FitFigureId::kAxisStderrDeg, "axis_stderr_deg", {9}, 0},
      {FitFigureId::kLength, "length", {11}, 0},
      {FitFigureId::kRms, "rms", {12}, 0},
      {FitFigureId::kMaxAbsDistance, "max_abs_distance", {13}, 0},
      {FitFigureId::kSteps, "steps", {}, 14},
      {FitFigureId::kStopReason, "stop_reason", {}, 0},
      {FitFigureId::kAxisStart, "axis_start", {15, 16, 17}, 0},
      {FitFigureId::kAxisEnd, "axis_end", {18, 19, 20}, 0},
      {FitFigureId::kArcDeg, "arc_deg", {22}, 0},
  };
  ASSERT_EQ(sizeof expected / sizeof expected[0], static_cast<std::size_t>(kFitFigureCount));
  int reals = 0;
  for (int i = 0; i < kFitFigureCount; ++i) {
    const FitFigure figure = fit_figures()[i];
    EXPECT_EQ(figure.id, expected[i].id) << i;
    EXPECT_STREQ(fit_figure(expected[i].id).key, figure.key) << i;
    EXPECT_STREQ(figure.key, expected[i].key);
    const FigureValue v = figure.value(f);
    for (int k = 0; k < figure_numbers(figure.kind); ++k)
      EXPECT_EQ(v.number[k], expected[i].numbers[k]) << figure.key << " " << k;
    if (figure.kind == FigureKind::kCount) {
      EXPECT_EQ(v.count, expected[i].count) << figure.key;
    }
    reals += figure_numbers(figure.kind);
  }
  // Point and axis, radius, two standard errors, length, rms, largest
  // |distance|, the axis' two ends and the arc.
  EXPECT_EQ(reals, 19);
  EXPECT_STREQ(fit_figure(FitFigureId::kStopReason).value(f).name, "degenerate");

  // One figure that is not finite, in the fit or in its trace, makes it so.
  EXPECT_TRUE(fit_is_finite(f));
  CylinderFit bad = f;
  bad.cylinder.axis[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(fit_is_finite(bad));
  bad = f;
  bad.trace = {{1, 0.5, 7, 0.1, std::numeric_limits<double>::infinity()}};
  EXPECT_FALSE(fit_is_finite(bad));
}

// === One cylinder from a given start

// The truth turned by `degrees` about a direction across its axis, its
// point moved by `shift` across the axis, its radius `radius`.
Cylinder Perturbed(const ScanTruth& t, double degrees, double shift, double radius) {
  const Vec3 a = vec3(t.axis);
  const Vec3 across = normalized(cross(a, Vec3{0.0, 0.0, 1.0}));
  const Vec3 axis = normalized(a + std::tan(degrees * kPi / 180.0) * across);
  const Vec3 point = vec3(t.point) + shift * cross(a, across);
  Cylinder c;
  to_array(point, c.point);
  to_array(axis, c.axis);
  c.radius = radius;
  return c;
}

TEST(RefineCylinderTest, ComesBackFromAPerturbedStartToTheSearchedFit) {
  const Scan scan = make_scan(ScanKind::kArc120Outliers);
  const ScanTruth& t = scan.truth[0];
  const FitResult searched = fit_cylinders(scan.cloud.view(), FitOptions());
  ASSERT_TRUE(searched.ok) << searched.error;
  const CylinderFit& s = searched.cylinders[0];
  // Five degrees off, the point 5 off the axis and the radius 5 off (the
  // scan is 200 long): farther than a detected candidate would be.
  const Cylinder start = Perturbed(t, 5.0, 5.0, t.radius + 5.0);
  std::vector<unsigned char> inlier;
  const Refinement r = refine_cylinder(scan.cloud.view(), nullptr, start, FitOptions(), &inlier);
  ASSERT_TRUE(r.ok) << r.error;
  const CylinderFit& f = r.fit;
  EXPECT_EQ(f.stop_reason, StopReason::kConverged);
  // Measured: the axis 0.024 degrees (its standard error 0.017), the
  // radius 0.014 and the axis point 0.020 from the truth.
  EXPECT_LE(truth::line_angle_deg(f.cylinder.axis, t.axis), 0.05);
  EXPECT_LE(truth::line_angle_deg(f.cylinder.axis, t.axis), 5.0 * f.axis_stderr_deg);
  EXPECT_LE(std::fabs(f.cylinder.radius - t.radius), 0.3);
  EXPECT_LE(truth::distance_to_line(t.point, f.cylinder.point, f.cylinder.axis), 0.3);
  // The same frame, loss and stopping rule as the search's refinement: the
  // same optimum, to a hundred-thousandth of its standard errors.
  EXPECT_LE(truth::line_angle_deg(f.cylinder.axis, s.cylinder.axis), 1e-5 * s.axis_stderr_deg);
  EXPECT_NEAR(f.cylinder.radius, s.cylinder.radius, 1e-5 * s.radius_stderr);
  EXPECT_LE(truth::distance_to_line(s.cylinder.point, f.cylinder.point, f.cylinder.axis),
            1e-5 * s.radius_stderr);
  EXPECT_NEAR(f.radius_stderr, s.radius_stderr, 1e-5 * s.radius_stderr);
  EXPECT_NEAR(f.rms, s.rms, 1e-5 * s.rms);
  ASSERT_EQ(inlier.size(), scan.cloud.size());
  std::size_t in = 0, agree = 0;
  for (std::size_t i = 0; i < inlier.size(); ++i) {
    in += inlier[i];
    agree += inlier[i] == (searched.assignment[i] == 0);
  }
  EXPECT_EQ(in, f.inliers);
  EXPECT_EQ(agree, inlier.size());
}

TEST(RefineCylinderTest, FitsOnlyTheSubsetAndFlagsItsInliers) {
  const Scan scan = make_scan(ScanKind::kTwoCylinders);
  const ScanTruth& t = scan.truth[1];
  // The second cylinder's 1500 points, and every tenth of the first's,
  // which lie 300 away and must not be its inliers.
  std::vector<std::size_t> subset;
  for (std::size_t i = 1500; i < 3000; ++i) subset.push_back(i);
  for (std::size_t i = 0; i < 1500; i += 10) subset.push_back(i);
  const Cylinder start = Perturbed(t, 1.0, 1.0, t.radius - 2.0);
  std::vector<unsigned char> inlier;
  const Refinement r = refine_cylinder(scan.cloud.view(), &subset, start, FitOptions(), &inlier);
  ASSERT_TRUE(r.ok) << r.error;
  // Measured: the axis 0.041 degrees, the radius 0.011 and the axis point
  // 0.051 from the truth.
  EXPECT_LE(truth::line_angle_deg(r.fit.cylinder.axis, t.axis), 0.1);
  EXPECT_LE(std::fabs(r.fit.cylinder.radius - t.radius), 0.3);
  EXPECT_LE(truth::distance_to_line(t.point, r.fit.cylinder.point, r.fit.cylinder.axis), 0.3);
  ASSERT_EQ(inlier.size(), subset.size());
  std::size_t own = 0, other = 0;
  for (std::size_t j = 0; j < subset.size(); ++j) (subset[j] >= 1500 ? own : other) += inlier[j];
  EXPECT_GE(own, 1485u);
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(own, r.fit.inliers);
}

TEST(RefineCylinderTest, FollowsTheOptions) {
  const Scan scan = make_scan(ScanKind::kArc120);
  const ScanTruth& t = scan.truth[0];
  const Cylinder start = Perturbed(t, 1.0, 1.0, 40.0);
  // A fixed radius is the options', not the start's.
  FitOptions fixed;
  fixed.fixed_radius = true;
  fixed.radius = 51.0;
  fixed.trace = true;
  const Refinement f = refine_cylinder(scan.cloud.view(), nullptr, start, fixed, nullptr);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_EQ(f.fit.cylinder.radius, 51.0);
  EXPECT_EQ(f.fit.radius_stderr, 0.0);
  EXPECT_EQ(f.fit.trace.size(), static_cast<std::size_t>(f.fit.steps));
  EXPECT_LE(truth::line_angle_deg(f.fit.cylinder.axis, t.axis), 0.05);
  // Without robust weights every point is an inlier.
  FitOptions plain;
  plain.robust = false;
  std::vector<unsigned char> inlier;
  const Refinement p = refine_cylinder(scan.cloud.view(), nullptr, start, plain, &inlier);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.fit.inliers, scan.cloud.size());
  EXPECT_EQ(std::count(inlier.begin(), inlier.end(), 1), static_cast<long>(scan.cloud.size()));
  // The step limit.
  FitOptions short_run;
  short_run.max_steps = 1;
  const Refinement s = refine_cylinder(scan.cloud.view(), nullptr, start, short_run, nullptr);
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_EQ(s.fit.steps, 1);
  EXPECT_EQ(s.fit.stop_reason, StopReason::kMaxSteps);
}

TEST(RefineCylinderTest, PointsThatAreNotFiniteAreNoInliers) {
  const Scan scan = make_scan(ScanKind::kArc120);
  PointCloud cloud = scan.cloud;
  cloud.x[3] = std::numeric_limits<double>::quiet_NaN();
  cloud.z[7] = -std::numeric_limits<double>::infinity();
  const std::vector<std::size_t> subset = {3, 4, 5, 6, 7, 3};
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < cloud.size(); ++i) all.push_back(i);
  all.push_back(3);
  std::vector<unsigned char> inlier;
  const Cylinder start = Perturbed(scan.truth[0], 0.5, 0.5, 51.0);
  const Refinement r = refine_cylinder(cloud.view(), &all, start, FitOptions(), &inlier);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(inlier.size(), all.size());
  EXPECT_EQ(inlier[3], 0);
  EXPECT_EQ(inlier[7], 0);
  EXPECT_EQ(inlier.back(), 0);
  EXPECT_EQ(inlier[4], 1);
  // Five points, two of them not finite: too few for a cylinder.
  const Refinement few = refine_cylinder(cloud.view(), &subset, start, FitOptions(), &inlier);
  EXPECT_FALSE(few.ok);
  EXPECT_EQ(few.error, "3 finite points are too few: a cylinder needs at least 6");
}

TEST(RefineCylinderTest, RefusesWhatCannotBeRefined) {
  const Scan scan = make_scan(ScanKind::kArc120);
  const Cylinder good = Perturbed(scan.truth[0], 0.5, 0.5, 51.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Cylinder no_axis = good, far_point = good, no_radius = good;
  no_axis.axis[0] = no_axis.axis[1] = no_axis.axis[2] = 0.0;
  far_point.point[1] = nan;
  no_radius.radius = -1.0;
  const std::vector<std::size_t> beyond = {0, 1, 2, 3, 4, 5, 3000};
  const std::vector<std::size_t> empty;
  PointCloud flat;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) flat.push_back(i, j, 3.0);
  const struct {
    const char* name;
    CloudView cloud;
    const std::vector<std::size_t>* subset;
    Cylinder start;
    const char* error;
  } cases[] = {
      {"zero_axis", scan.cloud.view(), nullptr, no_axis,
       "the start is not a cylinder: its point, axis and radius must be finite, the axis not "
       "zero and the radius positive"},
      {"point_not_finite", scan.cloud.view(), nullptr, far_point,
       "the start is not a cylinder: its point, axis and radius must be finite, the axis not "
       "zero and the radius positive"},
      {"negative_radius", scan.cloud.view(), nullptr, no_radius,
       "the start is not a cylinder: its point, axis and radius must be finite, the axis not "
       "zero and the radius positive"},
      {"index_beyond_the_cloud", scan.cloud.view(), &beyond, good,
       "point 3000 of the subset is beyond the cloud's 3000 points"},
      {"empty_subset", scan.cloud.view(), &empty, good,
       "0 points are too few: a cylinder needs at least 6"},
      {"plane", flat.view(), nullptr, good,
       "the points lie in a plane (a cylinder of infinite radius)"},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> inlier = {7, 7};
    const Refinement r = refine_cylinder(c.cloud, c.subset, c.start, FitOptions(), &inlier);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(inlier.size(), c.subset ? c.subset->size() : c.cloud.n) << c.name;
    EXPECT_EQ(std::count(inlier.begin(), inlier.end(), 0), static_cast<long>(inlier.size()))
        << c.name;
  }
}

}  // namespace
