// The robust refinement of one cylinder on its own points: the one place
// where the scene hands a shape to the fitter.
#include <cmath>

#include "fitting/cylinder_fit.h"
#include "scene/scene_internal.h"

namespace scene {

bool refine_cylinder_on(CloudView cloud, const CloudPoints& pts, const Cylinder& start,
                        const SceneOptions& options, CylinderFit* fit,
                        std::vector<std::size_t>* inliers, std::string* why) {
  // The search's cylinder is the start: these points hold one connected
  // piece of one surface, and a second search over directions on them
  // would only find it again. When the shape holds the whole cloud (one
  // dominant cylinder) the fitter reads the cloud in place.
  FitOptions fo;
  fo.max_cylinders = 1;
  fo.fixed_radius = options.radius_mode == RadiusMode::kFixed;
  fo.radius = options.radius;
  fo.robust = options.robust;
  fo.max_steps = options.max_steps;
  fo.threads = options.threads;
  fo.trace = options.trace;
  std::vector<unsigned char> inlier;
  const Refinement r = refine_cylinder(cloud, pts.all ? nullptr : &pts.idx, start, fo, &inlier);
  if (!r.ok) {
    *why = r.error;
    return false;
  }
  *fit = r.fit;
  inliers->clear();
  for (std::size_t k = 0; k < pts.size(); ++k)
    if (inlier[k]) inliers->push_back(pts[k]);
  // The fit must still be the cylinder it started from, not one that the
  // refinement slid to (a neighbouring pipe, the floor).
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
