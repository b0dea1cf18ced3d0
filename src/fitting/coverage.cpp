// The arc points cover around an axis: angles binned by half degrees, the
// longest empty run of bins as the scan's edge.
#include "fitting/coverage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kBinDeg = 360.0 / kArcBins;
constexpr int kMinGapBins = static_cast<int>(kArcMinGapDeg / kBinDeg);

}  // namespace

ArcCoverage::ArcCoverage() {
  lo_.fill(std::numeric_limits<double>::infinity());
  hi_.fill(-std::numeric_limits<double>::infinity());
}

void ArcCoverage::add(double angle_deg) {
  if (!std::isfinite(angle_deg)) return;
  if (angle_deg < 0.0 || angle_deg >= 360.0) {
    angle_deg = std::fmod(angle_deg, 360.0);
    if (angle_deg < 0.0) angle_deg += 360.0;
    if (angle_deg >= 360.0) angle_deg = 0.0;
  }
  const int bin = std::min(kArcBins - 1, static_cast<int>(angle_deg / 360.0 * kArcBins));
  lo_[bin] = std::min(lo_[bin], angle_deg);
  hi_[bin] = std::max(hi_[bin], angle_deg);
}

void ArcCoverage::merge(const ArcCoverage& other) {
  for (int b = 0; b < kArcBins; ++b) {
    lo_[b] = std::min(lo_[b], other.lo_[b]);
    hi_[b] = std::max(hi_[b], other.hi_[b]);
  }
}

bool ArcCoverage::empty() const {
  for (int b = 0; b < kArcBins; ++b)
    if (occupied(b)) return false;
  return true;
}

ArcCoverage::Gap ArcCoverage::edge_gap() const {
  // Runs are taken at their first bin (one whose predecessor is occupied),
  // in the order of that bin, the first of the longest kept.
  Gap best;
  for (int first = 0; first < kArcBins; ++first) {
    if (occupied(first) || !occupied((first + kArcBins - 1) % kArcBins)) continue;
    int length = 0;
    while (length < kArcBins && !occupied((first + length) % kArcBins)) ++length;
    if (length > best.length) best = {first, length};
  }
  if (best.length < kMinGapBins) best = Gap{};
  return best;
}

CoveredArc ArcCoverage::arc() const {
  const Gap gap = edge_gap();
  if (gap.length == 0) return {};
  const int before = (gap.first + kArcBins - 1) % kArcBins;
  const int after = (gap.first + gap.length) % kArcBins;
  CoveredArc a;
  a.start_deg = lo_[after];
  a.span_deg = hi_[before] - lo_[after];
  if (a.span_deg < 0.0) a.span_deg += 360.0;
  return a;
}

CoveredArc ArcCoverage::bin_arc() const {
  const Gap gap = edge_gap();
  if (gap.length == 0) return {};
  CoveredArc a;
  a.start_deg = ((gap.first + gap.length) % kArcBins) * 360.0 / kArcBins;
  a.span_deg = 360.0 - gap.length * 360.0 / kArcBins;
  return a;
}
