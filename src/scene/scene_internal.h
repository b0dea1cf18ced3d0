// Pieces of the scene segmentation shared by its source files and its
// tests: three-vectors, the local surface of every point, the two shapes
// (plane and cylinder) with their candidates from oriented points, the
// connected pieces of a support, and the search for the best shape.
//
// CONVENTIONS
//   - Everything here works on the work set: a random subsample of the
//     cloud's finite points, centred on their bounding box and divided by
//     a power of two near its largest half extent, so coordinates lie in
//     [-2, 2] (survey coordinates keep their precision, clouds near the
//     largest double do not overflow).
//   - Normals have unit length and no sign: two normals agree when the
//     absolute value of their dot product is large enough.
//   - A plane is a point and a unit normal; a cylinder a point on its axis,
//     a unit axis and a radius. Distances are signed (positive on the
//     normal's side, outside the cylinder).
//   - Degenerate input: a neighbourhood with no spread gives the normal
//     (0, 0, 1) and variation 1/3 (no surface); candidates that the sample
//     does not determine (parallel normals, radii that disagree) are
//     refused with false.
//
// FUNCTIONS
//   unit_or_zero symmetric_eigen3 local_surface SurfaceEstimator
//   shape_distance shape_normal_agrees cylinder_from_pair plane_from_pair
//   plane_basis ShapeFrame largest_piece refit_plane refit_cylinder
//   fit_plane_pca quadric_of_piece arc_of miss_chance eigenvector3 with_radius dilated_cells
//   CellSet Search CloudPoints refine_cylinder_on
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fitting/cloud.h"
#include "fitting/cylinder_fit.h"
#include "fitting/vec3.h"
#include "scene/scene.h"

namespace scene {

// === Three-vectors (the core's Vec3, fitting/vec3.h)

// a / |a|; a vector of no length stays as it is (a point without a normal
// keeps a zero one, which no test of agreement passes).
inline Vec3 unit_or_zero(Vec3 a) {
  const double n = norm(a);
  return n > 0.0 ? (1.0 / n) * a : a;
}
// u and v orthogonal to the unit d and to each other, u x v = d.
void plane_basis(Vec3 d, Vec3* u, Vec3* v);

// Eigenvalues of the symmetric 3x3 matrix (xx, xy, xz, yy, yz, zz),
// smallest first (closed form: to about 1e-8 of the largest where two are
// equal, to rounding elsewhere), and the unit eigenvector of the smallest.
// A double eigenvalue gives a vector of its plane; a matrix with three
// equal eigenvalues gives (0, 0, 1).
void symmetric_eigen3(const double c[6], double lambda[3], Vec3* smallest);
// The unit eigenvector of that matrix for its eigenvalue `lambda` (of its
// plane for a double one; (0, 0, 1) for a multiple of the identity).
Vec3 eigenvector3(const double c[6], double lambda);

// === The work set and its local surface

struct WorkSet {
  std::vector<std::size_t> index;  // the cloud's index of each work point
  std::vector<double> x, y, z;     // work coordinates
  std::size_t size() const { return index.size(); }
  Vec3 at(std::size_t i) const { return {x[i], y[i], z[i]}; }
};

struct LocalSurface {
  std::vector<Vec3> normal;      // unit, from the k nearest neighbours
  std::vector<float> variation;  // smallest eigenvalue over the sum: 0 flat, 1/3 a volume
  std::vector<float> nearest;    // distance to the nearest other point
  double spacing = 0.0;          // median distance to the nearest other point
  double sigma = 0.0;            // the noise across the surfaces, from the data
};

// Neighbours per point for the normals.
constexpr int kNeighbours = 16;
// A point whose neighbourhood varies more than this is no surface: it
// neither seeds nor supports a shape, nor counts for the noise (a volume
// gives about 1/3, a plane with noise of a third of the spacing 0.01).
constexpr double kMaxSurfaceVariation = 0.1;

// Normals, variations, spacing and noise of the work set's points from
// their kNeighbours nearest neighbours (a k-d tree). The noise is the
// median over the surface points of the rms distance of the neighbours
// from their plane, corrected for the three degrees of freedom the plane
// takes: sqrt(lambda0 k / (k - 3)).
LocalSurface local_surface(const WorkSet& work, int threads);

// The same from one k-d tree, built once for a quick look at a few points
// and the full estimate after it. The work set must outlive it.
class SurfaceEstimator {
 public:
  explicit SurfaceEstimator(const WorkSet& work);
  ~SurfaceEstimator();
  SurfaceEstimator(const SurfaceEstimator&) = delete;
  SurfaceEstimator& operator=(const SurfaceEstimator&) = delete;
  LocalSurface estimate(int threads) const;
  // The surface variation of every every-th point (every >= 1), alone.
  std::vector<float> variations(std::size_t every) const;

