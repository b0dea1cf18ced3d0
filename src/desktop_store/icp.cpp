// The desktop program's ICP step on the loaded cloud and the current
// cylinder estimate.
#include "desktop_store/icp.h"

#include <cstdio>

#include "desktop_store/axes.h"
#include "desktop_store/points.h"
#include "desktop_store/store_view.h"

double centroid_p[3] = {0.0, 0.0, 0.0};
double centroid_q[3] = {0.0, 0.0, 0.0};

void icp_step() {
  // No cloud: there is nothing to pair, and nothing is printed.
  if (n_points <= 0) return;
  Cylinder cylinder;
  store::copy3(cyl_point, cylinder.point);
  store::copy3(cyl_axis, cylinder.axis);
  cylinder.radius = cyl_radius;
  const IcpStep step = icp_step(store::loaded_cloud(), cylinder, {closest_x, closest_y, closest_z});
  closest_valid = 1;
  store::copy3(step.CP, centroid_p);
  store::copy3(step.CQ, centroid_q);
  print_icp_step(stdout, step);
  if (!step.moved) {
    std::fprintf(stderr,
                 "ICP: os pontos não determinam uma rotação (todos numa reta ou num plano?); "
                 "o cilindro não foi movido\n");
    return;
  }
  store::copy3(step.cylinder.point, cyl_point);
  store::copy3(step.cylinder.axis, cyl_axis);
}
