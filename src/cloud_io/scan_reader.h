// Scans from files: text, PLY and PCD point files read into a PointCloud.
//
// CONVENTIONS
//   - The format comes from the content, not the name: "ply\n" (or
//     "ply\r\n") opens a PLY file, a first line starting with "# .PCD" or a
//     header keyword of PCD ("VERSION", "FIELDS") a PCD file; anything else
//     is text.
//   - Text: one point per line, its first three numbers; fields separated
//     by blanks, tabs, commas or semicolons ('.' is the decimal point
//     whatever the locale); further columns ignored, numbers or not; lines
//     starting with '#' or "//" and blank lines skipped; the first other
//     line is skipped when it does not start with a number (a header such
//     as "x,y,z,intensity"). A line holding fewer than three numbers joins
//     the next ones (a triple split over lines, as the desktop program's
//     files may have it); the line that completes a point has the rest of
//     it ignored. A token that is not a number where one is needed is an
//     error naming the line.
//   - PLY: ascii, binary_little_endian and binary_big_endian; x, y, z of the
//     "vertex" element, of any scalar type; other elements and properties
//     (lists included) are skipped. PCD: ascii, binary and
//     binary_compressed; fields x, y, z of COUNT 1, TYPE F (SIZE 4 or 8),
//     I or U. Both must hold exactly the records their headers count.
//   - Every coordinate must be finite (other properties and fields may be
//     nan); a non-finite or missing coordinate is an error naming the file
//     and the line (or the vertex or point, counted from 1).
//   - Nothing is capped: the cloud holds every point of the file, and the
//     reader keeps about the coordinates as doubles in memory (no copies)
//     plus a read buffer of at most 4 MiB (compressed PCD also holds its
//     packed and unpacked bytes while reading). A line longer than 1 MiB is
//     an error, so no input grows the buffer.
//   - Errors are values: the result's error is one line, "FILE: reason" or
//     "FILE:LINE: reason", with the system's message for a file that cannot
//     be opened or read. No input throws or aborts.
//   - Progress is reported every 4 MiB read and once at the end.
//
// FUNCTIONS
//   read_scan_file read_scan_memory scan_format_name
//   detect_scan_format detect_scan_file_format
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "fitting/cloud.h"

enum class ScanFormat { kText, kPly, kPcd };

struct ScanReadResult {
  bool ok = false;
  std::string error;                      // one line, naming the file; empty when ok
  ScanFormat format = ScanFormat::kText;  // what the content said it is
  PointCloud cloud;                       // the points read (empty on error)
};

// Called now and then while reading with the bytes read so far and the
// file's size (0 when unknown, as for a pipe).
using ReadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads the file at path; "-" reads standard input. Messages call the file
// by its path ("-" is called "stdin").
ScanReadResult read_scan_file(const std::string& path, const ReadProgress& progress = {});

// Reads a whole file held in memory (for tests and fuzzing); name is what
// the messages call it.
ScanReadResult read_scan_memory(const char* data, std::size_t size, const std::string& name);

// "text", "ply" or "pcd".
const char* scan_format_name(ScanFormat format);

// How many bytes of a file's start tell its format.
constexpr std::size_t kScanHeadBytes = 16;

// The format of content that starts with the n bytes at head: n is
// kScanHeadBytes, or less when that is the whole content.
ScanFormat detect_scan_format(const char* head, std::size_t n);

// The format of the file at path from its first kScanHeadBytes. The file
// is opened without blocking (a FIFO gives what it holds at once, nothing
// when no one writes to it) and closed again. False, with errno's value in
// *error, when it cannot be opened or read.
bool detect_scan_file_format(const std::string& path, ScanFormat* format, int* error);
