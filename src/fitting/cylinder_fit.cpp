// The robust cylinder fitter: scaling, the refinement of each cylinder by
// Levenberg-Marquardt with robust reweighting, its standard errors, and
// the loop over several cylinders. The start comes from
// cylinder_fit_search.cpp; docs/fitting-method.md says why it is built so.
#include "fitting/cylinder_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "fitting/cylinder_fit_internal.h"
#include "fitting/parallel.h"
#include "geometry/numeric.h"
#include "linalg/cholesky.h"
#include "linalg/svd.h"

using namespace cylfit;

namespace {

constexpr double kDegrees = 180.0 / kPi;
// Tukey's biweight cut-off in units of the residuals' scale (95% efficient
// on Gaussian noise), and the factor that turns a median absolute residual
// into a standard deviation.
constexpr double kTukey = 4.685;
constexpr double kMadToSigma = 1.4826;
// The scale is measured over points within this many cut-offs, so that
// the points of another cylinder or far outliers do not inflate it.
constexpr double kScaleBand = 3.0;
// Smallest scale of the residuals (scaled units, where the cloud spans at
// most 4): a noise-free cloud keeps every point.
constexpr double kSigmaFloor = 1e-9;
// The start's RANSAC threshold: this fraction of the bounding box's diagonal.
constexpr double kThresholdFraction = 0.01;
// Clouds larger than this are first refined on an even subsample of this
// size; the full cloud then takes the last few steps.
constexpr std::size_t kStagePoints = 50000;
// The residuals' scale is measured on at most about twice this many points.
constexpr std::size_t kScalePoints = 65536;
// Refinement ends when no parameter moves more than this (radians for the
// axis, scaled units for the point and radius).
constexpr double kStepTolerance = 1e-12;
constexpr double kStageTolerance = 1e-9;
// A variance this much below the largest makes the cloud flat or straight.
constexpr double kFlatRatio = 1e-24;
// Another cylinder is taken only when it holds at least this share of the
// points left and this share of all the points.
constexpr double kMinShareLeft = 1.0 / 3.0;
constexpr double kMinShareAll = 0.05;
constexpr std::uint64_t kSeed = 0x5eedf17c711d3ULL;

struct Model {
  Vec3 p;  // a point on the axis
  Vec3 a;  // unit axis
  double r;
};

// One block's sums over its points.
struct Sums {
  double A[25] = {0.0};  // J^T W J
  double B[25] = {0.0};  // sum of psi'(r) J J^T: the loss's Hessian
  double g[5] = {0.0};   // J^T W r: the loss's gradient
  double cost = 0.0;     // sum of w r^2
  double rho = 0.0;      // sum of the loss
  double sw = 0.0;       // sum of weights
  double swp[3] = {0.0, 0.0, 0.0};
  double n_in = 0.0;     // points of nonzero weight
  double rss_in = 0.0;   // their sum of squared distances
  double max_abs = 0.0;  // their largest |distance|
  double tmin = std::numeric_limits<double>::max();
  double tmax = -std::numeric_limits<double>::max();
  double sp_in[3] = {0.0, 0.0, 0.0};

