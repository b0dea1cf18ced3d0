// What the fitter and the scene targets check on every cylinder they
// report: every figure and trace step finite, a unit axis with its largest
// component positive, no negative size, and as many points assigned to it
// as it counts inliers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fitting/cylinder_fit.h"
#include "fuzz_support.h"

namespace fuzz {

// A unit vector with its largest component positive; `what` and `k` name
// it in a failure.
inline void check_direction(const double* a, const char* what, std::size_t k) {
  const double len2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
  FUZZ_CHECK(std::fabs(len2 - 1.0) < 1e-12, "%s %zu length^2 %.17g", what, k, len2);
  int big = 0;
  for (int q = 1; q < 3; ++q)
    if (std::fabs(a[q]) > std::fabs(a[big])) big = q;
  FUZZ_CHECK(a[big] > 0.0, "%s %zu largest component %g", what, k, a[big]);
}

// Cylinder k of a result, of which `assigned` points are assigned to it.
inline void check_cylinder(const CylinderFit& f, std::size_t k, std::uint64_t assigned) {
  for (const FitFigure& figure : fit_figures()) {
    const FigureValue v = figure.value(f);
    for (int i = 0; i < figure_numbers(figure.kind); ++i)
      FUZZ_CHECK(std::isfinite(v.number[i]), "cylinder %zu %s is %g", k, figure.key, v.number[i]);
  }
  for (const TraceStep& t : f.trace)
    for (const TraceFigure& figure : trace_figures())
      FUZZ_CHECK(std::isfinite(t.*figure.value), "cylinder %zu trace step %d %s not finite", k,
                 t.step, figure.key);
  check_direction(f.cylinder.axis, "cylinder axis", k);
  FUZZ_CHECK(f.cylinder.radius > 0.0 && f.rms >= 0.0 && f.max_abs_distance >= 0.0 &&
                 f.radius_stderr >= 0.0 && f.axis_stderr_deg >= 0.0 && f.length >= 0.0,
             "cylinder %zu has a negative size", k);
  FUZZ_CHECK(f.inliers == assigned, "cylinder %zu has %llu inliers, %llu assigned", k,
             static_cast<unsigned long long>(f.inliers), static_cast<unsigned long long>(assigned));
}

}  // namespace fuzz
