// The robust cylinder fitter's start: circles in a plane and the search
// over axis directions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <unordered_set>

#include "fitting/cylinder_fit_internal.h"
#include "fitting/parallel.h"
#include "geometry/numeric.h"
#include "linalg/cholesky.h"
#include "linalg/svd.h"

namespace cylfit {

namespace {

// Points of the cloud the search looks at (a fixed-seed random subsample
// of bigger clouds), and the first part of them that scores hypotheses.
constexpr std::size_t kSample = 1500;
constexpr std::size_t kScoreSample = 200;
// Directions of the Fibonacci half-sphere (one per sampled point, within
// these bounds: a few points cannot tell directions apart finely, and the
// local search refines anyway), and RANSAC draws per direction.
constexpr int kMostDirections = 600;
constexpr int kFewestDirections = 150;
constexpr int kDraws = 40;
// Directions refined by the local search, and its smallest step (radians).
constexpr int kLocalStarts = 6;
constexpr double kSmallestTurn = 2e-5;
constexpr int kLocalEvaluations = 80;
// Gauss-Newton iterations of a circle in a direction's plane.
constexpr int kCircleIterations = 3;

bool circle_ok(const Circle& c) {
  return std::isfinite(c.cx) && std::isfinite(c.cy) && std::isfinite(c.r) && c.r > 0.0 &&
         c.r <= kMaxRadius;
}

// Truncated quadratic loss per point, and the fraction within threshold.
double msac(const double* px, const double* py, std::size_t n, const Circle& c, double t,
            double* support) {
  const double t2 = t * t;
  double sum = 0.0;
  std::size_t in = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = px[i] - c.cx, dy = py[i] - c.cy;
    const double d = std::sqrt(dx * dx + dy * dy) - c.r;
    const double d2 = d * d;
    if (d2 < t2) {
      sum += d2;
      ++in;
    } else {
      sum += t2;
    }
  }
  if (support) *support = n ? static_cast<double>(in) / static_cast<double>(n) : 0.0;
  return n ? sum / static_cast<double>(n) : std::numeric_limits<double>::max();
}

struct DirResult {
  double cost = std::numeric_limits<double>::max();
  double support = 0.0;
  Circle circle = {0.0, 0.0, 0.0};
  bool found = false;
};

// Scores a direction: the points projected on its plane, circles from the
// closed-form fit and from random triples (pairs with a fixed radius),
// the best refined and scored over the whole sample. With warm set only
// that circle is refined and scored.
DirResult eval_direction(const Points& s, Vec3 d, double t, double rfix, std::uint64_t seed,
                         const Circle* warm, std::vector<double>& qx, std::vector<double>& qy) {
  Vec3 u, v;
  plane_basis(d, &u, &v);
  const std::size_t m = s.size();
  qx.resize(m);
  qy.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    const Vec3 p = s.at(i);
    qx[i] = dot(p, u);
    qy[i] = dot(p, v);
  }
  const bool fixed = rfix > 0.0;
  DirResult best;
  auto consider = [&](Circle c) {
    if (fixed) c.r = rfix;
    if (!circle_ok(c)) return;
    Circle refined = c;
    if (!circle_refine(qx.data(), qy.data(), m, t, fixed, kCircleIterations, &refined)) refined = c;
    double support = 0.0;
    const double cost = msac(qx.data(), qy.data(), m, refined, t, &support);
    if (cost < best.cost) {
      best.cost = cost;
      best.support = support;
      best.circle = refined;
      best.found = true;
    }
  };
  if (warm) {
    consider(*warm);
    return best;
  }

