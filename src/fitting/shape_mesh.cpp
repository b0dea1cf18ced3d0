// Meshes of fitted shapes: a tube in rings of segments, a polygon in a fan.
#include "fitting/shape_mesh.h"

#include <algorithm>
#include <cmath>

#include "fitting/cylinder.h"
#include "geometry/numeric.h"

int mesh_segments(double span_deg) {
  // The widest step whose sagitta is the allowed fraction of the radius.
  const double widest = 2.0 * std::acos(1.0 - kMeshSagittaFraction);
  const double span = std::clamp(span_deg, 0.0, 360.0) * kPi / 180.0;
  return std::max(1, static_cast<int>(std::ceil(span / widest)));
}

TriangleMesh cylinder_mesh(const CylinderFit& fit) {
  const Cylinder& c = fit.cylinder;
  const AngleFrame f = angle_frame(c);
  const Vec3 p = vec3(c.point);
  const bool closed = fit.arc_deg >= 360.0;
  const int segments = mesh_segments(fit.arc_deg);
  const int per_ring = closed ? segments : segments + 1;
  const double step = (closed ? 360.0 : fit.arc_deg) / segments;
  TriangleMesh mesh;
  mesh.vertices.reserve(2 * per_ring);
  for (const double* end : {fit.axis_start, fit.axis_end}) {
    const Vec3 centre = foot_on_unit_axis(p, f.axis, vec3(end));
    for (int s = 0; s < per_ring; ++s) {
      const double t = (fit.arc_start_deg + s * step) * kPi / 180.0;
      mesh.vertices.push_back(centre + c.radius * (std::cos(t) * f.u + std::sin(t) * f.v));
    }
  }
  // From u towards v is counter-clockwise seen from the axis' head, so
  // (along the arc, then along the axis) faces outward.
  const auto ring = [per_ring](int r, int s) {
    return static_cast<std::uint32_t>(r * per_ring + s % per_ring);
  };
  for (int s = 0; s < segments; ++s) {
    mesh.triangles.push_back({ring(0, s), ring(0, s + 1), ring(1, s + 1)});
    mesh.triangles.push_back({ring(0, s), ring(1, s + 1), ring(1, s)});
  }
  return mesh;
}

TriangleMesh polygon_fan(const std::vector<Vec3>& polygon) {
  TriangleMesh mesh;
  if (polygon.size() < 3) return mesh;
  mesh.vertices = polygon;
  for (std::uint32_t k = 1; k + 1 < polygon.size(); ++k) mesh.triangles.push_back({0, k, k + 1});
  return mesh;
}
