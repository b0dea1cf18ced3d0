// The shape files of arcball-fit, for other tools to open: --segments,
// every point with the shape it belongs to, and --mesh, the shapes as
// triangles, both binary little-endian PLY (cloud_io/ply_writer.h).
//
// CONVENTIONS
//   - Shape numbers, the same in both files: k + 1 for cylinder k (from
//     1), -(j + 1) for plane j, 0 for no shape: the scene's assignment
//     plus one (shape_number, cloud_fit/cloud_fit.h, which the Python
//     module's labels follow too). Planes are written only when `planes` is
//     set (arcball-fit's --planes): otherwise their points are of no shape
//     and they have no mesh, as they have no row in the report.
//   - Colours: one per shape, the same in both files; cylinders saturated
//     hues, planes pale ones, each hue a golden-ratio turn from the last so
//     neighbouring numbers differ most; no shape is grey.
//   - Segments: element vertex, one record per point of the cloud in its
//     order: x y z (double), scalar_shape (int), scalar_distance (float:
//     signed, positive outside; to the point's own shape, or for a point
//     of no shape to the nearest cylinder, the first of equals), red green
//     blue (uchar). CloudCompare keeps a vertex property as a scalar field
//     only when its name starts with "scalar_" (and drops the others), so
//     the two carry that prefix; a comment line says what they hold.
//     Written as it goes: nothing is held beyond a record.
//   - Mesh: element vertex, x y z (double) and red green blue (uchar);
//     element face, vertex_indices (list of int) and shape (int). Each
//     cylinder is its open tube (fitting/shape_mesh.h), then each plane the
//     fan over its inliers' convex hull (scene/plane_hull.h; a plane whose
//     inliers span no area has none). Shapes share no vertex.
//   - A scene that does not match its cloud (an assignment of another
//     length, a shape number with no shape) or that has no cylinder is an
//     error, as is a distance that a float cannot hold; every error is one
//     line "PATH: reason" and leaves no file (OutputFile).
//
// FUNCTIONS
//   shape_colour write_segments write_mesh
#pragma once

#include <cstdint>
#include <string>

#include "cloud_fit/cloud_fit.h"
#include "fitting/cloud.h"
#include "scene/scene.h"

struct ShapeColour {
  unsigned char red, green, blue;
};
ShapeColour shape_colour(int shape);

// Each true when the file was written; otherwise false with *error.
bool write_segments(const std::string& path, CloudView cloud, const SceneResult& scene, bool planes,
                    std::string* error);
bool write_mesh(const std::string& path, CloudView cloud, const SceneResult& scene, bool planes,
                std::string* error);
