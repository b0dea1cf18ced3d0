// One cylinder of the robust fitter, from its start to its result: damped
// Newton (Levenberg-Marquardt) steps on Tukey's loss with the scale from
// the residuals, the final weights and statistics, the standard errors,
// the output conventions, the inliers and the arc they cover.
// docs/fitting-method.md says why it is built so.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "fitting/coverage.h"
#include "fitting/cylinder.h"
#include "fitting/cylinder_fit_internal.h"
#include "fitting/parallel.h"
#include "geometry/numeric.h"
#include "linalg/cholesky.h"

namespace cylfit {

namespace {

constexpr double kDegrees = 180.0 / kPi;
// The scale is measured over points within this many cut-offs, so that
// the points of another cylinder or far outliers do not inflate it.
constexpr double kScaleBand = 3.0;
// Smallest scale of the residuals (scaled units, where the cloud spans at
// most 4): a noise-free cloud keeps every point.
constexpr double kSigmaFloor = 1e-9;
// Sets larger than this are first refined on an even subsample of this
// size; the full set then takes the last few steps.
constexpr std::size_t kStagePoints = 50000;
// The residuals' scale is measured on at most about twice this many points.
constexpr std::size_t kScalePoints = 65536;
// Refinement ends when no parameter moves more than this (radians for the
// axis, scaled units for the point and radius).
constexpr double kStepTolerance = 1e-12;
constexpr double kStageTolerance = 1e-9;
// Damping of the Newton steps: its start, its bounds, how it grows after a
// step that does not lower the loss and shrinks after one that does, and
// how many trials one iteration makes.
constexpr double kLambdaStart = 1e-3;
constexpr double kLambdaSmallest = 1e-12;
constexpr double kLambdaAfterFailure = 1e-6;
constexpr double kLambdaLargest = 1e12;
constexpr double kLambdaGrow = 8.0;
constexpr double kLambdaShrink = 0.25;
constexpr int kDampingTrials = 40;

// === The loss and its sums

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

// J^T W J and J^T W r after moving the axis point by `along` on the axis:
// row j becomes T j with T the identity plus `along` in (0, 2) and (1, 3).
void shift_sums(Sums* s, double along) {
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

// === The refiner: the model, its cut-off and the damped Newton steps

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
  Sums normal() const {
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
  // from first_step, lengths in units of `unit`. Returns the number of
  // steps taken.
  int run(int max_steps, double tolerance, int first_step, std::vector<TraceStep>* trace,
          double unit, const std::function<void(int)>& on_step, StopReason* why) {
    const int np = param_count(fixed_);
    double lambda = kLambdaStart;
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
      Trial trial;
      if (!damped_step(s, &lambda, &trial)) {
        // No step lowers the cost: the model is as good as the arithmetic
        // allows.
        *why = StopReason::kConverged;
        return steps;
      }
      ++steps;
      if (trace) trace->push_back(trace_step(first_step + steps, trial, unit));
      model_ = trial.next;
      if (on_step) on_step(steps);
      double biggest = 0.0;
      for (int p = 0; p < np; ++p) biggest = std::max(biggest, std::fabs(trial.step[p]));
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

 private:
  // A step tried from the current model, and what it gives.
  struct Trial {
    double step[5] = {0.0};
    Model next{};
    double rho = 0.0, rss = 0.0, in = 0.0;
  };

  // Newton on the loss: its Hessian (Gauss-Newton part) damped by the
  // reweighted one's diagonal; where that is not positive definite (many
  // points on the loss's concave flanks) the reweighted least squares
  // matrix itself. The damping grows until a step lowers the loss (true)
  // or it passes its bound or the trials run out (false).
  bool damped_step(const Sums& s, double* lambda, Trial* trial) {
    const int np = param_count(fixed_);
    for (int tries = 0; tries < kDampingTrials; ++tries) {
      double h[25], neg_g[5];
      bool solved = false;
      for (const double* hess : {s.B, s.A}) {
        for (int p = 0; p < np; ++p) {
          neg_g[p] = -s.g[p];
          for (int q = 0; q < np; ++q) h[p * np + q] = hess[p * 5 + q];
          h[p * np + p] += *lambda * s.A[p * 5 + p];
        }
        if (dmat_solve_spd(h, neg_g, np, trial->step)) {
          solved = true;
          break;
        }
      }
      if (!solved) {
        *lambda = std::max(*lambda * 10.0, kLambdaAfterFailure);
        continue;
      }
      trial->next = apply_step(model_, trial->step, fixed_);
      trial->rho = loss_at(trial->next, &trial->rss, &trial->in);
      if (trial->rho <= s.rho) {
        *lambda = std::max(*lambda * kLambdaShrink, kLambdaSmallest);
        return true;
      }
      *lambda *= kLambdaGrow;
      if (*lambda > kLambdaLargest) return false;
    }
    return false;
  }

  // What the trace says of an accepted step from the current model.
  TraceStep trace_step(int number, const Trial& trial, double unit) const {
    const Vec3 c = cross(model_.a, trial.next.a);
    TraceStep t;
    t.step = number;
    t.rms = trial.in > 0 ? unit * std::sqrt(trial.rss / trial.in) : 0.0;
    t.radius = unit * trial.next.r;
    t.axis_turn_deg = kDegrees * std::atan2(norm(c), dot(model_.a, trial.next.a));
    t.point_shift = unit * std::hypot(trial.step[2], trial.step[3]);
    return t;
  }

  // The loss at m (at the current cut-off), with the sum of squares and
  // the count of m's inliers.
  double loss_at(const Model& m, double* rss_in, double* n_in) const {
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

// === The stages of one cylinder

// Where the refinement ended.
struct Refined {
  Model model;
  double cutoff;
  int steps = 0;
  StopReason why = StopReason::kMaxSteps;
};

// Big sets most of the way on an even subsample, then every point, within
// the options' step limit in all.
Refined refine(const Points& pts, const Model& start, double cutoff,
               const CylinderSettings& settings, double unit, std::vector<TraceStep>* trace) {
  const FitOptions& options = settings.options;
  const bool fixed = options.fixed_radius;
  const int max_steps = std::max(0, options.max_steps);
  Refined out{start, cutoff};
  auto on_step = [&](int s) {
    if (settings.progress)
      settings.progress("refine", static_cast<double>(out.steps + s) / std::max(1, max_steps));
  };
  if (pts.size() > kStagePoints && max_steps >= 2) {
    const std::size_t stride = (pts.size() + kStagePoints - 1) / kStagePoints;
    Points sub;
    for (std::size_t j = 0; j < pts.size(); j += stride) sub.push_back(pts.at(j));
    Refiner r(sub, fixed, options.robust, settings.threads);
    r.set_model(out.model);
    r.set_cutoff(out.cutoff);
    out.steps = r.run(max_steps / 2, kStageTolerance, 0, trace, unit, on_step, &out.why);
    if (out.why != StopReason::kDegenerate) {
      out.model = r.model();
      out.cutoff = r.cutoff();
    }
  }
  Refiner ref(pts, fixed, options.robust, settings.threads);
  ref.set_model(out.model);
  ref.set_cutoff(out.cutoff);
  out.steps +=
      ref.run(max_steps - out.steps, kStepTolerance, out.steps, trace, unit, on_step, &out.why);
  out.model = ref.model();
  out.cutoff = ref.cutoff();
  return out;
}

// Covariance sigma^2 (J^T W J)^-1 with sigma^2 from the weighted residuals:
// the radius' standard error and the larger of the axis' two. False when
// J^T W J cannot be inverted.
bool standard_errors(const Sums& s, bool fixed, const Frame& frame, CylinderFit* fit) {
  const int np = param_count(fixed);
  double a[25], inv[25];
  for (int p = 0; p < np; ++p)
    for (int q = 0; q < np; ++q) a[p * np + q] = s.A[p * 5 + q];
  const double sigma2 = s.cost / std::max(1.0, s.n_in - np);
  if (!dmat_invert_spd(a, np, inv)) return false;
  const double d00 = inv[0], d11 = inv[np + 1], d01 = inv[1];
  const double mid = 0.5 * (d00 + d11);
  const double big = mid + std::sqrt(0.25 * (d00 - d11) * (d00 - d11) + d01 * d01);
  fit->axis_stderr_deg = kDegrees * std::sqrt(std::max(0.0, sigma2 * big));
  fit->radius_stderr =
      fixed ? 0.0 : frame.length(std::sqrt(std::max(0.0, sigma2 * inv[4 * np + 4])));
  return true;
}

// The cylinder in original units by the output conventions (unit axis,
// largest component positive; point nearest the inliers' centroid) and
// the inliers' figures.
void describe(const Model& model, const Sums& s, const Frame& frame, const FitOptions& options,
              CylinderFit* fit) {
  Vec3 axis = model.a;
  const double ax[3] = {axis.x, axis.y, axis.z};
  int big = 0;
  for (int q = 1; q < 3; ++q)
    if (std::fabs(ax[q]) > std::fabs(ax[big])) big = q;
  const bool flipped = ax[big] < 0.0;
  if (flipped) axis = -1.0 * axis;
  const Vec3 cen = (1.0 / s.n_in) * Vec3{s.sp_in[0], s.sp_in[1], s.sp_in[2]};
  const Vec3 foot = foot_on_unit_axis(model.p, model.a, cen);
  auto from_scaled = [&frame](Vec3 v, double out[3]) {
    out[0] = frame.from_scaled(v.x, 0);
    out[1] = frame.from_scaled(v.y, 1);
    out[2] = frame.from_scaled(v.z, 2);
  };
  Cylinder& cyl = fit->cylinder;
  from_scaled(foot, cyl.point);
  to_array(axis, cyl.axis);
  // The extent's ends in the order of the reported direction.
  const Vec3 low = model.p + s.tmin * model.a, high = model.p + s.tmax * model.a;
  from_scaled(flipped ? high : low, fit->axis_start);
  from_scaled(flipped ? low : high, fit->axis_end);
  cyl.radius = options.fixed_radius ? options.radius : frame.length(model.r);
  fit->inliers = static_cast<std::uint64_t>(s.n_in);
  fit->length = frame.length(s.tmax - s.tmin);
  fit->rms = frame.length(std::sqrt(s.rss_in / s.n_in));
  fit->max_abs_distance = frame.length(s.max_abs);
}

// The orthogonal fit's radius lies outward of the truth by about
// sigma^2 / (2 r): noise across the surface, in the plane of the circle,
// lengthens every distance to the axis (first order in sigma / r). sigma
// is taken as the inliers' rms, as noise of the same deviation on every
// coordinate gives, and the bias is taken off the radius. Noise along the
// normal alone has no such bias: half the correction is counted in
// radius_stderr, so that the truth lies within its reach either way.
// Returns the bias in scaled units (0 when there is none to take off).
double noise_bias(const Model& model, const Sums& s) {
  const double bias = s.rss_in / s.n_in / (2.0 * model.r);
  return bias > 0.0 && bias < 0.5 * model.r ? bias : 0.0;
}

// Each point of pts: 1 when it has nonzero weight under the final model.
std::vector<unsigned char> claim_inliers(const Points& pts, const Refiner& final_weights,
                                         int threads) {
  const std::size_t n = pts.size();
  std::vector<unsigned char> in(n);
  for_each_block(block_count(n), threads, [&](std::size_t b) {
    const std::size_t end = std::min(n, (b + 1) * kFitBlock);
    for (std::size_t j = b * kFitBlock; j < end; ++j) in[j] = final_weights.inlier(j);
  });
  return in;
}

// The arc the inliers cover around the reported axis, measured in its
// angle frame (the scaled frame only moves and scales the points, which
// leaves their angles). Chunks of many blocks each gather their own
// coverage: one per block would take more memory than the points.
void cover_arc(const Points& pts, const std::vector<unsigned char>& inlier, const Model& model,
               int threads, CylinderFit* fit) {
  constexpr std::size_t kChunk = 64 * kFitBlock;
  const AngleFrame f = angle_frame(fit->cylinder);
  const std::size_t n = pts.size();
  std::vector<ArcCoverage> part(block_count(n, kChunk));
  for_each_block(part.size(), threads, [&](std::size_t c) {
    const std::size_t end = std::min(n, (c + 1) * kChunk);
    for (std::size_t j = c * kChunk; j < end; ++j)
      if (inlier[j])
        part[c].add(angle_around_deg(f, axis_offset(model.p, f.axis, pts.at(j)).radial));
  });
  ArcCoverage all;
  for (const ArcCoverage& p : part) all.merge(p);
  const CoveredArc arc = all.arc();
  fit->arc_start_deg = arc.start_deg;
  fit->arc_deg = arc.span_deg;
}

}  // namespace

OneCylinder fit_one_cylinder(const Points& pts, const Frame& frame, const Model& start,
                             double threshold, const CylinderSettings& settings) {
  const FitOptions& options = settings.options;
  const bool fixed = options.fixed_radius;
  OneCylinder out;
  std::vector<TraceStep>* trace = options.trace ? &out.fit.trace : nullptr;
  const Refined refined = refine(pts, start, 2.0 * threshold, settings, frame.length(1.0), trace);
  StopReason why = refined.why;

  // Final statistics at the final model with its own weights.
  Refiner final_weights(pts, fixed, options.robust, settings.threads);
  final_weights.set_model(refined.model);
  final_weights.set_cutoff(refined.cutoff);
  final_weights.update_scale();
  const Sums s = final_weights.normal();
  const Model& model = refined.model;
  if (!(model.r <= kMaxRadius) || !std::isfinite(model.r)) {
    out.error = "the radius grows without bound: the points lie close to a plane";
    return out;
  }
  if (s.n_in < static_cast<double>(param_count(fixed) + 1)) {
    // The same words as for a cloud that is too small from the start, with
    // the count that fell short.
    out.error = std::to_string(static_cast<std::uint64_t>(s.n_in)) + " of the " +
                std::to_string(pts.size()) +
                " points fit the cylinder, too few: a cylinder needs at least " +
                std::to_string(param_count(fixed) + 1);
    return out;
  }
  if (!standard_errors(s, fixed, frame, &out.fit)) why = StopReason::kDegenerate;
  // The radius without the noise's bias; the inliers, rms and largest
  // distance are those of the cylinder reported, under the same cut-off.
  Model reported = model;
  const double bias = fixed ? 0.0 : noise_bias(model, s);
  reported.r -= bias;
  final_weights.set_model(reported);
  const Sums sr = bias > 0.0 ? final_weights.normal() : s;
  describe(reported, sr, frame, options, &out.fit);
  out.fit.radius_stderr = std::hypot(out.fit.radius_stderr, frame.length(0.5 * bias));
  out.fit.steps = refined.steps;
  out.fit.stop_reason = why;
  if (!fit_is_finite(out.fit)) {
    out.error = "the fitted cylinder is beyond the range of double numbers";
    return out;
  }
  out.inlier = claim_inliers(pts, final_weights, settings.threads);
  cover_arc(pts, out.inlier, model, settings.threads, &out.fit);
  out.ok = true;
  return out;
}

}  // namespace cylfit
