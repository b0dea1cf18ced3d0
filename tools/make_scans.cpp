// make_scans: writes the synthetic scans of tools/scan_generator.h as
// points files ("x y z" lines, every digit kept) with their truth beside.
//
// Usage: make_scans DIR   writes DIR/<kind>.txt and DIR/<kind>.truth.txt
#include <cstdio>
#include <string>

#include "scan_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_scans DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (ScanKind kind : scan_kinds()) {
    const Scan scan = make_scan(kind);
    const std::string path = dir + "/" + scan.name + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
      std::fprintf(stderr, "make_scans: cannot write %s\n", path.c_str());
      return 1;
    }
    for (std::size_t i = 0; i < scan.cloud.size(); ++i)
      std::fprintf(f, "%.17g %.17g %.17g\n", scan.cloud.x[i], scan.cloud.y[i], scan.cloud.z[i]);
    const bool wrote = std::fclose(f) == 0;
    const std::string truth_path = dir + "/" + scan.name + ".truth.txt";
    std::FILE* t = std::fopen(truth_path.c_str(), "w");
    if (!wrote || !t) {
      std::fprintf(stderr, "make_scans: cannot write %s\n",
                   wrote ? truth_path.c_str() : path.c_str());
      if (t) std::fclose(t);
      return 1;
    }
    std::fprintf(t, "# axis point, unit axis, radius, length%s\n",
                 scan.fixed_radius ? "; fit with the radius fixed" : "");
    for (const ScanTruth& c : scan.truth)
      std::fprintf(t, "%.17g %.17g %.17g  %.17g %.17g %.17g  %.17g  %.17g\n", c.point[0],
                   c.point[1], c.point[2], c.axis[0], c.axis[1], c.axis[2], c.radius, c.length);
    std::fclose(t);
    std::printf("%s: %zu points\n", path.c_str(), scan.cloud.size());
  }
  return 0;
}
