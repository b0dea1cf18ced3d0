// --segments and --mesh: the scene's shapes as PLY files.
#include "fit_cli/shape_files.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "cloud_io/ply_writer.h"
#include "fitting/cylinder.h"
#include "fitting/shape_mesh.h"
#include "scene/plane_hull.h"

namespace {

// Turns a fitted scene into PLY files, one of labelled points and one of triangles. Both writers
// check the scene against its cloud, declare their elements to a PlyWriter, send the records in
// the declared order and end with commit, whose answer decides success. A colour is computed from
// the shape number alone, which keeps the two files in agreement without any shared state.
constexpr double kGoldenTurn = 0.6180339887498949;  // of the colour wheel
constexpr unsigned char kGrey = 150;
// Planes start from a pale sand, between the first cylinders' hues.
constexpr double kPlaneHue = 0.12;

const char* const kComment = "arcball-fit: shape k > 0 is cylinder k, -j plane j, 0 none";
// The segments' two fields, named so that CloudCompare keeps them.
const char* const kSegmentsComment =
    "arcball-fit: scalar_shape k > 0 is cylinder k, -j plane j, 0 none; scalar_distance is "
    "the signed distance to that shape (to the nearest cylinder for none)";

// hue in turns, saturation and value in [0, 1].
ShapeColour from_hsv(double hue, double saturation, double value) {
  // Taking off the floor leaves the fraction of a turn, so callers can pass a growing multiple
  // unreduced: 1.2 turns gives the same colour as 0.2.
  const double h = 6.0 * (hue - std::floor(hue));
  // A tiny negative hue can round to a full turn and make h exactly 6; the remainder brings that
  // back to sector 0 instead of past the table's end.
  const int sector = static_cast<int>(h) % 6;
  const double f = h - std::floor(h);
  const double p = value * (1 - saturation), q = value * (1 - saturation * f),
               t = value * (1 - saturation * (1 - f));
  const double rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t},
                            {p, q, value}, {t, p, value}, {value, p, q}};
  // Rounds to nearest, as a bare cast would cut 242.9 to 242. Components in [0, 1] stay within 0
  // to 255.
  const auto byte = [](double c) { return static_cast<unsigned char>(std::lround(255 * c)); };
  return {byte(rgb[sector][0]), byte(rgb[sector][1]), byte(rgb[sector][2])};
}

// Returns false so that a caller can set the message and leave in one statement.
bool fail(const std::string& path, const std::string& why, std::string* error) {
  *error = path + ": " + why;
  return false;
}

// What every writer checks first: the scene is one of this cloud, with a
// cylinder to measure from.
bool scene_fits_cloud(const std::string& path, CloudView cloud, const SceneResult& scene,
                      std::string* error) {
  // Labels and points are paired by index, so the lengths must be equal before any point is looked
  // up.
  if (scene.assignment.size() != cloud.n)
    return fail(path, "the shapes do not cover every point", error);
  if (scene.cylinders.empty()) return fail(path, "no cylinder to write", error);
  return true;
}

// The meshes of the scene's shapes and their shape numbers.
struct ShapeMeshes {
  std::vector<TriangleMesh> meshes;
  // Runs parallel to meshes: shapes[s] is the number of meshes[s].
  std::vector<int> shapes;
  // Running totals, needed because the element counts are declared before the first record is
  // written.
  std::uint64_t vertices = 0, faces = 0;
};

ShapeMeshes shape_meshes(CloudView cloud, const SceneResult& scene, bool planes) {
  ShapeMeshes out;
  const auto add = [&out](TriangleMesh m, int shape) {
    // The sizes are read before the move below, which gives up m's contents.
    out.vertices += m.vertices.size();
    out.faces += m.triangles.size();
    out.meshes.push_back(std::move(m));
    out.shapes.push_back(shape);
  };
  for (std::size_t k = 0; k < scene.cylinders.size(); ++k)
    add(cylinder_mesh(scene.cylinders[k]), (int)k + 1);
  // With planes false the condition fails at once and only cylinders are added.
  for (std::size_t j = 0; planes && j < scene.planes.size(); ++j) {
    // Plane labels start at -2 because -1 means no shape: plane 0 has label -2 and shape number
    // -1.
    const std::int32_t label = -2 - (std::int32_t)j;
    add(polygon_fan(plane_hull(cloud, scene.assignment, label, scene.planes[j])),
        shape_number(label));
  }
  return out;
}

}  // namespace

