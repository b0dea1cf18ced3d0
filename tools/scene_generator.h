// Synthetic scenes with known truth, made from fixed seeds, for the scene
// segmentation's tests, the accuracy table and the benchmarks: several
// shapes in one cloud, as real scans hold them.
//
// CONVENTIONS
//   - Every scene lists the truth of its cylinders (ScanTruth: the middle
//     of the scanned length on the axis, unit axis, radius, length) and of
//     its planes (a point on the plane, unit normal).
//   - Noise is Gaussian (scan_gaussian), on each coordinate unless a scene
//     says it lies along the view ray.
//   - Points are spread over the surfaces by area (uniform density) unless
//     a scene says otherwise.
//   - An organised scene (the depth image) has width x height points, row
//     after row, with invalid pixels as NaN in all three coordinates; the
//     others have width == height == 0.
//   - Pieces: a shape that gaps cut (an obstacle's shadow, an opening, the
//     objects standing on a floor) lists the pieces it is seen in; a shape
//     seen whole lists none. A cylinder's pieces are stretches along its
//     axis, as signed distances from its truth point in the direction of
//     its axis; a plane's are rectangles, with their centre and their
//     sides along the two in-plane directions the plane's truth names.
//   - A cylinder that is the inner wall of another (an open vessel seen
//     over its rim) names that one (layout[k].inner_wall_of).
//
// FUNCTIONS
//   scene_kinds scene_kind_name make_scene make_plant
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fitting/cloud.h"
#include "scan_generator.h"

enum class SceneKind {
  // A vertical cylinder of radius 30 and height 120, all the way round,
  // standing on a floor 400 x 400 that holds 70% of the 20000 points;
  // noise 0.2.
  kCylinderOnFloor,
  // Five pipes 600 long, radii 10, 15, 25, 40 and 60, each seen as its
  // upper 120-degree arc: the three of radius 60, 25 and 10 parallel to x,
  // resting on z = 0, the two of radius 40 and 15 parallel to y, higher up
  // (axes at z = 200), crossing over them. 50000 points, noise 0.3.
  kPipeRack,
  // A single-view scan from a scanner 500 away and 150 up: a pipe (the
  // standard truth: radius 51, axis 20 degrees from x, length 200) held 19
  // above a floor. Only what faces the scanner and is not hidden behind the
  // pipe; density falling with the cosine of the angle of incidence; noise
  // 0.3 along the view ray. 20000 points.
  kSingleView,
  // A depth camera's image, 640 x 480, metres, camera coordinates (x right,
  // y down, z forward; focal length 525 pixels): a mug (radius 0.039,
  // height 0.095, wall 0.004, open at the top) on a table 1.2 x 0.8, seen
  // from 0.78 m at 45 degrees down. Noise along the view ray of
  // 0.0012 + 0.0019 (z - 0.4)^2 at depth z; pixels that see nothing, that
  // graze a surface or that drop out (1%) are NaN.
  kDepthMug,
  // A street-lamp-like pole: radius 0.045, 3.5 m high, with an arm (radius
  // 0.03, 1.2 m long) at the top and a flat sign (0.5 x 0.3) across it,
  // sampled densely and thinned to one point per 2.5 cm voxel (the
  // centroid of its points), as scans are; noise 0.003.
  kLampPole,
  // 3000 points uniform in a cube of side 100: no surface at all.
  kCube,
  // The pipe rack over a floor (700 x 700, at z = -50, 72% of the points),
  // 1,000,000 points: the speed benchmark's scene.
  kRackFloorMillion,
  // The kinds below came later: after the million-point one here, so that
  // the kinds above keep their numbers and with them their seeds (see
  // make_scene); scene_kinds() still lists the million-point one last.
  // A pipe (radius 20, along x, 300 long, its upper half round) that a
  // board standing in front of it (80 x 80, a plane) hides over 80 of its
  // middle: two pieces of one cylinder. 6000 points, noise 0.2.
  kOccludedPipe,
  // A floor (500 x 400) that two pipes lying on it along x (radius 20 and
  // 15, their upper half round, 500 long) cut into three strips, and a
  // wall (500 x 150) at its back cut in two by a passage 60 wide: one
  // plane with three pieces, one with two. Floor and wall hold one point
  // per cell of a grid (a scanner's pattern). 28900 points, noise 0.2.
  kSplitRoom,
  // Things that are no cylinder on a floor (700 x 540): a bend of a pipe
  // (a quarter torus, tube radius 20, bend radius 80), a sphere (radius 40),
  // a cone (radii 40 and 15, 60 high) and a box (100 x 60 x 50, five faces
  // seen), beside two straight pipes (radius 25 along x, 15 along y, 300
  // long, their upper half round). 34500 points, noise 0.3.
  kClutter,
  // Two straight pipes (radius 15, 300 long, all the way round) joined by
  // an elbow: a quarter torus of bend radius 60, tangent to both. 20000
  // points, noise 0.2.
  kElbow,
  // A post (radius 0.045, 3 m high) that a mobile scanner saw from one
  // side (half round) with the ground (2 x 2 m) beside it, noise 0.003,
  // every coordinate rounded to a 1.5 cm grid, as some exports store
  // them: 1800 points, some of them the same position.
  kSparsePost,
  // A depth camera's image as of the mug, of a pot (radius 0.1, wall
  // 0.01, 0.2 high, open at the top) on the table, seen from 0.9 m at 45
  // degrees down: its inner wall, over the rim, is a cylinder of radius
  // 0.09 inside the outer one, and its rim, 1 cm wide, a plane 0.2 above
  // the table (its bottom is hidden behind the near wall).
  kDepthPot,
  // A floor (6 x 3 m, 500000 points) with a long pipe along it (radius
  // 0.15, 6 m) and a thin one across it (radius 0.016, 2 m), both lying on
  // it, upper half round, at the floor's density; noise 0.001; 591000
  // points. In a sample of 100000 of them the thin pipe's radius is half
  // the reach of a point's 16 nearest neighbours (0.03), too little to
  // see its curve; in the whole cloud 1.3 times that reach (0.012).
  kThinPipeOnFloor,
  // An open vessel (radius 30, wall 3, 60 high) scanned from all round
  // and from above: its outer wall and, over the rim, its inner wall all
  // the way round and the inside of its bottom; beside it a pipe (radius
  // 10, 120 long, upper half round) on the floor (160 x 220, sparser).
  // About 34000 points, noise 0.2.
  kOpenVessel,
  // A plant of tiles of pipes over a floor before a wall, millions of
  // points: make_plant's, for the benchmarks, not in scene_kinds() (the
  // tests run those). make_scene gives its first tile, kPlantTilePoints
  // points.
  kPlant,
};

