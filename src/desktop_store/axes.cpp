// The desktop program's principal axes and cylinder estimate of the
// loaded cloud, as module-level state over the fitting core.
#include "desktop_store/axes.h"

#include <cmath>
#include <cstdio>

#include "desktop_store/points.h"
#include "desktop_store/store_view.h"
#include "geometry/numeric.h"

double centroid[3] = {0.0, 0.0, 0.0};
double e1[3] = {1.0, 0.0, 0.0};
double e2[3] = {0.0, 1.0, 0.0};
double e3[3] = {0.0, 0.0, 1.0};
double cyl_point[3] = {0.0, 0.0, 0.0};
double cyl_axis[3] = {0.0, 1.0, 1.0};
double cyl_radius = kFirstEstimateRadius;

void compute_principal_axes(double* xc, double* yc, double* zc, double* radius) {
  const CloudView cloud = store::loaded_cloud();
  const Axes axes = principal_axes(cloud);
  const Cylinder estimate = first_estimate(axes, cloud);
  print_axes(stdout, axes);

  // Coordinates near the limits of a double overflow the sums: the estimate
  // of the previous cloud is then kept, so that no value that is not finite
  // reaches the state that the drawing and the ICP step use.
  const bool finite = std::isfinite(axes.half_diagonal) && all_finite(axes.box_centre, 3) &&
                      all_finite(axes.centroid, 3) && all_finite(axes.e1, 3) &&
                      all_finite(axes.e2, 3) && all_finite(axes.e3, 3) &&
                      all_finite(estimate.point, 3) && all_finite(estimate.axis, 3);
  if (!finite) {
    std::fprintf(stderr,
                 "valores grandes demais para os eixos principais; "
                 "a estimativa anterior foi mantida\n");
    return;
  }
  store::copy3(axes.centroid, centroid);
  store::copy3(axes.e1, e1);
  store::copy3(axes.e2, e2);
  store::copy3(axes.e3, e3);
  store::copy3(estimate.point, cyl_point);
  store::copy3(estimate.axis, cyl_axis);
  cyl_radius = estimate.radius;
  *xc = axes.box_centre[0];
  *yc = axes.box_centre[1];
  *zc = axes.box_centre[2];
  *radius = axes.half_diagonal;
}
