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
//   unit_or_zero symmetric_eigen3 distinct_points grid_step local_surface SurfaceEstimator
//   shape_distance shape_normal_agrees cylinder_from_pair plane_from_pair
//   plane_basis ShapeFrame connected_pieces largest_piece refit_plane refit_cylinder
//   fit_plane_pca quadric_of_piece cylinder_departure departs_from_cylinder departs_noticeably
//   roof_ratio is_roof arc_of miss_chance eigenvector3 with_radius dilated_cells CellSet Search
//   CloudPoints refine_cylinder_on
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fitting/cloud.h"
#include "fitting/cylinder_fit.h"
#include "fitting/vec3.h"
#include "geometry/numeric.h"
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
  double step = 0.0;             // the grid the coordinates are rounded to, 0 for none
};

// The step of the grid that the work points' coordinates are rounded to
// (mobile scans and some exports store centimetres), or 0 when they are
// not: nine in ten of the differences between consecutive distinct values
// along the axes are whole multiples of it.
double grid_step(const WorkSet& work);

// The work points with repeats left out: a point within `radius` of an
// earlier point that is kept is a repeat (merged stations and some exports
// write the same position twice, exactly or within rounding). Neighbours,
// spacing and support are then measured on distinct positions: a copy of
// a point is no neighbour and no evidence. Order kept.
WorkSet distinct_points(const WorkSet& work, double radius);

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
// The 8-connected pieces of the points with the given cells (one key per
// point): the sorted distinct cells in *cells, each one's piece in
// *cell_piece, and each point's piece (returned). A piece is named by its
// cell of smallest key's index in *cells.
std::vector<std::size_t> connected_pieces(const ShapeFrame& frame,
                                          const std::vector<std::int64_t>& keys,
                                          std::vector<std::int64_t>* cells,
                                          std::vector<std::size_t>* cell_piece);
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

// How the support of a cylinder departs from it: the extra terms of a
// wider surface fitted to the points' distances by least squares, each
// with its size in its own standard errors. A cone gives a taper, a bend
// (a torus) an axis that turns, a sphere or a bulb a radius that changes
// along the axis; a cylinder none of them.
struct Departure {
  double taper_deg = 0.0;  // half-angle of the cone the radius follows
  double taper_z = 0.0;
  double bend_deg = 0.0;  // the axis's turn over the support's length
  double bend_z = 0.0;
  double bulge = 0.0;  // radius change from the middle to the ends, over r
  double bulge_z = 0.0;
  double length = 0.0;  // the support's extent along the axis
};
// False when the points are too few (fewer than 30) or do not fix the
// terms.
bool cylinder_departure(const WorkSet& work, const std::vector<std::size_t>& idx,
                        const Shape& cylinder, Departure* out);

// === What a cylinder must be

// A cylinder covers at least this arc (radians): a shorter one is a patch
// that a plane explains as well.
constexpr double kMinArc = 20.0 * kPi / 180.0;
// And the plane through its support leaves residuals this much larger.
constexpr double kPlaneRmsRatio = 1.25;
// A fitted cylinder is no cylinder when two planes cut around its axis
// leave a sum of squares less than this many times its own (an edge of a
// box, a table and the side of a can; a true arc of 40 degrees leaves
// many times more)...
constexpr double kMinRoofRatio = 1.5;
// The share of an arc's excess for two planes below which they are an
// edge's (see is_roof).
constexpr double kArcShare = 0.5;
// Within a radius range asked for, two planes must fit clearly better: on
// a coarse grid a thin post's half round is matched by two facets about
// as well.
constexpr double kMinRoofRatioInRange = 0.8;
// ... or when its support departs from it clearly (this many standard
// errors; scanners' own distortions of real cans and mugs stay below
// about 8 in these terms) and by more than a cylinder's shape allows: a
// taper of this half-angle (degrees; mugs taper by 2 to 4), an axis that
// turns by this much over the support (a bend), a radius that changes by
// this share from the middle to the ends (a sphere, a bulb).
constexpr double kDepartureZ = 10.0;
constexpr double kMaxTaperDeg = 8.0;
constexpr double kMaxBendDeg = 10.0;
constexpr double kMaxBulge = 0.01;