  Circle c;
  if (circle_taubin(qx.data(), qy.data(), m, &c)) consider(c);
  if (m < 3) return best;
  // RANSAC: hypotheses scored on the first points of the (shuffled)
  // sample; the two best go on to the full refinement.
  const std::size_t ms = std::min(m, kScoreSample);
  std::mt19937_64 rng(seed);
  Circle top[2];
  double top_cost[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  auto keep = [&](const Circle& h) {
    if (!circle_ok(h)) return;
    const double cost = msac(qx.data(), qy.data(), ms, h, t, nullptr);
    if (cost < top_cost[0]) {
      top[1] = top[0];
      top_cost[1] = top_cost[0];
      top[0] = h;
      top_cost[0] = cost;
    } else if (cost < top_cost[1]) {
      top[1] = h;
      top_cost[1] = cost;
    }
  };
  for (int k = 0; k < kDraws; ++k) {
    const std::size_t i = rng() % m, j = rng() % m, l = rng() % m;
    if (i == j || j == l || i == l) continue;
    if (fixed) {
      // The two circles of radius rfix through points i and j.
      const double mx = 0.5 * (qx[i] + qx[j]), my = 0.5 * (qy[i] + qy[j]);
      const double dx = qx[j] - qx[i], dy = qy[j] - qy[i];
      const double half = 0.5 * std::sqrt(dx * dx + dy * dy);
      if (!(half > 0.0) || half > rfix) continue;
      const double off = std::sqrt(rfix * rfix - half * half) / (2.0 * half);
      keep({mx - off * dy, my + off * dx, rfix});
      keep({mx + off * dy, my - off * dx, rfix});
    } else if (circle_through(qx[i], qy[i], qx[j], qy[j], qx[l], qy[l], &c)) {
      keep(c);
    }
  }
  for (int k = 0; k < 2; ++k)
    if (top_cost[k] < std::numeric_limits<double>::max()) consider(top[k]);
  return best;
}

// The circle c of direction d's plane, seen in the plane of direction e.
Circle carry_circle(const Circle& c, Vec3 d, Vec3 e) {
  Vec3 u, v, ue, ve;
  plane_basis(d, &u, &v);
  plane_basis(e, &ue, &ve);
  const Vec3 centre = c.cx * u + c.cy * v;
  return {dot(centre, ue), dot(centre, ve), c.r};
}

}  // namespace

void plane_basis(Vec3 d, Vec3* u, Vec3* v) {
  // Cross with the coordinate axis least aligned with d.
  const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  Vec3 e = {1.0, 0.0, 0.0};
  if (ay <= ax && ay <= az) e = {0.0, 1.0, 0.0};
  if (az < ax && az < ay) e = {0.0, 0.0, 1.0};
  *u = normalized(cross(e, d));
  *v = cross(d, *u);
}

bool circle_taubin(const double* px, const double* py, std::size_t n, Circle* c) {
  if (n < 3) return false;
  double mx = 0.0, my = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mx += px[i];
    my += py[i];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double mxx = 0, myy = 0, mxy = 0, mxz = 0, myz = 0, mzz = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = px[i] - mx, y = py[i] - my, z = x * x + y * y;
    mxy += x * y;
    mxx += x * x;
    myy += y * y;
    mxz += x * z;
    myz += y * z;
    mzz += z * z;
  }
  const double inv = 1.0 / static_cast<double>(n);
  mxx *= inv, myy *= inv, mxy *= inv, mxz *= inv, myz *= inv, mzz *= inv;
  const double mz = mxx + myy;
  const double cov_xy = mxx * myy - mxy * mxy;
  const double var_z = mzz - mz * mz;
  const double a3 = 4.0 * mz;
  const double a2 = -3.0 * mz * mz - mzz;
  const double a1 = var_z * mz + 4.0 * cov_xy * mz - mxz * mxz - myz * myz;
  const double a0 = mxz * (mxz * myy - myz * mxy) + myz * (myz * mxx - mxz * mxy) - var_z * cov_xy;
  // Newton from 0 on the characteristic polynomial: the smallest root.
  double x = 0.0, y = a0;
  for (int it = 0; it < 99; ++it) {
    const double dy = a1 + x * (2.0 * a2 + 3.0 * a3 * x);
    const double xn = x - y / dy;
    if (xn == x || !std::isfinite(xn)) break;
    const double yn = a0 + xn * (a1 + xn * (a2 + xn * a3));
    if (std::fabs(yn) >= std::fabs(y)) break;
    x = xn;
    y = yn;
  }
  const double det = x * x - x * mz + cov_xy;
  if (!(std::fabs(det) > 0.0)) return false;
  const double xc = (mxz * (myy - x) - myz * mxy) / det / 2.0;
  const double yc = (myz * (mxx - x) - mxz * mxy) / det / 2.0;
  Circle r = {xc + mx, yc + my, std::sqrt(xc * xc + yc * yc + mz)};
  if (!circle_ok(r)) return false;
  *c = r;
  return true;
}

