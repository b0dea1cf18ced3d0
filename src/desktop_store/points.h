// The desktop program's point store and its file reader: one cloud at a
// time, as module-level state over the fitting core (fitting/fitting.h).
//
// CONVENTIONS
//   - The cloud is held as separate x, y and z arrays of MAX_POINTS
//     doubles; point i is (point_x[i], point_y[i], point_z[i]) for i below
//     n_points. Coordinates are in the file's units; nothing is scaled.
//   - closest_x/y/z[i] is the point of the cylinder closest to point i, as
//     the last ICP step paired them; valid once closest_valid is 1.
//   - Points file: read by the core's read_points_path_reusing
//     (fscanf(" %lf %lf %lf") syntax; reading ends at the first triple
//     that cannot be converted whole or holds a non-finite value, and the
//     latter says so on standard error, naming the file).
//   - A file of more than MAX_POINTS points is kept as an even subsample in
//     file order: point floor(i * N / MAX_POINTS) of the file's N, for i =
//     0 .. MAX_POINTS - 1, so the first and the last kept points come from
//     the file's two ends. Standard error says how many the file held.
//   - Only regular files are read: a FIFO, a device, a socket or a
//     directory is refused with one line on standard error, at once (the
//     window never waits for a writer).
//   - A file that cannot be opened, or read at all, changes nothing and
//     prints one line on standard error with the system's reason; a read
//     error after some points keeps those, says so, and loads them.
//
// FUNCTIONS
//   read_points_file read_points_file_stream store_points
#pragma once

#include <cstdio>

#include "cloud_io/points_file.h"
#include "fitting/fitting.h"

constexpr int MAX_POINTS = 50000;

extern double point_x[MAX_POINTS];    // loaded points, x
extern double point_y[MAX_POINTS];    // loaded points, y
extern double point_z[MAX_POINTS];    // loaded points, z
extern int n_points;                  // number of loaded points
extern double closest_x[MAX_POINTS];  // closest cylinder point of each loaded point, x
extern double closest_y[MAX_POINTS];  // ... y
extern double closest_z[MAX_POINTS];  // ... z
extern int closest_valid;             // 1 once an ICP step has filled closest_*

// What became of a load. Every outcome but kFailed printed the count line
// and replaced the store's cloud.
enum class PointsLoad {
  kFailed,    // not opened, not a regular file, or not read: nothing changed
  kEmpty,     // read, but no point in it: the store is empty
  kCutShort,  // a read error after some points: those were loaded
  kLoaded,    // points loaded (notes about the file may have been printed)
};

// Reads file_name into the store and prints "%d pontos lidos\n". When at
// least one point was read, computes the principal axes and writes the
// bounding box's centre and half diagonal into *xc, *yc, *zc, *radius;
// otherwise leaves them untouched. On kFailed nothing changed but the line
// on standard error.
PointsLoad read_points_file(const char* file_name, double* xc, double* yc, double* zc,
                            double* radius);

// The same from a stream already open (arcball-fit's standard input), read
// from where it stands; messages call it `name`. Does not close it.
PointsLoad read_points_file_stream(std::FILE* in, const char* name, double* xc, double* yc,
                                   double* zc, double* radius);

// What read_points_file does with the core's reading of file_name.
PointsLoad store_points(const PointsRead& read, const char* file_name, double* xc, double* yc,
                        double* zc, double* radius);