 private:
  struct Tree;
  const WorkSet& work_;
  std::unique_ptr<Tree> tree_;
};

// === Shapes

enum class ShapeKind { kPlane, kCylinder };

struct Shape {
  ShapeKind kind = ShapeKind::kPlane;
  Vec3 point = {0.0, 0.0, 0.0};  // plane: on it; cylinder: on the axis
  Vec3 dir = {0.0, 0.0, 1.0};    // plane: unit normal; cylinder: unit axis
  double radius = 0.0;           // cylinder only
};

// Signed distance of q from the shape (outside a cylinder positive).
double shape_distance(const Shape& s, Vec3 q);
// The shape's unit normal at the foot of q (the radial direction of a
// cylinder; (dir) for a plane); a point on the axis gives an arbitrary
// unit vector orthogonal to it.
Vec3 shape_normal(const Shape& s, Vec3 q);

// The cylinder through two oriented points: axis n1 x n2, axis line where
// the normals' lines cross in the plane orthogonal to it, radius the mean
// of the two points' distances from it. False when the normals are within
// min_angle (radians) of parallel or the two distances differ by more than
// tolerance plus `relative` times their mean.
bool cylinder_from_pair(Vec3 p1, Vec3 n1, Vec3 p2, Vec3 n2, double min_angle, double tolerance,
                        double relative, Shape* out);
// The same cylinder with its radius set to r and its axis moved along p1's
// normal so that p1 stays on it.
Shape with_radius(const Shape& cylinder, Vec3 p1, double r);

// === Connected pieces

// A shape's own 2-D parameters, in cells of `cell` units: arc length
// around a cylinder's axis (wrapping around) and position along it; two
// in-plane coordinates for a plane.
class ShapeFrame {
 public:
  ShapeFrame(const Shape& s, double cell);
  // The cell of q, as one 64-bit key (see key_of).
  std::int64_t cell_of(Vec3 q) const;
  // The keys of the 8 cells around `key`, in `around` (fewer when the
  // cylinder's circumference is only one or two cells).
  int neighbours(std::int64_t key, std::int64_t around[8]) const;
  // Angle of q around a cylinder's axis, in (-pi, pi].
  double angle_of(Vec3 q) const;

 private:
  std::int64_t key_of(std::int64_t i, std::int64_t j) const;
  Shape shape_;
  double cell_;
  Vec3 u_, v_;
  std::int64_t around_ = 1;  // a cylinder's cells around its circumference
};

// The largest 8-connected piece of the points with the given cells of
// `frame` (one key per point): the indices into `keys` of its points, in
// order, and the sorted keys of its cells. Among pieces of as many points,
// the one whose smallest cell key is smallest.
void largest_piece(const ShapeFrame& frame, const std::vector<std::int64_t>& keys,
                   std::vector<std::size_t>* piece, std::vector<std::int64_t>* piece_cells);
// A set of cells for quick membership: a bitmap over the cells' bounding
// rectangle when that is not much larger than the set (at most 64 times
// its size, or 2^20 cells), the sorted keys otherwise.
class CellSet {
 public:
  explicit CellSet(std::vector<std::int64_t> sorted_keys);
  bool contains(std::int64_t key) const;

