// The robust cylinder fitter's entry points: the scaled frame and the
// checks for clouds that support no cylinder, then one cylinder after the
// other on the points left (fit_cylinders) or one cylinder from a given
// start (refine_cylinder). The start comes from cylinder_fit_search.cpp,
// each cylinder's refinement and statistics from cylinder_fit_refine.cpp;
// docs/fitting-method.md says why it is built so.
#include "fitting/cylinder_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "fitting/cylinder_fit_internal.h"
#include "fitting/parallel.h"
#include "linalg/svd.h"

using namespace cylfit;

namespace {

// The start's RANSAC threshold: this fraction of the bounding box's diagonal.
constexpr double kThresholdFraction = 0.01;
// A variance this much below the largest makes the cloud flat or straight.
constexpr double kFlatRatio = 1e-24;
// Another cylinder is taken only when it holds at least this share of the
// points left and this share of all the points.
constexpr double kMinShareLeft = 1.0 / 3.0;
constexpr double kMinShareAll = 0.05;
constexpr std::uint64_t kSeed = 0x5eedf17c711d3ULL;

// === Scaling: the finite points in the scaled frame

struct ScaledCloud {
  Frame frame;
  Points points;
  // The cloud's index of each scaled point; empty when the points are the
  // whole cloud in its order.
  std::vector<std::size_t> index;
  double threshold = 0.0;  // the start's RANSAC threshold
  std::size_t original(std::size_t j) const { return index.empty() ? j : index[j]; }
};

// The finite points among cloud's (those listed in subset, when given):
// their bounding box gives the frame. Points with a coordinate that is not
// finite take no part.
bool scale_cloud(CloudView cloud, const std::vector<std::size_t>* subset, std::size_t needed,
                 int threads, ScaledCloud* out, std::string* error) {
  const std::size_t m = subset ? subset->size() : cloud.n;
  auto at = [&](std::size_t j) -> std::size_t { return subset ? (*subset)[j] : j; };
  auto finite = [&](std::size_t i) {
    return std::isfinite(cloud.x[i]) && std::isfinite(cloud.y[i]) && std::isfinite(cloud.z[i]);
  };
  std::size_t n_finite = 0;
  double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::max()};
  double hi[3] = {-lo[0], -lo[1], -lo[2]};
  for (std::size_t j = 0; j < m; ++j) {
    const std::size_t i = at(j);
    if (!finite(i)) continue;
    const double v[3] = {cloud.x[i], cloud.y[i], cloud.z[i]};
    ++n_finite;
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
  }
  if (n_finite < m || subset) {
    out->index.reserve(n_finite);
    for (std::size_t j = 0; j < m; ++j)
      if (finite(at(j))) out->index.push_back(at(j));
  }
  if (n_finite < needed) {
    // "6 points are too few: a cylinder needs at least 6", "finite" said
    // only when some were not.
    *error = std::to_string(n_finite) + (n_finite < m ? " finite" : "") +
             (n_finite == 1 ? " point is" : " points are") +
             " too few: a cylinder needs at least " + std::to_string(needed);
    return false;
  }
  Frame& frame = out->frame;
  double half[3], biggest = 0.0;
  for (int k = 0; k < 3; ++k) {
    // Halves first: the difference of two huge values could overflow.
    half[k] = hi[k] / 2 - lo[k] / 2;
    biggest = std::max(biggest, half[k]);
  }
  if (!(biggest > 0.0)) {
    *error = "all points are equal";
    return false;
  }
  frame.e = std::ilogb(biggest);
  if (frame.e > -1000 && frame.e < 1000) frame.inv = std::ldexp(1.0, -frame.e);
  double diag2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    frame.c[k] = std::ldexp(lo[k], -frame.e) / 2 + std::ldexp(hi[k], -frame.e) / 2;
    const double hk = std::ldexp(half[k], -frame.e);
    diag2 += 4.0 * hk * hk;
  }
  out->threshold = kThresholdFraction * std::sqrt(diag2);
  // A cloud of finite points is read in place, scaled on the fly: no copy
  // (first touches of fresh memory cost more than the arithmetic).
  Points& all = out->points;
  if (out->index.empty() && frame.inv != 0.0) {
    all.vx = cloud.x, all.vy = cloud.y, all.vz = cloud.z, all.vn = cloud.n;
    all.scale = frame.inv;
    for (int k = 0; k < 3; ++k) all.centre[k] = frame.c[k];
    return true;
  }
  all.x.resize(n_finite), all.y.resize(n_finite), all.z.resize(n_finite);
  for_each_block(block_count(n_finite), threads, [&](std::size_t b) {
    const std::size_t end = std::min(n_finite, (b + 1) * kFitBlock);
    for (std::size_t j = b * kFitBlock; j < end; ++j) {
      const std::size_t i = out->original(j);
      all.x[j] = frame.to_scaled(cloud.x[i], 0);
      all.y[j] = frame.to_scaled(cloud.y[i], 1);
      all.z[j] = frame.to_scaled(cloud.z[i], 2);
    }
  });
  return true;
}