  void add(const Sums& o) {
    for (int k = 0; k < 25; ++k) A[k] += o.A[k], B[k] += o.B[k];
    for (int k = 0; k < 5; ++k) g[k] += o.g[k];
    cost += o.cost;
    rho += o.rho;
    sw += o.sw;
    for (int k = 0; k < 3; ++k) swp[k] += o.swp[k], sp_in[k] += o.sp_in[k];
    n_in += o.n_in;
    rss_in += o.rss_in;
    max_abs = std::max(max_abs, o.max_abs);
    tmin = std::min(tmin, o.tmin);
    tmax = std::max(tmax, o.tmax);
  }
};

// The robust loss at cut-off c, given as its inverse ic (0: no cut-off):
// Tukey's biweight, its weight w = psi / r and the derivative of psi;
// without a cut-off, half the square, weight 1 and derivative 1.
struct Loss {
  double c, ic;
  explicit Loss(double cutoff) : c(cutoff), ic(std::isfinite(cutoff) ? 1.0 / cutoff : 0.0) {}
  bool inlier(double r) const { return ic == 0.0 || std::fabs(r) * ic < 1.0; }
  double weight(double r) const {
    if (ic == 0.0) return 1.0;
    const double q = r * ic;
    if (!(std::fabs(q) < 1.0)) return 0.0;
    const double h = 1.0 - q * q;
    return h * h;
  }
  double rho(double r) const {
    if (ic == 0.0) return 0.5 * r * r;
    const double q = r * ic;
    if (!(std::fabs(q) < 1.0)) return c * c / 6.0;
    const double h = 1.0 - q * q;
    return c * c / 6.0 * (1.0 - h * h * h);
  }
  double dpsi(double r) const {
    if (ic == 0.0) return 1.0;
    const double q2 = (r * ic) * (r * ic);
    if (!(q2 < 1.0)) return 0.0;
    return (1.0 - q2) * (1.0 - 5.0 * q2);
  }
};

// The orthogonal distance of x to the model's surface, signed.
double model_residual(const Model& m, Vec3 x) {
  return radial_length(axis_offset(m.p, m.a, x).radial) - m.r;
}

Model apply_step(const Model& m, const double* d, bool fixed) {
  Vec3 u, v;
  plane_basis(m.a, &u, &v);
  Model n = m;
  const Vec3 a = m.a + d[0] * u + d[1] * v;
  n.a = (1.0 / norm(a)) * a;
  n.p = m.p + d[2] * u + d[3] * v;
  if (!fixed) n.r = m.r + d[4];
  return n;
}

// Parameter counts: two angles, two offsets, and the radius when free.
int param_count(bool fixed) { return fixed ? 4 : 5; }

class Refiner {
 public:
  Refiner(const Points& pts, bool fixed, bool robust, int threads)
      : pts_(pts), fixed_(fixed), robust_(robust), threads_(threads) {}

  void set_model(const Model& m) { model_ = m; }
  const Model& model() const { return model_; }
  double cutoff() const { return cutoff_; }
  void set_cutoff(double c) { cutoff_ = robust_ ? c : std::numeric_limits<double>::infinity(); }

  // The robust scale from the current residuals: 1.4826 times the median
  // |residual| of the points within kScaleBand cut-offs (of an even
  // subsample of big clouds); the cut-off is kTukey times that.
  void update_scale() {
    if (!robust_) return;
    const double band = kScaleBand * cutoff_;
    const std::size_t n = pts_.size();
    const std::size_t stride = std::max<std::size_t>(1, n / kScalePoints);
    scratch_.clear();
    for (std::size_t i = 0; i < n; i += stride) {
      const double r = std::fabs(model_residual(model_, pts_.at(i)));
      if (r < band) scratch_.push_back(r);
    }
    if (scratch_.size() < static_cast<std::size_t>(param_count(fixed_)) + 1) return;
    const std::size_t mid = scratch_.size() / 2;
    std::nth_element(scratch_.begin(), scratch_.begin() + mid, scratch_.end());
    const double sigma = std::max(kMadToSigma * scratch_[mid], kSigmaFloor);
    cutoff_ = kTukey * sigma;
  }

