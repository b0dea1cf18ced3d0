// The checkerboard texture and the demonstration cube, in an offscreen
// context: the image, the texture state make_texture leaves, the faces
// the cube sends, and the colours it shows.
#include "render/texture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gl_offscreen.h"
#include "render/gl_feedback.h"

namespace {

// Squares of 8 x 8 texels alternate, the square at (0, 0) black.
unsigned char ExpectedTexel(int i, int j) { return ((i / 8 + j / 8) % 2 == 1) ? 255 : 0; }

TEST(CheckerImage, EightByEightSquaresFromABlackCorner) {
  fill_checker_image();
  struct Texel {
    int i, j;
    unsigned char value;
  };
  const Texel listed[] = {{0, 0, 0}, {7, 7, 0},   {0, 8, 255},  {8, 0, 255},
                          {8, 8, 0}, {63, 63, 0}, {0, 63, 255}, {63, 0, 255}};
  for (const Texel& t : listed)
    EXPECT_EQ(t.value, checker_image[t.i][t.j][0]) << "texel (" << t.i << ", " << t.j << ")";
  for (int i = 0; i < CHECKER_SIZE; ++i) {
    for (int j = 0; j < CHECKER_SIZE; ++j) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(ExpectedTexel(i, j), checker_image[i][j][c])
            << "texel (" << i << ", " << j << "), byte " << c;
      }
    }
  }
  // Row after row, 192 bytes each, with nothing between them.
  const unsigned char* bytes = &checker_image[0][0][0];
  EXPECT_EQ(255, bytes[1 * 192 + 8 * 3]);
  EXPECT_EQ(0, bytes[8 * 192 + 8 * 3 + 2]);
  EXPECT_EQ(255, bytes[9 * 192 + 0]);
}

class TextureGL : public ::testing::Test {
 protected:
  static constexpr int kSize = 256;
  void SetUp() override {
    ASSERT_TRUE(gl.ok());
    glViewport(0, 0, kSize, kSize);
  }
  // Rendering still queued when the context goes away crashes OSMesa's
  // context destruction: finish it first.
  void TearDown() override { glFinish(); }
  test::OffscreenGL gl{kSize, kSize};
};

TEST_F(TextureGL, MakeTextureLoadsTheDefaultTextureAndEnablesState) {
  ASSERT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  ASSERT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  make_texture();
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));

  GLint binding = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
  EXPECT_EQ(0, binding);  // the default texture, no texture object
  GLint width = 0, height = 0, internal = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
  EXPECT_EQ(64, width);
  EXPECT_EQ(64, height);
  EXPECT_TRUE(internal == 3 || internal == GL_RGB) << internal;

  struct Param {
    const char* name;
    GLenum pname;
    GLint value;
  };
  const Param params[] = {{"wrap s", GL_TEXTURE_WRAP_S, GL_CLAMP},
                          {"wrap t", GL_TEXTURE_WRAP_T, GL_CLAMP},
                          {"mag filter", GL_TEXTURE_MAG_FILTER, GL_NEAREST},
                          {"min filter", GL_TEXTURE_MIN_FILTER, GL_NEAREST}};
  for (const Param& p : params) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, p.pname, &v);
    EXPECT_EQ(p.value, v) << p.name;
  }

  // The texture holds the image, its first row at t = 0.
  std::vector<unsigned char> back(64 * 64 * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data());
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j)
      ASSERT_EQ(ExpectedTexel(i, j), back[(i * 64 + j) * 3]) << "texel (" << i << ", " << j << ")";
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// Looking at the cube along -z through a box of half width 2: window
// coordinates are affine in the model's, so feedback gives the corners back.
class CubeGL : public TextureGL {
 protected:
  void SetUp() override {
    TextureGL::SetUp();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -2, 2, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  // Model coordinates of a feedback vertex.
  static void Model(const test::FeedbackVertex& v, double out[3]) {
    out[0] = v.x / kSize * 4.0 - 2.0;
    out[1] = v.y / kSize * 4.0 - 2.0;
    out[2] = (0.5 - v.z) * 4.0;  // depth 0 at z = +2, 1 at z = -2
  }
};

// The faces in drawing order, their corners in order, and the outward
// normal of each.
const int kFaces[6][4] = {{0, 3, 2, 1}, {2, 3, 7, 6}, {3, 0, 4, 7},
                          {1, 2, 6, 5}, {4, 5, 6, 7}, {5, 4, 0, 1}};
const double kNormals[6][3] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}};