// A stretch of a cylinder's axis: from `from` to `to` (from < to) along
// the axis, measured from the truth's point.
struct AxisPieceTruth {
  double from = 0.0, to = 0.0;
};

// A rectangle of a plane: its centre and its sides along the plane
// truth's u and v.
struct PlanePieceTruth {
  double centre[3] = {0.0, 0.0, 0.0};
  double side[2] = {0.0, 0.0};
};

struct PlaneTruth {
  double point[3] = {0.0, 0.0, 0.0};
  double normal[3] = {0.0, 0.0, 1.0};  // unit
  // In-plane unit directions of the pieces' sides (when it has pieces).
  double u[3] = {1.0, 0.0, 0.0}, v[3] = {0.0, 1.0, 0.0};
  std::vector<PlanePieceTruth> pieces;  // empty: seen whole
};

// What a scene knows of a cylinder beyond its ScanTruth.
struct CylinderLayoutTruth {
  std::vector<AxisPieceTruth> pieces;  // empty: seen whole
  int inner_wall_of = -1;              // -1, or the cylinder whose inner wall it is
};

struct Scene {
  SceneKind kind;
  std::string name;
  PointCloud cloud;
  std::vector<ScanTruth> cylinders;
  std::vector<CylinderLayoutTruth> layout;  // one per cylinder
  std::vector<PlaneTruth> planes;
  std::size_t width = 0, height = 0;  // organised: width * height == points
};

// Every kind, the million-point one last.
std::vector<SceneKind> scene_kinds();
// Short name, also the file name the tools write: "cylinder_on_floor", ...
const char* scene_kind_name(SceneKind kind);
// The scene of a kind; the same numbers every time for the same seed.
Scene make_scene(SceneKind kind, std::uint64_t seed = 20261216);

// === The plant
//
// A tile is 1000 x 1000 around its centre: a floor (z = 0, x and y within
// 500 of the centre), a wall (1000 wide, 500 high) standing on its far
// edge (y = centre + 500, normal y), and eight pipes 900 long, all round,
// of the radii kPlantRadii: the 1st, 3rd, 5th and 7th (5, 12, 20, 30)
// along x at y = -400, -200, 0 and 200 from the centre, resting 60 above
// the floor (axis at z = 60 + r); the 2nd, 4th, 6th and 8th (8, 16, 25,
// 40) along y at x = -300, -100, 100 and 300 from the centre, higher up
// (axis at z = 300 + r), crossing over them. Tile k's centre is
// (1000 k, 37 k, 0): side by side along x, each shifted in y so that no
// pipe of one tile lies on the axis of another's.
//   - Points are spread by area over the floor, the wall and the pipes
//     (uniform density, about 0.42 per unit of area at 1,000,000 a tile);
//     the floor takes what rounding leaves, so a tile holds exactly
//     points_per_tile. Noise 0.2 on each coordinate, on a pipe of radius
//     r below 10 only 0.2 r / 10.
//   - Tile k's points depend only on the seed and k, and come after those
//     of tile k - 1: the plant of n tiles begins with the plant of fewer,
//     point for point.
//   - Truth: the pipes tile by tile, each tile's in the order of
//     kPlantRadii; the planes: the floor first (one plane: the tiles'
//     floors meet edge to edge), then each tile's wall (37 apart in y from
//     the next, so each its own plane).
//   - tiles <= 0 gives an empty scene; points_per_tile 0 the truth alone.

// The pipes' radii, in their order on a tile.
constexpr double kPlantRadii[] = {5.0, 8.0, 12.0, 16.0, 20.0, 25.0, 30.0, 40.0};
constexpr int kPlantPipes = sizeof kPlantRadii / sizeof kPlantRadii[0];
// The points of a tile in make_scene's plant and in the benchmark's.
constexpr std::size_t kPlantTilePoints = 1000000;

Scene make_plant(int tiles, std::size_t points_per_tile, std::uint64_t seed = 20261216);
