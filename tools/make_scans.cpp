// make_scans: writes the synthetic scans of tools/scan_generator.h and the
// scenes of tools/scene_generator.h as points files ("x y z" lines, every
// digit kept; the depth image as an organised binary_compressed PCD file)
// with their truth beside.
//
// Usage: make_scans DIR             writes DIR/<kind>.txt (or .pcd) and DIR/<kind>.truth.txt
//        make_scans --samples DIR   writes the scene samples of data/: DIR/rack.ply (the
//                                   pipe rack, binary PLY of floats) and DIR/mug.pcd (the
//                                   depth image)
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "pcd_writer.h"
#include "scan_generator.h"
#include "scene_generator.h"

namespace {

// Writes path through a temporary file renamed into place when complete;
// false, with a message on standard error, when it cannot.
bool write_file(const std::string& path, const std::function<void(std::FILE*)>& fill) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "make_scans: cannot write %s: %s\n", tmp.c_str(), std::strerror(errno));
    return false;
  }
  fill(f);
  const bool ok = !std::ferror(f);
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "make_scans: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

void write_points(std::FILE* f, const PointCloud& c) {
  for (std::size_t i = 0; i < c.size(); ++i)
    std::fprintf(f, "%.17g %.17g %.17g\n", c.x[i], c.y[i], c.z[i]);
}

void write_cylinder_truth(std::FILE* t, const ScanTruth& c) {
  std::fprintf(t, "%.17g %.17g %.17g  %.17g %.17g %.17g  %.17g  %.17g\n", c.point[0], c.point[1],
               c.point[2], c.axis[0], c.axis[1], c.axis[2], c.radius, c.length);
}

bool write_scan(const std::string& dir, ScanKind kind) {
  const Scan scan = make_scan(kind);
  const std::string path = dir + "/" + scan.name + ".txt";
  if (!write_file(path, [&](std::FILE* f) { write_points(f, scan.cloud); })) return false;
  if (!write_file(dir + "/" + scan.name + ".truth.txt", [&](std::FILE* t) {
        std::fprintf(t, "# axis point, unit axis, radius, length%s\n",
                     scan.fixed_radius ? "; fit with the radius fixed" : "");
        for (const ScanTruth& c : scan.truth) write_cylinder_truth(t, c);
      }))
    return false;
  std::printf("%s: %zu points\n", path.c_str(), scan.cloud.size());
  return true;
}

bool write_scene(const std::string& dir, SceneKind kind) {
  const Scene scene = make_scene(kind);
  std::string path = dir + "/" + scene.name;
  if (scene.width > 0) {
    path += ".pcd";
    std::string error;
    if (!write_pcd_compressed(path, scene.cloud, scene.width, scene.height, &error)) {
      std::fprintf(stderr, "make_scans: %s\n", error.c_str());
      return false;
    }
  } else {
    path += ".txt";
    if (!write_file(path, [&](std::FILE* f) { write_points(f, scene.cloud); })) return false;
  }
  if (!write_file(dir + "/" + scene.name + ".truth.txt", [&](std::FILE* t) {
        std::fprintf(t, "# cylinder: axis point, unit axis, radius, length\n");
        for (const ScanTruth& c : scene.cylinders) {
          std::fprintf(t, "cylinder ");
          write_cylinder_truth(t, c);
        }
        std::fprintf(t, "# plane: a point, unit normal\n");
        for (const PlaneTruth& p : scene.planes)
          std::fprintf(t, "plane %.17g %.17g %.17g  %.17g %.17g %.17g\n", p.point[0], p.point[1],
                       p.point[2], p.normal[0], p.normal[1], p.normal[2]);
      }))
    return false;
  std::printf("%s: %zu points\n", path.c_str(), scene.cloud.size());
  return true;
}

// A binary little-endian PLY of x y z as floats: the form in which scanners
// and meshing tools usually hand a cloud over.
bool write_ply_floats(const std::string& path, const PointCloud& c) {
  return write_file(path, [&](std::FILE* f) {
    std::fprintf(f,
                 "ply\nformat binary_little_endian 1.0\ncomment made by make_scans\n"
                 "element vertex %zu\nproperty float x\nproperty float y\nproperty float z\n"
                 "end_header\n",
                 c.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
      const float xyz[3] = {static_cast<float>(c.x[i]), static_cast<float>(c.y[i]),
                            static_cast<float>(c.z[i])};
      std::fwrite(xyz, sizeof xyz, 1, f);  // the build targets little-endian machines only
    }
  });
}

bool write_samples(const std::string& dir) {
  const Scene rack = make_scene(SceneKind::kPipeRack);
  if (!write_ply_floats(dir + "/rack.ply", rack.cloud)) return false;
  const Scene mug = make_scene(SceneKind::kDepthMug);
  std::string error;
  if (!write_pcd_compressed(dir + "/mug.pcd", mug.cloud, mug.width, mug.height, &error)) {
    std::fprintf(stderr, "make_scans: %s\n", error.c_str());
    return false;
  }
  std::printf("%s/rack.ply: %zu points\n%s/mug.pcd: %zu points\n", dir.c_str(), rack.cloud.size(),
              dir.c_str(), mug.cloud.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--samples") == 0) return write_samples(argv[2]) ? 0 : 1;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_scans DIR | make_scans --samples DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (ScanKind kind : scan_kinds())
    if (!write_scan(dir, kind)) return 1;
  for (SceneKind kind : scene_kinds())
    if (!write_scene(dir, kind)) return 1;
  return 0;
}
