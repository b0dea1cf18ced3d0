// The fitting core: point clouds read from files, their principal axes and
// first cylinder estimate, the ICP step, the cylinder model and the robust
// fitter, as functions of their data.
//
// HOW DATA FLOWS
//   A points file becomes a PointCloud through read_points_path (cloud_io/
//   points_file.h: the whole file, any size; failures come back as a value
//   with the system's message). principal_axes(cloud) gives an Axes record
//   (centroid, e1..e3, the covariance and its decomposition, the bounding
//   box's centre and half diagonal); first_estimate(axes, cloud) turns it
//   into a Cylinder.
//   icp_step(cloud, cylinder, closest) pairs every point with its closest
//   point on the cylinder, writes those into `closest`, and returns an
//   IcpStep record holding the moved cylinder and every intermediate (the
//   pairing is the cylinder model's surface_point).
//   print_axes and print_icp_step write those records to a stream in the
//   console layout of the desktop program; nothing in the core prints on
//   its own, keeps state between calls, or allocates inside a step.
//   fit_cylinders(cloud, options) (cylinder_fit.h) finds cylinders in a
//   scan without a start; refine_cylinder refines one from a given start.
//
// WHO OWNS WHAT
//   - The core (src/fitting) owns nothing beyond the values it returns and
//     keeps no module-level state: callers own their clouds, closest-point
//     arrays and cylinders, and decide what to show of a failure.
//       this header   principal axes, first estimate, ICP step, printing
//       cloud.h       PointCloud, CloudView, bounding_box
//       vec3.h        Vec3, the core's three-vector
//       cylinder.h    the cylinder model: distances, feet, projection, angle
//       cylinder_fit.h  the robust fitter (fit_cylinders, refine_cylinder)
//                       and the list of a fit's figures
//       coverage.h    the arc of a cylinder that points cover
//       shape_mesh.h  triangle meshes of a fitted tube and of a polygon
//       cylinder_fit_internal.h  its stages: scaled frame, start search
//                       (cylinder_fit_search.cpp), one cylinder's refinement
//                       and statistics (cylinder_fit_refine.cpp)
//       parallel.h    block-wise threads whose sums do not depend on them
//   - The Cholesky solver and the SVD the fitter uses live in src/linalg.
//   - The readers (src/cloud_io) turn files into PointClouds: the desktop
//     program's points file (points_file.h) and the scans of arcball-fit
//     (scan_reader.h); failures are values naming the file.
//   - The desktop store (src/desktop_store: points.h, axes.h, icp.h) owns
//     the desktop program's one cloud and estimate as module-level state,
//     the MAX_POINTS limit, the count line and the notes on standard error,
//     and keeps the previous estimate when a new one would not be finite.
//     The renderer and arcball-fit's --gui-steps read it there.
//   - arcball-fit's writers (src/fit_cli: report.cpp, deviation_map.cpp)
//     measure points with the cylinder model and list figures from
//     fit_figures().
//
// WHICH VECTOR
//   - Vec3 (vec3.h) for every three-vector computed in the core and the
//     writers: the cylinder model, the fitter, the start search, the ICP
//     pairing.
//   - double[3] for storage: the fields of records that cross an interface
//     (Cylinder, Axes, IcpStep, CylinderFit, DeviationMap) and arrays handed
//     to the dense helpers (dmat_*, dvec_*), whose arithmetic the console
//     layout rests on; vec3() and to_array() convert.
//   - Vector (geometry/vector.h), the homogeneous vector of the desktop
//     program, belongs to the geometry library, the arcball and the
//     renderer; the core does not use it. Its pairing arithmetic (the foot
//     by vec_project, the push by vec_normalize) is what surface_point
//     does, bit for bit.
//   - pi is kPi of geometry/numeric.h, everywhere.
//
// FUNCTIONS
//   principal_axes first_estimate print_axes sort3_desc
//   icp_step print_icp_step
#pragma once

#include <cstddef>
#include <cstdio>

#include "fitting/cloud.h"
#include "fitting/cylinder.h"

// Radius of every first estimate, in file units; ICP never changes it.
constexpr double kFirstEstimateRadius = 51.0;

// === Principal axes and the first estimate

struct Axes {
  double centroid[3];          // mean of the points
  double e1[3], e2[3], e3[3];  // right singular vectors of M by decreasing
                               // singular value, with the decomposition's signs
  double M[9];                 // covariance, divided by n
  double U[9], D[3], V[9];     // its decomposition M = U diag(D) V^T
  double box_centre[3];        // centre of the bounding box
  double half_diagonal;        // half the length of the box's diagonal
};

// Needs at least one point. The covariance, the centroid and the box are
// summed in file order, so the same points always give the same bits.
Axes principal_axes(CloudView cloud);

// From the centroid along e3 to the cloud's extreme on the negative e3
// side, then kFirstEstimateRadius along e3, shifted by 0.05, 0.01 and 0.08
// times the half diagonal on x, y and z; the axis is e1.
Cylinder first_estimate(const Axes& axes, CloudView cloud);

// "M" block, "\n\nEixos principais:\n", the lines "e1=(%f,%f,%f)" to "e3=...",
// then the blocks "[U]", "[D]", "[V]" (the last without a line break).
void print_axes(std::FILE* out, const Axes& axes);

// Indices of the largest, middle and smallest of values[3]; equal values
// keep their index order; always within 0..2 (values that are not numbers
// give 0, 1, 2).
void sort3_desc(const double values[3], int* i1, int* i2, int* i3);

// === One ICP step

// Where a step writes the closest point of each cloud point: three arrays
// of at least the cloud's size, not overlapping the cloud.
struct ClosestPoints {
  double* x;
  double* y;
  double* z;
};

struct IcpStep {
  std::size_t n = 0;    // points paired; 0 for an empty cloud
  Cylinder before{};    // the cylinder the step started from
  Cylinder cylinder{};  // the moved cylinder; `before` when !moved
  bool moved = false;   // false when R or the moved cylinder is not
                        // finite (points on one line or in one plane)
                        // or the cloud is empty
  // What the console shows, in its order.
  double CP[3] = {}, CQ[3] = {};  // centroids of the points and of their closest points
  double M[9] = {};               // cross-covariance: rows data, columns cylinder
  double Mt[9] = {}, MtM[9] = {};
  double check[9] = {};                    // U diag(d) V^T, shown as "MtM?"
  double d[3] = {};                        // singular values of MtM
  double U[9] = {}, D[9] = {}, V[9] = {};  // D = diag(1/sqrt(d))
  double R[9] = {};                        // M (MtM)^(-1/2)
  // What it does not show.
  double rms_distance = 0;       // of each point to its closest point on
                                 // `before` (to the surface; 0 for a point on
                                 // the axis, which pairs with itself)
  double max_distance = 0;       // largest of those distances
  double axis_turn_degrees = 0;  // angle between before's and the new axis
  double point_shift = 0;        // distance from before's point to the new one
};

// Each point p pairs with q = foot of p on the axis pushed out to the
// surface (a point on the axis pairs with its foot); the cylinder moves by
// x -> R (x - CQ) + CP, R the orthogonal factor of the polar decomposition
// of M. The radius is kept; the axis is not renormalised. An empty cloud
// gives a record with n == 0 and writes nothing.
IcpStep icp_step(CloudView cloud, const Cylinder& cylinder, ClosestPoints closest);

// Blocks "CP", "CQ", "M", "Mt", "MtM", "MtM?", "d", "U", "D", "V", "R" (the
// last without a line break).
void print_icp_step(std::FILE* out, const IcpStep& step);
