// Synthetic cylinder scans with known truth, made from fixed seeds, for the
// fitter's tests, its accuracy table and the benchmark files.
//
// CONVENTIONS
//   - The truth of every kind: axis in the x-y plane at 20 degrees from x,
//     (cos 20, sin 20, 0); axis point (10, 20, 30), the middle of the
//     scanned length; radius 51; length 200 (axial positions uniform in
//     [-100, 100]).
//   - An arc of A degrees covers the angles [-A/2, A/2] about the upward
//     direction: (0, 0, 1) made orthogonal to the axis (so (0, 0, 1)
//     itself for the kinds here, whose axis lies in the x-y plane; x for
//     an axis along z); angle phi puts the point at
//     radius * (cos phi * up + sin phi * (axis x up)) from the axis.
//   - Noise is Gaussian, of the given deviation on each coordinate, from a
//     Box-Muller transform of std::mt19937_64 draws (std's distributions
//     differ between libraries; these numbers do not).
//   - Outliers replace every fifth point (20%) by a point drawn uniformly
//     in the bounding box of the clean scan.
//   - Two cylinders: two parallel copies of the truth, 300 apart along
//     axis x up, each a 120-degree arc of half the points.
//
// FUNCTIONS
//   scan_kinds scan_kind_name make_scan make_arc scan_gaussian scan_uniform
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fitting/cloud.h"

enum class ScanKind {
  kArc120,             // 120-degree arc, 3000 points, noise 0.5
  kArc120Outliers,     // the same with 20% uniform outliers
  kMillion90,          // 1,000,000 points on a 90-degree arc, noise 0.5
  kArc30,              // 30-degree arc, 3000 points, noise 0.5
  kTwoCylinders,       // two parallel cylinders 300 apart, 3000 points
  kArc120FixedRadius,  // the 120-degree arc, fitted with the radius fixed at 51
  kNoiseFree,          // 120-degree arc, 3000 points, no noise
};

struct ScanTruth {
  double point[3];  // middle of the scanned length, on the axis
  double axis[3];   // unit
  double radius;
  double length;
};

struct Scan {
  ScanKind kind;
  std::string name;
  PointCloud cloud;
  std::vector<ScanTruth> truth;  // one per cylinder
  bool fixed_radius = false;     // fit it with the radius held at the truth's
};

struct ArcSpec {
  ScanTruth truth;
  double arc_deg;
  std::size_t points;
  double noise;
};

std::vector<ScanKind> scan_kinds();
// Short name, also the file name the tool writes: "arc120", "outliers", ...
const char* scan_kind_name(ScanKind kind);
// The truth shared by every kind (its first cylinder).
ScanTruth scan_truth();
// The scan of a kind; the same bytes every time for the same seed.
Scan make_scan(ScanKind kind, std::uint64_t seed = 20261216);
// Appends an arc's points to cloud.
void make_arc(const ArcSpec& spec, std::mt19937_64& rng, PointCloud* cloud);
// A uniform draw in [0, 1) with 53 random bits.
double scan_uniform(std::mt19937_64& rng);
// A standard normal draw (Box-Muller).
double scan_gaussian(std::mt19937_64& rng);
