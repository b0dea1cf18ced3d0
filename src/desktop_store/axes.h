// The desktop program's principal axes of the loaded cloud and its
// cylinder estimate, as module-level state over the fitting core.
//
// CONVENTIONS
//   - Three-vectors are arrays of 3 doubles (x, y, z).
//   - e1, e2, e3 are the covariance's right singular vectors ordered by
//     decreasing singular value, with the signs the decomposition gives.
//   - The covariance divides by n. The cylinder radius is fixed at 51.0 in
//     file units; only the axis (cyl_point, cyl_axis) is estimated and
//     refined. cyl_axis need not have unit length.
//
// FUNCTIONS
//   compute_principal_axes (sort3_desc: fitting/fitting.h)
#pragma once

#include "fitting/fitting.h"

extern double centroid[3];   // mean of the loaded points
extern double e1[3];         // first principal axis (largest variance)
extern double e2[3];         // second principal axis
extern double e3[3];         // third principal axis (least variance)
extern double cyl_point[3];  // a point on the cylinder's axis
extern double cyl_axis[3];   // direction of the cylinder's axis
extern double cyl_radius;    // radius of the cylinder

// Needs n_points >= 1. Prints the covariance, the axes and its
// decomposition; writes the bounding box's centre and half diagonal.
// Coordinates so large that the sums overflow (beyond about 1e77, since
// the decomposition squares the covariance's values) leave the previous
// axes, the estimate and the four out-values unchanged, with a line on
// standard error.
void compute_principal_axes(double* xc, double* yc, double* zc, double* radius);