 private:
  std::vector<std::int64_t> keys_;
  std::vector<std::uint64_t> bits_;  // empty: search the keys
  std::int64_t i0_ = 0, j0_ = 0, width_ = 0, height_ = 0;
};

// The sorted keys of `cells` and of the 8 cells around each.
std::vector<std::int64_t> dilated_cells(const ShapeFrame& frame,
                                        const std::vector<std::int64_t>& cells);

// === Fits on a piece's work points

// Least-squares plane of the points (idx into the work set): centroid and
// the covariance's smallest eigenvector; rms of the distances. False when
// there are fewer than 3 points.
bool fit_plane_pca(const WorkSet& work, const std::vector<std::size_t>& idx, Shape* plane,
                   double* rms);

// The quadric height field h(s, t) over a plane's piece (least squares):
// the rms of its residuals, and the cylinder of its largest curvature (the
// axis across that direction, the radius its inverse). A curved piece is a
// patch of a cylinder, and this is where that cylinder starts. False when
// the piece is too small or has no curvature.
bool quadric_of_piece(const WorkSet& work, const std::vector<std::size_t>& idx, const Shape& plane,
                      double* rms, Shape* cylinder);

// A cylinder refitted to the points of a piece: the axis from the normals
// (the direction orthogonal to all of them, when they spread over enough
// of a circle to fix it), then the circle of the points projected on the
// plane orthogonal to it (radius kept when fixed_radius > 0). False when
// the circle cannot be fitted.
bool refit_cylinder(const WorkSet& work, const LocalSurface& surf,
                    const std::vector<std::size_t>& idx, double fixed_radius, Shape* cylinder);

// === The search

// What the search accepts, fixed for one call.
struct SearchSetup {
  double eps = 0.0;        // a point supports a shape within this distance
  double cos_alpha = 0.0;  // and with its normal within this angle's cosine
  // Side of the pieces' cells, in point spacings of the shape's support:
  // each shape is cut into cells by its own density.
  double cell_spacings = 0.0;
  double min_points = 0;  // smallest piece reported
  double max_radius = 0.0;
  // The radii kept: [radius_lo, radius_hi], a single value when fixed.
  bool fixed_radius = false;
  double radius_lo = 0.0, radius_hi = 0.0;
  // The axes kept: within the angle of cosine cos_axis of the unit `axis`.
  bool axis_constrained = false;
  Vec3 axis = {0.0, 0.0, 1.0};
  double cos_axis = 0.0;
  std::uint64_t seed = 0;
  int threads = 1;
};

// A shape and the connected piece of work points that supports it.
struct Found {
  Shape shape;
  double cell = 0.0;                // side of its cells
  std::vector<std::size_t> piece;   // work points
  std::vector<std::int64_t> cells;  // the piece's cells (ShapeFrame of shape and cell)
};

// The search for the best supported shape among the work points not yet
// claimed, by localised oriented samples scored on a fixed subsample. One
// Search per call of segment_scene; its random draws come from one fixed
// seed, its scores are counts, so it gives the same shapes whatever the
// number of threads.
class Search {
 public:
  Search(const WorkSet& work, const LocalSurface& surf, const SearchSetup& setup);
  // The best supported shape left, cylinders only when `cylinders`;
  // false when none is supported.
  bool best_shape(bool cylinders, Found* out);
  // Takes these work points out of the search (claimed by a shape, or set
  // aside), and rebuilds the lists of the points left.
  void remove(const std::vector<std::size_t>& points);
  std::size_t points_left() const { return live_order_.size(); }
  // Whether the radius r of a fitted cylinder is one the setup keeps.
  bool radius_kept(double r) const;
  // Whether a cylinder of unit axis `dir` lies in the cone of axes kept.
  bool axis_kept(Vec3 dir) const;

