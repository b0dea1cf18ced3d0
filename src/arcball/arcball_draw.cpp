// The arcball's circle as a 2D overlay.
#include "arcball/arcball_draw.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

void arcball_draw(ArcBall* ab, int width, int height) {
  if (!ab) return;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluOrtho2D(0.0, width, 0.0, height);
  arcball_draw_circle(ab->center_x, ab->center_y, ab->radius);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void arcball_draw_circle(double center_x, double center_y, double radius) {
  // 32 steps of 0.19635 overshoot a full turn by about 1.5e-5 rad; the
  // loop closes the ring back to the first vertex anyway.
  const double step = 0.19635;
  glColor3d(0.5, 0.5, 0.5);
  glBegin(GL_LINE_LOOP);
  double a = 0.0;
  for (int i = 0; i < 32; ++i) {
    glVertex2d(center_x + radius * std::cos(a), center_y + radius * std::sin(a));
    a += step;
  }
  glEnd();
}