// Whether the departure is one that no cylinder shows (the limits above).
bool departs_from_cylinder(const Departure& d);
// Whether the support departs at all, clearly (kNoticeZ standard errors)
// and by a noticeable amount (a taper of kNoticeTaperDeg, a turn of
// kNoticeBendDeg, a bulge of kNoticeBulge): what a band of a bowl or a
// sphere shows, and a straight pipe that a bend joins does not.
constexpr double kNoticeZ = 3.0;
constexpr double kNoticeTaperDeg = 2.0;
constexpr double kNoticeBendDeg = 3.0;
constexpr double kNoticeBulge = 0.005;
bool departs_noticeably(const Departure& d);

// The two planes that explain the points best when they are cut in two
// around the cylinder's axis (a roof: two faces of a box at its edge, a
// table and the side of a can): the sum of their squared distances over
// the cylinder's. Below 1 the two planes fit better.
double roof_ratio(const WorkSet& work, const std::vector<std::size_t>& idx, const Shape& cylinder);
// Whether the points are an edge rather than the cylinder: two planes cut
// around its axis fit them about as well (roof_ratio below `least`), and
// take more of what one plane leaves than an arc lets them (an arc leaves
// two planes a sixteenth of one plane's excess; kArcShare of that is the
// bar). A shallow arc in much noise, which two planes fit about as well,
// leaves them their sixteenth; two faces of a box, or a table and the side
// of a can, leave them nearly nothing.
bool is_roof(const WorkSet& work, const std::vector<std::size_t>& idx, const Shape& cylinder,
             double least);

// === The search

// A radius range keeps fitted radii within this many of their standard
// errors of it.
constexpr double kRangeStderrs = 3.0;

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
  // Adds to the piece `f` (grown by best_shape) the other pieces of its
  // surface among the live points: those as large as a shape must be,
  // that lie on it (not a band beside it), whose band is thin, and, for a
  // plane, that do not bend. One surface
  // that an obstacle cut in two is one shape.
  void add_other_pieces(Found* f) const;
  // Whether a fitted cylinder `c` is one: the normals and distances of the
  // live points that support it where the pieces `f` lie (their cells and
  // the cells around them) show no bend, taper or edge (see scene.h).
  bool is_cylinder(const Shape& c, const Found& f) const;
  // The roof ratio below which a cylinder is an edge (see kMinRoofRatio).
  double min_roof_ratio() const;
  // The largest of a fitted cylinder's departures (Departure's z) where the
  // pieces `f` lie, 0 when the support does not fix them.
  double departure_z(const Shape& c, const Found& f) const;
  // The share of the work points `idx` that lie within `bands` bands of the
  // plane `p` with their normals within the normal tolerance of its own.
  double share_on_plane(const Shape& p, const std::vector<std::size_t>& idx, double bands) const;
  // The work points, live or not (`live_only` false), that support `c`,
  // where the pieces `f` lie, or anywhere when f is null.
  std::vector<std::size_t> supporters(const Shape& c, const Found* f, bool live_only) const;
  // Takes these work points out of the search (claimed by a shape, or set
  // aside), and rebuilds the lists of the points left.
  void remove(const std::vector<std::size_t>& points);
  std::size_t points_left() const { return live_order_.size(); }
  // Whether a fitted cylinder of radius r with standard error `stderr`
  // has a radius the setup keeps: a range takes what lies within
  // kRangeStderrs standard errors of it (a range of one value keeps the
  // pipe that a fixed radius finds).
  bool radius_kept(double r, double stderr) const;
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
  // Whether the band of `s` over the cells is thin: the shell from 1 to 3
  // bands off it holds fewer than half as many live points as the band.
  bool thin_band(const Shape& s, double cell, const std::vector<std::int64_t>& cells) const;
  // Whether the surface of the cylinder's support `idx` goes on past the
  // support's ends, bending away (see search.cpp).
  bool continues(const Shape& c, const std::vector<std::size_t>& idx) const;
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

// === Points of the cloud