// OpenGL may hand a polygon to feedback as triangles: each must lie on one
// face, turn counter-clockwise seen from outside, and carry its corners'
// colours and texture coordinates; the faces come in order, each whole.
TEST_F(CubeGL, SixOutwardFacesEachWithTheWholeCheckerboard) {
  make_texture();
  const test::Feedback fb =
      test::CaptureFeedback(GL_3D_COLOR_TEXTURE, [] { draw_textured_figure(); });
  ASSERT_TRUE(fb.ok);
  const double tex[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  int face = 0;
  unsigned covered = 0;  // bit per position in the current face's corner list
  for (size_t n = 0; n < fb.items.size(); ++n) {
    const test::FeedbackItem& poly = fb.items[n];
    ASSERT_EQ(GLenum(GL_POLYGON_TOKEN), poly.token) << "item " << n;
    ASSERT_GE(poly.vertices.size(), 3u) << "item " << n;
    if (covered == 0xF) {  // the face is complete: the next one starts
      ++face;
      covered = 0;
    }
    ASSERT_LT(face, 6) << "more polygons than six faces hold";
    double p[3][3];
    for (size_t k = 0; k < poly.vertices.size(); ++k) {
      const test::FeedbackVertex& v = poly.vertices[k];
      double m[3];
      Model(v, m);
      if (k < 3) std::copy(m, m + 3, p[k]);
      int pos = -1;
      for (int q = 0; q < 4; ++q) {
        const double* c = cube_vertices[kFaces[face][q]];
        if (std::fabs(m[0] - c[0]) < 1e-3 && std::fabs(m[1] - c[1]) < 1e-3 &&
            std::fabs(m[2] - c[2]) < 1e-3)
          pos = q;
      }
      ASSERT_NE(-1, pos) << "item " << n << " vertex " << k << " is no corner of face " << face;
      covered |= 1u << pos;
      const int corner = kFaces[face][pos];
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(cube_colors[corner][c], v.color[c], 1e-6)
            << "face " << face << " corner " << corner;
      EXPECT_NEAR(tex[pos][0], v.tex[0], 1e-6) << "face " << face << " corner " << corner;
      EXPECT_NEAR(tex[pos][1], v.tex[1], 1e-6) << "face " << face << " corner " << corner;
    }
    // Counter-clockwise seen from outside: (p1 - p0) x (p2 - p0) points out.
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double nrm[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                           u[0] * w[1] - u[1] * w[0]};
    EXPECT_GT(nrm[0] * kNormals[face][0] + nrm[1] * kNormals[face][1] + nrm[2] * kNormals[face][2],
              0.0)
        << "face " << face;
  }
  EXPECT_EQ(5, face);
  EXPECT_EQ(0xFu, covered);
  // What later figures are textured with: the last corner's (1, 0).
  GLdouble tc[4];
  glGetDoublev(GL_CURRENT_TEXTURE_COORDS, tc);
  EXPECT_DOUBLE_EQ(1.0, tc[0]);
  EXPECT_DOUBLE_EQ(0.0, tc[1]);
}

// Pixels of the front face z = +1, looked at along -z: texture coordinate
// t runs with x and s with y, so checker square (row, column) covers
// x in -1 + [row, row + 1] / 4 and y in -1 + [column, column + 1] / 4.
struct SquareCase {
  const char* name;
  int row, column;
};

class CubeFrontFace : public CubeGL, public ::testing::WithParamInterface<SquareCase> {};

// The colour the front face interpolates at (x, y): the polygon is split
// along its first corner's diagonal, (0, 3, 2) below y = x, (0, 2, 1) above.
void FrontFaceColor(double x, double y, double out[3]) {
  const double* red = cube_colors[0];
  const double* green = cube_colors[3];
  const double* yellow = cube_colors[2];
  const double* cyan = cube_colors[1];
  // Barycentric weights from the corner positions (-1,-1), (1,-1), (1,1), (-1,1).
  for (int c = 0; c < 3; ++c) {
    if (y <= x) {  // triangle red(-1,-1), green(1,-1), yellow(1,1)
      const double wy = (y + 1) / 2, wg = (x - y) / 2, wr = 1 - wy - wg;
      out[c] = wr * red[c] + wg * green[c] + wy * yellow[c];
    } else {  // triangle red(-1,-1), yellow(1,1), cyan(-1,1)
      const double wy = (x + 1) / 2, wc = (y - x) / 2, wr = 1 - wy - wc;
      out[c] = wr * red[c] + wy * yellow[c] + wc * cyan[c];
    }
  }
}

TEST_P(CubeFrontFace, ShowsCornerColoursOnWhiteSquaresAndBlackOnBlack) {
  const SquareCase& sc = GetParam();
  make_texture();
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  draw_textured_figure();

  // The pixel nearest the square's centre, and the model point at its centre.
  const double x = -1.0 + (sc.row + 0.5) / 4.0;
  const double y = -1.0 + (sc.column + 0.5) / 4.0;
  const int px = static_cast<int>((x + 2.0) / 4.0 * kSize);
  const int py = static_cast<int>((y + 2.0) / 4.0 * kSize);
  const double cx = (px + 0.5) / kSize * 4.0 - 2.0;
  const double cy = (py + 0.5) / kSize * 4.0 - 2.0;
  double expected[3] = {0, 0, 0};
  const bool white = ExpectedTexel(sc.row * 8, sc.column * 8) == 255;
  if (white) FrontFaceColor(cx, cy, expected);

  unsigned char got[3];
  gl.rgb(px, py, got);
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(expected[c] * 255.0, got[c], 3.0)
        << (white ? "white" : "black") << " square, channel " << c;
}

// Squares near the red corner 0 and near the yellow corner 2, one of each
// kind, and one on the diagonal between them.
const SquareCase kSquares[] = {
    {"RedCornerBlack", 0, 0},    {"RedCornerWhite", 0, 1},    {"RedCornerWhiteAbove", 1, 0},
    {"YellowCornerBlack", 7, 7}, {"YellowCornerWhite", 7, 6}, {"MiddleWhite", 3, 4},
};

INSTANTIATE_TEST_SUITE_P(Squares, CubeFrontFace, ::testing::ValuesIn(kSquares),
                         [](const ::testing::TestParamInfo<SquareCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