  // Weights from the current residuals and the normal equations at the
  // current model, with the inliers' statistics.
  Sums normal() {
    const std::size_t n = pts_.size();
    const std::size_t nb = block_count(n);
    std::vector<Sums> part(nb);
    const Model m = model_;
    Vec3 u, v;
    plane_basis(m.a, &u, &v);
    const Loss loss(cutoff_);
    for_each_block(nb, threads_, [&](std::size_t b) {
      Sums s;
      const std::size_t end = std::min(n, (b + 1) * kFitBlock);
      for (std::size_t i = b * kFitBlock; i < end; ++i) {
        const Vec3 x = pts_.at(i);
        const AxisOffset off = axis_offset(m.p, m.a, x);
        const double t = off.along;
        const Vec3 h = off.radial;
        const double rho = radial_length(h);
        const double r = rho - m.r;
        const double wt = loss.weight(r);
        s.rho += loss.rho(r);
        if (wt == 0.0) continue;
        const double nu = rho > 0.0 ? dot(h, u) / rho : 0.0;
        const double nv = rho > 0.0 ? dot(h, v) / rho : 0.0;
        const double j[5] = {-t * nu, -t * nv, -nu, -nv, -1.0};
        const double dp = loss.dpsi(r);
        for (int p = 0; p < 5; ++p) {
          const double wj = wt * j[p], dj = dp * j[p];
          s.g[p] += wj * r;
          for (int q = p; q < 5; ++q) {
            s.A[p * 5 + q] += wj * j[q];
            s.B[p * 5 + q] += dj * j[q];
          }
        }
        s.cost += wt * r * r;
        s.sw += wt;
        s.swp[0] += wt * x.x, s.swp[1] += wt * x.y, s.swp[2] += wt * x.z;
        s.n_in += 1.0;
        s.rss_in += r * r;
        s.max_abs = std::max(s.max_abs, std::fabs(r));
        s.tmin = std::min(s.tmin, t);
        s.tmax = std::max(s.tmax, t);
        s.sp_in[0] += x.x, s.sp_in[1] += x.y, s.sp_in[2] += x.z;
      }
      part[b] = s;
    });
    Sums total;
    for (const Sums& s : part) total.add(s);
    for (int p = 0; p < 5; ++p)
      for (int q = 0; q < p; ++q) {
        total.A[p * 5 + q] = total.A[q * 5 + p];
        total.B[p * 5 + q] = total.B[q * 5 + p];
      }
    return total;
  }

  // Damped Newton steps on the loss, at most max_steps of them, until no
  // parameter moves more than `tolerance`; trace steps are numbered on
  // from first_step. Returns the number of steps taken.
  int run(int max_steps, double tolerance, int first_step, std::vector<TraceStep>* trace,
          double unit, const std::function<void(int)>& on_step, StopReason* why) {
    const int np = param_count(fixed_);
    double lambda = 1e-3;
    *why = StopReason::kMaxSteps;
    int steps = 0;
    while (steps < max_steps) {
      update_scale();
      Sums s = normal();
      if (s.n_in < np + 1 || !(s.sw > 0.0)) {
        *why = StopReason::kDegenerate;
        return steps;
      }
      // The axis point moves to the foot of the weighted centroid, which
      // keeps the direction and the point's uncertainty apart.
      const Vec3 cen = (1.0 / s.sw) * Vec3{s.swp[0], s.swp[1], s.swp[2]};
      // The sums follow exactly: every t drops by `along`, so the angle
      // columns of J gain `along` times the offset columns.
      const double along = axis_offset(model_.p, model_.a, cen).along;
      model_.p = foot_on_unit_axis(model_.p, model_.a, cen);
      shift_sums(&s, along);
      double step[5] = {0.0};
      bool accepted = false;
      // Newton on the loss: its Hessian (Gauss-Newton part) damped by the
      // reweighted one's diagonal; where that is not positive definite
      // (many points on the loss's concave flanks) the reweighted least
      // squares matrix itself.
      double trial_rho = 0.0, trial_rss = 0.0, trial_in = 0.0;
      Model next = model_;
      for (int tries = 0; tries < 40 && !accepted; ++tries) {
        double h[25], neg_g[5];
        bool solved = false;
        for (const double* hess : {s.B, s.A}) {
          for (int p = 0; p < np; ++p) {
            neg_g[p] = -s.g[p];
            for (int q = 0; q < np; ++q) h[p * np + q] = hess[p * 5 + q];
            h[p * np + p] += lambda * s.A[p * 5 + p];
          }
          if (dmat_solve_spd(h, neg_g, np, step)) {
            solved = true;
            break;
          }
        }
        if (!solved) {
          lambda = std::max(lambda * 10.0, 1e-6);
          continue;
        }
        next = apply_step(model_, step, fixed_);
        trial_rho = loss_at(next, &trial_rss, &trial_in);
        if (trial_rho <= s.rho) {
          accepted = true;
          lambda = std::max(lambda * 0.25, 1e-12);
        } else {
          lambda *= 8.0;
          if (lambda > 1e12) break;
        }
      }
      if (!accepted) {
        // No step lowers the cost: the model is as good as the arithmetic
        // allows.
        *why = StopReason::kConverged;
        return steps;
      }
      ++steps;
      if (trace) {
        const Vec3 c = cross(model_.a, next.a);
        TraceStep t;
        t.step = first_step + steps;
        t.rms = trial_in > 0 ? unit * std::sqrt(trial_rss / trial_in) : 0.0;
        t.radius = unit * next.r;
        t.axis_turn_deg = kDegrees * std::atan2(norm(c), dot(model_.a, next.a));
        t.point_shift = unit * std::hypot(step[2], step[3]);
        trace->push_back(t);
      }
      model_ = next;
      if (on_step) on_step(steps);
      double biggest = 0.0;
      for (int p = 0; p < np; ++p) biggest = std::max(biggest, std::fabs(step[p]));
      if (biggest < tolerance) {
        *why = StopReason::kConverged;
        return steps;
      }
    }
    return steps;
  }

