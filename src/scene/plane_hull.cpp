// A plane's outline: Andrew's monotone chain over blocks of its inliers.
#include "scene/plane_hull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "fitting/cylinder.h"

namespace {

struct P2 {
  double a, b;
};

// A few units in the last place of the coordinates.
constexpr double kRounding = 8 * DBL_EPSILON;

bool before(P2 p, P2 q) { return p.a < q.a || (p.a == q.a && p.b < q.b); }

// Twice the signed area of o, p, q: positive when they turn counter-clockwise.
double turn(P2 o, P2 p, P2 q) { return (p.a - o.a) * (q.b - o.b) - (p.b - o.b) * (q.a - o.a); }

// The hull of pts (reordered), counter-clockwise from the smallest point,
// without the points within `tol` of the line through their neighbours
// (points on an edge, which rounding would otherwise keep).
std::vector<P2> hull_of(std::vector<P2>& pts, double tol) {
  std::sort(pts.begin(), pts.end(), before);
  pts.erase(
      std::unique(pts.begin(), pts.end(), [](P2 p, P2 q) { return p.a == q.a && p.b == q.b; }),
      pts.end());
  if (pts.size() < 3) return pts;
  std::vector<P2> h(2 * pts.size());
  std::size_t k = 0;
  // o, p, q turn counter-clockwise by more than rounding.
  const auto convex = [tol](P2 o, P2 p, P2 q) {
    return turn(o, p, q) > tol * std::hypot(q.a - o.a, q.b - o.b);
  };
  for (std::size_t i = 0; i < pts.size(); ++i) {  // lower chain
    while (k >= 2 && !convex(h[k - 2], h[k - 1], pts[i])) --k;
    h[k++] = pts[i];
  }
  for (std::size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {  // upper chain
    while (k >= lower && !convex(h[k - 2], h[k - 1], pts[i])) --k;
    h[k++] = pts[i];
  }
  h.resize(k - 1);  // the last point is the first
  return h;
}

}  // namespace

std::vector<Vec3> plane_hull(CloudView cloud, const std::vector<std::int32_t>& assignment,
                             std::int32_t label, const PlaneFit& plane) {
  Cylinder on_normal{};
  std::copy(plane.point, plane.point + 3, on_normal.point);
  std::copy(plane.normal, plane.normal + 3, on_normal.axis);
  const AngleFrame f = angle_frame(on_normal);
  const Vec3 origin = vec3(plane.point);
  // Rounding of the points' coordinates, which survey coordinates make
  // larger than that of their offsets from the plane's point.
  double size = 0.0;
  for (double c : plane.point) size = std::max(size, std::fabs(c));

  std::vector<P2> hull, block;
  double reach = 0.0;  // the largest offset seen
  block.reserve(kHullBlock);
  const auto merge = [&] {
    block.insert(block.end(), hull.begin(), hull.end());
    hull = hull_of(block, kRounding * (size + reach));
    block.clear();
  };
  const std::size_t n = std::min(cloud.n, assignment.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (assignment[i] != label) continue;
    const Vec3 w = Vec3{cloud.x[i], cloud.y[i], cloud.z[i]} - origin;
    const P2 q{dot(w, f.u), dot(w, f.v)};
    if (!std::isfinite(q.a) || !std::isfinite(q.b)) continue;
    reach = std::max(reach, std::max(std::fabs(q.a), std::fabs(q.b)));
    block.push_back(q);
    if (block.size() == kHullBlock) merge();
  }
  merge();

  std::vector<Vec3> out;
  out.reserve(hull.size());
  for (const P2& q : hull) out.push_back(origin + q.a * f.u + q.b * f.v);
  return out;
}
