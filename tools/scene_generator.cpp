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

PlaneTruth plane(V point, V normal) {
  return {{point.x, point.y, point.z}, {normal.x, normal.y, normal.z}};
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

void make_depth_mug(std::mt19937_64& rng, Scene* scene) {
  const std::size_t width = 640, height = 480;
  const double radius = 0.039, wall = 0.004, mug_height = 0.095, bottom = 0.006;
  const double mx = 0.05, my = 0.02;  // the mug's place on the table (z = 0)
  const double table_half[2] = {0.6, 0.4};
  Camera cam;
  cam.position = {0.0, -0.55, 0.55};
  cam.forward = unit(V{mx, my, 0.05} - cam.position);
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
      hit_wall(cam.position, dw, mx, my, radius, 0.0, mug_height, &hit);
      hit_wall(cam.position, dw, mx, my, radius - wall, bottom, mug_height, &hit);
      hit_disc(cam.position, dw, mug_height, mx, my, radius - wall, radius, &hit);
      hit_disc(cam.position, dw, bottom, mx, my, 0.0, radius - wall, &hit);
      // The table, outside the mug's foot.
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
  const V middle = cam.to_camera({mx, my, 0.5 * mug_height});
  scene->cylinders.push_back(cylinder(middle, axis, radius, mug_height));
  scene->planes.push_back(plane(cam.to_camera({0.0, 0.0, 0.0}), axis));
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

void make_cube(std::mt19937_64& rng, Scene* scene) {
  for (int i = 0; i < 3000; ++i) {
    const double a = scan_uniform(rng), b = scan_uniform(rng), c = scan_uniform(rng);
    scene->cloud.push_back(100.0 * a, 100.0 * b, 100.0 * c);
  }
}

}  // namespace

std::vector<SceneKind> scene_kinds() {
  return {SceneKind::kCylinderOnFloor, SceneKind::kPipeRack, SceneKind::kSingleView,
          SceneKind::kDepthMug,        SceneKind::kLampPole, SceneKind::kCube,
          SceneKind::kRackFloorMillion};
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
  }
  return scene;
}
