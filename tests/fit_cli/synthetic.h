// Synthetic cylinders for the arcball-fit tests: points on a known
// cylinder with a fixed seed, optional noise, a bump or dent patch and
// outliers, as a PointCloud and as a text file.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fitting/cloud.h"
#include "fitting/cylinder.h"
#include "geometry/numeric.h"

namespace synth {

// A patch of the surface moved by `height` along the normal (positive
// outward): angles in [angle0, angle1) degrees, along in [along0, along1).
struct Patch {
  double angle0, angle1, along0, along1, height;
};

struct Shape {
  Cylinder cylinder;                // axis need not be unit
  double angle0 = 0, angle1 = 360;  // degrees, in the frame u, v below
  double length = 40;               // centred on cylinder.point
  std::size_t n = 5000;
  double noise = 0;  // standard deviation along the normal
  std::vector<Patch> patches;
  unsigned seed = 7;
};

inline void normalise(double v[3]) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; ++i) v[i] /= n;
}

// The point at `angle` degrees (in the model's angle frame, which the
// deviation map shows) and `along` on the cylinder, pushed out by h.
inline void surface_point(const Cylinder& c, double angle, double along, double h, double out[3]) {
  const AngleFrame f = angle_frame(c);
  const double t = angle * kPi / 180, r = c.radius + h;
  const Vec3 q = vec3(c.point) + along * f.axis + r * (std::cos(t) * f.u + std::sin(t) * f.v);
  to_array(q, out);
}

inline PointCloud make(const Shape& s) {
  std::mt19937_64 rng(s.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  PointCloud cloud;
  cloud.reserve(s.n);
  for (std::size_t i = 0; i < s.n; ++i) {
    const double angle = s.angle0 + (s.angle1 - s.angle0) * unit(rng);
    const double along = (unit(rng) - 0.5) * s.length;
    double h = s.noise * gauss(rng);
    for (const Patch& p : s.patches)
      if (angle >= p.angle0 && angle < p.angle1 && along >= p.along0 && along < p.along1)
        h += p.height;
    double q[3];
    surface_point(s.cylinder, angle, along, h, q);
    cloud.push_back(q[0], q[1], q[2]);
  }
  return cloud;
}

// "x y z" lines at full precision.
inline bool write_text(const PointCloud& cloud, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  for (std::size_t i = 0; i < cloud.size(); ++i)
    std::fprintf(f, "%.17g %.17g %.17g\n", cloud.x[i], cloud.y[i], cloud.z[i]);
  return std::fclose(f) == 0;
}

}  // namespace synth