  // Whether point i is an inlier of the current model: nonzero weight.
  bool inlier(std::size_t i) const {
    return Loss(cutoff_).inlier(model_residual(model_, pts_.at(i)));
  }

  // J^T W J and J^T W r after moving the axis point by `along` on the
  // axis: row j becomes T j with T the identity plus `along` in (0, 2)
  // and (1, 3).
  static void shift_sums(Sums* s, double along) {
    double t[25] = {0.0};
    for (int p = 0; p < 5; ++p) t[p * 5 + p] = 1.0;
    t[0 * 5 + 2] = along;
    t[1 * 5 + 3] = along;
    auto transform = [&](double* m) {
      double tm[25], out[25];
      for (int p = 0; p < 5; ++p)
        for (int q = 0; q < 5; ++q) {
          double v = 0.0;
          for (int k = 0; k < 5; ++k) v += t[p * 5 + k] * m[k * 5 + q];
          tm[p * 5 + q] = v;
        }
      for (int p = 0; p < 5; ++p)
        for (int q = 0; q < 5; ++q) {
          double v = 0.0;
          for (int k = 0; k < 5; ++k) v += tm[p * 5 + k] * t[q * 5 + k];
          out[p * 5 + q] = v;
        }
      std::copy(out, out + 25, m);
    };
    transform(s->A);
    transform(s->B);
    double g[5];
    for (int p = 0; p < 5; ++p) {
      double gv = 0.0;
      for (int k = 0; k < 5; ++k) gv += t[p * 5 + k] * s->g[k];
      g[p] = gv;
    }
    std::copy(g, g + 5, s->g);
  }

 private:
  // The loss at m (at the current cut-off), with the sum of squares and
  // the count of m's inliers.
  double loss_at(const Model& m, double* rss_in, double* n_in) {
    const std::size_t n = pts_.size();
    const std::size_t nb = block_count(n);
    std::vector<double> part(3 * nb, 0.0);
    const Loss loss(cutoff_);
    for_each_block(nb, threads_, [&](std::size_t b) {
      double sum = 0.0, rss = 0.0, cnt = 0.0;
      const std::size_t end = std::min(n, (b + 1) * kFitBlock);
      for (std::size_t i = b * kFitBlock; i < end; ++i) {
        const double r = model_residual(m, pts_.at(i));
        sum += loss.rho(r);
        if (loss.inlier(r)) {
          rss += r * r;
          cnt += 1.0;
        }
      }
      part[3 * b] = sum, part[3 * b + 1] = rss, part[3 * b + 2] = cnt;
    });
    double sum = 0.0, rss = 0.0, cnt = 0.0;
    for (std::size_t b = 0; b < nb; ++b)
      sum += part[3 * b], rss += part[3 * b + 1], cnt += part[3 * b + 2];
    *rss_in = rss;
    *n_in = cnt;
    return sum;
  }

  const Points& pts_;
  bool fixed_, robust_;
  int threads_;
  Model model_ = {{0, 0, 0}, {0, 0, 1}, 1.0};
  double cutoff_ = std::numeric_limits<double>::infinity();
  std::vector<double> scratch_;
};

// The scaled frame: original = 2^e (scaled + centre).
struct Frame {
  int e = 0;
  double c[3] = {0.0, 0.0, 0.0};
  // 2^-e when that is a normal double (a product by it is then exact
  // unless the result is subnormal, as with ldexp), else 0: use ldexp.
  double inv = 0.0;
  double to_scaled(double v, int k) const {
    return (inv != 0.0 ? v * inv : std::ldexp(v, -e)) - c[k];
  }
  double from_scaled(double v, int k) const { return std::ldexp(v + c[k], e); }
  double length(double v) const { return std::ldexp(v, e); }
};

}  // namespace