bool circle_through(double ax, double ay, double bx, double by, double cx, double cy, Circle* c) {
  // Centre relative to a: solves 2 (b - a) . o = |b - a|^2 and likewise c.
  const double bx1 = bx - ax, by1 = by - ay, cx1 = cx - ax, cy1 = cy - ay;
  const double d = 2.0 * (bx1 * cy1 - by1 * cx1);
  const double b2 = bx1 * bx1 + by1 * by1, c2 = cx1 * cx1 + cy1 * cy1;
  if (!(std::fabs(d) > 1e-12 * (b2 + c2))) return false;
  const double ox = (cy1 * b2 - by1 * c2) / d, oy = (bx1 * c2 - cx1 * b2) / d;
  Circle r = {ax + ox, ay + oy, std::sqrt(ox * ox + oy * oy)};
  if (!circle_ok(r)) return false;
  *c = r;
  return true;
}

bool circle_refine(const double* px, const double* py, std::size_t n, double threshold,
                   bool fixed_radius, int iterations, Circle* c) {
  const int np = fixed_radius ? 2 : 3;
  Circle cur = *c;
  for (int it = 0; it < iterations; ++it) {
    double a[9] = {0.0}, g[3] = {0.0};
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double dx = px[i] - cur.cx, dy = py[i] - cur.cy;
      const double rho = std::sqrt(dx * dx + dy * dy);
      const double res = rho - cur.r;
      if (!(std::fabs(res) < threshold) || !(rho > 0.0)) continue;
      const double j[3] = {-dx / rho, -dy / rho, -1.0};
      for (int p = 0; p < np; ++p) {
        g[p] += j[p] * res;
        for (int q = 0; q < np; ++q) a[p * np + q] += j[p] * j[q];
      }
      ++used;
    }
    if (used < static_cast<std::size_t>(np) + 1) return false;
    for (int p = 0; p < np; ++p) a[p * np + p] *= 1.0 + 1e-9;
    double step[3] = {0.0, 0.0, 0.0};
    if (!dmat_solve_spd(a, g, np, step)) return false;
    Circle next = {cur.cx - step[0], cur.cy - step[1], fixed_radius ? cur.r : cur.r - step[2]};
    if (!circle_ok(next)) return false;
    cur = next;
  }
  *c = cur;
  return true;
}

namespace {

// A fixed-seed random sample of at most kSample points (Floyd's algorithm:
// no array of the cloud's size), in random order, so that its first
// points are a fair subsample too.
Points draw_sample(const Points& pts, std::uint64_t seed) {
  const std::size_t n = pts.size();
  std::mt19937_64 rng(seed);
  const std::size_t m = std::min(n, kSample);
  std::vector<std::size_t> idx;
  idx.reserve(m);
  if (m == n) {
    for (std::size_t i = 0; i < n; ++i) idx.push_back(i);
  } else {
    std::unordered_set<std::size_t> taken;
    for (std::size_t j = n - m; j < n; ++j) {
      const std::size_t t = static_cast<std::size_t>(rng() % (j + 1));
      const std::size_t pick = taken.count(t) ? j : t;
      taken.insert(pick);
      idx.push_back(pick);
    }
  }
  for (std::size_t i = m; i > 1; --i) std::swap(idx[i - 1], idx[rng() % i]);
  Points s;
  for (std::size_t i = 0; i < m; ++i) s.push_back(pts.at(idx[i]));
  return s;
}

// Directions of the Fibonacci half-sphere for a sample of m points.
int fibonacci_count(std::size_t m) {
  return static_cast<int>(
      std::min<std::size_t>(kMostDirections, std::max<std::size_t>(kFewestDirections, m)));
}

// The Fibonacci half-sphere and the sample's principal axes.
std::vector<Vec3> search_directions(const Points& s) {
  const std::size_t m = s.size();
  std::vector<Vec3> dirs;
  const int n_dirs = fibonacci_count(m);
  dirs.reserve(static_cast<std::size_t>(n_dirs) + 3);
  const double golden = kPi * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < n_dirs; ++i) {
    const double z = (i + 0.5) / n_dirs;
    const double rr = std::sqrt(1.0 - z * z);
    const double phi = golden * i;
    dirs.push_back({rr * std::cos(phi), rr * std::sin(phi), z});
  }
  Vec3 c = {0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < m; ++i) c = c + s.at(i);
  c = (1.0 / static_cast<double>(m)) * c;
  double cov[9] = {0.0};
  for (std::size_t i = 0; i < m; ++i) {
    const Vec3 p = s.at(i) - c;
    const double q[3] = {p.x, p.y, p.z};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) cov[r * 3 + k] += q[r] * q[k];
  }
  double u[9], w[3], v[9], work[3];
  svd(cov, 3, 3, u, w, v, work);
  for (int k = 0; k < 3; ++k) {
    const Vec3 d = {v[0 * 3 + k], v[1 * 3 + k], v[2 * 3 + k]};
    if (std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && norm(d) > 0.5)
      dirs.push_back(normalized(d));
  }
  return dirs;
}

