// The desktop program's point store and its file reader: one cloud at a
// time, as module-level state over the fitting core (fitting/fitting.h).
//
// CONVENTIONS
//   - The cloud is held as separate x, y and z arrays of MAX_POINTS
//     doubles; point i is (point_x[i], point_y[i], point_z[i]) for i below
//     n_points. Coordinates are in the file's units; nothing is scaled.
//   - closest_x/y/z[i] is the point of the cylinder closest to point i, as
//     the last ICP step paired them; valid once closest_valid is 1.
//   - The format comes from the content (cloud_io/scan_reader.h's
//     detect_scan_format), not the name. Text is read by the core's
//     points reader, the fscanf(" %lf %lf %lf") syntax: reading
//     ends at the first triple that cannot be converted whole or holds a
//     non-finite value, and the latter says so on standard error, naming
//     the file. Of more than MAX_POINTS points the first MAX_POINTS are
//     kept; the rest is only counted (never stored), and standard error
//     says how many the file held.
//   - Every other format (PLY, PCD, LAS, and whatever arcball-fit's scan
//     readers come to read or refuse) goes to those readers, which skip
//     invalid points; of more than MAX_POINTS points an even sample in file
//     order is kept, with the same note: the readers keep it as the points
//     stream by (of N <= 2 MAX_POINTS, point floor(i * N / MAX_POINTS) for
//     i = 0 .. MAX_POINTS - 1; of more, every stride-th point, then those
//     spread evenly: cloud_io/scan_input.h's ScanPoints), so a scan of any
//     size, from a file or a pipe, takes the memory of that sample. A scan
//     they cannot read holds no point.
//   - A file that gives no point prints the count line "0 pontos lidos" and
//     one line on standard error saying why: the first token that is not a
//     number (quoted), a file that ends inside its first point or holds
//     nothing, that it looks like UTF-16 text, or the scan reader's reason
//     (which names LAZ and E57 files and how to convert them).
//   - Regular files are read, and /dev/null as an empty one; so are pipes
//     and FIFOs that a process writes to (`arcball <(cmd)`, `cmd | arcball
//     /dev/stdin`: the window waits for the data, as `cat` does). A FIFO
//     that no process writes to, a directory, another device or a socket
//     is refused with one line on standard error naming what it is, at
//     once (the window never waits for a writer that may never come).
//   - A file that cannot be opened, or read at all, changes nothing and
//     prints one line on standard error with the system's reason; a read
//     error after some points keeps those, says so, and loads them.
//
// FUNCTIONS
//   read_points_file read_points_file_stream points_file_is_text
#pragma once

#include <cstddef>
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
  kFailed,    // not opened, refused (see above), or not read: nothing changed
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

// Whether content that starts with these n bytes (the first kScanHeadBytes,
// or fewer when that is all) is read as text by the desktop's own reader;
// otherwise it goes to the scan readers.
bool points_file_is_text(const char* head, std::size_t n);
