// Reads a point file, finds up to N cylinders in it as arcball-fit does,
// and prints each one's radius and axis direction with every digit.
// Usage: fit_example FILE [N]
#include <cstdio>
#include <cstdlib>

#include "cloud_fit/cloud_fit.h"
#include "cloud_io/scan_reader.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: fit_example FILE [N]\n");
    return 2;
  }
  const ScanReadResult scan = read_scan_file(argv[1]);
  if (!scan.ok) {
    std::fprintf(stderr, "fit_example: %s\n", scan.error.c_str());
    return 1;
  }
  SceneOptions options;
  options.max_cylinders = argc == 3 ? std::atoi(argv[2]) : 1;
  const CloudFit fit = fit_cloud(scan.cloud.view(), options);
  if (!fit.ok) {
    std::fprintf(stderr, "fit_example: %s: %s\n", argv[1], fit.error.c_str());
    return 1;
  }
  for (const CylinderFit& c : fit.scene.cylinders)
    std::printf("radius %.17g axis %.17g %.17g %.17g\n", c.cylinder.radius, c.cylinder.axis[0],
                c.cylinder.axis[1], c.cylinder.axis[2]);
  return 0;
}
