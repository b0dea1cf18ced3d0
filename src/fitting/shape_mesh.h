// Triangle meshes of fitted shapes, to lay over a scan in a viewer: a
// cylinder as the open tube its inliers cover, and a fan over a convex
// polygon (a plane's hull, scene/plane_hull.h).
//
// CONVENTIONS
//   - Coordinates in the cloud's units. Triangles index vertices from 0 and
//     run counter-clockwise seen from outside (a tube's outward side; a
//     polygon's side its vertices turn counter-clockwise around).
//   - A cylinder's tube spans the inliers' extent along the axis (the rings
//     at axis_start and axis_end: the only rings needed, the surface being
//     straight along the axis) and the arc they cover (arc_start_deg over
//     arc_deg in the cylinder's angle_frame; 360 closes the tube without a
//     seam of doubled vertices). Its segments are as many as keep the chord
//     error, the sagitta r (1 - cos(step / 2)), below kMeshSagittaFraction
//     of the radius: 23 around a full tube.
//   - Every vertex lies on the fitted surface: the ring centres are the
//     feet of the ends on the reported axis and each vertex is radius away
//     from its centre across the axis, to rounding.
//   - Degenerate input: an extent of length 0, a radius of 0 or an arc of 0
//     degrees gives triangles of area 0 (still a mesh); a polygon of fewer
//     than 3 vertices gives no triangle.
//
// FUNCTIONS
//   mesh_segments cylinder_mesh polygon_fan
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fitting/cylinder_fit.h"
#include "fitting/vec3.h"

constexpr double kMeshSagittaFraction = 0.01;

struct TriangleMesh {
  std::vector<Vec3> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// Segments over an arc of span_deg (at least 1).
int mesh_segments(double span_deg);
TriangleMesh cylinder_mesh(const CylinderFit& fit);
// The fan from the first vertex of a convex polygon.
TriangleMesh polygon_fan(const std::vector<Vec3>& polygon);
