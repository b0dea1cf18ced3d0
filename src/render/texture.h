// The demonstration figure: a cube of edge 2 centred on the origin with a
// colour at each corner and a black-and-white checkerboard on every face.
//
// CONVENTIONS
//   - checker_image is 64 x 64 texels of three equal bytes (0 or 255),
//     row after row (row i, column j at byte i*192 + j*3); row 0 is the
//     row of texture coordinate t = 0. Squares of 8 x 8 texels; texel
//     (0, 0) is black.
//   - The texture lives in the context's default 2D texture (no texture
//     object), clamped (GL_CLAMP) and sampled GL_NEAREST, and is combined
//     with the vertex colours by the default texture environment
//     (modulate): white squares show the corner colours, black stay black.
//   - make_texture switches on depth testing and 2D texturing; they stay on
//     for all later drawing. Figures drawn afterwards without texture
//     coordinates of their own use the current one, which the cube leaves
//     at (1, 0), a white texel.
//   - Each face lists its corners counter-clockwise seen from outside and
//     maps them to texture coordinates (0,0), (0,1), (1,1), (1,0).
//   - All drawing needs a current GL context.
//
// FUNCTIONS
//   make_texture draw_textured_figure fill_checker_image draw_cube
//   draw_cube_face  checker_image cube_vertices cube_colors
#pragma once

constexpr int CHECKER_SIZE = 64;

extern unsigned char checker_image[CHECKER_SIZE][CHECKER_SIZE][3];
extern const double cube_vertices[8][3];  // corners, x y z
extern const double cube_colors[8][3];    // colour of each corner, r g b

void fill_checker_image();
// Fills the image, enables depth test and texturing and loads the texture.
void make_texture();
void draw_textured_figure();                      // the cube, in the current model-view coordinates
void draw_cube();                                 // the six faces: z+, x+, y-, y+, z-, x-
void draw_cube_face(int a, int b, int c, int d);  // one GL_POLYGON from four corners
