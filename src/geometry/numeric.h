// Numbers and small checks that several libraries share.
//
// CONVENTIONS
//   - kLengthEpsilon is the one threshold for "too short to normalise":
//     vectors, rotation axes and homogeneous weights no longer than it are
//     left as they are rather than divided by.
//
// FUNCTIONS
//   all_finite
#pragma once

#include <cmath>

constexpr double kPi = 3.141592653589793;
constexpr double kLengthEpsilon = 1e-9;

// True when none of the n values is infinite or not a number.
inline bool all_finite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}
