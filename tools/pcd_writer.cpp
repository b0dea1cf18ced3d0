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

// Packs the cloud into one block in memory, compresses it and writes it behind a text header. The
// counts, the size limit and the compression are all settled before a file is opened, so a refusal
// there leaves the disk untouched. Each failure returns false with its reason in *error; success
// leaves *error alone.
bool write_pcd_compressed(const std::string& path, const PointCloud& cloud, std::size_t width,
                          std::size_t height, std::string* error,
                          const std::vector<std::uint32_t>* labels) {
  const std::size_t n = cloud.size();
  if (width * height != n) {
    *error = "width x height is not the number of points";
    return false;
  }
  if (labels && labels->size() != n) {
    *error = "the labels are not one per point";
    return false;
  }
  // The fields one after the other: all the labels, all x, all y, all z
  // (4 bytes each: a label's bits stored in a float's place).
  const std::size_t fields = labels ? 4 : 3;
  std::vector<float> soa(fields * n);
  // For 10 labelled points the labels take slots 0-9, x 10-19, y 20-29 and z 30-39; unlabelled, x
  // starts at slot 0.
  float* xyz = soa.data() + (labels ? n : 0);
  // Copies bits: converting to float would round labels above 2^24.
  if (labels) std::memcpy(soa.data(), labels->data(), n * sizeof(float));
  for (std::size_t i = 0; i < n; ++i) {
    xyz[i] = static_cast<float>(cloud.x[i]);
    xyz[n + i] = static_cast<float>(cloud.y[i]);
    xyz[2 * n + i] = static_cast<float>(cloud.z[i]);
  }
  const std::size_t raw = soa.size() * sizeof(float);
  // Halving the range keeps the larger packed buffer's size within 32 bits too; unlabelled,
  // 178,956,970 points still pass.
  if (raw > std::numeric_limits<std::uint32_t>::max() / 2) {
    *error = "too many points for one compressed block";
    return false;
  }
  // LZF may grow data it cannot compress by a little.
  std::vector<unsigned char> packed(raw + raw / 16 + 64);
  const unsigned int got = lzf_compress(soa.data(), static_cast<unsigned int>(raw), packed.data(),
                                        static_cast<unsigned int>(packed.size()));
  // lzf_compress returns 0 when its output does not fit; an empty cloud also gives 0 and is let
  // through.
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
               "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS %sx y z\n"
               "SIZE %s4 4 4\nTYPE %sF F F\nCOUNT %s1 1 1\nWIDTH %zu\nHEIGHT %zu\n"
               "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS %zu\nDATA binary_compressed\n",
               labels ? "label " : "", labels ? "4 " : "", labels ? "U " : "", labels ? "1 " : "",
               width, height, n);
  const std::uint32_t sizes[2] = {got, static_cast<std::uint32_t>(raw)};
  std::fwrite(sizes, sizeof sizes, 1, f);
  std::fwrite(packed.data(), 1, got, f);
  // Read before fclose ends the stream; fclose is tested as well, since buffered bytes may fail
  // only then.
  const bool wrote = !std::ferror(f);
  if (std::fclose(f) != 0 || !wrote || std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}
