// The robust cylinder fitter (placeholder until the fitter lands).
#include "fitting/cylinder_fit.h"

#include <cmath>

FitResult fit_cylinders(CloudView, const FitOptions&) {
  FitResult r;
  r.error = "fitter not built yet";
  return r;
}

double signed_distance(const Cylinder& c, double x, double y, double z) {
  const double a2 = c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2];
  const double dx = x - c.point[0], dy = y - c.point[1], dz = z - c.point[2];
  const double t = (dx * c.axis[0] + dy * c.axis[1] + dz * c.axis[2]) / a2;
  const double rx = dx - t * c.axis[0], ry = dy - t * c.axis[1], rz = dz - t * c.axis[2];
  return std::sqrt(rx * rx + ry * ry + rz * rz) - c.radius;
}

const char* stop_reason_name(StopReason reason) {
  switch (reason) {
    case StopReason::kMaxSteps: return "max_steps";
    case StopReason::kDegenerate: return "degenerate";
    case StopReason::kConverged: break;
  }
  return "converged";
}