FitResult fit_cylinders(CloudView cloud, const FitOptions& options) {
  FitResult out;
  out.assignment.assign(cloud.n, -1);
  auto fail = [&](const std::string& why) {
    out.ok = false;
    out.error = why;
    out.cylinders.clear();
    std::fill(out.assignment.begin(), out.assignment.end(), -1);
    return out;
  };
  auto progress = [&](const char* stage, double f) {
    if (options.progress) options.progress(stage, std::min(1.0, std::max(0.0, f)));
  };
  const bool fixed = options.fixed_radius;
  if (fixed && !(options.radius > 0.0 && std::isfinite(options.radius)))
    return fail("the fixed radius must be a positive finite number");
  if (options.max_cylinders < 1) return fail("the number of cylinders must be at least 1");
  if (cloud.n > 0 && (!cloud.x || !cloud.y || !cloud.z))
    return fail("the cloud has no coordinates");
  const int threads = fit_thread_count(options.threads);
  const int max_steps = std::max(0, options.max_steps);
  const int np = param_count(fixed);
  const std::size_t needed = static_cast<std::size_t>(np) + 1;

  // === Finite points, bounding box, scaled frame
  // Points with a coordinate that is not finite take no part; `finite`
  // lists the others only when there are such points.
  std::vector<std::size_t> finite;
  std::size_t n_finite = 0;
  double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::max()};
  double hi[3] = {-lo[0], -lo[1], -lo[2]};
  for (std::size_t i = 0; i < cloud.n; ++i) {
    const double v[3] = {cloud.x[i], cloud.y[i], cloud.z[i]};
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) continue;
    ++n_finite;
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
  }
  if (n_finite < cloud.n) {
    finite.reserve(n_finite);
    for (std::size_t i = 0; i < cloud.n; ++i)
      if (std::isfinite(cloud.x[i]) && std::isfinite(cloud.y[i]) && std::isfinite(cloud.z[i]))
        finite.push_back(i);
  }
  auto original = [&](std::size_t j) { return finite.empty() ? j : finite[j]; };
  if (n_finite < needed)
    return fail("too few points: " + std::to_string(n_finite) +
                " finite, a cylinder needs at least " + std::to_string(needed));
  Frame frame;
  double half[3], biggest = 0.0;
  for (int k = 0; k < 3; ++k) {
    // Halves first: the difference of two huge values could overflow.
    half[k] = hi[k] / 2 - lo[k] / 2;
    biggest = std::max(biggest, half[k]);
  }
  if (!(biggest > 0.0)) return fail("all points are equal");
  frame.e = std::ilogb(biggest);
  if (frame.e > -1000 && frame.e < 1000) frame.inv = std::ldexp(1.0, -frame.e);
  double diag2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    frame.c[k] = std::ldexp(lo[k], -frame.e) / 2 + std::ldexp(hi[k], -frame.e) / 2;
    const double hk = std::ldexp(half[k], -frame.e);
    diag2 += 4.0 * hk * hk;
  }
  const double threshold = kThresholdFraction * std::sqrt(diag2);
  // A cloud of finite points is read in place, scaled on the fly: no copy
  // (first touches of fresh memory cost more than the arithmetic).
  Points all;
  if (finite.empty() && frame.inv != 0.0) {
    all.vx = cloud.x, all.vy = cloud.y, all.vz = cloud.z, all.vn = cloud.n;
    all.scale = frame.inv;
    for (int k = 0; k < 3; ++k) all.centre[k] = frame.c[k];
  } else {
    all.x.resize(n_finite), all.y.resize(n_finite), all.z.resize(n_finite);
    for_each_block(block_count(n_finite), threads, [&](std::size_t b) {
      const std::size_t end = std::min(n_finite, (b + 1) * kFitBlock);
      for (std::size_t j = b * kFitBlock; j < end; ++j) {
        const std::size_t i = original(j);
        all.x[j] = frame.to_scaled(cloud.x[i], 0);
        all.y[j] = frame.to_scaled(cloud.y[i], 1);
        all.z[j] = frame.to_scaled(cloud.z[i], 2);
      }
    });
  }
  const std::array<double, 3> sums =
      sum_blocks<3>(n_finite, threads, [&](std::size_t j, double* acc) {
        const Vec3 p = all.at(j);
        acc[0] += p.x, acc[1] += p.y, acc[2] += p.z;
      });

  // === Straight or flat clouds: the covariance's spread
  {
    double mean[3];
    for (int k = 0; k < 3; ++k) mean[k] = sums[k] / static_cast<double>(n_finite);
    const std::array<double, 6> c6 =
        sum_blocks<6>(n_finite, threads, [&](std::size_t j, double* acc) {
          const Vec3 p = all.at(j);
          const double q[3] = {p.x - mean[0], p.y - mean[1], p.z - mean[2]};
          acc[0] += q[0] * q[0], acc[1] += q[0] * q[1], acc[2] += q[0] * q[2];
          acc[3] += q[1] * q[1], acc[4] += q[1] * q[2], acc[5] += q[2] * q[2];
        });
    const double cov[9] = {c6[0], c6[1], c6[2], c6[1], c6[3], c6[4], c6[2], c6[4], c6[5]};
    double u[9], w[3], v[9], work[3];
    svd(cov, 3, 3, u, w, v, work);
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return w[a] > w[b]; });
    // The decomposition resolves small values only to its rounding of the
    // largest, so the spread off the principal line and off the principal
    // plane are summed directly.
    const Vec3 e1 = {v[order[0]], v[3 + order[0]], v[6 + order[0]]};
    const Vec3 e3 = {v[order[2]], v[3 + order[2]], v[6 + order[2]]};
    const std::array<double, 3> spread =
        sum_blocks<3>(n_finite, threads, [&](std::size_t j, double* acc) {
          const Vec3 q = all.at(j) - Vec3{mean[0], mean[1], mean[2]};
          const Vec3 perp = q - dot(q, e1) * e1;
          const double h = dot(q, e3);
          acc[0] += dot(q, q);
          acc[1] += dot(perp, perp);
          acc[2] += h * h;
        });
    const double total = spread[0], off_line = spread[1], off_plane = spread[2];
    if (!(off_line > kFlatRatio * total)) return fail("the points lie on a line");
    if (!(off_plane > kFlatRatio * total))
      return fail("the points lie in a plane (a cylinder of infinite radius)");
  }
  double rfix = 0.0;
  if (fixed) {
    rfix = std::ldexp(options.radius, -frame.e);
    if (!(rfix > 0.0) || rfix > kMaxRadius || !std::isfinite(rfix))
      return fail("the fixed radius is out of range for this cloud");
  }

  // === One cylinder after the other on the points left
  // `left` lists the points no cylinder has taken, once one has.
  std::vector<std::size_t> left;
  std::size_t n_left = all.size();
  auto left_at = [&](std::size_t j) { return out.cylinders.empty() ? j : left[j]; };
  for (int k = 0; k < options.max_cylinders; ++k) {
    if (n_left < needed) break;
    // The first cylinder sees every point; later ones a copy of those left.
    Points rest_points;
    if (k > 0) {
      for (std::size_t j = 0; j < n_left; ++j) rest_points.push_back(all.at(left[j]));
    }
    const Points& pts = k == 0 ? all : rest_points;
    Start start;
    const bool found = find_start(
        pts, threshold, rfix, threads, kSeed + static_cast<std::uint64_t>(k),
        [&](double f) { progress("search", f); }, &start);
    if (!found) {
      if (k == 0) return fail("no cylinder fits the points");
      break;
    }
    if (k > 0) {
      const double support = start.support * static_cast<double>(n_left);
      if (start.support < kMinShareLeft ||
          support <
              std::max(static_cast<double>(needed), kMinShareAll * static_cast<double>(all.size())))
        break;
    }

    CylinderFit fit;
    Model model = {start.point, start.axis, fixed ? rfix : start.radius};
    StopReason why = StopReason::kMaxSteps;
    int steps = 0;
    const double unit = frame.length(1.0);
    std::vector<TraceStep>* trace = options.trace ? &fit.trace : nullptr;
    auto on_step = [&](int s) {
      progress("refine", static_cast<double>(steps + s) / std::max(1, max_steps));
    };
    double cutoff = 2.0 * threshold;
    // Big clouds: most of the way on an even subsample.
    if (pts.size() > kStagePoints && max_steps >= 2) {
      const std::size_t stride = (pts.size() + kStagePoints - 1) / kStagePoints;
      Points sub;
      for (std::size_t j = 0; j < pts.size(); j += stride) {
        sub.push_back(pts.at(j));
      }
      Refiner r(sub, fixed, options.robust, threads);
      r.set_model(model);
      r.set_cutoff(cutoff);
      steps = r.run(max_steps / 2, kStageTolerance, 0, trace, unit, on_step, &why);
      if (why != StopReason::kDegenerate) {
        model = r.model();
        cutoff = r.cutoff();
      }
    }
    Refiner ref(pts, fixed, options.robust, threads);
    ref.set_model(model);
    ref.set_cutoff(cutoff);
    steps += ref.run(max_steps - steps, kStepTolerance, steps, trace, unit, on_step, &why);
    model = ref.model();
    // Final statistics at the final model with its own weights.
    ref.set_model(model);
    ref.update_scale();
    const Sums s = ref.normal();
    if (!(model.r <= kMaxRadius) || !std::isfinite(model.r)) {
      if (k == 0) return fail("the radius grows without bound: the points lie close to a plane");
      break;
    }
    if (s.n_in < static_cast<double>(needed)) {
      if (k == 0) return fail("too few points fit the cylinder");
      break;
    }

    // Covariance sigma^2 (J^T W J)^-1 with sigma^2 from the weighted residuals.
    double a[25], inv[25];
    for (int p = 0; p < np; ++p)
      for (int q = 0; q < np; ++q) a[p * np + q] = s.A[p * 5 + q];
    const double sigma2 = s.cost / std::max(1.0, s.n_in - np);
    if (dmat_invert_spd(a, np, inv)) {
      const double d00 = inv[0], d11 = inv[np + 1], d01 = inv[1];
      const double mid = 0.5 * (d00 + d11);
      const double big = mid + std::sqrt(0.25 * (d00 - d11) * (d00 - d11) + d01 * d01);
      fit.axis_stderr_deg = kDegrees * std::sqrt(std::max(0.0, sigma2 * big));
      fit.radius_stderr =
          fixed ? 0.0 : frame.length(std::sqrt(std::max(0.0, sigma2 * inv[4 * np + 4])));
    } else {
      why = StopReason::kDegenerate;
    }

    // Output conventions: unit axis, largest component positive; point
    // nearest the inliers' centroid.
    Vec3 axis = model.a;
    const double ax[3] = {axis.x, axis.y, axis.z};
    int big = 0;
    for (int q = 1; q < 3; ++q)
      if (std::fabs(ax[q]) > std::fabs(ax[big])) big = q;
    if (ax[big] < 0.0) axis = -1.0 * axis;
    const Vec3 cen = (1.0 / s.n_in) * Vec3{s.sp_in[0], s.sp_in[1], s.sp_in[2]};
    const Vec3 foot = foot_on_unit_axis(model.p, model.a, cen);
    Cylinder& cyl = fit.cylinder;
    cyl.point[0] = frame.from_scaled(foot.x, 0);
    cyl.point[1] = frame.from_scaled(foot.y, 1);
    cyl.point[2] = frame.from_scaled(foot.z, 2);
    cyl.axis[0] = axis.x, cyl.axis[1] = axis.y, cyl.axis[2] = axis.z;
    cyl.radius = fixed ? options.radius : frame.length(model.r);
    fit.inliers = static_cast<std::uint64_t>(s.n_in);
    fit.length = frame.length(s.tmax - s.tmin);
    fit.rms = frame.length(std::sqrt(s.rss_in / s.n_in));
    fit.max_abs_distance = frame.length(s.max_abs);
    fit.steps = steps;
    fit.stop_reason = why;
    if (!fit_is_finite(fit)) {
      if (k == 0) return fail("the fitted cylinder is beyond the range of double numbers");
      break;
    }

    // Its inliers leave the points left.
    std::vector<unsigned char> in(n_left);
    for_each_block(block_count(n_left), threads, [&](std::size_t b) {
      const std::size_t end = std::min(n_left, (b + 1) * kFitBlock);
      for (std::size_t j = b * kFitBlock; j < end; ++j) in[j] = ref.inlier(j);
    });
    const bool last = k + 1 == options.max_cylinders;
    std::vector<std::size_t> rest;
    for (std::size_t j = 0; j < n_left; ++j) {
      if (in[j])
        out.assignment[original(left_at(j))] = k;
      else if (!last)
        rest.push_back(left_at(j));
    }
    left.swap(rest);
    n_left = left.size();
    out.cylinders.push_back(fit);
  }
  out.ok = !out.cylinders.empty();
  if (!out.ok) return fail("no cylinder fits the points");
  return out;
}

