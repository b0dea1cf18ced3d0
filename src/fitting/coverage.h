// The arc of a cylinder's surface that a set of points covers, told by the
// largest empty gap of their angles around the axis: a scan seen from one
// side covers an arc of 90 to 180 degrees, a tube all of it.
//
// CONVENTIONS
//   - Angles are in degrees, in [0, 360), as angle_around_deg (cylinder.h)
//     measures them in a cylinder's AngleFrame. An arc runs from its start
//     towards increasing angles (from u towards v) over its span.
//   - Angles fall into kArcBins bins of half a degree. The longest run of
//     empty bins (among equals, the first one met going round from angle
//     0) is the edge of the scan when it spans at least kArcMinGapDeg; a
//     narrower one is a hole in a full tube.
//   - arc(): from the smallest angle after that gap to the largest angle
//     before it, so every angle added lies on the arc. bin_arc(): the same
//     gap cut at bin edges, for a picture drawn in whole bins. A full tube
//     is start 0, span 360 in both.
//   - Degenerate input: no angle at all gives the full tube (nothing tells
//     where an edge is); angles in one bin give an arc of their own span
//     (0 for one angle). Angles that are not finite are ignored; others
//     outside [0, 360) are taken modulo 360.
//   - Coverages of separate sets of points merge; the result depends
//     neither on the order of the angles nor on that of the merges.
//
// FUNCTIONS
//   ArcCoverage::add merge empty arc bin_arc
#pragma once

#include <array>

constexpr int kArcBins = 720;
constexpr double kArcMinGapDeg = 20.0;

struct CoveredArc {
  double start_deg = 0.0;   // in [0, 360)
  double span_deg = 360.0;  // in [0, 360]
};

class ArcCoverage {
 public:
  ArcCoverage();
  void add(double angle_deg);
  void merge(const ArcCoverage& other);
  bool empty() const;
  CoveredArc arc() const;
  CoveredArc bin_arc() const;

 private:
  // The longest run of empty bins that counts as an edge: its first bin
  // and its length; length 0 when there is none.
  struct Gap {
    int first = 0, length = 0;
  };
  Gap edge_gap() const;
  bool occupied(int bin) const { return lo_[bin] <= hi_[bin]; }

  std::array<double, kArcBins> lo_;  // smallest angle in each bin; above hi_ when empty
  std::array<double, kArcBins> hi_;  // largest angle in each bin
};