// === Straight or flat clouds: the covariance's spread

// False, with the reason, when the points lie on a line or in a plane.
bool check_spread(const Points& all, int threads, std::string* error) {
  const std::size_t n = all.size();
  const std::array<double, 3> sums = sum_blocks<3>(n, threads, [&](std::size_t j, double* acc) {
    const Vec3 p = all.at(j);
    acc[0] += p.x, acc[1] += p.y, acc[2] += p.z;
  });
  double mean[3];
  for (int k = 0; k < 3; ++k) mean[k] = sums[k] / static_cast<double>(n);
  const std::array<double, 6> c6 = sum_blocks<6>(n, threads, [&](std::size_t j, double* acc) {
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
  const std::array<double, 3> spread = sum_blocks<3>(n, threads, [&](std::size_t j, double* acc) {
    const Vec3 q = all.at(j) - Vec3{mean[0], mean[1], mean[2]};
    const Vec3 perp = q - dot(q, e1) * e1;
    const double h = dot(q, e3);
    acc[0] += dot(q, q);
    acc[1] += dot(perp, perp);
    acc[2] += h * h;
  });
  const double total = spread[0], off_line = spread[1], off_plane = spread[2];
  if (!(off_line > kFlatRatio * total)) {
    *error = "the points lie on a line";
    return false;
  }
  if (!(off_plane > kFlatRatio * total)) {
    *error = "the points lie in a plane (a cylinder of infinite radius)";
    return false;
  }
  return true;
}

// === What both entry points check first

// The fixed radius' own error, or nullptr.
const char* radius_option_error(const FitOptions& options) {
  if (options.fixed_radius && !(options.radius > 0.0 && std::isfinite(options.radius)))
    return "the fixed radius must be a positive finite number";
  return nullptr;
}

// The cloud's errors (after the options'), then the frame and the spread;
// *scaled and *rfix (the fixed radius in scaled units) on success.
bool prepare(CloudView cloud, const std::vector<std::size_t>* subset, const FitOptions& options,
             int threads, ScaledCloud* scaled, double* rfix, std::string* error) {
  const bool fixed = options.fixed_radius;
  if (cloud.n > 0 && (!cloud.x || !cloud.y || !cloud.z)) {
    *error = "the cloud has no coordinates";
    return false;
  }
  if (subset)
    for (std::size_t i : *subset)
      if (i >= cloud.n) {
        *error = "point " + std::to_string(i) + " of the subset is beyond the cloud's " +
                 std::to_string(cloud.n) + " points";
        return false;
      }
  if (!scale_cloud(cloud, subset, param_count(fixed) + 1, threads, scaled, error)) return false;
  if (!check_spread(scaled->points, threads, error)) return false;
  *rfix = 0.0;
  if (fixed) {
    *rfix = scaled->frame.scaled_length(options.radius);
    if (!(*rfix > 0.0) || *rfix > kMaxRadius || !std::isfinite(*rfix)) {
      *error = "the fixed radius is out of range for this cloud";
      return false;
    }
  }
  return true;
}

// The options' progress, its fraction held within [0, 1].
std::function<void(const char*, double)> clamped_progress(const FitOptions& options) {
  return [&options](const char* stage, double f) {
    if (options.progress) options.progress(stage, std::min(1.0, std::max(0.0, f)));
  };
}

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
  if (const char* e = radius_option_error(options)) return fail(e);
  if (options.max_cylinders < 1) return fail("the number of cylinders must be at least 1");
  const int threads = fit_thread_count(options.threads);
  ScaledCloud scaled;
  double rfix = 0.0;
  std::string error;
  if (!prepare(cloud, nullptr, options, threads, &scaled, &rfix, &error)) return fail(error);
  const CylinderSettings settings{options, threads, clamped_progress(options)};
  const std::size_t needed = static_cast<std::size_t>(param_count(options.fixed_radius)) + 1;
  const Points& all = scaled.points;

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
        pts, scaled.threshold, rfix, threads, kSeed + static_cast<std::uint64_t>(k),
        [&](double f) { settings.progress("search", f); }, &start);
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
    const Model model = {start.point, start.axis, options.fixed_radius ? rfix : start.radius};
    const OneCylinder one = fit_one_cylinder(pts, scaled.frame, model, scaled.threshold, settings);
    if (!one.ok) {
      if (k == 0) return fail(one.error);
      break;
    }

    // Its inliers leave the points left.
    const bool last = k + 1 == options.max_cylinders;
    std::vector<std::size_t> rest;
    for (std::size_t j = 0; j < n_left; ++j) {
      if (one.inlier[j])
        out.assignment[scaled.original(left_at(j))] = k;
      else if (!last)
        rest.push_back(left_at(j));
    }
    left.swap(rest);
    n_left = left.size();
    out.cylinders.push_back(one.fit);
  }
  out.ok = !out.cylinders.empty();
  if (!out.ok) return fail("no cylinder fits the points");
  return out;
}

