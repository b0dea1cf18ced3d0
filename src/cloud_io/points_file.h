// The desktop program's points file read into a PointCloud.
//
// CONVENTIONS
//   - Syntax: decimal numbers separated by white space, taken three at a
//     time as x, y, z, exactly as the loop of fscanf(" %lf %lf %lf") would
//     read them (same accepted text, same doubles), '.' as the decimal point
//     whatever the locale.
//   - Reading ends at the first triple that cannot be converted whole (end
//     of file, a token that is not a number, an incomplete last triple), at
//     a triple holding a value that is not finite (nan, inf, 1e999), or at a
//     read error; the result says which, and where.
//   - A capped read keeps the first `keep` points and only counts the rest,
//     by the same syntax: the cloud never grows past `keep` points, and
//     `total` is what the whole read would have held.
//   - Memory: white space costs nothing beyond a fixed window of the file; a
//     number that does not fit the window makes it grow to at most one and
//     a half times the number's length. No input throws.
//
// FUNCTIONS
//   read_points_path read_points_stream
//   read_points_path_reusing read_points_stream_reusing read_points_stream_capped
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "fitting/cloud.h"

// Where a read ended, besides a read error (PointsRead::error).
enum class PointsEnd {
  kEndOfFile,   // the file ended (perhaps inside a triple: see pending)
  kNotANumber,  // a conversion failed (see stop_token)
  kNonFinite,   // a triple held a value that is not finite (see non_finite)
};

struct PointsRead {
  PointCloud cloud;            // the points read, in file order (the first
                               // `keep` of a capped read)
  std::size_t total = 0;       // points read, kept or only counted
  bool opened = false;         // false: the file could not be opened
  int error = 0;               // errno of a failed open or read; 0 when none
  std::string message;         // strerror(error), or "" when error is 0
  std::size_t non_finite = 0;  // 1-based number of the point that held a
                               // value that is not finite (reading stopped
                               // there), or 0
  PointsEnd end = PointsEnd::kEndOfFile;
  int pending = 0;              // numbers of the triple that the end cut short
  std::string stop_token;       // kNotANumber: the text where the conversion
                                // failed, up to white space, quoted: at most
                                // 32 bytes, '?' for a byte outside printable
                                // ASCII, "..." when cut
  std::size_t buffer_peak = 0;  // largest read window held, in bytes

  // True when the file was read to its end (or to the first triple that
  // does not convert), without an error.
  bool ok() const { return opened && error == 0; }
};

// Reads the file at path (opened in text mode).
PointsRead read_points_path(const char* path);
// Reads an open stream from where it stands to its end; does not close it.
PointsRead read_points_stream(std::FILE* in);
// The same two into `into`, whose cloud keeps its storage: a caller that
// reads file after file saves allocating (and the system faulting in) new
// memory for each.
void read_points_path_reusing(const char* path, PointsRead& into);
void read_points_stream_reusing(std::FILE* in, PointsRead& into);
// read_points_stream_reusing that stores at most `keep` points and counts
// the rest.
void read_points_stream_capped(std::FILE* in, std::size_t keep, PointsRead& into);
