// The plant the scale benchmark measures the segmentation on: its truth
// where the tile's layout puts it (worked out by hand), and its points on
// that truth, by area, with the noise it states; a plant of more tiles
// begins with the plant of fewer.
#include "scene_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <vector>

#include "geometry/numeric.h"
#include "test_common.h"

namespace {

struct PipeCase {
  const char* name;
  int index;  // in the truth: tile * 8 + position on the tile
  double point[3], axis[3], radius;
};

// Tile k's centre is (1000 k, 37 k, 0); positions 0, 2, 4, 6 lie along x
// at y = -400, -200, 0, 200 from it, z = 60 + r; 1, 3, 5, 7 along y at
// x = -300, -100, 100, 300, z = 300 + r.
const PipeCase kPipes[] = {
    {"tile0_r5", 0, {0.0, -400.0, 65.0}, {1.0, 0.0, 0.0}, 5.0},
    {"tile0_r40", 7, {300.0, 0.0, 340.0}, {0.0, 1.0, 0.0}, 40.0},
    {"tile1_r8", 9, {700.0, 37.0, 308.0}, {0.0, 1.0, 0.0}, 8.0},
    {"tile1_r30", 14, {1000.0, 237.0, 90.0}, {1.0, 0.0, 0.0}, 30.0},
    {"tile2_r12", 18, {2000.0, -126.0, 72.0}, {1.0, 0.0, 0.0}, 12.0},
    {"tile2_r25", 21, {2100.0, 74.0, 325.0}, {0.0, 1.0, 0.0}, 25.0},
};

std::ostream& operator<<(std::ostream& os, const PipeCase& c) { return os << c.name; }

class PlantPipeTest : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PlantPipeTest, LiesWhereItsTileSays) {
  const PipeCase& c = GetParam();
  const Scene plant = make_plant(3, 0);
  ASSERT_EQ(plant.cylinders.size(), 24u);
  const ScanTruth& t = plant.cylinders[c.index];
  EXPECT_ARRAY_NEAR(t.point, c.point, 3, 1e-12);
  EXPECT_ARRAY_NEAR(t.axis, c.axis, 3, 1e-12);
  EXPECT_DOUBLE_EQ(t.radius, c.radius);
  EXPECT_DOUBLE_EQ(t.length, 900.0);
}

