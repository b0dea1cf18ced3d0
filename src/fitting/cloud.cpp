// Point clouds as data.
#include "fitting/cloud.h"

#include <limits>

// Scans each axis separately from inverted infinite bounds, so the first ordinary value replaces
// both; NaN fails both comparisons and leaves the box unchanged.
BoundingBox bounding_box(CloudView cloud) {
  const double inf = std::numeric_limits<double>::infinity();
  BoundingBox box = {{inf, inf, inf}, {-inf, -inf, -inf}};
  const double* axis[3] = {cloud.x, cloud.y, cloud.z};
  for (int k = 0; k < 3; ++k) {
    for (std::size_t i = 0; i < cloud.n; ++i) {
      const double v = axis[k][i];
      if (v < box.min[k]) box.min[k] = v;
      if (v > box.max[k]) box.max[k] = v;
    }
  }
  return box;
}