// Points of the cloud handed to a shape's fit: every point of the cloud
// (`all`: a dominant shape, a million indices not listed), or those listed.
struct CloudPoints {
  bool all = false;
  std::size_t n = 0;             // the cloud's size, when all
  std::vector<std::size_t> idx;  // the cloud's indices, when not all
  std::size_t size() const { return all ? n : idx.size(); }
  std::size_t operator[](std::size_t k) const { return all ? k : idx[k]; }
};

// === The cloud's side: the work frame, claims and plane fits

// The work frame: the finite points centred on their bounding box and
// divided by a power of two near its largest half extent, so that work
// coordinates lie in [-2, 2] whatever the cloud's size and place (survey
// coordinates, clouds near the largest double): original = centre + 2^e
// work. Both steps are exact but for the rounding of the subtraction.
struct Frame {
  std::size_t finite = 0;
  double centre[3] = {0.0, 0.0, 0.0};
  int e = 0;
  double inv = 1.0;       // 2^-e when that is a normal double, else 0: use ldexp
  double diagonal = 0.0;  // of the bounding box, in work units

  double to_work(double v, int k) const {
    return inv != 0.0 ? (v - centre[k]) * inv : std::ldexp(v - centre[k], -e);
  }
  Vec3 to_work(CloudView cloud, std::size_t i) const {
    return {to_work(cloud.x[i], 0), to_work(cloud.y[i], 1), to_work(cloud.z[i], 2)};
  }
  double length(double v) const { return std::ldexp(v, e); }
  double to_file(double v, int k) const { return std::ldexp(v, e) + centre[k]; }
};

bool is_finite(CloudView cloud, std::size_t i);
Frame make_frame(CloudView cloud);

// A fixed pseudo-random number in [0, 1) for point i (splitmix64 of its
// index): the same for every call and thread.
double point_draw(std::size_t i);

// A cylinder between the work frame and the file's units.
Cylinder to_cylinder(const Shape& s, const Frame& f);
Shape to_shape(const Cylinder& c, const Frame& f);

// The cloud's points as the segmentation claims them: `label` holds, per
// point, the shape (>= 0) that claimed it, -1 for a free point, or
// set_aside(k) for a free point that shape k, set aside (no cylinder, or a
// radius not kept), holds for now: the search of its region leaves it, a
// denser level sees it again.
constexpr std::int32_t set_aside(std::size_t shape) {
  return -3 - static_cast<std::int32_t>(shape);
}
constexpr bool is_free(std::int32_t label) { return label == -1 || label <= -3; }
// The shape a point set aside belongs to.
constexpr std::size_t aside_shape(std::int32_t label) {
  return static_cast<std::size_t>(-3 - label);
}
struct Claim {
  CloudView cloud;
  const Frame* frame;
  const std::vector<std::int32_t>* label;
  int threads;

  Vec3 at(std::size_t i) const { return frame->to_work(cloud, i); }

  // The free finite points within `band` of the shape whose cells are
  // among `cells` (all inside `box`, lo then hi, work units), in cloud
  // order. A mask first and the indices after: a million indices gathered
  // block by block would touch twice the fresh memory, and when every
  // point is near (one dominant shape) none are listed.
  CloudPoints near(const Shape& s, double band, const ShapeFrame& frame, const CellSet& cells,
                   const Vec3 box[2]) const;
  // The points labelled `a` or `b`, in cloud order.
  CloudPoints labelled(std::int32_t a, std::int32_t b) const;
};

// A plane fitted to the points `idx` from `plane` (work units): least
// squares on the points within a cut of it, repeated with the cut at
// Tukey's cut-off of the residuals' scale (never wider than `band`); its
// record (file units), its inliers, and the in-plane directions of its
// two extents (work frame). False when fewer than 3 points fit.
bool fit_plane(const Claim& claim, const CloudPoints& idx, Shape plane, double band, PlaneFit* out,
               std::vector<std::size_t>* inliers, Vec3 spans[2]);
// A plane record (file units) in work units.
Shape to_shape(const PlaneFit& p, const Frame& f);

// === The robust refinement of one cylinder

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
