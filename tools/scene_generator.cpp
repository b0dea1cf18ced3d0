// Synthetic scenes with known truth.
#include "scene_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "geometry/numeric.h"

namespace {

struct V {
  double x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(double s, V a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V unit(V a) { return (1.0 / std::sqrt(dot(a, a))) * a; }

ScanTruth cylinder(V point, V axis, double radius, double length) {
  return {{point.x, point.y, point.z}, {axis.x, axis.y, axis.z}, radius, length};
}

void set3(double out[3], V a) { out[0] = a.x, out[1] = a.y, out[2] = a.z; }

PlaneTruth plane(V point, V normal) {
  PlaneTruth t;
  set3(t.point, point);
  set3(t.normal, normal);
  return t;
}

// A plane whose pieces are rectangles with sides along u and v.
PlaneTruth plane(V point, V normal, V u, V v) {
  PlaneTruth t = plane(point, normal);
  set3(t.u, u);
  set3(t.v, v);
  return t;
}

PlanePieceTruth rectangle(V centre, double su, double sv) {
  PlanePieceTruth piece;
  set3(piece.centre, centre);
  piece.side[0] = su, piece.side[1] = sv;
  return piece;
}

void add(PointCloud* cloud, V p) { cloud->push_back(p.x, p.y, p.z); }

V gaussian3(std::mt19937_64& rng, double sigma) {
  const double a = scan_gaussian(rng), b = scan_gaussian(rng), c = scan_gaussian(rng);
  return {sigma * a, sigma * b, sigma * c};
}

// Uniform points on the rectangle centre + s u + t v, |s| <= su, |t| <= sv.
void add_rectangle(V centre, V u, V v, double su, double sv, std::size_t n, double noise,
                   std::mt19937_64& rng, PointCloud* cloud) {
  for (std::size_t i = 0; i < n; ++i) {
    const double s = (2.0 * scan_uniform(rng) - 1.0) * su;
    const double t = (2.0 * scan_uniform(rng) - 1.0) * sv;
    add(cloud, centre + s * u + t * v + gaussian3(rng, noise));
  }
}

// Uniform points on the same rectangle outside the footprints that
// `hidden` names (what stands on a floor, an opening in a wall).
template <class Hidden>
void add_rectangle_except(V centre, V u, V v, double su, double sv, std::size_t n, double noise,
                          std::mt19937_64& rng, PointCloud* cloud, Hidden hidden) {
  std::size_t kept = 0;
  while (kept < n) {
    const double s = (2.0 * scan_uniform(rng) - 1.0) * su;
    const double t = (2.0 * scan_uniform(rng) - 1.0) * sv;
    const V p = centre + s * u + t * v;
    if (hidden(p)) continue;
    add(cloud, p + gaussian3(rng, noise));
    ++kept;
  }
}

// One point in each cell (a square of side about `cell`) of the same
// rectangle, uniform within it, outside the footprints that `hidden`
// names: a scanner's regular pattern. Unlike points drawn over the whole
// rectangle, these leave its principal directions along u and v.
template <class Hidden>
void add_grid_except(V centre, V u, V v, double su, double sv, double cell, double noise,
                     std::mt19937_64& rng, PointCloud* cloud, Hidden hidden) {
  const long nu = std::lround(std::ceil(2.0 * su / cell));
  const long nv = std::lround(std::ceil(2.0 * sv / cell));
  const double du = 2.0 * su / static_cast<double>(nu), dv = 2.0 * sv / static_cast<double>(nv);
  for (long j = 0; j < nv; ++j)
    for (long i = 0; i < nu; ++i) {
      const double s = -su + (static_cast<double>(i) + scan_uniform(rng)) * du;
      const double t = -sv + (static_cast<double>(j) + scan_uniform(rng)) * dv;
      const V p = centre + s * u + t * v;
      const V e = gaussian3(rng, noise);
      if (!hidden(p)) add(cloud, p + e);
    }
}

// Uniform points on a stretch of a tube: axis point c, unit axis a, unit
// `up` orthogonal to it; positions along the axis in [from, to], angles
// in [phi0, phi1] (radians) from `up` towards a x up.
void add_tube(V c, V a, V up, double r, double phi0, double phi1, double from, double to,
              std::size_t n, double noise, std::mt19937_64& rng, PointCloud* cloud) {
  const V side = cross(a, up);
  for (std::size_t i = 0; i < n; ++i) {
    const double along = from + (to - from) * scan_uniform(rng);
    const double phi = phi0 + (phi1 - phi0) * scan_uniform(rng);
    add(cloud,
        c + along * a + r * (std::cos(phi) * up + std::sin(phi) * side) + gaussian3(rng, noise));
  }
}

// Uniform points on a piece of a torus: the tube (radius r) about the
// circle of radius R around `centre` in the plane orthogonal to the unit
// `normal`, from the direction e1 (unit, in that plane) over `bend`
// radians towards normal x e1; around the tube the angles [v0, v1] from
// the outward direction towards `normal`. The area grows with the
// distance from the centre: drawn by rejection.
void add_torus(V centre, V normal, V e1, double R, double r, double bend, double v0, double v1,
               std::size_t n, double noise, std::mt19937_64& rng, PointCloud* cloud) {
  const V e2 = cross(normal, e1);
  std::size_t kept = 0;
  while (kept < n) {
    const double u = bend * scan_uniform(rng);
    const double v = v0 + (v1 - v0) * scan_uniform(rng);
    if (scan_uniform(rng) * (R + r) > R + r * std::cos(v)) continue;
    const V out = std::cos(u) * e1 + std::sin(u) * e2;
    add(cloud,
        centre + (R + r * std::cos(v)) * out + r * std::sin(v) * normal + gaussian3(rng, noise));
    ++kept;
  }
}

// Uniform points on the sphere above the height z_min (world z): heights
// on a sphere are uniform by area.
void add_sphere(V centre, double radius, double z_min, std::size_t n, double noise,
                std::mt19937_64& rng, PointCloud* cloud) {
  const double lo = std::max(-radius, z_min - centre.z);
  for (std::size_t i = 0; i < n; ++i) {
    const double h = lo + (radius - lo) * scan_uniform(rng);
    const double a = 2.0 * kPi * scan_uniform(rng);
    const double rho = std::sqrt(std::max(0.0, radius * radius - h * h));
    add(cloud, centre + V{rho * std::cos(a), rho * std::sin(a), h} + gaussian3(rng, noise));
  }
}

// Uniform points on the side of an upright cone standing on `base`: radius
// r0 at the bottom, r1 at `height`; the area grows with the radius.
void add_cone(V base, double r0, double r1, double height, std::size_t n, double noise,
              std::mt19937_64& rng, PointCloud* cloud) {
  const double most = std::max(r0, r1);
  std::size_t kept = 0;
  while (kept < n) {
    const double h = height * scan_uniform(rng);
    const double rho = r0 + (r1 - r0) * h / height;
    if (scan_uniform(rng) * most > rho) continue;
    const double a = 2.0 * kPi * scan_uniform(rng);
    add(cloud, base + V{rho * std::cos(a), rho * std::sin(a), h} + gaussian3(rng, noise));
    ++kept;
  }
}

// The points on a surface of this area at `density` points per unit area.
std::size_t by_area(double area, double density) {
  return static_cast<std::size_t>(std::lround(area * density));
}

// === The pipe rack

std::vector<ScanTruth> rack_pipes() {
  const V x = {1.0, 0.0, 0.0}, y = {0.0, 1.0, 0.0};
  return {cylinder({0.0, -200.0, 60.0}, x, 60.0, 600.0), cylinder({0.0, 0.0, 25.0}, x, 25.0, 600.0),
          cylinder({0.0, 150.0, 10.0}, x, 10.0, 600.0),
          cylinder({-150.0, 0.0, 200.0}, y, 40.0, 600.0),
          cylinder({150.0, 0.0, 200.0}, y, 15.0, 600.0)};
}

// The pipes' upper 120-degree arcs, points by area, then the floor's.
void make_rack(std::size_t points, double floor_share, double noise, std::mt19937_64& rng,
               Scene* scene) {
  scene->cylinders = rack_pipes();
  const std::size_t on_floor = static_cast<std::size_t>(floor_share * points);
  const std::size_t on_pipes = points - on_floor;
  double radii = 0.0;
  for (const ScanTruth& t : scene->cylinders) radii += t.radius;
  std::size_t done = 0;
  for (std::size_t k = 0; k < scene->cylinders.size(); ++k) {
    const ScanTruth& t = scene->cylinders[k];
    const std::size_t n = k + 1 == scene->cylinders.size()
                              ? on_pipes - done
                              : static_cast<std::size_t>(on_pipes * t.radius / radii);
    done += n;
    make_arc({t, 120.0, n, noise}, rng, &scene->cloud);
  }
  if (on_floor > 0) {
    const V centre = {0.0, 0.0, -50.0};
    add_rectangle(centre, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 350.0, 350.0, on_floor, noise, rng,
                  &scene->cloud);
    scene->planes.push_back(plane(centre, {0.0, 0.0, 1.0}));
  }
}

// === The cylinder on a floor

void make_cylinder_on_floor(std::mt19937_64& rng, Scene* scene) {
  const std::size_t points = 20000, on_floor = 14000;
  const double noise = 0.2, radius = 30.0, height = 120.0;
  const V base = {40.0, -25.0, 0.0}, up = {0.0, 0.0, 1.0};
  const ScanTruth t = cylinder(base + 0.5 * height * up, up, radius, height);
  make_arc({t, 360.0, points - on_floor, noise}, rng, &scene->cloud);
  // The floor around it, not under it.
  std::size_t n = 0;
  while (n < on_floor) {
    const double s = (2.0 * scan_uniform(rng) - 1.0) * 200.0;
    const double u = (2.0 * scan_uniform(rng) - 1.0) * 200.0;
    if (s * s + u * u < radius * radius) continue;
    add(&scene->cloud, base + V{s, u, 0.0} + gaussian3(rng, noise));
    ++n;
  }
  scene->cylinders.push_back(t);
  scene->planes.push_back(plane(base, up));
}

// === The single-view scan

// The nearest t > 0 where p + t d meets the infinite cylinder, or infinity.
double ray_cylinder(V p, V d, V c, V a, double r) {
  const V w = p - c;
  const V dp = d - dot(d, a) * a, wp = w - dot(w, a) * a;
  const double qa = dot(dp, dp), qb = 2.0 * dot(dp, wp), qc = dot(wp, wp) - r * r;
  const double disc = qb * qb - 4.0 * qa * qc;
  if (!(qa > 0.0) || disc < 0.0) return std::numeric_limits<double>::infinity();
  const double s = std::sqrt(disc);
  const double t1 = (-qb - s) / (2.0 * qa), t2 = (-qb + s) / (2.0 * qa);
  if (t1 > 0.0) return t1;
  if (t2 > 0.0) return t2;
  return std::numeric_limits<double>::infinity();
}

void make_single_view(std::mt19937_64& rng, Scene* scene) {
  const std::size_t points = 20000;
  const double noise = 0.3;
  const ScanTruth pipe = scan_truth();
  const V c = {pipe.point[0], pipe.point[1], pipe.point[2]};
  const V a = {pipe.axis[0], pipe.axis[1], pipe.axis[2]};
  const V up = {0.0, 0.0, 1.0};
  const V side = cross(a, up);
  const double floor_z = c.z - pipe.radius - 19.0;
  const V scanner = c + 500.0 * side + V{0.0, 0.0, 150.0};
  // Candidate points: the pipe's whole surface and the floor 400 x 300
  // around it, by area; a point is kept when it faces the scanner, is not
  // hidden behind the pipe, and with the cosine of its angle of incidence.
  const double pipe_area = 2.0 * kPi * pipe.radius * pipe.length;
  const double floor_half[2] = {200.0, 150.0};
  const double floor_area = 4.0 * floor_half[0] * floor_half[1];
  std::size_t kept = 0;
  while (kept < points) {
    V p, n;
    if (scan_uniform(rng) * (pipe_area + floor_area) < pipe_area) {
      const double along = (scan_uniform(rng) - 0.5) * pipe.length;
      const double phi = 2.0 * kPi * scan_uniform(rng);
      n = std::cos(phi) * up + std::sin(phi) * side;
      p = c + along * a + pipe.radius * n;
    } else {
      const double s = (2.0 * scan_uniform(rng) - 1.0) * floor_half[0];
      const double u = (2.0 * scan_uniform(rng) - 1.0) * floor_half[1];
      p = V{c.x, c.y, floor_z} + s * a + u * side;
      n = up;
    }
    const V to = scanner - p;
    const double dist = std::sqrt(dot(to, to));
    const V ray = (1.0 / dist) * to;
    const double incidence = dot(ray, n);
    if (!(incidence > 0.0)) continue;
    // Hidden: the ray back to the scanner meets the pipe first.
    const double t = ray_cylinder(p + 1e-6 * ray, ray, c, a, pipe.radius);
    if (t < dist && std::fabs(dot(p + t * ray - c, a)) <= 0.5 * pipe.length) continue;
    if (scan_uniform(rng) > incidence) continue;
    add(&scene->cloud, p + noise * scan_gaussian(rng) * ray);
    ++kept;
  }
  scene->cylinders.push_back(pipe);
  scene->planes.push_back(plane({c.x, c.y, floor_z}, up));
}

// === The depth image

struct Camera {
  V position, right, down, forward;  // world frame
  double focal, cx, cy;
  V to_camera(V w) const {
    const V d = w - position;
    return {dot(d, right), dot(d, down), dot(d, forward)};
  }
  V dir_to_camera(V w) const { return {dot(w, right), dot(w, down), dot(w, forward)}; }
};

struct Hit {
  double t = std::numeric_limits<double>::infinity();
  V normal = {0.0, 0.0, 1.0};
};

// Both crossings of the ray with the vertical cylinder of radius r about
// (mx, my), kept when z lies in [z0, z1].
void hit_wall(V p, V d, double mx, double my, double r, double z0, double z1, Hit* best) {
  const double wx = p.x - mx, wy = p.y - my;
  const double qa = d.x * d.x + d.y * d.y, qb = 2.0 * (wx * d.x + wy * d.y);
  const double qc = wx * wx + wy * wy - r * r;
  const double disc = qb * qb - 4.0 * qa * qc;
  if (!(qa > 0.0) || disc < 0.0) return;
  const double s = std::sqrt(disc);
  for (double t : {(-qb - s) / (2.0 * qa), (-qb + s) / (2.0 * qa)}) {
    const V h = p + t * d;
    if (t > 0.0 && t < best->t && h.z >= z0 && h.z <= z1) {
      best->t = t;
      best->normal = unit(V{h.x - mx, h.y - my, 0.0});
    }
  }
}

// The ray meets the horizontal plane z = h within radii [r0, r1] of
// (mx, my).
void hit_disc(V p, V d, double h, double mx, double my, double r0, double r1, Hit* best) {
  if (d.z == 0.0) return;
  const double t = (h - p.z) / d.z;
  if (!(t > 0.0) || t >= best->t) return;
  const V q = p + t * d;
  const double rho = std::hypot(q.x - mx, q.y - my);
  if (rho < r0 || rho > r1) return;
  best->t = t;
  best->normal = {0.0, 0.0, 1.0};
}

// An open vessel (a cylinder with a bottom, open at the top) standing on
// a table, and the camera that looks at it.
struct Vessel {
  double radius, wall, height, bottom;
  double mx, my;  // its place on the table (z = 0)
  // The camera at (0, -offset, offset), 45 degrees down, aimed at the
  // vessel's axis at height aim_z.
  double offset, aim_z;
  // Whether the truth lists its inner wall and its rim (a plane): only
  // where the wall is thick enough against the depth noise for the two
  // surfaces to be told apart.
  bool inner_wall;
};

void make_depth_vessel(const Vessel& vessel, std::mt19937_64& rng, Scene* scene) {
  const std::size_t width = 640, height = 480;
  const double radius = vessel.radius, wall = vessel.wall, vessel_height = vessel.height;
  const double bottom = vessel.bottom, mx = vessel.mx, my = vessel.my;
  const double table_half[2] = {0.6, 0.4};
  Camera cam;
  cam.position = {0.0, -vessel.offset, vessel.offset};
  cam.forward = unit(V{mx, my, vessel.aim_z} - cam.position);
  cam.right = unit(cross(cam.forward, V{0.0, 0.0, 1.0}));
  cam.down = cross(cam.forward, cam.right);
  cam.focal = 525.0, cam.cx = 319.5, cam.cy = 239.5;
  constexpr double kDropout = 0.01;
  constexpr double kGrazing = 0.1;  // cosine of incidence below which no depth is returned
  const double nan = std::numeric_limits<double>::quiet_NaN();
  scene->width = width;
  scene->height = height;
  scene->cloud.reserve(width * height);
  for (std::size_t v = 0; v < height; ++v) {
    for (std::size_t u = 0; u < width; ++u) {
      // The ray in camera coordinates, z = 1: depth is the parameter.
      const V dc = {(u - cam.cx) / cam.focal, (v - cam.cy) / cam.focal, 1.0};
      const V dw = dc.x * cam.right + dc.y * cam.down + dc.z * cam.forward;
      Hit hit;
      hit_wall(cam.position, dw, mx, my, radius, 0.0, vessel_height, &hit);
      hit_wall(cam.position, dw, mx, my, radius - wall, bottom, vessel_height, &hit);
      hit_disc(cam.position, dw, vessel_height, mx, my, radius - wall, radius, &hit);
      hit_disc(cam.position, dw, bottom, mx, my, 0.0, radius - wall, &hit);
      // The table, outside the vessel's foot.
      if (dw.z < 0.0) {
        const double t = -cam.position.z / dw.z;
        const V q = cam.position + t * dw;
        if (t < hit.t && std::fabs(q.x) <= table_half[0] && std::fabs(q.y) <= table_half[1] &&
            std::hypot(q.x - mx, q.y - my) > radius) {
          hit.t = t;
          hit.normal = {0.0, 0.0, 1.0};
        }
      }
      const double drop = scan_uniform(rng);
      const double g = scan_gaussian(rng);
      const double cos_incidence = std::fabs(dot(unit(dw), hit.normal));
      if (!std::isfinite(hit.t) || drop < kDropout || cos_incidence < kGrazing) {
        scene->cloud.push_back(nan, nan, nan);
        continue;
      }
      const double depth = hit.t + (0.0012 + 0.0019 * (hit.t - 0.4) * (hit.t - 0.4)) * g;
      scene->cloud.push_back(depth * dc.x, depth * dc.y, depth * dc.z);
    }
  }
  const V axis = cam.dir_to_camera({0.0, 0.0, 1.0});
  const V middle = cam.to_camera({mx, my, 0.5 * vessel_height});
  scene->cylinders.push_back(cylinder(middle, axis, radius, vessel_height));
  if (vessel.inner_wall) {
    // Seen from the bottom's top to the rim.
    const V inner_middle = cam.to_camera({mx, my, 0.5 * (bottom + vessel_height)});
    scene->cylinders.push_back(cylinder(inner_middle, axis, radius - wall, vessel_height - bottom));
    scene->layout.resize(2);
    scene->layout[1].inner_wall_of = 0;
  }
  scene->planes.push_back(plane(cam.to_camera({0.0, 0.0, 0.0}), axis));
  // The rim's top: its bottom lies below the line of sight over the near
  // rim, hidden by the far wall.
  if (vessel.inner_wall)
    scene->planes.push_back(plane(cam.to_camera({mx, my, vessel_height}), axis));
}

// The mug: its wall (4 mm) is under three of the depth noise's deviations
// at 0.78 m (1.5 mm each), so its inner wall is not told from its outer
// one and the truth lists the outer one alone.
void make_depth_mug(std::mt19937_64& rng, Scene* scene) {
  make_depth_vessel({0.039, 0.004, 0.095, 0.006, 0.05, 0.02, 0.55, 0.05, false}, rng, scene);
}

// The pot: a wall of 1 cm against a depth noise of 1.7 mm at 0.9 m.
void make_depth_pot(std::mt19937_64& rng, Scene* scene) {
  const double offset = 0.9 / std::sqrt(2.0);
  make_depth_vessel({0.1, 0.01, 0.2, 0.01, 0.05, 0.02, offset, 0.1, true}, rng, scene);
}

// === The lamp pole

void make_lamp_pole(std::mt19937_64& rng, Scene* scene) {
  const double noise = 0.003, voxel = 0.025;
  const V up = {0.0, 0.0, 1.0}, x = {1.0, 0.0, 0.0}, y = {0.0, 1.0, 0.0};
  const ScanTruth pole = cylinder({0.0, 0.0, 1.75}, up, 0.045, 3.5);
  const ScanTruth arm = cylinder({0.045 + 0.6, 0.0, 3.4}, x, 0.03, 1.2);
  // The sign: a flat plate 0.5 x 0.3 in the plane x = 0.06, facing +x.
  const V sign_centre = {0.06, 0.0, 2.55};
  PointCloud dense;
  make_arc({pole, 360.0, 200000, noise}, rng, &dense);
  make_arc({arm, 360.0, 40000, noise}, rng, &dense);
  add_rectangle(sign_centre, y, up, 0.25, 0.15, 30000, noise, rng, &dense);
  // One point per voxel: the centroid of the voxel's points, voxels in
  // the order of their keys.
  std::map<std::tuple<long, long, long>, std::array<double, 4>> cells;
  for (std::size_t i = 0; i < dense.size(); ++i) {
    const auto key = std::make_tuple(static_cast<long>(std::floor(dense.x[i] / voxel)),
                                     static_cast<long>(std::floor(dense.y[i] / voxel)),
                                     static_cast<long>(std::floor(dense.z[i] / voxel)));
    auto& c = cells[key];
    c[0] += dense.x[i], c[1] += dense.y[i], c[2] += dense.z[i], c[3] += 1.0;
  }
  for (const auto& kv : cells) {
    const auto& c = kv.second;
    scene->cloud.push_back(c[0] / c[3], c[1] / c[3], c[2] / c[3]);
  }
  scene->cylinders = {pole, arm};
  scene->planes.push_back(plane(sign_centre, x));
}

// === Scenes of pieces, clutter, bends, sparse and large clouds

void make_occluded_pipe(std::mt19937_64& rng, Scene* scene) {
  const double noise = 0.2, radius = 20.0, half = 150.0, shadow = 40.0;
  const V x = {1.0, 0.0, 0.0}, y = {0.0, 1.0, 0.0}, up = {0.0, 0.0, 1.0};
  // 0.3 points per unit of area: 13823 on the pipe's two stretches, 6400
  // on the board.
  const double density = 0.3;
  const double stretch = kPi * radius * (half - shadow);
  const std::size_t on_stretch = by_area(stretch, density);
  add_tube({0.0, 0.0, 0.0}, x, up, radius, -0.5 * kPi, 0.5 * kPi, -half, -shadow, on_stretch, noise,
           rng, &scene->cloud);
  add_tube({0.0, 0.0, 0.0}, x, up, radius, -0.5 * kPi, 0.5 * kPi, shadow, half, on_stretch, noise,
           rng, &scene->cloud);
  const V board = {0.0, -60.0, 20.0};
  add_rectangle(board, x, up, shadow, 40.0, by_area(80.0 * 80.0, density), noise, rng,
                &scene->cloud);
  scene->cylinders.push_back(cylinder({0.0, 0.0, 0.0}, x, radius, 2.0 * half));
  scene->layout.resize(1);
  scene->layout[0].pieces = {{-half, -shadow}, {shadow, half}};
  scene->planes.push_back(plane(board, y));
}

void make_split_room(std::mt19937_64& rng, Scene* scene) {
  const double noise = 0.2, density = 0.1;
  const V x = {1.0, 0.0, 0.0}, y = {0.0, 1.0, 0.0}, up = {0.0, 0.0, 1.0};
  // The pipes, along x, lying on the floor; what lies under them is hidden.
  const double r1 = 20.0, y1 = -70.0, r2 = 15.0, y2 = 70.0, length = 500.0;
  // The floor, y from -200 to 200: strips [-200, -90], [-50, 55], [85, 200];
  // floor and wall on a grid, so that their principal directions, along
  // which the pieces' extents are measured, are the truth's u and v.
  const double cell = 1.0 / std::sqrt(density);
  add_grid_except({0.0, 0.0, 0.0}, x, y, 250.0, 200.0, cell, noise, rng, &scene->cloud,
                  [&](V p) { return std::fabs(p.y - y1) < r1 || std::fabs(p.y - y2) < r2; });
  // The wall at the back, with a passage |x| < 30 the whole height.
  const V wall = {0.0, 200.0, 75.0};
  add_grid_except(wall, x, up, 250.0, 75.0, cell, noise, rng, &scene->cloud,
                  [](V p) { return std::fabs(p.x) < 30.0; });
  for (const auto& pipe : {std::make_pair(r1, y1), std::make_pair(r2, y2)}) {
    const ScanTruth t = cylinder({0.0, pipe.second, pipe.first}, x, pipe.first, length);
    make_arc({t, 180.0, by_area(kPi * pipe.first * length, density), noise}, rng, &scene->cloud);
    scene->cylinders.push_back(t);
  }
  PlaneTruth floor = plane({0.0, 0.0, 0.0}, up, x, y);
  floor.pieces = {rectangle({0.0, -145.0, 0.0}, 500.0, 110.0),
                  rectangle({0.0, 2.5, 0.0}, 500.0, 105.0),
                  rectangle({0.0, 142.5, 0.0}, 500.0, 115.0)};
  PlaneTruth back = plane(wall, y, x, up);
  back.pieces = {rectangle({-140.0, 200.0, 75.0}, 220.0, 150.0),
                 rectangle({140.0, 200.0, 75.0}, 220.0, 150.0)};
  scene->planes = {floor, back};
}

void make_clutter(std::mt19937_64& rng, Scene* scene) {
  const double noise = 0.3, density = 0.08;
  const V x = {1.0, 0.0, 0.0}, y = {0.0, 1.0, 0.0}, up = {0.0, 0.0, 1.0};
  const ScanTruth pipe_a = cylinder({-150.0, -200.0, 25.0}, x, 25.0, 300.0);
  const ScanTruth pipe_b = cylinder({280.0, 0.0, 15.0}, y, 15.0, 300.0);
  const V bend_centre = {-200.0, 100.0, 20.0};
  const double bend_r = 80.0, tube_r = 20.0;
  const V sphere = {0.0, 120.0, 40.0};
  const double sphere_r = 40.0;
  const V cone = {150.0, 130.0, 0.0};
  const double cone_r0 = 40.0, cone_r1 = 15.0, cone_h = 60.0;
  // The box: x in [30, 130], y in [-90, -30], 50 high.
  const V box = {80.0, -60.0, 0.0};
  const double box_half[3] = {50.0, 30.0, 25.0};
  auto within = [](V p, V c, double r) { return std::hypot(p.x - c.x, p.y - c.y) < r; };
  // The floor, less what stands on it.
  auto hidden = [&](V p) {
    const double bend_rho = std::hypot(p.x - bend_centre.x, p.y - bend_centre.y);
    return (std::fabs(p.y - pipe_a.point[1]) < pipe_a.radius && p.x > -300.0 && p.x < 0.0) ||
           (std::fabs(p.x - pipe_b.point[0]) < pipe_b.radius && std::fabs(p.y) < 150.0) ||
           (std::fabs(bend_rho - bend_r) < tube_r && p.x >= bend_centre.x &&
            p.y >= bend_centre.y) ||
           within(p, sphere, sphere_r) || within(p, cone, cone_r0) ||
           (std::fabs(p.x - box.x) < box_half[0] && std::fabs(p.y - box.y) < box_half[1]);
  };
  const double floor_area = 700.0 * 540.0 - 300.0 * 50.0 - 300.0 * 30.0 -
                            0.25 * kPi * (100.0 * 100.0 - 60.0 * 60.0) - 2.0 * kPi * 40.0 * 40.0 -
                            100.0 * 60.0;
  add_rectangle_except({0.0, 0.0, 0.0}, x, y, 350.0, 270.0, by_area(floor_area, density), noise,
                       rng, &scene->cloud, hidden);
  for (const ScanTruth& t : {pipe_a, pipe_b})
    make_arc({t, 180.0, by_area(kPi * t.radius * t.length, density), noise}, rng, &scene->cloud);
  // The bend's upper half round, from +x to +y.
  add_torus(bend_centre, up, x, bend_r, tube_r, 0.5 * kPi, 0.0, kPi,
            by_area(0.5 * kPi * kPi * bend_r * tube_r, density), noise, rng, &scene->cloud);
  // The sphere above 3 (its foot is hidden).
  add_sphere(sphere, sphere_r, 3.0,
             by_area(2.0 * kPi * sphere_r * (sphere_r + sphere.z - 3.0), density), noise, rng,
             &scene->cloud);
  const double slant = std::hypot(cone_r0 - cone_r1, cone_h);
  add_cone(cone, cone_r0, cone_r1, cone_h, by_area(kPi * (cone_r0 + cone_r1) * slant, density),
           noise, rng, &scene->cloud);
  // The box's top and four sides.
  const double bx = box_half[0], by = box_half[1], bz = box_half[2];
  const V top = box + V{0.0, 0.0, 2.0 * bz};
  add_rectangle(top, x, y, bx, by, by_area(4.0 * bx * by, density), noise, rng, &scene->cloud);
  std::vector<PlaneTruth> faces = {plane(top, up)};
  for (double s : {-1.0, 1.0}) {
    const V side_x = box + V{s * bx, 0.0, bz}, side_y = box + V{0.0, s * by, bz};
    add_rectangle(side_x, y, up, by, bz, by_area(4.0 * by * bz, density), noise, rng,
                  &scene->cloud);
    add_rectangle(side_y, x, up, bx, bz, by_area(4.0 * bx * bz, density), noise, rng,
                  &scene->cloud);
    faces.push_back(plane(side_x, x));
    faces.push_back(plane(side_y, y));
  }
  scene->cylinders = {pipe_a, pipe_b};
  scene->planes = {plane({0.0, 0.0, 0.0}, up)};
  scene->planes.insert(scene->planes.end(), faces.begin(), faces.end());
}

void make_elbow(std::mt19937_64& rng, Scene* scene) {
  const double noise = 0.2, radius = 15.0, length = 300.0, bend = 60.0;
  const V x = {1.0, 0.0, 0.0}, y = {0.0, 1.0, 0.0}, up = {0.0, 0.0, 1.0};
  // Along x up to the origin, a quarter turn about (0, 60, 0), then along y
  // from (60, 60, 0).
  const ScanTruth first = cylinder({-0.5 * length, 0.0, 0.0}, x, radius, length);
  const ScanTruth second = cylinder({bend, bend + 0.5 * length, 0.0}, y, radius, length);
  const double straight = 2.0 * kPi * radius * length;
  const double elbow = kPi * kPi * bend * radius;  // a quarter of the torus's 4 pi^2 R r
  const double density = 20000.0 / (2.0 * straight + elbow);
  make_arc({first, 360.0, by_area(straight, density), noise}, rng, &scene->cloud);
  // From the direction -y (the first pipe's end seen from the bend's
  // centre) a quarter turn towards +x.
  add_torus({0.0, bend, 0.0}, up, {0.0, -1.0, 0.0}, bend, radius, 0.5 * kPi, 0.0, 2.0 * kPi,
            by_area(elbow, density), noise, rng, &scene->cloud);
  make_arc({second, 360.0, by_area(straight, density), noise}, rng, &scene->cloud);
  scene->cylinders = {first, second};
}

void make_sparse_post(std::mt19937_64& rng, Scene* scene) {
  const double noise = 0.003, grid = 0.015, radius = 0.045, height = 3.0;
  const V x = {1.0, 0.0, 0.0}, y = {0.0, 1.0, 0.0}, up = {0.0, 0.0, 1.0};
  const ScanTruth post = cylinder({0.0, 0.0, 0.5 * height}, up, radius, height);
  PointCloud raw;
  // The side that faces the scanner (+x), and the ground in front of it.
  make_arc({post, 180.0, 800, noise}, rng, &raw);
  add_rectangle_except({1.0, 0.0, 0.0}, x, y, 1.0, 1.0, 1000, noise, rng, &raw,
                       [&](V p) { return std::hypot(p.x, p.y) < radius; });
  for (std::size_t i = 0; i < raw.size(); ++i)
    scene->cloud.push_back(std::round(raw.x[i] / grid) * grid, std::round(raw.y[i] / grid) * grid,
                           std::round(raw.z[i] / grid) * grid);
  scene->cylinders.push_back(post);
  scene->planes.push_back(plane({1.0, 0.0, 0.0}, up));
}

void make_thin_pipe_on_floor(std::mt19937_64& rng, Scene* scene) {
  const double noise = 0.001;
  const V x = {1.0, 0.0, 0.0}, y = {0.0, 1.0, 0.0}, up = {0.0, 0.0, 1.0};
  const ScanTruth along = cylinder({0.0, -1.0, 0.15}, x, 0.15, 6.0);
  const ScanTruth across = cylinder({1.5, 0.4, 0.016}, y, 0.016, 2.0);
  const std::size_t on_floor = 500000;
  const double floor_area = 18.0 - 6.0 * 0.3 - 2.0 * 2.0 * across.radius;
  const double density = on_floor / floor_area;
  add_rectangle_except({0.0, 0.0, 0.0}, x, y, 3.0, 1.5, on_floor, noise, rng, &scene->cloud,
                       [&](V p) {
                         return std::fabs(p.y - along.point[1]) < along.radius ||
                                (std::fabs(p.x - across.point[0]) < across.radius &&
                                 std::fabs(p.y - across.point[1]) < 0.5 * across.length);
                       });
  for (const ScanTruth& t : {along, across})
    make_arc({t, 180.0, by_area(kPi * t.radius * t.length, density), noise}, rng, &scene->cloud);
  scene->cylinders = {along, across};
  // The long pipe cuts the floor in two; the thin one ends short of its
  // edges.
  PlaneTruth floor = plane({0.0, 0.0, 0.0}, up, x, y);
  floor.pieces = {rectangle({0.0, -1.325, 0.0}, 6.0, 0.35),
                  rectangle({0.0, 0.325, 0.0}, 6.0, 2.35)};
  scene->planes.push_back(floor);
}

void make_open_vessel(std::mt19937_64& rng, Scene* scene) {
  const double noise = 0.2, radius = 30.0, wall = 3.0, tall = 60.0;
  const V x = {1.0, 0.0, 0.0}, y = {0.0, 1.0, 0.0}, up = {0.0, 0.0, 1.0};
  // One point per unit of area on the vessel and the pipe: its wall (3)
  // is then wider than the 16 nearest neighbours of a point reach (about
  // 2.3), so each wall's points see a surface of their own.
  const double density = 1.0, floor_density = 0.25;
  const ScanTruth outer = cylinder({0.0, 0.0, 0.5 * tall}, up, radius, tall);
  const ScanTruth inner = cylinder({0.0, 0.0, 0.5 * (tall + wall)}, up, radius - wall, tall - wall);
  const ScanTruth pipe = cylinder({0.0, 80.0, 10.0}, x, 10.0, 120.0);
  for (const ScanTruth& t : {outer, inner})
    make_arc({t, 360.0, by_area(2.0 * kPi * t.radius * t.length, density), noise}, rng,
             &scene->cloud);
  make_arc({pipe, 180.0, by_area(kPi * pipe.radius * pipe.length, density), noise}, rng,
           &scene->cloud);
  // The inside of its bottom, and the floor around it and under the pipe.
  const double r_in = radius - wall;
  add_rectangle_except({0.0, 0.0, wall}, x, y, r_in, r_in, by_area(kPi * r_in * r_in, density),
                       noise, rng, &scene->cloud, [&](V p) { return std::hypot(p.x, p.y) > r_in; });
  const double floor_area = 160.0 * 220.0 - kPi * radius * radius - 120.0 * 20.0;
  add_rectangle_except({0.0, 30.0, 0.0}, x, y, 80.0, 110.0, by_area(floor_area, floor_density),
                       noise, rng, &scene->cloud, [&](V p) {
                         return std::hypot(p.x, p.y) < radius ||
                                (std::fabs(p.y - 80.0) < 10.0 && std::fabs(p.x) < 60.0);
                       });
  scene->cylinders = {outer, inner, pipe};
  scene->layout.resize(3);
  scene->layout[1].inner_wall_of = 0;
  scene->planes = {plane({0.0, 0.0, 0.0}, up), plane({0.0, 0.0, wall}, up)};
}

// === The plant

constexpr double kTileSide = 1000.0;
constexpr double kTileShiftY = 37.0;  // each tile's shift in y from the one before
constexpr double kWallHeight = 500.0;
constexpr double kPipeLength = 900.0;
// How far above the floor the lower and the upper pipes lie: their axes
// are this plus their radius above it.
constexpr double kLowerPipesGap = 60.0, kUpperPipesGap = 300.0;
// The pipes' places across their axis, from the tile's centre: the lower
// ones' in y, the upper ones' in x; the first radius's first.
constexpr double kLowerPipesFirst = -400.0, kUpperPipesFirst = -300.0, kPipesApart = 200.0;
constexpr double kPlantNoise = 0.2;
// Below this radius a pipe's noise shrinks with it, so that the thinnest
// (radius 5) keeps its curve against the noise (0.1 of 5, as 0.2 of 10).
constexpr double kPlantFullNoiseRadius = 10.0;

V plant_tile_centre(int tile) { return {kTileSide * tile, kTileShiftY * tile, 0.0}; }

// Pipe i (the order of kPlantRadii) of the tile with this centre.
ScanTruth plant_pipe(V centre, int i) {
  const double r = kPlantRadii[i];
  const double across = kPipesApart * (i / 2);
  if (i % 2 == 0)
    return cylinder(centre + V{0.0, kLowerPipesFirst + across, kLowerPipesGap + r}, {1.0, 0.0, 0.0},
                    r, kPipeLength);
  return cylinder(centre + V{kUpperPipesFirst + across, 0.0, kUpperPipesGap + r}, {0.0, 1.0, 0.0},
                  r, kPipeLength);
}

// Appends tile k's pipes to the truth and, when `points` > 0, its points
// to the cloud: the pipes', the wall's, then the floor's, from a generator
// of the tile's own.
void add_plant_tile(int tile, std::size_t points, std::uint64_t seed, Scene* scene) {
  const V x = {1.0, 0.0, 0.0}, y = {0.0, 1.0, 0.0}, up = {0.0, 0.0, 1.0};
  const V centre = plant_tile_centre(tile);
  const double half = 0.5 * kTileSide;
  const double floor_area = kTileSide * kTileSide, wall_area = kTileSide * kWallHeight;
  double area = floor_area + wall_area;
  std::vector<ScanTruth> pipes;
  for (int i = 0; i < kPlantPipes; ++i) {
    pipes.push_back(plant_pipe(centre, i));
    area += 2.0 * kPi * kPlantRadii[i] * kPipeLength;
  }
  scene->cylinders.insert(scene->cylinders.end(), pipes.begin(), pipes.end());
  if (points == 0) return;
  std::mt19937_64 rng(seed + 104729u * (static_cast<std::uint64_t>(SceneKind::kPlant) + 1) +
                      15485863u * static_cast<std::uint64_t>(tile));
  const double density = static_cast<double>(points) / area;
  std::size_t used = 0;
  // The surface's share by area, never past the tile's count.
  auto share = [&](double surface) {
    const std::size_t n = std::min(by_area(surface, density), points - used);
    used += n;
    return n;
  };
  for (const ScanTruth& t : pipes) {
    const double noise = kPlantNoise * std::min(1.0, t.radius / kPlantFullNoiseRadius);
    make_arc({t, 360.0, share(2.0 * kPi * t.radius * t.length), noise}, rng, &scene->cloud);
  }
  add_rectangle(centre + V{0.0, half, 0.5 * kWallHeight}, x, up, half, 0.5 * kWallHeight,
                share(wall_area), kPlantNoise, rng, &scene->cloud);
  add_rectangle(centre, x, y, half, half, points - used, kPlantNoise, rng, &scene->cloud);
}

void make_cube(std::mt19937_64& rng, Scene* scene) {
  for (int i = 0; i < 3000; ++i) {
    const double a = scan_uniform(rng), b = scan_uniform(rng), c = scan_uniform(rng);
    scene->cloud.push_back(100.0 * a, 100.0 * b, 100.0 * c);
  }
}

}  // namespace

std::vector<SceneKind> scene_kinds() {
  return {SceneKind::kCylinderOnFloor, SceneKind::kPipeRack,        SceneKind::kSingleView,
          SceneKind::kDepthMug,        SceneKind::kLampPole,        SceneKind::kCube,
          SceneKind::kOccludedPipe,    SceneKind::kSplitRoom,       SceneKind::kClutter,
          SceneKind::kElbow,           SceneKind::kSparsePost,      SceneKind::kDepthPot,
          SceneKind::kOpenVessel,      SceneKind::kThinPipeOnFloor, SceneKind::kRackFloorMillion};
}

const char* scene_kind_name(SceneKind kind) {
  switch (kind) {
    case SceneKind::kCylinderOnFloor: return "cylinder_on_floor";
    case SceneKind::kPipeRack: return "pipe_rack";
    case SceneKind::kSingleView: return "single_view";
    case SceneKind::kDepthMug: return "depth_mug";
    case SceneKind::kLampPole: return "lamp_pole";
    case SceneKind::kCube: return "cube";
    case SceneKind::kRackFloorMillion: return "rack_floor_million";
    case SceneKind::kOccludedPipe: return "occluded_pipe";
    case SceneKind::kSplitRoom: return "split_room";
    case SceneKind::kClutter: return "clutter";
    case SceneKind::kElbow: return "elbow";
    case SceneKind::kSparsePost: return "sparse_post";
    case SceneKind::kDepthPot: return "depth_pot";
    case SceneKind::kThinPipeOnFloor: return "thin_pipe_on_floor";
    case SceneKind::kOpenVessel: return "open_vessel";
    case SceneKind::kPlant: return "plant";
  }
  return "unknown";
}

Scene make_scene(SceneKind kind, std::uint64_t seed) {
  Scene scene;
  scene.kind = kind;
  scene.name = scene_kind_name(kind);
  std::mt19937_64 rng(seed + 104729u * (static_cast<std::uint64_t>(kind) + 1));
  switch (kind) {
    case SceneKind::kCylinderOnFloor: make_cylinder_on_floor(rng, &scene); break;
    case SceneKind::kPipeRack: make_rack(50000, 0.0, 0.3, rng, &scene); break;
    case SceneKind::kSingleView: make_single_view(rng, &scene); break;
    case SceneKind::kDepthMug: make_depth_mug(rng, &scene); break;
    case SceneKind::kLampPole: make_lamp_pole(rng, &scene); break;
    case SceneKind::kCube: make_cube(rng, &scene); break;
    case SceneKind::kRackFloorMillion: make_rack(1000000, 0.72, 0.3, rng, &scene); break;
    case SceneKind::kOccludedPipe: make_occluded_pipe(rng, &scene); break;
    case SceneKind::kSplitRoom: make_split_room(rng, &scene); break;
    case SceneKind::kClutter: make_clutter(rng, &scene); break;
    case SceneKind::kElbow: make_elbow(rng, &scene); break;
    case SceneKind::kSparsePost: make_sparse_post(rng, &scene); break;
    case SceneKind::kDepthPot: make_depth_pot(rng, &scene); break;
    case SceneKind::kThinPipeOnFloor: make_thin_pipe_on_floor(rng, &scene); break;
    case SceneKind::kOpenVessel: make_open_vessel(rng, &scene); break;
    case SceneKind::kPlant: scene = make_plant(1, kPlantTilePoints, seed); break;
  }
  // A cylinder with nothing more to say is seen whole and is no inner wall.
  scene.layout.resize(scene.cylinders.size());
  return scene;
}

Scene make_plant(int tiles, std::size_t points_per_tile, std::uint64_t seed) {
  Scene scene;
  scene.kind = SceneKind::kPlant;
  scene.name = scene_kind_name(scene.kind);
  if (tiles <= 0) return scene;
  // Reserved whole: the pipes' arcs would otherwise reserve the cloud a
  // little larger each, copying it every time.
  scene.cloud.reserve(static_cast<std::size_t>(tiles) * points_per_tile);
  for (int k = 0; k < tiles; ++k) add_plant_tile(k, points_per_tile, seed, &scene);
  // The floor through the middle of the tiles' centres, then the walls.
  const V middle = 0.5 * (plant_tile_centre(0) + plant_tile_centre(tiles - 1));
  scene.planes.push_back(plane(middle, {0.0, 0.0, 1.0}));
  for (int k = 0; k < tiles; ++k)
    scene.planes.push_back(
        plane(plant_tile_centre(k) + V{0.0, 0.5 * kTileSide, 0.5 * kWallHeight}, {0.0, 1.0, 0.0}));
  scene.layout.resize(scene.cylinders.size());
  return scene;
}