INSTANTIATE_TEST_SUITE_P(Plant, PlantPipeTest, ::testing::ValuesIn(kPipes),
                         [](const ::testing::TestParamInfo<PipeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Plant, PlanesAreOneFloorAndAWallPerTile) {
  const Scene plant = make_plant(3, 0);
  EXPECT_TRUE(plant.cloud.empty());
  ASSERT_EQ(plant.planes.size(), 4u);
  const double up[3] = {0.0, 0.0, 1.0}, across[3] = {0.0, 1.0, 0.0};
  EXPECT_ARRAY_NEAR(plant.planes[0].normal, up, 3, 0.0);
  EXPECT_EQ(plant.planes[0].point[2], 0.0);
  for (int k = 0; k < 3; ++k) {
    const PlaneTruth& wall = plant.planes[1 + k];
    EXPECT_ARRAY_NEAR(wall.normal, across, 3, 0.0) << "tile " << k;
    EXPECT_DOUBLE_EQ(wall.point[1], 500.0 + 37.0 * k) << "tile " << k;
  }
  EXPECT_TRUE(make_plant(0, 1000).cylinders.empty());
}

// How far p lies from pipe t, or a large number when p is past its ends.
double off_pipe(const double p[3], const ScanTruth& t) {
  const double d[3] = {p[0] - t.point[0], p[1] - t.point[1], p[2] - t.point[2]};
  const double along = d[0] * t.axis[0] + d[1] * t.axis[1] + d[2] * t.axis[2];
  if (std::fabs(along) > 0.5 * t.length + 1.0) return 1e9;
  double radial = 0.0;
  for (int k = 0; k < 3; ++k) radial += std::pow(d[k] - along * t.axis[k], 2);
  return std::fabs(std::sqrt(radial) - t.radius);
}

TEST(Plant, PointsLieOnTheTruthByAreaWithTheirNoise) {
  constexpr int kTiles = 3;
  constexpr std::size_t kPerTile = 20000;
  const Scene plant = make_plant(kTiles, kPerTile);
  ASSERT_EQ(plant.cloud.size(), kTiles * kPerTile);
  // The plant of one tile is the first tile of this one, point for point.
  const Scene one = make_plant(1, kPerTile);
  ASSERT_EQ(one.cloud.size(), kPerTile);
  for (std::size_t i = 0; i < kPerTile; ++i)
    ASSERT_TRUE(one.cloud.x[i] == plant.cloud.x[i] && one.cloud.y[i] == plant.cloud.y[i] &&
                one.cloud.z[i] == plant.cloud.z[i])
        << "point " << i;

  // Each point to the surface it lies nearest: a pipe, a tile's wall
  // (y = 500 + 37 k, |x - 1000 k| <= 500, z in [0, 500]) or the floor.
  const std::size_t pipes = plant.cylinders.size();
  std::vector<std::size_t> count(pipes + kTiles + 1, 0);  // pipes, walls, floor
  std::vector<double> square_sum(count.size(), 0.0);
  std::vector<std::size_t> below(pipes, 0);  // below the axis
  for (std::size_t i = 0; i < plant.cloud.size(); ++i) {
    const double p[3] = {plant.cloud.x[i], plant.cloud.y[i], plant.cloud.z[i]};
    std::size_t best = pipes + kTiles;
    double off = std::fabs(p[2]);
    for (std::size_t k = 0; k < pipes; ++k) {
      const double d = off_pipe(p, plant.cylinders[k]);
      if (d < off) best = k, off = d;
    }
    for (int k = 0; k < kTiles; ++k) {
      const double d = std::fabs(p[1] - (500.0 + 37.0 * k));
      if (d < off && std::fabs(p[0] - 1000.0 * k) <= 501.0 && p[2] > -1.0 && p[2] < 501.0)
        best = pipes + k, off = d;
    }
    // Five deviations of the noise (0.2).
    ASSERT_LE(off, 1.0) << "point " << i << " (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    ++count[best];
    square_sum[best] += off * off;
    if (best < pipes) below[best] += p[2] < plant.cylinders[best].point[2];
  }
  // A tile's area: floor 1000 x 1000, wall 1000 x 500, pipes 2 pi 900 r
  // for radii adding up to 156: 2382159.1; each surface holds its share
  // of 20000 points, the floor and the wall to a few points where they
  // meet.
  const double area = 1.5e6 + 2.0 * kPi * 900.0 * 156.0;
  for (std::size_t k = 0; k < pipes; ++k) {
    const double r = plant.cylinders[k].radius;
    EXPECT_NEAR(count[k], kPerTile * 2.0 * kPi * 900.0 * r / area, 1.0) << "pipe " << k;
    // All round: half of the points below the axis, to within 4
    // deviations of a fair coin's share (0.5 sqrt(n)); a pipe seen half
    // round has none there.
    EXPECT_NEAR(below[k], 0.5 * count[k], 2.0 * std::sqrt(count[k])) << "pipe " << k;
    // Noise 0.2 on each coordinate, 0.2 r / 10 below radius 10: so much
    // across the surface, to within 15%.
    const double noise = 0.2 * std::min(1.0, r / 10.0);
    EXPECT_NEAR(std::sqrt(square_sum[k] / count[k]), noise, 0.15 * noise) << "pipe " << k;
  }
  for (int k = 0; k < kTiles; ++k)
    EXPECT_NEAR(count[pipes + k], kPerTile * 5e5 / area, 20.0) << "wall " << k;
  EXPECT_NEAR(count.back(), kTiles * kPerTile * 1e6 / area, 60.0);
  EXPECT_NEAR(std::sqrt(square_sum.back() / count.back()), 0.2, 0.01);
}

}  // namespace