 private:
  struct Candidate {
    Shape shape;
    std::size_t seed;  // the work point it was drawn from
    double estimate;
    std::uint64_t draw;
  };
  bool draw_candidate(bool cylinders, Shape* shape, std::size_t* seed);
  // Draws candidates (none from `covered` points) until the stopping rule
  // holds; the best of each kind by their estimates, best first.
  void draw_pools(bool cylinders, const std::vector<unsigned char>& covered,
                  std::vector<Candidate>* pool);
  // The shape's support among the live points, estimated on the scoring
  // subsample; candidates clearly below `bar` are estimated on a part of it.
  double estimate(const Shape& s, double bar) const;
  bool agrees(const Shape& s, std::size_t i, double* distance) const;
  bool grow(const Candidate& c, Found* out) const;
  // What a grown piece is: a shape to report, a cylinder of a radius or an
  // axis not kept (set aside), or no supported shape (see scene.h).
  enum class Verdict { kNone, kShape, kOtherRadius, kOtherAxis };
  Verdict judge(const Found& f) const;
  // Whether a plane's piece bends: its quadric fits clearly better than
  // the plane; then *cylinder (when given) is the quadric's cylinder.
  bool curved(const Found& f, Shape* cylinder) const;
  void collect(const Shape& s, std::vector<std::size_t>* idx) const;
  bool candidate_radius_kept(double r) const;
  void rebuild();
  std::uint64_t next();

  const WorkSet& work_;
  const LocalSurface& surf_;
  SearchSetup setup_;
  std::vector<unsigned char> live_;         // per work point: still searched
  std::vector<std::size_t> live_order_;     // the live points in sampling order
  std::vector<std::uint64_t> code_;         // per work point: its Morton code
  std::vector<std::size_t> by_code_;        // the live points by Morton code
  std::vector<std::uint64_t> sorted_code_;  // their codes, in that order
  std::vector<std::size_t> shuffled_;       // every work point, in a fixed random order
  std::vector<std::size_t> scoring_;        // the live points that score candidates
  int levels_ = 1;
  std::uint64_t state_;  // the generator's state
};

// === The robust refinement of one cylinder

// Points of the cloud handed to a shape's fit: every point of the cloud
// (`all`: a dominant shape, a million indices not listed), or those listed.
struct CloudPoints {
  bool all = false;
  std::size_t n = 0;             // the cloud's size, when all
  std::vector<std::size_t> idx;  // the cloud's indices, when not all
  std::size_t size() const { return all ? n : idx.size(); }
  std::size_t operator[](std::size_t k) const { return all ? k : idx[k]; }
};

// Refines the cylinder near `start` (original coordinates) on the cloud's
// points `pts` with the robust fitter, the radius held when the options
// fix it: its fit and the cloud indices of its inliers. False, with the
// fitter's reason, when it finds no cylinder there. The one place where
// the scene calls the fitter. options.progress, when set, is called with
// "refining" and the fraction of options.max_steps taken so far.
bool refine_cylinder_on(CloudView cloud, const CloudPoints& pts, const Cylinder& start,
                        const SceneOptions& options, CylinderFit* fit,
                        std::vector<std::size_t>* inliers, std::string* why);

// The arc (radians) that the points cover around the cylinder's axis: all
// the way round less the widest gap between their angles.
double arc_of(const WorkSet& work, const std::vector<std::size_t>& idx, const Shape& cylinder);

// === The search's stopping rule

// The chance that `draws` localised draws have all missed a shape of n of
// the N points searched, with `levels` sampling levels: one draw hits it
// with probability n / (2 N levels) (the first point on the shape, the
// right level, the second point on the same shape half the time).
double miss_chance(double n, double total, int levels, double draws);

}  // namespace scene
