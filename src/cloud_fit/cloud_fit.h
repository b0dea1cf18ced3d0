// One cloud as arcball-fit fits it: the points kept by a crop box, the
// scene segmentation, the checks on what it found, and every point's shape
// and distance as --segments writes them. The command and the Python
// module both call this, so they give the same numbers; it is also the
// entry point of the installed C++ library (find_package(ArcballFit)).
//
// CONVENTIONS
//   - Coordinates in the cloud's units. A crop box keeps a point when
//     min[k] <= its coordinate k <= max[k] on all three axes (the faces
//     belong to the box); a point with a coordinate that is not finite is
//     never inside.
//   - The crop happens before anything else, in place: crop_cloud moves the
//     points kept to the front of the cloud's arrays, keeps their order and
//     shortens the arrays, so a cloud of ten million points is never held
//     twice.
//   - Counts, as the report gives them: the points fitted (after the crop),
//     those skipped for a coordinate that is not finite (by the reader, or
//     by the module), and those outside the crop box.
//   - fit_cloud checks what the segmentation (scene/scene.h) returns: a
//     cloud without a supported cylinder gives ok == false with
//     kNoCylinderFound, its planes kept; bad options or too few points give
//     ok == false with the segmentation's reason and no shape; a fit with a
//     figure that is not finite, or an assignment that does not cover the
//     cloud, is an error. Reasons are one line, without the file's name.
//   - Shape numbers (--segments, the module's labels): k + 1 for cylinder k
//     (the scene's index, from 0), -(j + 1) for plane j when planes are
//     reported, 0 for no shape. A point's distance is signed, positive
//     outside (a cylinder) or on the normal's side (a plane), to its own
//     shape, or for a point of no shape to the nearest cylinder (the first
//     of equals).
//   - No state between calls, no files, no output.
//
// FUNCTIONS
//   CropBox::contains crop_cloud fit_cloud
//   shape_number segment_assignment segment_distance
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fitting/cloud.h"
#include "scene/scene.h"

struct CropBox {
  double min[3] = {0.0, 0.0, 0.0};
  double max[3] = {0.0, 0.0, 0.0};
  bool contains(double x, double y, double z) const {
    return x >= min[0] && x <= max[0] && y >= min[1] && y <= max[1] && z >= min[2] && z <= max[2];
  }
};

// Keeps the points of `cloud` inside `box`, in their order; returns how
// many were taken out.
std::uint64_t crop_cloud(PointCloud* cloud, const CropBox& box);

// What fit_cloud found.
struct CloudFit {
  bool ok = false;    // at least one cylinder, every figure finite
  std::string error;  // one line when !ok
  SceneResult scene;  // the segmentation's shapes and per-point assignment
};

// The scene segmentation of the cloud with `options`, checked.
CloudFit fit_cloud(CloudView cloud, const SceneOptions& options);

// The scene's assignment (scene/scene.h) plus one.
inline int shape_number(std::int32_t assignment) { return assignment + 1; }

// The assignment point i is reported with: the scene's, or none (-1) for a
// plane's point when planes are not reported.
std::int32_t segment_assignment(const SceneResult& scene, std::size_t i, bool planes);

// The signed distance of point i to the shape of assignment a (as
// segment_assignment gives it), or to the nearest cylinder for a = -1.
// False for an assignment with no shape, or a scene without cylinders.
bool segment_distance(CloudView cloud, std::size_t i, std::int32_t a, const SceneResult& scene,
                      double* d);
