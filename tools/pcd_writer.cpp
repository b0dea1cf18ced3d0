// PCD binary_compressed writer on liblzf.
#include "pcd_writer.h"

#include <liblzf/lzf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

bool write_pcd_compressed(const std::string& path, const PointCloud& cloud, std::size_t width,
                          std::size_t height, std::string* error) {
  const std::size_t n = cloud.size();
  if (width * height != n) {
    *error = "width x height is not the number of points";
    return false;
  }
  // The fields one after the other: all x, then all y, then all z.
  std::vector<float> soa(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    soa[i] = static_cast<float>(cloud.x[i]);
    soa[n + i] = static_cast<float>(cloud.y[i]);
    soa[2 * n + i] = static_cast<float>(cloud.z[i]);
  }
  const std::size_t raw = soa.size() * sizeof(float);
  if (raw > std::numeric_limits<std::uint32_t>::max() / 2) {
    *error = "too many points for one compressed block";
    return false;
  }
  // LZF may grow data it cannot compress by a little.
  std::vector<unsigned char> packed(raw + raw / 16 + 64);
  const unsigned int got = lzf_compress(soa.data(), static_cast<unsigned int>(raw), packed.data(),
                                        static_cast<unsigned int>(packed.size()));
  if (got == 0 && raw > 0) {
    *error = "the data did not compress";
    return false;
  }
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    *error = "cannot write " + tmp + ": " + std::strerror(errno);
    return false;
  }
  std::fprintf(f,
               "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z\n"
               "SIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH %zu\nHEIGHT %zu\n"
               "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS %zu\nDATA binary_compressed\n",
               width, height, n);
  const std::uint32_t sizes[2] = {got, static_cast<std::uint32_t>(raw)};
  std::fwrite(sizes, sizeof sizes, 1, f);
  std::fwrite(packed.data(), 1, got, f);
  const bool wrote = !std::ferror(f);
  if (std::fclose(f) != 0 || !wrote || std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}
