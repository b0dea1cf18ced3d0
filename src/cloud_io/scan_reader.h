// Scans from files: text, PLY, PCD and LAS point files read into a
// PointCloud.
//
// CONVENTIONS
//   - The format comes from the content, not the name (detect_scan_format,
//     on the first kScanHeadBytes): "LASF" opens LAS, "ply\n" (or
//     "ply\r\n", or "ply\r") PLY, a first line starting with "# .PCD" or a header
//     keyword of PCD ("VERSION", "FIELDS") PCD; anything else is text.
//     LAZ (compressed LAS: "LASF" with a compression bit in the point
//     format byte, or a first record "laszip encoded"), E57 ("ASTM-E57")
//     and UTF-16 text (a byte order mark, or a zero byte beside each ASCII
//     character) are recognised and refused with one line saying how to
//     convert them.
//   - Lines (of text, of PLY and PCD headers and of their ascii data) end
//     in LF, CRLF or a lone CR; the first line's end tells which, for the
//     whole file, so that binary data starts right after the header's own
//     line end whatever its first bytes are.
//   - Text: one point per line; fields separated by blanks, tabs, commas or
//     semicolons ('.' is the decimal point whatever the locale). When the
//     first line of content holds a ';', only blanks and semicolons
//     separate and a ',' inside a number is a decimal comma. Lines starting
//     with '#' or "//" and blank lines are skipped. The first line of
//     content may be a header: when it (with or without a leading "//")
//     names columns x, y and z (any case, e.g. "id,x,y,z" or
//     "//X,Y,Z,R,G,B"), those columns are read; otherwise the first three
//     of each line, and a first line that does not start with a number is
//     skipped. A first line holding one integer (the point count of a PTS
//     file) is skipped. Further columns are ignored, numbers or not. A
//     point never spans lines: a line with fewer numbers than it needs, or
//     a token that is not a number where one is needed, is an error naming
//     the line.
//   - PLY: ascii, binary_little_endian and binary_big_endian; x, y, z of the
//     "vertex" element, of any scalar type; other elements and properties
//     (lists included) are skipped. PCD: ascii, binary and
//     binary_compressed; fields x, y, z of COUNT 1, TYPE F (SIZE 4 or 8),
//     I or U. Both must hold exactly the records their headers count, but
//     for the zero bytes that PCL's writer leaves after a compressed block
//     (read without a word, as PCL does: every such file has them); other
//     bytes there are refused, naming where the points end.
//   - LAS 1.0 to 1.4, uncompressed, point formats 0 to 10: each coordinate
//     is its record's 32-bit integer times the header's scale plus its
//     offset, in double (survey coordinates near 1e7 keep their
//     millimetres). Records may be longer than their format (extra bytes,
//     skipped); LAS 1.4's 64-bit point count is used; what follows the
//     points (waveforms, extended records) is not read.
//   - One more field per point can be asked for (ScanReadOptions): a PCD
//     field of COUNT 1 or a scalar vertex property of PLY, by name (a
//     point's label, intensity, ...), read as a double for each point kept
//     (left out with its point). Text and LAS have none to give: asking
//     for one there is an error, as is a file without that field.
//   - Invalid points: a point with a coordinate that is not finite (the NaN
//     that organised PCD and PLY clouds keep for an invalid pixel, "nan" or
//     "inf" or an overflow like 1e999 in text) is left out and counted in
//     skipped. Other properties and fields may hold anything. A file whose
//     points are all left out is an error.
//   - Nothing is capped: the cloud holds every point of the file, and the
//     reader keeps about the coordinates as doubles in memory (no copies)
//     plus a read buffer of at most 4 MiB (compressed PCD is unpacked as
//     it is read, a few windows of each field at a time; from a pipe, its
//     packed bytes are held). Asked for a sample (ScanReadOptions), the
//     reader keeps an even subsample of the points as they stream by, in
//     memory bounded by the sample whatever the file's size. Memory follows what the
//     input holds, never what a header claims: a header's counts and sizes
//     are checked against the file's size before anything is allocated,
//     and a pipe is trusted with no more than it has delivered. A line
//     longer than 1 MiB is an error, so no input grows the buffer.
//   - Errors are values: the result's error is one line, "FILE: reason" or
//     "FILE:LINE: reason", with the system's message for a file that cannot
//     be opened or read. No input throws or aborts.
//   - Progress is reported every 4 MiB read and once at the end.
//
// FUNCTIONS
//   read_scan_file read_scan_memory read_scan_stream scan_format_name
//   detect_scan_format detect_scan_file_format
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fitting/cloud.h"

// What a file's content is. The last three are recognised only to be
// refused with a reason.
enum class ScanFormat { kText, kPly, kPcd, kLas, kLaz, kE57, kUtf16 };

// What a read is asked for beyond the points.
struct ScanReadOptions {
  std::size_t sample = 0;   // 0: every point; else an even subsample of at most
                            // this many, in memory bounded by it (see ScanPoints)
  std::string extra_field;  // one more field to read per point (PCD field or
                            // PLY vertex property); empty: none
};

struct ScanReadResult {
  bool ok = false;
  std::string error;                      // one line, naming the file; empty when ok
  ScanFormat format = ScanFormat::kText;  // what the content said it is
  PointCloud cloud;                       // the points read (empty on error)
  std::uint64_t points = 0;               // points with finite coordinates in the
                                          // file (cloud.size() unless sampled)
  std::vector<double> extra;              // the extra field of each point of cloud
                                          // (empty when none was asked for)
  std::uint64_t skipped = 0;              // points left out for a coordinate that
                                          // is not finite (0 on error)
};

// Called now and then while reading with the bytes read so far and the
// file's size (0 when unknown, as for a pipe).
using ReadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads the file at path; "-" reads standard input. Messages call the file
// by its path ("-" is called "stdin").
ScanReadResult read_scan_file(const std::string& path, const ReadProgress& progress = {},
                              const ScanReadOptions& options = {});

// Reads a whole file held in memory (for tests and fuzzing); name is what
// the messages call it.
ScanReadResult read_scan_memory(const char* data, std::size_t size, const std::string& name,
                                const ScanReadOptions& options = {});

// Reads a scan from a stream of which the first n bytes were already read
// into head (to tell its format), then the rest of `in` (not closed).
// Nothing is held beyond what the file readers hold (a pipe's compressed
// PCD block, which cannot be read twice, is).
ScanReadResult read_scan_stream(const char* head, std::size_t n, std::FILE* in,
                                const std::string& name, const ScanReadOptions& options = {});

// "text", "ply", "pcd", "las", "laz", "e57" or "utf-16 text".
const char* scan_format_name(ScanFormat format);

// How many bytes of a file's start tell its format (a LAS header and the
// start of its first variable-length record).
constexpr std::size_t kScanHeadBytes = 512;

// The format of content that starts with the n bytes at head: n is
// kScanHeadBytes, or less when that is the whole content.
ScanFormat detect_scan_format(const char* head, std::size_t n);

// The format of the file at path from its first kScanHeadBytes. The file
// is opened without blocking (a FIFO gives what it holds at once, nothing
// when no one writes to it) and closed again. False, with errno's value in
// *error, when it cannot be opened or read.
bool detect_scan_file_format(const std::string& path, ScanFormat* format, int* error);
