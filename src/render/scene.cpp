// Point cloud, principal axes and wire cylinder.
#include "render/scene.h"

#include <GL/gl.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "desktop_store/axes.h"
#include "desktop_store/points.h"
#include "geometry/matrix.h"
#include "geometry/vector.h"

const double scale[5][3] = {
    {0.0, 0.0, 1.0},  // blue
    {0.5, 0.5, 1.0},  // light blue
    {1.0, 1.0, 1.0},  // white
    {1.0, 0.5, 0.5},  // light red
    {1.0, 0.0, 0.0},  // red
};
double scale_min = 0.0;
double scale_max = 1.0;

namespace {

// 2 pi rounded to single precision: the slice angles step by this over n.
constexpr double kTwoPiSingle = 6.2831854820251465;

constexpr int kCylinderSlices = 32;

// One batch of points, as one vertex array: the store keeps x, y and z in
// separate arrays, OpenGL wants them side by side. The coordinates go in
// single precision, which is what the pipeline turns glVertex3d's doubles
// into as well, after the centre o is taken off in double. Every vertex of
// the batch takes the one colour; sending 100000 points per frame this way
// costs about what a buffer object does, while a glVertex call per point
// costs some 10% more.
void draw_point_batch(const double* xs, const double* ys, const double* zs, int n,
                      const double o[3], const double color[3]) {
  static float xyz[3 * MAX_POINTS];
  if (n > MAX_POINTS) n = MAX_POINTS;
  for (int i = 0; i < n; ++i) {
    xyz[3 * i] = static_cast<float>(xs[i] - o[0]);
    xyz[3 * i + 1] = static_cast<float>(ys[i] - o[1]);
    xyz[3 * i + 2] = static_cast<float>(zs[i] - o[2]);
  }
  glColor3dv(color);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, xyz);
  glDrawArrays(GL_POINTS, 0, n);
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace

int scale_index(double value) {
  if (!(scale_max > scale_min)) return 0;
  const double f = 5.0 * (value - scale_min) / (scale_max - scale_min);
  if (!(f >= 0.0)) return 0;  // below the range, or not a number
  if (f >= 4.0) return 4;     // the top of the range would index past the table
  return static_cast<int>(f);
}

void draw_points_and_cylinder(int show_axes, int show_cylinder, double center_x, double center_y,
                              double center_z, double radius) {
  const double o[3] = {center_x, center_y, center_z};
  glPointSize(1.0f);

  // The loaded points carry no value of their own: they take the bottom of
  // the colour scale.
  const double* point_color = scale[scale_index(scale_min)];
  const int n = n_points;
  draw_point_batch(point_x, point_y, point_z, n, o, point_color);

  if (closest_valid) {
    static const double kRed[3] = {1.0, 0.0, 0.0};
    draw_point_batch(closest_x, closest_y, closest_z, n, o, kRed);
  }

  if (show_axes) {
    static const double kAxisColors[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    const double* axes[3] = {e1, e2, e3};
    const double from[3] = {centroid[0] - o[0], centroid[1] - o[1], centroid[2] - o[2]};
    glBegin(GL_LINES);
    for (int k = 0; k < 3; ++k) {
      glColor3dv(kAxisColors[k]);
      glVertex3d(from[0], from[1], from[2]);
      glVertex3d(from[0] + radius * axes[k][0], from[1] + radius * axes[k][1],
                 from[2] + radius * axes[k][2]);
    }
    glEnd();
  }

  if (show_cylinder) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glColor3d(0.5, 0.5, 1.0);
    glTranslated(cyl_point[0] - o[0], cyl_point[1] - o[1], cyl_point[2] - o[2]);
    draw_cylinder_frame();
    glPopMatrix();
  }
}

void draw_cylinder_estimate() {
  glTranslated(cyl_point[0], cyl_point[1], cyl_point[2]);
  draw_cylinder_frame();
}

void draw_cylinder_frame() {
  const Vector eixo = vec_normalize(vec_make(cyl_axis[0], cyl_axis[1], cyl_axis[2], 1.0));
  // World z first in the cross product; for an axis along z both cross
  // axes come out zero and the frame flattens the rims onto the axis.
  const Vector xcil = vec_normalize(vec_cross(vec_make(0.0, 0.0, 1.0, 1.0), eixo));
  const Vector ycil = vec_normalize(vec_cross(eixo, xcil));
  Matrix r = mat_make(xcil.x, ycil.x, eixo.x, 0.0, xcil.y, ycil.y, eixo.y, 0.0, xcil.z, ycil.z,
                      eixo.z, 0.0, 0.0, 0.0, 0.0, 1.0);
  glMultMatrixd(mat_array(&r));
  draw_wire_cylinder(kCylinderSlices, cyl_radius, cyl_radius, 2.0 * cyl_radius);
}

void draw_wire_cylinder(int slices, double top_radius, double bottom_radius, double half_length) {
  if (slices < 1) return;
  const std::size_t n = static_cast<std::size_t>(slices);
  // One block for the four rim arrays, released on every way out.
  std::unique_ptr<double[]> block(new (std::nothrow) double[4 * n]);
  if (!block) return;
  double* top_x = block.get();
  double* top_y = top_x + n;
  double* bottom_x = top_y + n;
  double* bottom_y = bottom_x + n;

  const double step = kTwoPiSingle / slices;
  for (int i = 0; i < slices; ++i) {
    const double t = step * i;
    const double c = std::cos(t);
    const double s = std::sin(t);
    top_x[i] = top_radius * c;
    top_y[i] = top_radius * s;
    bottom_x[i] = bottom_radius * c;
    bottom_y[i] = bottom_radius * s;
  }
  const double h = half_length;

  glBegin(GL_LINES);
  for (int i = slices - 1; i >= 0; --i) {
    glVertex3d(0.0, 0.0, h);
    glVertex3d(top_x[i], top_y[i], h);
  }
  glEnd();

  glBegin(GL_LINE_STRIP);
  for (int i = 0; i < slices; ++i) glVertex3d(top_x[i], top_y[i], h);
  glVertex3d(top_x[0], top_y[0], h);
  glEnd();

  glBegin(GL_LINES);
  for (int i = slices - 1; i >= 0; --i) {
    glVertex3d(0.0, 0.0, -h);
    glVertex3d(bottom_x[i], bottom_y[i], -h);
  }
  glEnd();

  glBegin(GL_LINE_STRIP);
  for (int i = 0; i < slices; ++i) glVertex3d(bottom_x[i], bottom_y[i], -h);
  glVertex3d(bottom_x[0], bottom_y[0], -h);
  glEnd();

  glBegin(GL_LINES);
  for (int i = 0; i < slices; ++i) {
    glVertex3d(top_x[i], top_y[i], h);
    glVertex3d(bottom_x[i], bottom_y[i], -h);
  }
  glEnd();
}
