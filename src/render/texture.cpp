// The checkerboard texture and the demonstration cube.
#include "render/texture.h"

#include <GL/gl.h>

unsigned char checker_image[CHECKER_SIZE][CHECKER_SIZE][3];

const double cube_vertices[8][3] = {
    {-1.0, -1.0, 1.0},  {-1.0, 1.0, 1.0},  {1.0, 1.0, 1.0},  {1.0, -1.0, 1.0},
    {-1.0, -1.0, -1.0}, {-1.0, 1.0, -1.0}, {1.0, 1.0, -1.0}, {1.0, -1.0, -1.0},
};

const double cube_colors[8][3] = {
    {1.0, 0.0, 0.0},  // red
    {0.0, 1.0, 1.0},  // cyan
    {1.0, 1.0, 0.0},  // yellow
    {0.0, 1.0, 0.0},  // green
    {0.0, 0.0, 1.0},  // blue
    {1.0, 0.0, 1.0},  // magenta
    {0.0, 0.0, 0.0},  // black
    {0.0, 0.0, 0.0},  // black
};

void fill_checker_image() {
  for (int i = 0; i < CHECKER_SIZE; ++i) {
    for (int j = 0; j < CHECKER_SIZE; ++j) {
      // White where exactly one of row and column has the bit of 8 set:
      // squares of 8 x 8 texels alternating from a black one at (0, 0).
      const unsigned char c = (((i & 8) == 0) != ((j & 8) == 0)) ? 255 : 0;
      checker_image[i][j][0] = c;
      checker_image[i][j][1] = c;
      checker_image[i][j][2] = c;
    }
  }
}

void make_texture() {
  fill_checker_image();
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  // Rows are 192 bytes, a multiple of the default unpack alignment of 4.
  glTexImage2D(GL_TEXTURE_2D, 0, 3, CHECKER_SIZE, CHECKER_SIZE, 0, GL_RGB, GL_UNSIGNED_BYTE,
               checker_image);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(GL_CLAMP));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(GL_CLAMP));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(GL_NEAREST));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(GL_NEAREST));
}

void draw_textured_figure() { draw_cube(); }

void draw_cube() {
  draw_cube_face(0, 3, 2, 1);  // z = +1
  draw_cube_face(2, 3, 7, 6);  // x = +1
  draw_cube_face(3, 0, 4, 7);  // y = -1
  draw_cube_face(1, 2, 6, 5);  // y = +1
  draw_cube_face(4, 5, 6, 7);  // z = -1
  draw_cube_face(5, 4, 0, 1);  // x = -1
}

void draw_cube_face(int a, int b, int c, int d) {
  // The whole checkerboard once per face; the last corner leaves the
  // current texture coordinate at (1, 0).
  static const double kTexCoords[4][2] = {{0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {1.0, 0.0}};
  const int corners[4] = {a, b, c, d};
  glBegin(GL_POLYGON);
  for (int k = 0; k < 4; ++k) {
    glColor3dv(cube_colors[corners[k]]);
    glTexCoord2dv(kTexCoords[k]);
    glVertex3dv(cube_vertices[corners[k]]);
  }
  glEnd();
}
