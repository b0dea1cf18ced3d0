// What the desktop store's own files share: the loaded cloud as a view of
// the store's arrays, and a copy of three coordinates.
#pragma once

#include <cstddef>

#include "desktop_store/points.h"

namespace store {

inline CloudView loaded_cloud() {
  return {point_x, point_y, point_z, static_cast<std::size_t>(n_points)};
}

inline void copy3(const double* from, double* to) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

}  // namespace store
