// The outline of a plane's inliers: the convex hull of the points assigned
// to it, found in the plane's own 2-D coordinates and set back on the
// plane, so a mesh of it (fitting/shape_mesh.h: polygon_fan) covers what
// the scan saw of a floor or a wall.
//
// CONVENTIONS
//   - The plane's 2-D coordinates: along u and v of the frame angle_frame
//     (fitting/cylinder.h) gives a cylinder on the normal, from the plane's
//     point (its inliers' centroid, which keeps survey coordinates' digits).
//     Each hull vertex is point + a u + b v: on the plane to rounding.
//   - The vertices run counter-clockwise seen from the normal's side,
//     starting at the smallest a (then smallest b), without the points that
//     lie on an edge to within a few units in the last place of the
//     coordinates (the rounding of the points themselves).
//   - Memory: the points are taken in blocks of kHullBlock, each block's
//     hull merged with the one so far, so nothing grows with the number of
//     inliers beyond a block and the hull.
//   - Degenerate input: no inlier gives no vertex; inliers on one point or
//     one line give 1 or 2 vertices (no area, no polygon). Points with a
//     coordinate that is not finite are left out.
//
// FUNCTIONS
//   plane_hull
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fitting/cloud.h"
#include "fitting/vec3.h"
#include "scene/scene.h"

constexpr std::size_t kHullBlock = std::size_t{1} << 16;

// The hull of the points i with assignment[i] == label (assignment as long
// as the cloud), on `plane`.
std::vector<Vec3> plane_hull(CloudView cloud, const std::vector<std::int32_t>& assignment,
                             std::int32_t label, const PlaneFit& plane);
