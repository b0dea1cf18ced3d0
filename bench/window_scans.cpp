// Writes the scans the window's memory is measured on (bench/run_window_memory.sh):
//   window_scans ply N FILE   N points on a 120-degree arc of a pipe of
//                             radius 51, 600 long, as binary PLY of floats
//   window_scans pcd W H FILE a depth camera's organised W x H image as
//                             binary_compressed PCD: a pipe of radius 0.04
//                             seen from 0.8 away in the middle rows, every
//                             other pixel NaN (so the file is small and
//                             unpacks to W x H points)
// Fixed formulas, no randomness: the same files on every run.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fitting/cloud.h"
#include "pcd_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

bool write_ply(std::size_t n, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f,
               "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\n"
               "property float y\nproperty float z\nend_header\n",
               n);
  // Points on a grid of angle and length, walked along a low-discrepancy
  // sequence so that every part of the file holds every part of the pipe.
  std::vector<float> block;
  block.reserve(3 * 65536);
  for (std::size_t i = 0; i < n; ++i) {
    const double u = std::fmod(i * 0.6180339887498949, 1.0), v = (i + 0.5) / n;
    const double a = (u * 120.0 - 60.0) * kPi / 180.0;
    block.push_back(static_cast<float>(51.0 * std::cos(a)));
    block.push_back(static_cast<float>(51.0 * std::sin(a)));
    block.push_back(static_cast<float>(600.0 * v - 300.0));
    if (block.size() == block.capacity() || i + 1 == n) {
      std::fwrite(block.data(), sizeof(float), block.size(), f);
      block.clear();
    }
  }
  return std::fclose(f) == 0;
}

bool write_pcd(std::size_t width, std::size_t height, const std::string& path) {
  PointCloud cloud;
  cloud.reserve(width * height);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t r = 0; r < height; ++r)
    for (std::size_t c = 0; c < width; ++c) {
      // A pipe across the image, filling its middle third of rows; the
      // pixels above and below, and every other one, see nothing.
      const double t = (double)r / height - 0.5;
      if ((c + r) % 2 != 0 || std::fabs(t) > 1.0 / 6) {
        cloud.push_back(nan, nan, nan);
        continue;
      }
      const double a = t * 6.0 * (kPi / 2);  // -90 to 90 degrees round the pipe
      const double x = ((double)c / width - 0.5) * 0.6;
      cloud.push_back(x, 0.04 * std::sin(a), 0.8 - 0.04 * std::cos(a));
    }
  std::string error;
  if (!write_pcd_compressed(path, cloud, width, height, &error)) {
    std::fprintf(stderr, "window_scans: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "ply") == 0)
    return write_ply(std::strtoull(argv[2], nullptr, 10), argv[3]) ? 0 : 1;
  if (argc == 5 && std::strcmp(argv[1], "pcd") == 0)
    return write_pcd(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10),
                     argv[4])
               ? 0
               : 1;
  std::fprintf(stderr, "usage: window_scans ply N FILE | window_scans pcd W H FILE\n");
  return 2;
}