ShapeColour shape_colour(int shape) {
  if (shape == 0) return {kGrey, kGrey, kGrey};
  // Numbers count from 1 on both sides of zero, so 1 and -1 both give n = 0, the start of their
  // own hue series.
  const int n = std::abs(shape) - 1;
  // Shape 1 has hue 0 and becomes (242, 36, 36); shape -1 has hue 0.12 with less saturation and
  // becomes (204, 187, 143).
  if (shape > 0) return from_hsv(n * kGoldenTurn, 0.85, 0.95);
  return from_hsv(kPlaneHue + n * kGoldenTurn, 0.3, 0.8);
}

bool write_segments(const std::string& path, CloudView cloud, const SceneResult& scene, bool planes,
                    std::string* error) {
  if (!scene_fits_cloud(path, cloud, scene, error)) return false;
  // Values are matched to properties by position, so this list and the record in the loop must
  // change together.
  const std::vector<PlyElement> elements = {{"vertex",
                                             cloud.n,
                                             {{"x", PlyType::kDouble},
                                              {"y", PlyType::kDouble},
                                              {"z", PlyType::kDouble},
                                              {"scalar_shape", PlyType::kInt},
                                              {"scalar_distance", PlyType::kFloat},
                                              {"red", PlyType::kUchar},
                                              {"green", PlyType::kUchar},
                                              {"blue", PlyType::kUchar}}}};
  PlyWriter w;
  if (!w.open(path, elements, kSegmentsComment)) {
    *error = w.error();
    return false;
  }
  for (std::size_t i = 0; i < cloud.n; ++i) {
    // The label to write, not always the stored one: without planes, a plane's point counts as
    // having no shape.
    const std::int32_t a = segment_assignment(scene, i, planes);
    double d = 0;
    if (!segment_distance(cloud, i, a, scene, &d))
      return fail(path, "point " + std::to_string(i + 1) + " belongs to no known shape", error);
    // Written as a negated <= so that a NaN distance, which fails every comparison, is refused
    // along with values too large.
    if (!(std::fabs(d) <= std::numeric_limits<float>::max()))
      return fail(path, "the distance of point " + std::to_string(i + 1) + " is beyond a float",
                  error);
    const int shape = shape_number(a);
    const ShapeColour c = shape_colour(shape);
    // A failed record only ends the loop; the error is picked up after commit.
    if (!w.record({cloud.x[i], cloud.y[i], cloud.z[i], (double)shape, d, (double)c.red,
                   (double)c.green, (double)c.blue}))
      break;
  }
  if (w.commit()) return true;
  *error = w.error();
  return false;
}

bool write_mesh(const std::string& path, CloudView cloud, const SceneResult& scene, bool planes,
                std::string* error) {
  if (!scene_fits_cloud(path, cloud, scene, error)) return false;
  const ShapeMeshes m = shape_meshes(cloud, scene, planes);
  const std::vector<PlyElement> elements = {
      {"vertex",
       m.vertices,
       {{"x", PlyType::kDouble},
        {"y", PlyType::kDouble},
        {"z", PlyType::kDouble},
        {"red", PlyType::kUchar},
        {"green", PlyType::kUchar},
        {"blue", PlyType::kUchar}}},
      {"face", m.faces, {{"vertex_indices", PlyType::kInt, true}, {"shape", PlyType::kInt}}}};
  PlyWriter w;
  if (!w.open(path, elements, kComment)) {
    *error = w.error();
    return false;
  }
  // All vertices of all shapes go first, since PLY stores elements in the order they are declared.
  for (std::size_t s = 0; s < m.meshes.size(); ++s) {
    const ShapeColour c = shape_colour(m.shapes[s]);
    for (const Vec3& v : m.meshes[s].vertices)
      w.record({v.x, v.y, v.z, (double)c.red, (double)c.green, (double)c.blue});
  }
  std::uint32_t first = 0;  // the index of the shape's first vertex
  for (std::size_t s = 0; s < m.meshes.size(); ++s) {
    for (const auto& t : m.meshes[s].triangles) {
      // Triangle indices count from 0 within each mesh. If the first mesh has 100 vertices,
      // triangle (0, 1, 2) of the second is written as (100, 101, 102).
      const std::uint32_t idx[3] = {first + t[0], first + t[1], first + t[2]};
      w.record_with_list(idx, 3, {(double)m.shapes[s]});
    }
    // Advances only after the shape's own triangles, and in the same mesh order as the vertex
    // loop; otherwise faces would point into another shape.
    first += (std::uint32_t)m.meshes[s].vertices.size();
  }
  if (w.commit()) return true;
  *error = w.error();
  return false;
}
