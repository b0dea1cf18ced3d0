// The point store and its file reader.
//
// CONVENTIONS
//   - One cloud at a time, held as separate x, y and z arrays of MAX_POINTS
//     doubles; point i is (point_x[i], point_y[i], point_z[i]) for i below
//     n_points. Coordinates are in the file's units; nothing is scaled.
//   - closest_x/y/z[i] is the point of the cylinder closest to point i, as
//     the last ICP step paired them; valid once closest_valid is 1.
//   - Points file: decimal numbers separated by white space, taken three at
//     a time as x, y, z, read as fscanf(" %lf %lf %lf") would; line breaks
//     carry no meaning. Reading ends at the first triple that cannot be
//     converted whole or holds a non-finite value (nan, inf, 1e999), and
//     after MAX_POINTS points; the last two say so on standard error,
//     naming the file.
//
// FUNCTIONS
//   read_points_file
#pragma once

constexpr int MAX_POINTS = 50000;

extern double point_x[MAX_POINTS];    // loaded points, x
extern double point_y[MAX_POINTS];    // loaded points, y
extern double point_z[MAX_POINTS];    // loaded points, z
extern int n_points;                  // number of loaded points
extern double closest_x[MAX_POINTS];  // closest cylinder point of each loaded point, x
extern double closest_y[MAX_POINTS];  // ... y
extern double closest_z[MAX_POINTS];  // ... z
extern int closest_valid;             // 1 once an ICP step has filled closest_*

// Reads file_name into the store and prints "%d pontos lidos\n". When at
// least one point was read, computes the principal axes and writes the
// bounding box's centre and half diagonal into *xc, *yc, *zc, *radius;
// otherwise leaves them untouched. A file that cannot be opened changes
// nothing and prints nothing.
void read_points_file(const char* file_name, double* xc, double* yc, double* zc, double* radius);
