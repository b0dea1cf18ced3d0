// Planes and cylinders as the search sees them: distances and normals,
// candidates from oriented points, the shapes' own 2-D cells and their
// connected pieces, and the quick refits on a piece's work points.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "geometry/numeric.h"
#include "linalg/cholesky.h"
#include "scene/scene_internal.h"

namespace scene {

void plane_basis(Vec3 d, Vec3* u, Vec3* v) {
  // The coordinate axis least aligned with d keeps the cross product long.
  const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  Vec3 e = {1.0, 0.0, 0.0};
  if (ay <= ax && ay <= az)
    e = {0.0, 1.0, 0.0};
  else if (az <= ax && az <= ay)
    e = {0.0, 0.0, 1.0};
  *u = unit_or_zero(cross(e, d));
  *v = cross(d, *u);
}

double shape_distance(const Shape& s, Vec3 q) {
  const Vec3 w = q - s.point;
  if (s.kind == ShapeKind::kPlane) return dot(w, s.dir);
  const Vec3 h = w - dot(w, s.dir) * s.dir;
  return norm(h) - s.radius;
}

Vec3 shape_normal(const Shape& s, Vec3 q) {
  if (s.kind == ShapeKind::kPlane) return s.dir;
  const Vec3 w = q - s.point;
  const Vec3 h = w - dot(w, s.dir) * s.dir;
  const double len = norm(h);
  if (len > 0.0) return (1.0 / len) * h;
  Vec3 u, v;
  plane_basis(s.dir, &u, &v);
  return u;
}

bool cylinder_from_pair(Vec3 p1, Vec3 n1, Vec3 p2, Vec3 n2, double min_angle, double tolerance,
                        double relative, Shape* out) {
  const Vec3 c = cross(n1, n2);
  const double s = norm(c);
  if (!(s >= std::sin(min_angle))) return false;
  const Vec3 a = (1.0 / s) * c;
  // In the plane orthogonal to a both normals lie in it: p1 + t n1 and
  // p2 + u n2 meet where t n1 - u n2 is the projected offset.
  const Vec3 d = p2 - p1;
  const Vec3 dp = d - dot(d, a) * a;
  const double t = dot(cross(dp, n2), a) / s;
  const double u = dot(cross(dp, n1), a) / s;
  const double r1 = std::fabs(t), r2 = std::fabs(u);
  if (!(std::fabs(r1 - r2) <= tolerance + relative * 0.5 * (r1 + r2))) return false;
  out->kind = ShapeKind::kCylinder;
  out->point = p1 + t * n1;
  out->dir = a;
  out->radius = 0.5 * (r1 + r2);
  return std::isfinite(out->radius) && out->radius > 0.0;
}

Shape with_radius(const Shape& cylinder, Vec3 p1, double r) {
  Shape out = cylinder;
  const Vec3 w = p1 - cylinder.point;
  const Vec3 h = w - dot(w, cylinder.dir) * cylinder.dir;
  const double len = norm(h);
  // From p1 towards the axis, r long.
  if (len > 0.0) out.point = p1 - (r / len) * h;
  out.radius = r;
  return out;
}

// === Cells on the shape's own parameters

namespace {

// Cell indices are packed into one non-negative key as two 32-bit
// halves, each index offset by kHalfRange; indices beyond +-kHalfRange (a
// shape over a billion cells long) share the outermost cells.
constexpr std::int64_t kHalfRange = std::int64_t{1} << 30;

// atan2(y, x) to within 1e-5 rad (a polynomial on one octant): the angles
// only place points in cells of at least a point spacing around a pipe,
// and std::atan2 cost a third of a pass over a million points.
double quick_atan2(double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double big = std::max(ax, ay);
  if (!(big > 0.0)) return 0.0;
  const double a = std::min(ax, ay) / big, a2 = a * a;
  double r = a + a * a2 * (-0.327622764 + a2 * (0.15931422 - 0.0464964749 * a2));
  if (ay > ax) r = 0.5 * kPi - r;
  if (x < 0.0) r = kPi - r;
  return y < 0.0 ? -r : r;
}

std::int64_t clamp_index(double v) {
  if (!(v > -static_cast<double>(kHalfRange))) return -kHalfRange;
  if (!(v < static_cast<double>(kHalfRange - 1))) return kHalfRange - 1;
  return static_cast<std::int64_t>(std::floor(v));
}

}  // namespace

ShapeFrame::ShapeFrame(const Shape& s, double cell) : shape_(s), cell_(cell) {
  plane_basis(s.dir, &u_, &v_);
  if (s.kind == ShapeKind::kCylinder) {
    const double cells = std::floor(2.0 * kPi * s.radius / cell);
    around_ = cells >= 1.0 ? static_cast<std::int64_t>(std::min(cells, 1e9)) : 1;
  }
}

std::int64_t ShapeFrame::key_of(std::int64_t i, std::int64_t j) const {
  return ((j + kHalfRange) << 32) | (i + kHalfRange);
}

double ShapeFrame::angle_of(Vec3 q) const {
  const Vec3 w = q - shape_.point;
  return quick_atan2(dot(w, v_), dot(w, u_));
}

std::int64_t ShapeFrame::cell_of(Vec3 q) const {
  const Vec3 w = q - shape_.point;
  if (shape_.kind == ShapeKind::kPlane)
    return key_of(clamp_index(dot(w, u_) / cell_), clamp_index(dot(w, v_) / cell_));
  const double phi = quick_atan2(dot(w, v_), dot(w, u_));
  std::int64_t i = static_cast<std::int64_t>(std::floor((phi + kPi) / (2.0 * kPi) * around_));
  i = std::max<std::int64_t>(0, std::min(around_ - 1, i));
  return key_of(i, clamp_index(dot(w, shape_.dir) / cell_));
}

int ShapeFrame::neighbours(std::int64_t key, std::int64_t around[8]) const {
  const std::int64_t i = (key & 0xffffffffLL) - kHalfRange;
  const std::int64_t j = (key >> 32) - kHalfRange;
  int count = 0;
  for (std::int64_t dj = -1; dj <= 1; ++dj) {
    const std::int64_t nj = j + dj;
    if (nj < -kHalfRange || nj >= kHalfRange) continue;
    for (std::int64_t di = -1; di <= 1; ++di) {
      if (di == 0 && dj == 0) continue;
      std::int64_t ni = i + di;
      if (shape_.kind == ShapeKind::kCylinder) {
        // Around a cylinder the cells wrap; with one or two cells around,
        // the neighbours across are the same cells again.
        ni = ((ni % around_) + around_) % around_;
        if (around_ <= 2 && di != 0 && (ni == i || di > 0)) continue;
      } else if (ni < -kHalfRange || ni >= kHalfRange) {
        continue;
      }
      around[count++] = key_of(ni, nj);
    }
  }
  return count;
}

CellSet::CellSet(std::vector<std::int64_t> sorted_keys) : keys_(std::move(sorted_keys)) {
  if (keys_.empty()) return;
  std::int64_t i_lo = kHalfRange * 2, i_hi = -1, j_lo = kHalfRange * 2, j_hi = -1;
  for (std::int64_t k : keys_) {
    const std::int64_t i = k & 0xffffffffLL, j = k >> 32;
    i_lo = std::min(i_lo, i), i_hi = std::max(i_hi, i);
    j_lo = std::min(j_lo, j), j_hi = std::max(j_hi, j);
  }
  const double area = static_cast<double>(i_hi - i_lo + 1) * static_cast<double>(j_hi - j_lo + 1);
  if (area > std::max(64.0 * static_cast<double>(keys_.size()), 1048576.0)) return;
  i0_ = i_lo, j0_ = j_lo, width_ = i_hi - i_lo + 1, height_ = j_hi - j_lo + 1;
  bits_.assign(static_cast<std::size_t>((width_ * height_ + 63) / 64), 0);
  for (std::int64_t k : keys_) {
    const std::int64_t at = ((k >> 32) - j0_) * width_ + ((k & 0xffffffffLL) - i0_);
    bits_[static_cast<std::size_t>(at / 64)] |= std::uint64_t{1} << (at % 64);
  }
}

bool CellSet::contains(std::int64_t key) const {
  if (bits_.empty()) return std::binary_search(keys_.begin(), keys_.end(), key);
  const std::int64_t i = (key & 0xffffffffLL) - i0_, j = (key >> 32) - j0_;
  if (i < 0 || i >= width_ || j < 0 || j >= height_) return false;
  const std::int64_t at = j * width_ + i;
  return (bits_[static_cast<std::size_t>(at / 64)] >> (at % 64)) & 1;
}

// === Connected pieces

namespace {

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t a) {
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];
    a = parent[a];
  }
  return a;
}

}  // namespace

