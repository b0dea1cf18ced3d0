// The robust refinement of one cylinder on its own points: the one place
// where the scene hands a shape to the fitter.
#include "fitting/cylinder_fit.h"
#include "scene/scene_internal.h"

namespace scene {

bool refine_cylinder_on(CloudView cloud, const CloudPoints& pts, const Cylinder& start,
                        const SceneOptions& options, CylinderFit* fit,
                        std::vector<std::size_t>* inliers, std::string* why) {
  // The fitter takes no start yet: it runs its own search for one on these
  // points, which hold one connected piece of one surface, so it finds the
  // same cylinder the scene found; `start` only checks that it did.
  // When the shape holds the whole cloud (one dominant cylinder) the fitter
  // reads the cloud in place, as without the scene; otherwise a copy of
  // the shape's points.
  const bool whole = pts.all;
  PointCloud points;
  if (!whole) {
    points.reserve(pts.size());
    for (std::size_t i : pts.idx) points.push_back(cloud.x[i], cloud.y[i], cloud.z[i]);
  }
  FitOptions fo;
  fo.max_cylinders = 1;
  fo.fixed_radius = options.radius_mode == RadiusMode::kFixed;
  fo.radius = options.radius;
  fo.robust = options.robust;
  fo.max_steps = options.max_steps;
  fo.threads = options.threads;
  fo.trace = options.trace;
  const FitResult r = fit_cylinders(whole ? cloud : points.view(), fo);
  if (!r.ok || r.cylinders.empty()) {
    *why = r.ok ? "no cylinder fits the points" : r.error;
    return false;
  }
  *fit = r.cylinders.front();
  inliers->clear();
  for (std::size_t k = 0; k < pts.size(); ++k)
    if (r.assignment[k] == 0) inliers->push_back(pts[k]);
  // The fit must be the cylinder it started from, not another one among
  // these points.
  const double* a = fit->cylinder.axis;
  const double* b = start.axis;
  const double c = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) /
                   std::sqrt((b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
  constexpr double kMinAxisCosine = 0.985;  // 10 degrees
  constexpr double kRadiusAgreement = 0.25;
  if (!(c >= kMinAxisCosine) ||
      !(std::fabs(fit->cylinder.radius - start.radius) <= kRadiusAgreement * start.radius)) {
    *why = "the fit left the cylinder it started from";
    return false;
  }
  return true;
}

}  // namespace scene