// === The figures of a fit

namespace {

FigureValue number(double v) { return {{v, 0.0, 0.0}, 0, nullptr}; }
FigureValue triple(const double v[3]) { return {{v[0], v[1], v[2]}, 0, nullptr}; }
FigureValue count(std::uint64_t n) { return {{0.0, 0.0, 0.0}, n, nullptr}; }

}  // namespace

const FitFigure kFitFigures[kFitFigureCount] = {
    {FitFigureId::kInliers, "inliers", FigureKind::kCount,
     [](const CylinderFit& f) { return count(f.inliers); }},
    {FitFigureId::kRadius, "radius", FigureKind::kNumber,
     [](const CylinderFit& f) { return number(f.cylinder.radius); }},
    {FitFigureId::kRadiusStderr, "radius_stderr", FigureKind::kNumber,
     [](const CylinderFit& f) { return number(f.radius_stderr); }},
    {FitFigureId::kAxisPoint, "axis_point", FigureKind::kTriple,
     [](const CylinderFit& f) { return triple(f.cylinder.point); }},
    {FitFigureId::kAxisDirection, "axis_direction", FigureKind::kTriple,
     [](const CylinderFit& f) { return triple(f.cylinder.axis); }},
    {FitFigureId::kAxisStderrDeg, "axis_stderr_deg", FigureKind::kNumber,
     [](const CylinderFit& f) { return number(f.axis_stderr_deg); }},
    {FitFigureId::kLength, "length", FigureKind::kNumber,
     [](const CylinderFit& f) { return number(f.length); }},
    {FitFigureId::kRms, "rms", FigureKind::kNumber,
     [](const CylinderFit& f) { return number(f.rms); }},
    {FitFigureId::kMaxAbsDistance, "max_abs_distance", FigureKind::kNumber,
     [](const CylinderFit& f) { return number(f.max_abs_distance); }},
    {FitFigureId::kSteps, "steps", FigureKind::kCount,
     [](const CylinderFit& f) { return count(static_cast<std::uint64_t>(f.steps)); }},
    {FitFigureId::kStopReason, "stop_reason", FigureKind::kName,
     [](const CylinderFit& f) {
       return FigureValue{{0.0, 0.0, 0.0}, 0, stop_reason_name(f.stop_reason)};
     }},
};