std::vector<std::size_t> connected_pieces(const ShapeFrame& frame,
                                          const std::vector<std::int64_t>& keys,
                                          std::vector<std::int64_t>* cells,
                                          std::vector<std::size_t>* cell_piece) {
  cells->assign(keys.begin(), keys.end());
  std::sort(cells->begin(), cells->end());
  cells->erase(std::unique(cells->begin(), cells->end()), cells->end());
  const std::vector<std::int64_t>& c = *cells;
  auto cell_index = [&](std::int64_t key) {
    const auto at = std::lower_bound(c.begin(), c.end(), key);
    return at != c.end() && *at == key ? static_cast<std::size_t>(at - c.begin()) : c.size();
  };
  std::vector<std::size_t> parent(c.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  std::int64_t around[8];
  for (std::size_t k = 0; k < c.size(); ++k) {
    const int m = frame.neighbours(c[k], around);
    for (int a = 0; a < m; ++a) {
      const std::size_t o = cell_index(around[a]);
      if (o == c.size()) continue;
      const std::size_t ra = find_root(parent, k), rb = find_root(parent, o);
      // The smaller index becomes the root, so the pieces do not depend on
      // the order of the unions.
      if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
    }
  }
  cell_piece->resize(c.size());
  for (std::size_t k = 0; k < c.size(); ++k) (*cell_piece)[k] = find_root(parent, k);
  std::vector<std::size_t> point_piece(keys.size());
  for (std::size_t p = 0; p < keys.size(); ++p) point_piece[p] = (*cell_piece)[cell_index(keys[p])];
  return point_piece;
}

void largest_piece(const ShapeFrame& frame, const std::vector<std::int64_t>& keys,
                   std::vector<std::size_t>* piece, std::vector<std::int64_t>* piece_cells) {
  piece->clear();
  piece_cells->clear();
  if (keys.empty()) return;
  std::vector<std::int64_t> cells;
  std::vector<std::size_t> cell_piece;
  const std::vector<std::size_t> point_piece = connected_pieces(frame, keys, &cells, &cell_piece);
  std::vector<std::size_t> count(cells.size(), 0);
  for (std::size_t r : point_piece) ++count[r];
  // The piece of most points; among equals the one of the smallest root.
  const std::size_t best =
      static_cast<std::size_t>(std::max_element(count.begin(), count.end()) - count.begin());
  for (std::size_t p = 0; p < keys.size(); ++p)
    if (point_piece[p] == best) piece->push_back(p);
  for (std::size_t k = 0; k < cells.size(); ++k)
    if (cell_piece[k] == best) piece_cells->push_back(cells[k]);
}

std::vector<std::int64_t> dilated_cells(const ShapeFrame& frame,
                                        const std::vector<std::int64_t>& cells) {
  std::vector<std::int64_t> out;
  out.reserve(cells.size() * 9);
  std::int64_t around[8];
  for (std::int64_t c : cells) {
    out.push_back(c);
    const int m = frame.neighbours(c, around);
    out.insert(out.end(), around, around + m);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// === Fits on a piece

bool fit_plane_pca(const WorkSet& work, const std::vector<std::size_t>& idx, Shape* plane,
                   double* rms) {
  if (idx.size() < 3) return false;
  Vec3 mean = {0.0, 0.0, 0.0};
  for (std::size_t i : idx) mean = mean + work.at(i);
  mean = (1.0 / static_cast<double>(idx.size())) * mean;
  double c[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (std::size_t i : idx) {
    const Vec3 d = work.at(i) - mean;
    c[0] += d.x * d.x, c[1] += d.x * d.y, c[2] += d.x * d.z;
    c[3] += d.y * d.y, c[4] += d.y * d.z, c[5] += d.z * d.z;
  }
  for (double& v : c) v /= static_cast<double>(idx.size());
  double lambda[3];
  Vec3 normal;
  symmetric_eigen3(c, lambda, &normal);
  plane->kind = ShapeKind::kPlane;
  plane->point = mean;
  plane->dir = normal;
  plane->radius = 0.0;
  *rms = std::sqrt(std::max(0.0, lambda[0]));
  return true;
}

namespace {

// Solves the n x n system a x = b (n <= 6, row-major) by Gaussian
// elimination with partial pivoting; false when a is singular. a and b are
// overwritten.
bool solve_small(double* a, double* b, int n, double* x) {
  for (int col = 0; col < n; ++col) {
    int piv = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(a[r * n + col]) > std::fabs(a[piv * n + col])) piv = r;
    if (!(std::fabs(a[piv * n + col]) > 0.0)) return false;
    if (piv != col) {
      for (int k = 0; k < n; ++k) std::swap(a[col * n + k], a[piv * n + k]);
      std::swap(b[col], b[piv]);
    }
    for (int r = col + 1; r < n; ++r) {
      const double f = a[r * n + col] / a[col * n + col];
      for (int k = col; k < n; ++k) a[r * n + k] -= f * a[col * n + k];
      b[r] -= f * b[col];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double v = b[r];
    for (int k = r + 1; k < n; ++k) v -= a[r * n + k] * x[k];
    x[r] = v / a[r * n + r];
    if (!std::isfinite(x[r])) return false;
  }
  return true;
}

bool solve3(double a[9], double b[3], double x[3]) { return solve_small(a, b, 3, x); }

// Gauss-Newton steps of the geometric circle fit of the 2-D points
// (px, py) from (cx, cy, r); the radius stays when fixed.
bool circle_geometric(const std::vector<double>& px, const std::vector<double>& py, bool fixed,
                      double* cx, double* cy, double* r) {
  constexpr int kSteps = 6;
  for (int step = 0; step < kSteps; ++step) {
    double a[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}, b[3] = {0, 0, 0};
    for (std::size_t i = 0; i < px.size(); ++i) {
      const double dx = px[i] - *cx, dy = py[i] - *cy;
      const double d = std::hypot(dx, dy);
      if (!(d > 0.0)) continue;
      const double j[3] = {-dx / d, -dy / d, -1.0};
      const double res = d - *r;
      const int np = fixed ? 2 : 3;
      for (int p = 0; p < np; ++p) {
        b[p] -= j[p] * res;
        for (int q = 0; q < np; ++q) a[p * 3 + q] += j[p] * j[q];
      }
    }
    if (fixed) a[8] = 1.0, b[2] = 0.0;
    double x[3];
    if (!solve3(a, b, x)) return false;
    *cx += x[0], *cy += x[1], *r += x[2];
    if (!(std::fabs(x[0]) + std::fabs(x[1]) + std::fabs(x[2]) > 1e-12 * (1.0 + std::fabs(*r))))
      break;
  }
  return std::isfinite(*cx) && std::isfinite(*cy) && std::isfinite(*r) && *r > 0.0;
}

double sum_of_squares(const WorkSet& work, const std::vector<std::size_t>& idx, const Shape& s) {
  double rss = 0.0;
  for (std::size_t i : idx) {
    const double d = shape_distance(s, work.at(i));
    rss += d * d;
  }
  return rss;
}

// Gauss-Newton steps of the orthogonal-distance cylinder fit of the points
// from *c: two turns of the axis, two offsets of its point, and the radius
// unless fixed. Steps that do not lower the sum of squares are not taken.
void cylinder_geometric(const WorkSet& work, const std::vector<std::size_t>& idx, bool fixed,
                        Shape* c) {
  constexpr int kSteps = 5;
  const int np = fixed ? 4 : 5;
  double rss = sum_of_squares(work, idx, *c);
  for (int step = 0; step < kSteps; ++step) {
    // The axis point at the foot of the points' centroid keeps the turns
    // and the offsets apart.
    Vec3 mean = {0.0, 0.0, 0.0};
    for (std::size_t i : idx) mean = mean + work.at(i);
    mean = (1.0 / static_cast<double>(idx.size())) * mean;
    Shape s = *c;
    s.point = s.point + dot(mean - s.point, s.dir) * s.dir;
    Vec3 u, v;
    plane_basis(s.dir, &u, &v);
    double a[25] = {0.0}, b[5] = {0.0};
    for (std::size_t i : idx) {
      const Vec3 w = work.at(i) - s.point;
      const double t = dot(w, s.dir);
      const Vec3 h = w - t * s.dir;
      const double len = norm(h);
      if (!(len > 0.0)) continue;
      const double nu = dot(h, u) / len, nv = dot(h, v) / len;
      const double j[5] = {-t * nu, -t * nv, -nu, -nv, -1.0};
      const double r = len - s.radius;
      for (int p = 0; p < np; ++p) {
        b[p] -= j[p] * r;
        for (int q = 0; q < np; ++q) a[p * np + q] += j[p] * j[q];
      }
    }
    double x[5] = {0.0};
    if (!solve_small(a, b, np, x)) return;
    Shape next = s;
    next.dir = unit_or_zero(s.dir + x[0] * u + x[1] * v);
    next.point = s.point + x[2] * u + x[3] * v;
    if (!fixed) next.radius = s.radius + x[4];
    const double next_rss = sum_of_squares(work, idx, next);
    if (!(next.radius > 0.0) || !(next_rss <= rss)) return;
    *c = next;
    rss = next_rss;
  }
}

}  // namespace

bool quadric_of_piece(const WorkSet& work, const std::vector<std::size_t>& idx, const Shape& plane,
                      double* rms, Shape* cylinder) {
  if (idx.size() < 12) return false;
  Vec3 u, v;
  plane_basis(plane.dir, &u, &v);
  // h = a s^2 + b s t + c t^2 + d s + e t + f over the plane's coordinates
  // relative to the piece's centroid (which the plane passes through),
  // each divided by the piece's half size along it: a long narrow strip
  // keeps a balanced system.
  double a[36] = {0.0}, b[6] = {0.0};
  double su = 0.0, sv = 0.0;
  for (std::size_t i : idx) {
    const Vec3 w = work.at(i) - plane.point;
    su = std::max(su, std::fabs(dot(w, u)));
    sv = std::max(sv, std::fabs(dot(w, v)));
  }
  if (!(su > 0.0) || !(sv > 0.0)) return false;
  const double iu = 1.0 / su, iv = 1.0 / sv;
  for (std::size_t i : idx) {
    const Vec3 w = work.at(i) - plane.point;
    const double s = dot(w, u) * iu, t = dot(w, v) * iv, h = dot(w, plane.dir);
    const double row[6] = {s * s, s * t, t * t, s, t, 1.0};
    for (int p = 0; p < 6; ++p) {
      b[p] += row[p] * h;
      for (int q = 0; q < 6; ++q) a[p * 6 + q] += row[p] * row[q];
    }
  }
  double x[6];
  if (!solve_small(a, b, 6, x)) return false;
  double rss = 0.0;
  for (std::size_t i : idx) {
    const Vec3 w = work.at(i) - plane.point;
    const double s = dot(w, u) * iu, t = dot(w, v) * iv, h = dot(w, plane.dir);
    const double r = h - (x[0] * s * s + x[1] * s * t + x[2] * t * t + x[3] * s + x[4] * t + x[5]);
    rss += r * r;
  }
  *rms = std::sqrt(rss / static_cast<double>(idx.size()));
  // The curvatures: eigenvalues of the height's Hessian (in file units).
  const double hss = 2.0 * x[0] * iu * iu, hst = x[1] * iu * iv, htt = 2.0 * x[2] * iv * iv;
  const double mid = 0.5 * (hss + htt);
  const double rad = std::sqrt(0.25 * (hss - htt) * (hss - htt) + hst * hst);
  const double k1 = std::fabs(mid + rad) >= std::fabs(mid - rad) ? mid + rad : mid - rad;
  if (!(std::fabs(k1) > 0.0)) return false;
  // Its direction in the plane; the axis runs across it.
  double ds = hst, dt = k1 - hss;
  if (std::fabs(ds) + std::fabs(dt) == 0.0) ds = 1.0, dt = 0.0;
  const Vec3 across = unit_or_zero(ds * u + dt * v);
  cylinder->kind = ShapeKind::kCylinder;
  cylinder->dir = cross(plane.dir, across);
  cylinder->radius = 1.0 / std::fabs(k1);
  // The centre lies on the concave side of the surface above the centroid.
  cylinder->point = plane.point + (x[5] + 1.0 / k1) * plane.dir;
  return std::isfinite(cylinder->radius) && norm(cylinder->dir) > 0.5;
}

bool refit_cylinder(const WorkSet& work, const LocalSurface& surf,
                    const std::vector<std::size_t>& idx, double fixed_radius, Shape* cylinder) {
  if (idx.size() < 6) return false;
  // The axis is orthogonal to every normal: the smallest eigenvector of
  // their scatter, once the normals spread over enough of a circle that the
  // in-circle direction stands out from their noise.
  constexpr double kMinCircleSpread = 0.0076;  // sin^2 of 5 degrees
  double c[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (std::size_t i : idx) {
    const Vec3 n = surf.normal[i];
    c[0] += n.x * n.x, c[1] += n.x * n.y, c[2] += n.x * n.z;
    c[3] += n.y * n.y, c[4] += n.y * n.z, c[5] += n.z * n.z;
  }
  for (double& v : c) v /= static_cast<double>(idx.size());
  double lambda[3];
  Vec3 axis;
  symmetric_eigen3(c, lambda, &axis);
  if (lambda[1] > kMinCircleSpread && lambda[1] > 3.0 * lambda[0]) {
    if (dot(axis, cylinder->dir) < 0.0) axis = -1.0 * axis;
    cylinder->dir = axis;
  }
  // The circle in the plane orthogonal to the axis, coordinates relative
  // to the current axis point: Kasa's algebraic fit, then geometric steps.
  Vec3 u, v;
  plane_basis(cylinder->dir, &u, &v);
  std::vector<double> px(idx.size()), py(idx.size());
  double a[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}, b[3] = {0, 0, 0};
  for (std::size_t k = 0; k < idx.size(); ++k) {
    const Vec3 w = work.at(idx[k]) - cylinder->point;
    px[k] = dot(w, u), py[k] = dot(w, v);
    const double z = px[k] * px[k] + py[k] * py[k];
    const double row[3] = {px[k], py[k], 1.0};
    for (int p = 0; p < 3; ++p) {
      b[p] -= row[p] * z;
      for (int q = 0; q < 3; ++q) a[p * 3 + q] += row[p] * row[q];
    }
  }
  double sol[3], cx = 0.0, cy = 0.0, r = cylinder->radius;
  if (solve3(a, b, sol)) {
    const double kx = -0.5 * sol[0], ky = -0.5 * sol[1];
    const double kr2 = kx * kx + ky * ky - sol[2];
    if (kr2 > 0.0 && std::isfinite(kr2)) cx = kx, cy = ky, r = std::sqrt(kr2);
  }
  const bool fixed = fixed_radius > 0.0;
  if (fixed) r = fixed_radius;
  if (!circle_geometric(px, py, fixed, &cx, &cy, &r)) return false;
  cylinder->point = cylinder->point + cx * u + cy * v;
  cylinder->radius = r;
  cylinder_geometric(work, idx, fixed, cylinder);
  return true;
}

// === How a support departs from its cylinder

bool cylinder_departure(const WorkSet& work, const std::vector<std::size_t>& idx,
                        const Shape& cylinder, Departure* out) {
  constexpr std::size_t kMinPoints = 30;
  constexpr int kTerms = 9;
  if (idx.size() < kMinPoints || !(cylinder.radius > 0.0)) return false;
  Vec3 u, v;
  plane_basis(cylinder.dir, &u, &v);
  // Positions along the axis from the middle of the support, divided by
  // its half length: the terms keep comparable sizes.
  double lo = std::numeric_limits<double>::max(), hi = -lo;
  for (std::size_t i : idx) {
    const double t = dot(work.at(i) - cylinder.point, cylinder.dir);
    lo = std::min(lo, t), hi = std::max(hi, t);
  }
  const double half = 0.5 * (hi - lo), mid = 0.5 * (hi + lo);
  if (!(half > 0.0)) return false;
  // The distance's terms: axis offset (2), tilt (2), bend (2), radius,
  // taper and bulge. (Harmonics around the axis would tell a flattened
  // section, but over the arcs that one view sees they are confounded
  // with the offsets.)
  double a[kTerms * kTerms] = {0.0}, b[kTerms] = {0.0};
  std::vector<std::array<double, kTerms>> rows;
  std::vector<double> ds;
  rows.reserve(idx.size());
  ds.reserve(idx.size());
  for (std::size_t i : idx) {
    const Vec3 w = work.at(i) - cylinder.point;
    const double t = (dot(w, cylinder.dir) - mid) / half;
    const double x = dot(w, u), y = dot(w, v);
    const double rho = std::hypot(x, y);
    if (!(rho > 0.0)) continue;
    const double hu = x / rho, hv = y / rho;
    const std::array<double, kTerms> row = {
        hu, hv, t * hu, t * hv, 0.5 * t * t * hu, 0.5 * t * t * hv, 1.0, t, t * t};
    const double d = rho - cylinder.radius;
    for (int p = 0; p < kTerms; ++p) {
      b[p] += row[p] * d;
      for (int q = 0; q <= p; ++q) a[p * kTerms + q] += row[p] * row[q];
    }
    rows.push_back(row);
    ds.push_back(d);
  }
  for (int p = 0; p < kTerms; ++p)
    for (int q = p + 1; q < kTerms; ++q) a[p * kTerms + q] = a[q * kTerms + p];
  double inv[kTerms * kTerms], x[kTerms];
  if (rows.size() < kMinPoints || !dmat_invert_spd(a, kTerms, inv)) return false;
  for (int p = 0; p < kTerms; ++p) {
    x[p] = 0.0;
    for (int q = 0; q < kTerms; ++q) x[p] += inv[p * kTerms + q] * b[q];
  }
  double rss = 0.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    double m = 0.0;
    for (int p = 0; p < kTerms; ++p) m += rows[k][p] * x[p];
    rss += (ds[k] - m) * (ds[k] - m);
  }
  const double s2 = rss / static_cast<double>(rows.size() - kTerms);
  auto se = [&](int p) { return std::sqrt(std::max(0.0, s2 * inv[p * kTerms + p])); };
  // A term's size in its standard errors.
  auto z = [&](int p, double value) {
    const double e = se(p);
    return e > 0.0 ? std::fabs(value) / e : 0.0;
  };
  const double r = cylinder.radius;
  // The bend terms are half the axis's curvature times half the length
  // squared: the axis leaves its chord by that much, which over a length
  // L is a turn of 8 sag / L.
  const double sag = 0.5 * std::hypot(x[4], x[5]);
  out->length = 2.0 * half;
  out->bend_deg = 8.0 * sag / (2.0 * half) * 180.0 / kPi;
  out->bend_z = std::max(z(4, x[4]), z(5, x[5]));
  out->taper_deg = std::atan(std::fabs(x[7]) / half) * 180.0 / kPi;
  out->taper_z = z(7, x[7]);
  out->bulge = std::fabs(x[8]) / r;
  out->bulge_z = z(8, x[8]);
  return true;
}

bool departs_noticeably(const Departure& d) {
  return (d.taper_deg > kNoticeTaperDeg && d.taper_z > kNoticeZ) ||
         (d.bend_deg > kNoticeBendDeg && d.bend_z > kNoticeZ) ||
         (d.bulge > kNoticeBulge && d.bulge_z > kNoticeZ);
}

bool departs_from_cylinder(const Departure& d) {
  return (d.taper_deg > kMaxTaperDeg && d.taper_z > kDepartureZ) ||
         (d.bend_deg > kMaxBendDeg && d.bend_z > kDepartureZ) ||
         (d.bulge > kMaxBulge && d.bulge_z > kDepartureZ);
}

bool is_roof(const WorkSet& work, const std::vector<std::size_t>& idx, const Shape& cylinder,
             double least) {
  if (idx.size() < 12) return false;
  const double roof = roof_ratio(work, idx, cylinder);
  if (!(roof < least)) return false;
  // What one plane leaves beyond the cylinder, over the cylinder's sum of
  // squares: over an arc, two planes leave a sixteenth of it (the excess
  // grows with the fourth power of the arc, and each plane spans half).
  Shape plane;
  double plane_rms;
  const double cyl = sum_of_squares(work, idx, cylinder);
  if (!fit_plane_pca(work, idx, &plane, &plane_rms) || !(cyl > 0.0)) return false;
  const double one = plane_rms * plane_rms * static_cast<double>(idx.size()) / cyl;
  return roof - 1.0 < kArcShare * (one - 1.0) / 16.0;
}

double roof_ratio(const WorkSet& work, const std::vector<std::size_t>& idx, const Shape& cylinder) {
  if (idx.size() < 12) return std::numeric_limits<double>::infinity();
  const ShapeFrame frame(cylinder, 1.0);
  std::vector<std::pair<double, std::size_t>> by_angle;
  by_angle.reserve(idx.size());
  for (std::size_t i : idx) by_angle.emplace_back(frame.angle_of(work.at(i)), i);
  std::sort(by_angle.begin(), by_angle.end());
  // Start the order after the widest gap, so that it runs along the arc.
  std::size_t start = 0;
  double gap = by_angle.front().first + 2.0 * kPi - by_angle.back().first;
  for (std::size_t k = 1; k < by_angle.size(); ++k)
    if (by_angle[k].first - by_angle[k - 1].first > gap)
      gap = by_angle[k].first - by_angle[k - 1].first, start = k;
  std::rotate(by_angle.begin(), by_angle.begin() + static_cast<std::ptrdiff_t>(start),
              by_angle.end());
  const double cyl = sum_of_squares(work, idx, cylinder);
  double best = std::numeric_limits<double>::infinity();
  std::vector<std::size_t> left, right;
  for (int cut = 2; cut <= 8; ++cut) {
    const std::size_t at = by_angle.size() * static_cast<std::size_t>(cut) / 10;
    left.clear(), right.clear();
    for (std::size_t k = 0; k < by_angle.size(); ++k)
      (k < at ? left : right).push_back(by_angle[k].second);
    Shape p1, p2;
    double r1, r2;
    if (!fit_plane_pca(work, left, &p1, &r1) || !fit_plane_pca(work, right, &p2, &r2)) continue;
    best = std::min(best, r1 * r1 * static_cast<double>(left.size()) +
                              r2 * r2 * static_cast<double>(right.size()));
  }
  return cyl > 0.0 ? best / cyl : std::numeric_limits<double>::infinity();
}

double arc_of(const WorkSet& work, const std::vector<std::size_t>& idx, const Shape& cylinder) {
  if (idx.empty()) return 0.0;
  const ShapeFrame frame(cylinder, 1.0);
  std::vector<double> angle(idx.size());
  for (std::size_t k = 0; k < idx.size(); ++k) angle[k] = frame.angle_of(work.at(idx[k]));
  std::sort(angle.begin(), angle.end());
  // All the way round less the widest gap between neighbouring angles.
  double gap = angle.front() + 2.0 * kPi - angle.back();
  for (std::size_t k = 1; k < angle.size(); ++k) gap = std::max(gap, angle[k] - angle[k - 1]);
  return 2.0 * kPi - gap;
}

double miss_chance(double n, double total, int levels, double draws) {
  if (!(n > 0.0) || !(total > 0.0) || levels < 1) return 1.0;
  const double p = std::min(1.0, n / (2.0 * total * levels));
  if (p >= 1.0) return 0.0;
  return std::exp(draws * std::log1p(-p));
}

}  // namespace scene
