// The desktop program's ICP step: one iteration of the core's icp_step
// (fitting/fitting.h) on the cylinder estimate (desktop_store/axes.h) and the
// loaded points (desktop_store/points.h).
//
// CONVENTIONS
//   - Each loaded point is paired with the closest point of the current
//     cylinder (its foot on the axis pushed out by cyl_radius; a point on
//     the axis pairs with itself). The closest points go into closest_*,
//     and closest_valid becomes 1.
//   - The cylinder moves by x -> R (x - centroid_q) + centroid_p, with R the
//     orthogonal factor of the polar decomposition of the cross-covariance
//     M = mean of (p - centroid_p)(q - centroid_q)^T, formed as
//     M (M^T M)^(-1/2) through the SVD of M^T M; its determinant's sign is
//     not checked. cyl_axis is not renormalised; cyl_radius never changes.
//   - Every intermediate is printed to standard output: "CP", "CQ", "M",
//     "Mt", "MtM", "MtM?", "d", "U", "D", "V", "R" (layout of dmat_print).
//   - Degenerate input: with no points loaded nothing is changed or
//     printed. When the rotation cannot be formed from finite values (all
//     points on one line or in one plane give a zero in d), the step still
//     prints, and pairs the points, but the estimate stays as it was and
//     standard error says so.
//   - Nothing is allocated.
//
// FUNCTIONS
//   icp_step
#pragma once

#include "fitting/fitting.h"

extern double centroid_p[3];  // mean of the data points of the last step ("CP")
extern double centroid_q[3];  // mean of their closest cylinder points ("CQ")

void icp_step();