const TraceFigure kTraceFigures[kTraceFigureCount] = {
    {"rms", &TraceStep::rms},
    {"radius", &TraceStep::radius},
    {"axis_turn_deg", &TraceStep::axis_turn_deg},
    {"point_shift", &TraceStep::point_shift},
};

int figure_numbers(FigureKind kind) {
  return kind == FigureKind::kTriple ? 3 : kind == FigureKind::kNumber ? 1 : 0;
}

const FitFigure& fit_figure(FitFigureId id) { return kFitFigures[static_cast<int>(id)]; }

bool fit_is_finite(const CylinderFit& fit) {
  for (const FitFigure& figure : kFitFigures) {
    const FigureValue v = figure.value(fit);
    for (int k = 0; k < figure_numbers(figure.kind); ++k)
      if (!std::isfinite(v.number[k])) return false;
  }
  for (const TraceStep& step : fit.trace)
    for (const TraceFigure& figure : kTraceFigures)
      if (!std::isfinite(step.*figure.value)) return false;
  return true;
}

const char* stop_reason_name(StopReason reason) {
  switch (reason) {
    case StopReason::kMaxSteps: return "max_steps";
    case StopReason::kDegenerate: return "degenerate";
    case StopReason::kConverged: break;
  }
  return "converged";
}
