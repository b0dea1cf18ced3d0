// The PCD writer of the synthetic depth image: the header an organised
// binary_compressed cloud needs, and data that the scan readers' own LZF
// decoder unpacks to the cloud's numbers as 32-bit floats, NaN pixels
// included; a path that cannot be written fails and leaves nothing.
#include "pcd_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cloud_io/scan_input.h"
#include "scene_generator.h"
#include "test_common.h"

namespace {

TEST(PcdWriter, DepthImageRoundTripsThroughTheReadersDecoder) {
  const Scene scene = make_scene(SceneKind::kDepthMug);
  const std::string path = std::string(TEST_BINARY_DIR) + "/pcd_writer_test_depth.pcd";
  std::string error;
  ASSERT_TRUE(write_pcd_compressed(path, scene.cloud, scene.width, scene.height, &error)) << error;
  const std::string bytes = test::read_file(path);
  std::remove(path.c_str());
  const std::string header =
      "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z\n"
      "SIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 640\nHEIGHT 480\n"
      "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 307200\nDATA binary_compressed\n";
  ASSERT_EQ(bytes.compare(0, header.size(), header), 0) << bytes.substr(0, header.size());
  std::uint32_t sizes[2];
  ASSERT_GE(bytes.size(), header.size() + sizeof sizes);
  std::memcpy(sizes, bytes.data() + header.size(), sizeof sizes);
  const std::size_t n = scene.cloud.size();
  ASSERT_EQ(sizes[1], 3 * n * sizeof(float));
  ASSERT_EQ(bytes.size(), header.size() + sizeof sizes + sizes[0]);
  // A depth image compresses: the NaN runs and the table's smooth rows.
  EXPECT_LT(sizes[0], sizes[1]);
  std::vector<float> soa(3 * n);
  ASSERT_TRUE(scan::lzf_decompress(
      reinterpret_cast<const unsigned char*>(bytes.data() + header.size() + sizeof sizes), sizes[0],
      reinterpret_cast<unsigned char*>(soa.data()), sizes[1]));
  std::size_t invalid = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double want[3] = {scene.cloud.x[i], scene.cloud.y[i], scene.cloud.z[i]};
    for (int k = 0; k < 3; ++k) {
      const float got = soa[k * n + i];
      if (std::isnan(want[k])) {
        ASSERT_TRUE(std::isnan(got)) << "point " << i;
      } else {
        ASSERT_EQ(got, static_cast<float>(want[k])) << "point " << i;
      }
    }
    invalid += std::isnan(want[0]);
  }
  // The image holds invalid pixels (missed rays, dropouts) and a scene.
  EXPECT_GT(invalid, n / 20);
  EXPECT_LT(invalid, n / 2);
}

TEST(PcdWriter, UnwritablePathFailsAndLeavesNothing) {
  PointCloud c;
  c.push_back(1.0, 2.0, 3.0);
  const std::string dir = std::string(TEST_BINARY_DIR) + "/pcd_writer_test_missing_dir";
  std::string error;
  EXPECT_FALSE(write_pcd_compressed(dir + "/a.pcd", c, 1, 1, &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  struct stat st;
  EXPECT_NE(::stat(dir.c_str(), &st), 0);
  EXPECT_FALSE(write_pcd_compressed(dir + "/a.pcd", c, 2, 1, &error));
  EXPECT_EQ(error, "width x height is not the number of points");
}

}  // namespace