// Up to kLocalStarts of the scored directions, best first, no two closer
// than two grid spacings.
std::vector<std::size_t> distinct_best(const std::vector<DirResult>& res,
                                       const std::vector<Vec3>& dirs, double spacing) {
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < res.size(); ++k)
    if (res[k].found) order.push_back(k);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return res[a].cost < res[b].cost; });
  std::vector<std::size_t> starts;
  for (std::size_t k : order) {
    bool near = false;
    for (std::size_t j : starts)
      if (std::fabs(dot(dirs[j], dirs[k])) > std::cos(2.0 * spacing)) near = true;
    if (!near) starts.push_back(k);
    if (starts.size() == static_cast<std::size_t>(kLocalStarts)) break;
  }
  return starts;
}

struct Local {
  Vec3 d;
  DirResult r;
};

// A compass search from `cur`: turns about the two plane axes from one
// grid spacing, halved when no turn lowers the loss, the circle carried
// over and refined at each trial.
Local compass_search(const Points& s, Local cur, double spacing, double threshold, double radius) {
  std::vector<double> qx, qy;
  double step = spacing;
  int evals = 0;
  while (step > kSmallestTurn && evals < kLocalEvaluations) {
    Vec3 u, v;
    plane_basis(cur.d, &u, &v);
    const double turns[4][2] = {{step, 0.0}, {-step, 0.0}, {0.0, step}, {0.0, -step}};
    bool moved = false;
    for (const auto& t : turns) {
      const Vec3 e = normalized(cur.d + t[0] * u + t[1] * v);
      const Circle warm = carry_circle(cur.r.circle, cur.d, e);
      const DirResult r = eval_direction(s, e, threshold, radius, 0, &warm, qx, qy);
      ++evals;
      if (r.found && r.cost < cur.r.cost) {
        cur = {e, r};
        moved = true;
        break;
      }
    }
    if (!moved) step *= 0.5;
  }
  return cur;
}

}  // namespace

bool find_start(const Points& pts, double threshold, double radius, int threads, std::uint64_t seed,
                const std::function<void(double)>& progress, Start* out) {
  if (pts.size() < 3) return false;
  if (progress) progress(0.0);
  const Points s = draw_sample(pts, seed);
  const std::vector<Vec3> dirs = search_directions(s);
  std::vector<DirResult> res(dirs.size());
  for_each_block(dirs.size(), threads, [&](std::size_t k) {
    std::vector<double> qx, qy;
    res[k] = eval_direction(s, dirs[k], threshold, radius, seed + 1 + k, nullptr, qx, qy);
  });
  if (progress) progress(0.7);

  const double spacing = std::sqrt(2.0 * kPi / fibonacci_count(s.size()));
  const std::vector<std::size_t> starts = distinct_best(res, dirs, spacing);
  if (starts.empty()) return false;
  std::vector<Local> local(starts.size());
  for_each_block(starts.size(), threads, [&](std::size_t k) {
    local[k] = compass_search(s, {dirs[starts[k]], res[starts[k]]}, spacing, threshold, radius);
  });
  if (progress) progress(1.0);

  std::size_t best = 0;
  for (std::size_t k = 1; k < local.size(); ++k)
    if (local[k].r.cost < local[best].r.cost) best = k;
  const Local& b = local[best];
  Vec3 u, v;
  plane_basis(b.d, &u, &v);
  out->axis = b.d;
  out->point = b.r.circle.cx * u + b.r.circle.cy * v;
  out->radius = b.r.circle.r;
  out->cost = b.r.cost;
  out->support = b.r.support;
  return true;
}

}  // namespace cylfit
