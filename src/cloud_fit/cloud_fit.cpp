// One cloud through the segmentation, as arcball-fit and the Python module
// fit it.
#include "cloud_fit/cloud_fit.h"

#include <cmath>
#include <cstdlib>

#include "fitting/cylinder.h"
#include "fitting/vec3.h"

std::uint64_t crop_cloud(PointCloud* cloud, const CropBox& box) {
  const std::size_t n = cloud->size();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // kept is at most i, so a write never lands on a point still to be read. With the second of
    // three points outside, the third moves to slot 1 and the result is 3 - 2 = 1.
    if (!box.contains(cloud->x[i], cloud->y[i], cloud->z[i])) continue;
    cloud->x[kept] = cloud->x[i];
    cloud->y[kept] = cloud->y[i];
    cloud->z[kept] = cloud->z[i];
    ++kept;
  }
  // Shortening keeps the arrays' memory: no second copy is ever made.
  cloud->x.resize(kept);
  cloud->y.resize(kept);
  cloud->z.resize(kept);
  return n - kept;
}

CloudFit fit_cloud(CloudView cloud, const SceneOptions& options) {
  CloudFit out;
  out.scene = segment_scene(cloud, options);
  SceneResult& s = out.scene;
  if (!s.ok || s.cylinders.empty()) {
    // The segmentation's own reason goes out when it gave one, the fixed text otherwise.
    out.error = s.error.empty() ? std::string(kNoCylinderFound) : s.error;
    return out;
  }
  for (const CylinderFit& c : s.cylinders)
    if (!fit_is_finite(c)) {
      // One bad cylinder drops the planes too, but the cylinders stay in the scene, so callers
      // must go by ok.
      s.planes.clear();
      out.error = "the fit gave a non-finite figure";
      return out;
    }
  // segment_assignment indexes this array by point without a range check, so a shorter one would
  // be read past its end.
  if (s.assignment.size() != cloud.n) {
    out.error = "the fit did not assign every point";
    return out;
  }
  out.ok = true;
  return out;
}

std::int32_t segment_assignment(const SceneResult& scene, std::size_t i, bool planes) {
  const std::int32_t a = scene.assignment[i];
  return a <= -2 && !planes ? -1 : a;
}

bool segment_distance(CloudView cloud, std::size_t i, std::int32_t a, const SceneResult& scene,
                      double* d) {
  const double x = cloud.x[i], y = cloud.y[i], z = cloud.z[i];
  const auto& cyl = scene.cylinders;
  if (a >= 0) {
    if (static_cast<std::size_t>(a) >= cyl.size()) return false;
    *d = signed_distance_unit_axis(cyl[a].cylinder, x, y, z);
  } else if (a <= -2) {
    // Plane j is stored as -2 - j: -2 gives plane 0, -5 gives plane 3.
    const std::size_t j = static_cast<std::size_t>(-2 - static_cast<std::int64_t>(a));
    if (j >= scene.planes.size()) return false;
    const PlaneFit& p = scene.planes[j];
    *d = dot(Vec3{x, y, z} - vec3(p.point), vec3(p.normal));
  } else {
    if (cyl.empty()) return false;
    *d = signed_distance_unit_axis(cyl[0].cylinder, x, y, z);
    // Sizes are compared but the sign is kept: of 0.3 and -0.1 the result is -0.1.
    for (std::size_t k = 1; k < cyl.size(); ++k) {
      const double dk = signed_distance_unit_axis(cyl[k].cylinder, x, y, z);
      if (std::fabs(dk) < std::fabs(*d)) *d = dk;
    }
  }
  return true;
}