Refinement refine_cylinder(CloudView cloud, const std::vector<std::size_t>* subset,
                           const Cylinder& start, const FitOptions& options,
                           std::vector<unsigned char>* inlier) {
  Refinement out;
  if (inlier) inlier->assign(subset ? subset->size() : cloud.n, 0);
  if (const char* e = radius_option_error(options)) {
    out.error = e;
    return out;
  }
  const Vec3 axis = vec3(start.axis);
  if (!std::isfinite(start.point[0]) || !std::isfinite(start.point[1]) ||
      !std::isfinite(start.point[2]) || !std::isfinite(norm(axis)) || !(norm(axis) > 0.0) ||
      (!options.fixed_radius && !(start.radius > 0.0 && std::isfinite(start.radius)))) {
    out.error =
        "the start is not a cylinder: its point, axis and radius must be finite, "
        "the axis not zero and the radius positive";
    return out;
  }
  const int threads = fit_thread_count(options.threads);
  ScaledCloud scaled;
  double rfix = 0.0;
  if (!prepare(cloud, subset, options, threads, &scaled, &rfix, &out.error)) return out;
  const Frame& frame = scaled.frame;
  Model model;
  model.p = {frame.to_scaled(start.point[0], 0), frame.to_scaled(start.point[1], 1),
             frame.to_scaled(start.point[2], 2)};
  model.a = normalized(axis);
  model.r = options.fixed_radius ? rfix : frame.scaled_length(start.radius);
  const CylinderSettings settings{options, threads, clamped_progress(options)};
  OneCylinder one = fit_one_cylinder(scaled.points, frame, model, scaled.threshold, settings);
  if (!one.ok) {
    out.error = one.error;
    return out;
  }
  out.ok = true;
  out.fit = std::move(one.fit);
  if (inlier) {
    // Scaled point j is the cloud's point scaled.original(j); with a subset
    // the flags follow the subset's order, its points that are not finite 0.
    if (!subset) {
      for (std::size_t j = 0; j < one.inlier.size(); ++j)
        (*inlier)[scaled.original(j)] = one.inlier[j];
    } else {
      std::size_t j = 0;
      for (std::size_t s = 0; s < subset->size() && j < one.inlier.size(); ++s)
        if (scaled.original(j) == (*subset)[s]) (*inlier)[s] = one.inlier[j++];
    }
  }
  return out;
}

// === The figures of a fit

bool fit_is_finite(const CylinderFit& fit) {
  for (const FitFigure& figure : fit_figures()) {
    const FigureValue v = figure.value(fit);
    for (int k = 0; k < figure_numbers(figure.kind); ++k)
      if (!std::isfinite(v.number[k])) return false;
  }
  for (const TraceStep& step : fit.trace)
    for (const TraceFigure& figure : trace_figures())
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
