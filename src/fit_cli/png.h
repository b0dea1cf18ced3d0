// A picture as PNG bytes in memory, by stb_image_write's encoder.
//
// CONVENTIONS
//   - The picture is 8-bit RGB, rows from the top, 3 bytes a pixel, no
//     padding. The bytes are those stbi_write_png writes for it: the same
//     encoder, compiled here, at its default compression.
//   - Running out of memory gives false, with everything the encoder held
//     freed: the library's own build asserts, and so ends the program, when
//     one of its buffers cannot grow.
//
// FUNCTIONS
//   png_encode_rgb
#pragma once

#include <vector>

// The PNG of a width x height picture into *png; false (and *png empty)
// when memory runs out.
bool png_encode_rgb(const unsigned char* rgb, int width, int height,
                    std::vector<unsigned char>* png);
