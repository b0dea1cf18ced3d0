// The scan readers: text, PLY and PCD from small literal fixtures (binary
// ones built here byte by byte), one table of bad inputs with the message
// each must give, the format from the first bytes, files and standard
// input read in blocks (in bounded memory), and the same cloud through
// every format (LAS has its own file, scan_las_test.cpp).
#include "cloud_io/scan_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <liblzf/lzf.h>

#include "cloud_io/scan_input.h"
#include "pcd_writer.h"
#include "scan_fixture.h"
#include "temp_file.h"
#include "test_common.h"

// AddressSanitizer (GCC says so by a macro, clang by a feature test).
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The two tests are nested because a compiler without __has_feature could not parse it inside the
// same condition as the defined() check. GCC takes the first branch and clang the second, and both
// end with the value 1.
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef UNDER_ADDRESS_SANITIZER
// Every build thus has a value of 0 or 1, so the code below can use a plain #if on the macro. The
// memory-limit test on standard input depends on it to skip itself.
#define UNDER_ADDRESS_SANITIZER 0
#endif

namespace {

using namespace std::string_literals;
using test::Bytes;
using test::CloudIs;
using test::P;
using test::Read;

// One well-formed input and all that reading it must yield. The expected list holds the points
// kept, in file order, so a row whose input has not-finite points gives fewer points than the
// input has and puts the rest in skipped. In not_finite_points_skipped six data lines give two
// points and a count of 4. Rows without such points leave skipped off and get 0.
struct GoodCase {
  const char* name;
  std::string content;
  ScanFormat format;
  std::vector<P> expected;
  std::uint64_t skipped = 0;  // points left out for a coordinate that is not finite
};

// GoogleTest finds this overload by argument-dependent lookup and uses it wherever it prints the
// parameter. Without it a failure would dump the raw bytes of the struct in place of the case's
// name.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

// === Text

const GoodCase kText[] = {
    {"blanks", "1 2 3\n4  5   6\n", ScanFormat::kText, {{1, 2, 3}, {4, 5, 6}}},
    {"tabs_commas_semicolons",
     "1\t2\t3\n4,5,6\n7;8;9\n1, 2 ,\t3\n",
     ScanFormat::kText,
     {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 2, 3}}},
    {"comments_and_blank_lines",
     "# scan of a pipe\n// by hand\n\n   \n\t\n1 2 3\n# end\n",
     ScanFormat::kText,
     {{1, 2, 3}}},
    {"csv_header",
     "x,y,z,intensity\n1,2,3,0.5\n4,5,6,0.25\n",
     ScanFormat::kText,
     {{1, 2, 3}, {4, 5, 6}}},
    {"header_after_comment", "# exported\nX Y Z\n-1 -2 -3\n", ScanFormat::kText, {{-1, -2, -3}}},
    {"extra_columns",
     "1 2 3 0 0 1 255 128 0\n4 5 6 red\n",
     ScanFormat::kText,
     {{1, 2, 3}, {4, 5, 6}}},
    {"not_finite_points_skipped",
     "nan 0 0\n1 2 3\n4 inf 6\n7 8 -1e999\n9 9 9 nan\n-NaN 1 1\n",
     ScanFormat::kText,
     {{1, 2, 3}, {9, 9, 9}},
     4},
    {"pts_count_line",
     "3\n1 2 3\n4 5 6\n7 8 9\n",
     ScanFormat::kText,
     {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
    {"semicolons_and_decimal_commas",
     "1,5;2,25;-3\n4;5.5;6e1;7,75\n",
     ScanFormat::kText,
     {{1.5, 2.25, -3}, {4, 5.5, 60}}},
    {"semicolon_header_names_columns",
     "Name;X;Y;Z\np1;1,5;2;3\n",
     ScanFormat::kText,
     {{1.5, 2, 3}}},
    {"header_names_columns_after_an_id",
     "id,x,y,z\n7,1,2,3\n8,4,5,6\n",
     ScanFormat::kText,
     {{1, 2, 3}, {4, 5, 6}}},
    {"header_names_columns_in_any_order",
     "Z\tintensity\tY\tX\n3\t0.5\t2\t1\n",
     ScanFormat::kText,
     {{1, 2, 3}}},
    {"slashed_header_names_columns",
     "//X,Y,Z,R,G,B\n1,2,3,255,0,0\n",
     ScanFormat::kText,
     {{1, 2, 3}}},
    {"quoted_header_names_columns",
     "\"id\",\"X\",\"Y\",\"Z\"\n1,2,3,4\n",
     ScanFormat::kText,
     {{2, 3, 4}}},
    {"slashed_comment_is_no_header",
     "// exported by hand\nX Y Z\n1 2 3\n",
     ScanFormat::kText,
     {{1, 2, 3}}},
    {"header_without_x_y_z", "east,north,up\n1,2,3\n", ScanFormat::kText, {{1, 2, 3}}},
    {"crlf", "x y z\r\n1 2 3\r\n4 5 6\r\n", ScanFormat::kText, {{1, 2, 3}, {4, 5, 6}}},
    // Old Mac OS line ends: the first line's lone CR decides.
    {"cr_only", "x y z\r1 2 3\r\r4 5 6\r", ScanFormat::kText, {{1, 2, 3}, {4, 5, 6}}},
    {"cr_only_no_final_cr", "1 2 3\r4 5 6", ScanFormat::kText, {{1, 2, 3}, {4, 5, 6}}},
    {"no_final_newline", "1 2 3\n4 5 6", ScanFormat::kText, {{1, 2, 3}, {4, 5, 6}}},
    {"number_forms",
     "+1.5 -2e3 .25\n1e308 -1E308 5.\n0.1 -0 1e-400\n",
     ScanFormat::kText,
     {{1.5, -2000, 0.25}, {1e308, -1e308, 5}, {0.1, 0, 0}}},
    {"byte_order_mark",
     "\xEF\xBB\xBF"
     "1 2 3\n",
     ScanFormat::kText,
     {{1, 2, 3}}},
    // Not PLY nor PCD whatever the look: "ply" must be the whole first line.
    {"ply_lookalike_name", "plywood 1 2 3\n4 5 6\n", ScanFormat::kText, {{4, 5, 6}}},
};

// === PLY

// The float with these bits: 0x3F80000A starts (little-endian) with the
// byte '\n', 0x3F80000D with '\r', so that a reader that looks for a
// line end in binary data takes a byte of it.
float FloatBits(std::uint32_t bits) {
  // The bits are copied with memcpy because reading an integer through a float pointer would break
  // the aliasing rules. 0x3F80000A gives 1 + 10 / 2^23, stored little-endian as the bytes 0A 00 80
  // 3F, and 0x3F80000D gives 1 + 13 / 2^23, stored as 0D 00 80 3F.
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
// These stand ahead of kPly and kPcd, whose initialisers use them. Objects of one source file that
// are initialised at run time are set up in order of definition, so moving these below the tables
// would put zeros into the expected points.
const float kLfFloat = FloatBits(0x3F80000Au), kCrFloat = FloatBits(0x3F80000Du);

// A PLY header with the given line end, and binary x, y, z of two points
// whose first bytes are '\n' and '\r'.
std::string PlyBinaryWithLineEnd(const std::string& eol) {
  // The header's last line end is followed directly by the byte 0A of the first x. With "\r" as
  // the line end the file thus holds 0D 0A at that place, which looks like one CR LF. A reader
  // that swallowed the 0A would shift every float by one byte and come up one byte short at the
  // end.
  Bytes b;
  for (const char* line :
       {"ply", "format binary_little_endian 1.0", "comment scanner", "element vertex 2",
        "property float x", "property float y", "property float z", "end_header"})
    b.text(line + eol);
  b.put<float>(kLfFloat).put<float>(2).put<float>(3);
  // The second record starts with the byte 0D, twelve bytes into the data, so a line-end search
  // that runs on past the header meets a carriage return as well.
  b.put<float>(kCrFloat).put<float>(5).put<float>(6);
  return b.str();
}

// An ASCII PLY with the given line end throughout.
std::string PlyAsciiWithLineEnd(const std::string& eol) {
  // The empty entry between the two vertices makes a blank line in the data, which the reader has
  // to pass over without counting it as a vertex. With "\r" it becomes two carriage returns in a
  // row, and with "\r\n" two full pairs.
  std::string s;
  for (const char* line :
       {"ply", "format ascii 1.0", "element vertex 2", "property float x", "property float y",
        "property float z", "end_header", "1 2 3", "", "4 5 6"})
    s += line + eol;
  return s;
}

const char kPlyXyzAscii1[] =
    "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
    "property float z\nend_header\n";

// The declared count and the values are independent, so a caller can make the header lie in either
// direction. Declaring 2 with five floats gives 20 bytes: one whole record of 12 and 8 bytes of
// the next, which must be reported as data ending before vertex 2 of 2. Declaring 1 with six
// floats leaves a whole record over.
std::string PlyBinaryXyz(std::uint64_t declared, const std::vector<float>& values) {
  Bytes b;
  b.text("ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(declared) +
         "\nproperty float x\nproperty float y\nproperty float z\nend_header\n");
  for (float v : values) b.put<float>(v);
  return b.str();
}

// The count is free here too: 2 points with four floats leave 16 bytes, one whole record and 4
// bytes, and the reader must say that the data holds 1. The header has no COUNT, WIDTH or HEIGHT
// line, so these cases also need the reader to do without them when POINTS is given.
std::string PcdBinaryXyz(int points, const std::vector<float>& values) {
  Bytes b;
  b.text("FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS " + std::to_string(points) +
         "\nDATA binary\n");
  for (float v : values) b.put<float>(v);
  return b.str();
}

// Elements before and after the vertex element, a list inside it, and
// x, y, z of three different types among other properties.
const char kPlyMixedHeader[] =
    "comment made by hand\n"
    "obj_info scanner 7\n"
    "element camera 1\n"
    "property float f\n"
    "property list uchar int ids\n"
    "element vertex 2\n"
    "property char x\n"
    "property list ushort float nx\n"
    "property ushort y\n"
    "property double z\n"
    "property uint8 red\n"
    "element face 1\n"
    "property list uchar int vertex_indices\n"
    "end_header\n";

// Both byte orders are written by the same calls, with the order chosen once when Bytes is built.
// The header after the format line is the one the ASCII case uses, so all three files describe the
// same elements and must give kPlyMixedPoints.
std::string PlyMixedBinary(bool big) {
  Bytes b(big);
  b.text(std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
         " 1.0\n" + kPlyMixedHeader);
  // The camera element comes first and has to be stepped over: a float, a list count of 2 and two
  // ints, 13 bytes in all. Its length depends on the count byte, so the start of the vertices can
  // be found by reading that count but not from the header alone.
  b.put<float>(1.5f).put<std::uint8_t>(2).put<std::int32_t>(7).put<std::int32_t>(8);
  // The first vertex has a list of three floats between x and y, so y starts 15 bytes into the
  // record: 1 for x, 2 for the count and 12 for the floats. The whole record takes 26 bytes.
  b.put<std::int8_t>(-3).put<std::uint16_t>(3).put<float>(0.1f).put<float>(0.2f).put<float>(0.3f);
  b.put<std::uint16_t>(65535).put<double>(0.125).put<std::uint8_t>(200);
  // The second vertex has an empty list and takes just 14 bytes. A reader that used the first
  // vertex's length as a stride would run into the face element.
  b.put<std::int8_t>(127).put<std::uint16_t>(0);
  b.put<std::uint16_t>(0).put<double>(-1e300).put<std::uint8_t>(0);
  // The face is stored after the last vertex. It must be consumed by its own list count of 3,
  // since bytes left over at the end are reported as more data than the header's counts.
  b.put<std::uint8_t>(3).put<std::int32_t>(0).put<std::int32_t>(1).put<std::int32_t>(1);
  return b.str();
}

// Fixed records (no list in the vertex element), the long type names.
std::string PlyFixedBinary(bool big) {
  // Each record has 4 + 2 + 4 + 4 + 8 = 22 bytes, with y at offset 4, x at 6 and z at 10. The
  // coordinates are therefore neither in the order x, y, z nor aligned to their size, and each has
  // its own type. The header uses CR LF throughout, ahead of binary data.
  Bytes b(big);
  b.text(std::string("ply\r\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
         " 1.0\r\nelement vertex 2\r\nproperty float32 nx\r\nproperty int16 y\r\n"
         "property float32 x\r\nproperty uint32 z\r\nproperty float64 w\r\nend_header\r\n");
  // These are the ends of two ranges: the lowest int16 and the highest uint32. The latter read as
  // signed would be -1, and kept as a float it would round up to 4294967296.
  b.put<float>(9).put<std::int16_t>(-32768).put<float>(0.5f).put<std::uint32_t>(4294967295u);
  b.put<double>(1);
  b.put<float>(9).put<std::int16_t>(1).put<float>(-2.25f).put<std::uint32_t>(0).put<double>(1);
  return b.str();
}

// Each value shows a wrong type at once: -3 read as unsigned becomes 253, 65535 read as signed
// becomes -1, and -1e300 is far outside the range of a float.
const std::vector<P> kPlyMixedPoints = {{-3, 65535, 0.125}, {127, 0, -1e300}};
const std::vector<P> kPlyFixedPoints = {{0.5, -32768, 4294967295.0}, {-2.25, 1, 0}};

// Each row's content is built when the program starts, by the functions above. The two
// mixed-record binaries and the ASCII row share one expected list, as do the two fixed-record
// ones, so a difference between byte orders shows up as one failing row. Expected values of the
// line-end rows are the special floats themselves, since even one lost byte would change them.
const GoodCase kPly[] = {
    {"ascii_mixed",
     std::string("ply\nformat ascii 1.0\n") + kPlyMixedHeader +
         "1.5 2 7 8\n"
         "-3 3 nan 0.2 0.3 65535 0.125 200\n"  // a nan normal is not a coordinate
         "127 0 0 -1e300 0\n"
         "3 0 1 1\n",
     ScanFormat::kPly, kPlyMixedPoints},
    {"binary_little_endian_mixed", PlyMixedBinary(false), ScanFormat::kPly, kPlyMixedPoints},
    {"binary_big_endian_mixed", PlyMixedBinary(true), ScanFormat::kPly, kPlyMixedPoints},
    {"binary_little_endian_fixed", PlyFixedBinary(false), ScanFormat::kPly, kPlyFixedPoints},
    {"binary_big_endian_fixed", PlyFixedBinary(true), ScanFormat::kPly, kPlyFixedPoints},
    // An organised cloud keeps its invalid pixels as NaN.
    {"binary_not_finite_vertices_skipped",
     PlyBinaryXyz(4, {1, 2, 3, NAN, NAN, NAN, 4, INFINITY, 6, 7, 8, 9}),
     ScanFormat::kPly,
     {{1, 2, 3}, {7, 8, 9}},
     2},
    {"ascii_cr_only", PlyAsciiWithLineEnd("\r"), ScanFormat::kPly, {{1, 2, 3}, {4, 5, 6}}},
    {"ascii_crlf", PlyAsciiWithLineEnd("\r\n"), ScanFormat::kPly, {{1, 2, 3}, {4, 5, 6}}},
    {"binary_after_cr_header",
     PlyBinaryWithLineEnd("\r"),
     ScanFormat::kPly,
     {{kLfFloat, 2, 3}, {kCrFloat, 5, 6}}},
    {"binary_after_crlf_header",
     PlyBinaryWithLineEnd("\r\n"),
     ScanFormat::kPly,
     {{kLfFloat, 2, 3}, {kCrFloat, 5, 6}}},
    {"binary_after_lf_header",
     PlyBinaryWithLineEnd("\n"),
     ScanFormat::kPly,
     {{kLfFloat, 2, 3}, {kCrFloat, 5, 6}}},
    {"ascii_not_finite_vertex_skipped",
     "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
     "property float z\nend_header\nnan 2 3\n4 5 6\n",
     ScanFormat::kPly,
     {{4, 5, 6}},
     1},
};

// === PCD

std::string PcdBinaryMixed() {
  // A record has 12 + 8 + 2 + 4 + 1 = 27 bytes. The normal field takes 12 of them because its
  // COUNT is 3, which puts x at offset 12, y at 20 and z at 22. A reader that left COUNT out of
  // its offsets would take x from inside the normal.
  Bytes b;
  b.text(
      "# .PCD v0.7 - Point Cloud Data file format\n"
      "VERSION 0.7\n"
      "FIELDS normal x y z intensity\n"
      "SIZE 4 8 2 4 1\n"
      "TYPE F F I U U\n"
      "COUNT 3 1 1 1 1\n"
      "WIDTH 2\n"
      "HEIGHT 1\n"
      "VIEWPOINT 0 0 0 1 0 0 0\n"
      "POINTS 2\n"
      "DATA binary\n");
  // The three floats are the normal, then come x as a double and y as an int16. The record goes on
  // in the next statement with z, which at 100000 does not fit in 16 bits, and the one-byte
  // intensity.
  b.put<float>(0).put<float>(0).put<float>(1).put<double>(1.5).put<std::int16_t>(-7);
  b.put<std::uint32_t>(100000).put<std::uint8_t>(9);
  b.put<float>(0).put<float>(1).put<float>(0).put<double>(-2.75).put<std::int16_t>(300);
  b.put<std::uint32_t>(0).put<std::uint8_t>(9);
  return b.str();
}

// Integers of one and eight bytes, signed and not: sign extension and the
// full width.
std::string PcdBinaryIntegers() {
  // The record has 1 + 8 + 8 = 17 bytes, so the eight-byte fields start at offsets 1 and 9.
  Bytes b;
  b.text("FIELDS x y z\nSIZE 1 8 8\nTYPE I I U\nCOUNT 1 1 1\nPOINTS 2\nDATA binary\n");
  // The byte 0x80 must come out as -128, not 128. The value -5000000000000000 needs more than 32
  // bits yet stays below 2^53 in size, and 2^53 itself is 9007199254740992, so a double holds each
  // of them exactly and the comparison needs no tolerance.
  b.put<std::int8_t>(-128).put<std::int64_t>(-5000000000000000).put<std::uint64_t>(1ull << 53);
  b.put<std::int8_t>(127).put<std::int64_t>(1).put<std::uint64_t>(255);
  return b.str();
}

// There is no POINTS line, so the number of points has to come from WIDTH times HEIGHT, here 2, or
// 24 bytes unpacked. The text is also measured: pcd_compressed_then_not_zeros expects a byte
// position that counts its 64 bytes, so a change here changes that message.
const char kPcdXyzHeader[] =
    "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 2\nHEIGHT 1\n";

// Two points stored field after field (x0 x1 y0 y1 z0 z1) as one LZF
// literal run of 24 bytes.
std::string PcdCompressedLiterals() {
  Bytes b;
  b.text(std::string(kPcdXyzHeader) + "DATA binary_compressed\n");
  // The packed size is 25, one control byte and 24 of data. An LZF control byte below 32 announces
  // a literal run one longer than its value, so 23 stands for 24 bytes.
  b.put<std::uint32_t>(25).put<std::uint32_t>(24).put<std::uint8_t>(23);
  // The values go in by column: both x, then both y, then both z. Point 0 is therefore made of the
  // first, third and fifth value, (1, 2, 3), and point 1 of the others, (4, 5, -6).
  for (float v : {1.0f, 4.0f, 2.0f, 5.0f, 3.0f, -6.0f}) b.put<float>(v);
  return b.str();
}

// Six 1.0f: four literal bytes, then a back reference 4 bytes back, 20
// long (length code 7, one more byte: 20 - 2 - 7 = 11), over itself.
std::string PcdCompressedRepeat() {
  Bytes b;
  b.text(std::string(kPcdXyzHeader) + "DATA binary_compressed\n");
  // The packed size of 8 is made of the control byte 3, the four bytes of 1.0f that it announces,
  // and the three bytes of the back reference below.
  b.put<std::uint32_t>(8).put<std::uint32_t>(24).put<std::uint8_t>(3).put<float>(1.0f);
  // The top three bits of 0xE0 are the length code 7, which says that another length byte follows,
  // and its low five bits are the high part of the distance, 0. The last byte, 3, is the distance
  // less one. Four literal bytes and the 20 copied make the 24 promised. The copy reads bytes it
  // has itself just written, so it must go forward byte by byte.
  b.put<std::uint8_t>(0xE0).put<std::uint8_t>(11).put<std::uint8_t>(3);
  return b.str();
}

// The rows cover the three kinds of DATA. In ascii a NaN in the rgb column leaves the point in, as
// a point is dropped for its coordinates alone. In ascii_without_points_line the fields are in the
// order z y x, so the line "3 2 1" must give (1, 2, 3).
const GoodCase kPcd[] = {
    {"ascii",
     "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z rgb\n"
     "SIZE 4 4 4 4\nTYPE F F F F\nCOUNT 1 1 1 1\nWIDTH 2\nHEIGHT 1\n"
     "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 2\nDATA ascii\n1 2 3 4.2e6\n-0.5 0.25 7 nan\n",
     ScanFormat::kPcd,
     {{1, 2, 3}, {-0.5, 0.25, 7}}},
    {"ascii_without_points_line",
     "VERSION .7\nFIELDS z y x\nSIZE 8 8 8\nTYPE F F F\n"
     "WIDTH 1\nHEIGHT 1\nDATA ascii\r\n3 2 1\r\n",
     ScanFormat::kPcd,
     {{1, 2, 3}}},
    {"binary_mixed_types",
     PcdBinaryMixed(),
     ScanFormat::kPcd,
     {{1.5, -7, 100000}, {-2.75, 300, 0}}},
    {"binary_integer_types",
     PcdBinaryIntegers(),
     ScanFormat::kPcd,
     {{-128, -5e15, 9007199254740992.0}, {127, 1, 255}}},
    {"binary_compressed_literals",
     PcdCompressedLiterals(),
     ScanFormat::kPcd,
     {{1, 2, 3}, {4, 5, -6}}},
    {"binary_compressed_back_reference",
     PcdCompressedRepeat(),
     ScanFormat::kPcd,
     {{1, 1, 1}, {1, 1, 1}}},
    {"binary_not_finite_point_skipped",
     PcdBinaryXyz(3, {1, 2, 3, NAN, 5, 6, 7, 8, 9}),
     ScanFormat::kPcd,
     {{1, 2, 3}, {7, 8, 9}},
     1},
    {"ascii_cr_only",
     "# .PCD v0.7\rFIELDS x y z\rSIZE 4 4 4\rTYPE F F F\rPOINTS 2\rDATA ascii\r1 2 3\r4 5 6\r",
     ScanFormat::kPcd,
     {{1, 2, 3}, {4, 5, 6}}},
    {"binary_after_cr_header",
     Bytes()
         .text("VERSION 0.7\rFIELDS x y z\rSIZE 4 4 4\rTYPE F F F\rPOINTS 1\rDATA binary\r")
         .put<float>(kLfFloat)
         .put<float>(kCrFloat)
         .put<float>(3)
         .str(),
     ScanFormat::kPcd,
     {{kLfFloat, kCrFloat, 3}}},
    {"ascii_not_finite_points_skipped",
     "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 3\nDATA ascii\nnan nan nan\n1 2 3\n4 -inf 6\n",
     ScanFormat::kPcd,
     {{1, 2, 3}},
     2},
};

// TEST_P needs a fixture class that carries the parameter type, and the bodies stay empty because
// no state is shared. One class for each table gives each format its own suite, so one of them can
// be run alone with a filter.
class TextReads : public ::testing::TestWithParam<GoodCase> {};
class PlyReads : public ::testing::TestWithParam<GoodCase> {};
class PcdReads : public ::testing::TestWithParam<GoodCase> {};

// The shared body of the three suites. The format is compared with the table's and not derived
// from the name passed in, which makes a wrong guess fail even where the points happen to agree.
// No options are passed, so the extra column has to stay empty.
void CheckGood(const GoodCase& c, const char* name) {
  const ScanReadResult r = Read(c.content, name);
  EXPECT_TRUE(CloudIs(r, c.expected));
  EXPECT_EQ(r.format, c.format) << scan_format_name(r.format);
  EXPECT_EQ(r.skipped, c.skipped);
  EXPECT_TRUE(r.extra.empty()) << "no extra field was asked for";
}

TEST_P(TextReads, EveryPoint) { CheckGood(GetParam(), "scan.txt"); }
TEST_P(PlyReads, EveryPoint) { CheckGood(GetParam(), "scan.ply"); }
TEST_P(PcdReads, EveryPoint) { CheckGood(GetParam(), "scan.pcd"); }

// GoogleTest appends this to the test's name, as in Cases/TextReads.EveryPoint/crlf. It accepts
// letters, digits and underscores there and needs each name to be unique within its table, which
// holds for new rows too.
std::string CaseName(const ::testing::TestParamInfo<GoodCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Cases, TextReads, ::testing::ValuesIn(kText), CaseName);
INSTANTIATE_TEST_SUITE_P(Cases, PlyReads, ::testing::ValuesIn(kPly), CaseName);
INSTANTIATE_TEST_SUITE_P(Cases, PcdReads, ::testing::ValuesIn(kPcd), CaseName);

// === The format from the first bytes, as the readers and the desktop
// program see it

struct DetectCase {
  const char* name;
  // This may be the mere beginning of a file. Several heads hold no point at all and cannot be
  // read as a scan, so the test asks for the format and not for success.
  std::string head;
  ScanFormat format;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

// The lookalikes set the limits of each rule: "ply" has to be followed by a line end, and a PCD
// keyword by something that separates it, while "LASF" is enough by itself. Literals with zero
// bytes carry the s suffix, because a conversion from a plain literal would stop at the first
// zero. They are also split before a digit: "\0" followed directly by 1 would be read as the
// single octal escape \01.
const DetectCase kDetect[] = {
    {"ply", "ply\nformat ascii 1.0\n", ScanFormat::kPly},
    {"ply_crlf", "ply\r\nformat ascii 1.0\r\n", ScanFormat::kPly},
    {"ply_cr", "ply\rformat ascii 1.0\r", ScanFormat::kPly},
    {"ply_cut_short", "ply", ScanFormat::kText},
    {"plywood", "plywood 1 2 3\n", ScanFormat::kText},
    {"pcd_comment", "# .PCD v0.7 - Point Cloud Data\n", ScanFormat::kPcd},
    {"pcd_version", "VERSION 0.7\nFIELDS x y z\n", ScanFormat::kPcd},
    {"pcd_fields", "FIELDS\tx y z\n", ScanFormat::kPcd},
    {"keyword_alone", "FIELDS", ScanFormat::kText},
    {"keyword_glued", "VERSIONS 1 2 3\n", ScanFormat::kText},
    {"numbers", "1 2 3\n", ScanFormat::kText},
    {"empty", "", ScanFormat::kText},
    {"zero_bytes_only", "\0\0\0\0\0\0"s, ScanFormat::kText},
    {"utf16_mark",
     "\xFE\xFF\0"
     "1"s,
     ScanFormat::kUtf16},
    {"utf16_zero_bytes",
     "1\0 \0"
     "2\0 \0"
     "3\0"s,
     ScanFormat::kUtf16},
    {"las", test::LasFile(test::LasLayout()), ScanFormat::kLas},
    {"las_cut_short", "LASF", ScanFormat::kLas},
    {"laz_by_its_format_byte", test::LasFileWith([](test::LasLayout& l) { l.format_byte = 0x81; }),
     ScanFormat::kLaz},
    {"laz_by_its_first_record", test::LasFileWith([](test::LasLayout& l) {
       // The format byte keeps the value it has in the plain "las" row, so this record is the one
       // thing that tells the two files apart. LAZ must be recognised by either sign on its own.
       l.records = {{"laszip encoded", "zip"}};
     }),
     ScanFormat::kLaz},
    {"e57", "ASTM-E57\0\0\0\0\1\0\0\0"s, ScanFormat::kE57},
};

class DetectScanFormat : public ::testing::TestWithParam<DetectCase> {};

// The public sniff and the reader agree on every head.
TEST_P(DetectScanFormat, NamesTheFormatTheReaderUses) {
  const DetectCase& c = GetParam();
  // The public function is given no more than the first kScanHeadBytes bytes, even when a fixture
  // is longer, while the reader below gets the whole content. Agreement between the two shows that
  // the head is enough to decide.
  const std::size_t n = std::min(c.head.size(), kScanHeadBytes);
  EXPECT_EQ(detect_scan_format(c.head.data(), n), c.format);
  // The result's format is compared without a look at ok: the empty head, for one, is reported as
  // text although it has no points to read.
  EXPECT_EQ(Read(c.head, "scan").format, c.format);
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectScanFormat, ::testing::ValuesIn(kDetect),
                         [](const ::testing::TestParamInfo<DetectCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DetectScanFileFormat, ReadsTheStartOfAFileWithoutBlocking) {
  // The variable starts with a value other than the expected one, so that the comparison with kPly
  // can succeed only if the call has written it.
  ScanFormat format = ScanFormat::kText;
  int error = 0;
  test::TempFile ply("ply\nformat ascii 1.0\n");
  EXPECT_TRUE(detect_scan_file_format(ply.path(), &format, &error));
  EXPECT_EQ(format, ScanFormat::kPly);

  // A failure is reported by the return value together with the system's error number. The
  // directory does not exist, so opening fails with ENOENT whatever the working directory is.
  EXPECT_FALSE(detect_scan_file_format("/nonexistent-dir/scan.ply", &format, &error));
  EXPECT_EQ(error, ENOENT);

  // A FIFO that no one writes to reads as empty at once.
  const std::string fifo =
      std::string(TEST_BINARY_DIR) + "/detect_fifo_" + std::to_string(getpid());
  // The process number in the name keeps test programs that run at the same time apart. Opening a
  // FIFO for reading normally waits until someone opens it for writing, and no one does so here: a
  // detector that opened it that way would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // Set to something other than text again, because text is the answer expected for an empty head
  // and a stale value must not pass for it.
  format = ScanFormat::kPcd;
  EXPECT_TRUE(detect_scan_file_format(fifo, &format, &error));
  EXPECT_EQ(format, ScanFormat::kText);
  unlink(fifo.c_str());
}

TEST(ScanFormatName, NamesEachFormat) {
  EXPECT_STREQ(scan_format_name(ScanFormat::kText), "text");
  EXPECT_STREQ(scan_format_name(ScanFormat::kPly), "ply");
  EXPECT_STREQ(scan_format_name(ScanFormat::kPcd), "pcd");
}

// === Bad inputs: one line naming the file (and the line where there is one)

struct BadCase {
  const char* name;
  std::string content;
  std::string error;  // the whole message, for a file called "scan"
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Wraps packed bytes in a compressed PCD with sizes of the caller's choice. None of the three
// arguments is checked against the others, which is what lets a case promise more than it brings.
// The header asks for two points, so 24 is the unpacked size that agrees with it.
std::string PcdCompressed(std::uint32_t packed, std::uint32_t unpacked, const std::string& data) {
  Bytes b;
  b.text(std::string(kPcdXyzHeader) + "DATA binary_compressed\n");
  b.put<std::uint32_t>(packed).put<std::uint32_t>(unpacked).text(data);
  return b.str();
}

// Two rows expect this message: one whose first instruction is a back reference, when there is no
// output yet to copy from, and one whose stream ends after 4 of the 24 bytes.
const char kCorrupt[] =
    "scan: the compressed data is corrupt: the file is damaged; copy or save it again from its "
    "source";

// Every row gives the full text, so a change of wording in the reader has to be repeated here.
// Where several things are wrong the row also fixes which is reported: pcd_compressed_wrong_size
// has a malformed stream too, but its size of 20 is held against the header's 24 first. The marks
// in '?\?\?' are escaped because two question marks and a quote form a trigraph. The limit is
// written out as 1048576 in the messages, so it must change together with kMaxLineBytes.
const BadCase kBad[] = {
    // Text
    {"empty", "", "scan: no points"},
    {"only_comments", "# nothing\n\n// here\n", "scan: no points"},
    {"only_a_header", "x,y,z\n", "scan: no points"},
    {"word_in_a_later_line", "1 2 3\n4 5 6\n7 abc 9\n", "scan:3: 'abc' is not a number"},
    {"word_after_header", "x y z\n1 2 q\n", "scan:2: 'q' is not a number"},
    {"word_on_a_cr_line", "1 2 3\r4 x 6\r", "scan:2: 'x' is not a number"},
    {"glued_letters", "1 2 3x\n", "scan:1: '3x' is not a number"},
    {"second_header_line", "x y z\nx y z\n", "scan:2: 'x' is not a number"},
    {"only_points_not_finite", "1 inf 3\nnan 1 1\n",
     "scan: no points with finite coordinates (2 skipped)"},
    {"incomplete_last_point", "1 2 3\n4 5\n\n\n",
     "scan:2: a point needs three numbers; the line holds 2"},
    {"triple_split_over_lines", "1 2\n3\n4 5 6\n",
     "scan:1: a point needs three numbers; the line holds 2"},
    {"x_y_lines", "1 2\n3 4\n5 6\n", "scan:1: a point needs three numbers; the line holds 2"},
    {"one_number_after_points", "1 2 3\n4\n",
     "scan:2: a point needs three numbers; the line holds 1"},
    {"second_count_line", "2\n2\n1 2 3\n", "scan:2: a point needs three numbers; the line holds 1"},
    {"count_line_after_a_header", "x y z\n2\n",
     "scan:2: a point needs three numbers; the line holds 1"},
    {"named_columns_line_too_short", "id,x,y,z\n1,2,3\n",
     "scan:2: the line has 3 fields; the header's x, y and z need 4"},
    {"named_column_not_a_number", "id,x,y,z\n1,2,abc,4\n", "scan:2: 'abc' is not a number"},
    {"comma_list_after_semicolons", "1;2;3\n4,5,6\n", "scan:2: '4,5,6' is not a number"},
    {"utf16_little_endian_with_mark",
     "\xFF\xFE"
     "1\0 \0"
     "2\0 \0"
     "3\0\n\0"s,
     "scan: UTF-16 text is not read: save it as UTF-8 or ASCII"},
    {"utf16_big_endian_without_mark",
     "\0"
     "1\0 \0"
     "2\0 \0"
     "3\0\n"s,
     "scan: UTF-16 text is not read: save it as UTF-8 or ASCII"},
    {"binary_garbage", "\x01\x02\xff\n\x00\x05\x7f\n"s, "scan:2: '?\?\?' is not a number"},
    {"long_line", std::string(scan::kMaxLineBytes + 1, ' ') + "\n1 2 3\n",
     "scan:1: line longer than 1048576 bytes"},
    {"long_line_no_newline", std::string(3 * scan::kMaxLineBytes, '\t'),
     "scan:1: line longer than 1048576 bytes"},
    // PLY
    {"ply_no_vertex",
     "ply\nformat ascii 1.0\nelement face 0\nproperty list uchar int vertex_indices\nend_header\n",
     "scan: no vertex element: a PLY scan keeps its points in 'element vertex' with properties "
     "x, y and z"},
    {"ply_no_z",
     "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
     "end_header\n1 2\n",
     "scan: the vertex element has no property z (it has x y): a point needs x, y and z"},
    {"ply_x_list",
     "ply\nformat ascii 1.0\nelement vertex 1\nproperty list uchar float x\nproperty float y\n"
     "property float z\nend_header\n1 1 2 3\n",
     "scan: the vertex property x is a list: a coordinate is one scalar ('property float x')"},
    {"ply_unknown_type",
     "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\nend_header\n",
     "scan:4: unknown property type 'float128': expected char, uchar, short, ushort, int, uint, "
     "float or double (or int8 ... float64)"},
    {"ply_float_list_count",
     "ply\nformat ascii 1.0\nelement vertex 1\nproperty list float int n\nend_header\n",
     "scan:4: a list count must be of an integer type"},
    {"ply_unknown_format", "ply\nformat binary_middle_endian 1.0\nend_header\n",
     "scan:2: unknown format 'binary_middle_endian': expected ascii, binary_little_endian or "
     "binary_big_endian"},
    {"ply_no_format", "ply\nelement vertex 0\nend_header\n",
     "scan: the header has no format line: after 'ply' comes 'format ascii 1.0' (or "
     "binary_little_endian or binary_big_endian)"},
    {"ply_no_end_header", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n",
     "scan: the header has no end_header line: the file is cut short or not PLY"},
    {"ply_property_first", "ply\nformat ascii 1.0\nproperty float x\nend_header\n",
     "scan:3: a property before any element: each property follows its 'element NAME COUNT' line"},
    {"ply_unknown_keyword", "ply\nformat ascii 1.0\nvertices 3\nend_header\n",
     "scan:3: unknown header line 'vertices': a PLY header holds format, element, property, "
     "comment, obj_info and end_header lines"},
    {"ply_empty_vertex_element",
     "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\n"
     "property float z\nend_header\n",
     "scan: no points"},
    {"ply_ascii_fewer_vertices",
     "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
     "property float z\nend_header\n1 2 3\n4 5 6\n",
     "scan: the data ends before vertex 3 of 3: the file is cut short, or the header's count is "
     "too high"},
    {"ply_ascii_more_vertices", std::string(kPlyXyzAscii1) + "1 2 3\n4 5 6\n",
     "scan:9: more data than the header's element counts: a count is too low, or something else "
     "follows the elements"},
    {"ply_ascii_word", std::string(kPlyXyzAscii1) + "1 two 3\n", "scan:8: 'two' is not a number"},
    {"ply_vertex_count_too_large",
     "ply\nformat ascii 1.0\nelement vertex 1111111111111111111\nproperty float x\n",
     "scan:3: element 'vertex': the count '1111111111111111111' is too large"},
    {"ply_ascii_negative_list_count",
     "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
     "property float z\nproperty list uchar int n\nend_header\n1 2 3 -1\n",
     "scan:9: a list count must be a whole number"},
    {"ply_binary_truncated", PlyBinaryXyz(2, {1, 2, 3, 4, 5}),
     "scan: the data ends before vertex 2 of 2: the file is cut short, or the header's count is "
     "too high"},
    {"ply_binary_more_vertices", PlyBinaryXyz(1, {1, 2, 3, 4, 5, 6}),
     "scan: more data than the header's element counts: a count is too low, or something else "
     "follows the elements"},
    {"ply_binary_count_lies_high", PlyBinaryXyz(1000000000000000ull, {1, 2, 3}),
     "scan: the data ends before vertex 2 of 1000000000000000: the file is cut short, or the "
     "header's count is too high"},
    {"ply_binary_only_vertex_not_finite", PlyBinaryXyz(1, {INFINITY, 2, 3}),
     "scan: no points with finite coordinates (1 skipped)"},
    {"ply_binary_list_past_end",
     Bytes()
         .text("ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\n"
               "property float y\nproperty float z\nelement face 1\n"
               "property list uint int vertex_indices\nend_header\n")
         .put<float>(1)
         .put<float>(2)
         .put<float>(3)
         .put<std::uint32_t>(4000000000u)
         .put<std::int32_t>(0)
         .str(),
     "scan: the data ends before face 1 of 1: the file is cut short, or the header's count is too "
     "high"},
    // PCD
    {"pcd_no_z", "FIELDS x y\nSIZE 4 4\nTYPE F F\nPOINTS 1\nDATA ascii\n1 2\n",
     "scan: no field z (FIELDS x y): a point needs fields x, y and z"},
    {"pcd_no_type", "FIELDS x y z\nSIZE 4 4 4\nPOINTS 1\nDATA ascii\n1 2 3\n",
     "scan: the header needs FIELDS, SIZE and TYPE"},
    {"pcd_bad_size", "FIELDS x y z\nSIZE 4 4 3\nTYPE F F F\nPOINTS 1\nDATA ascii\n1 2 3\n",
     "scan: field 'z': TYPE F cannot have SIZE 3 (F takes 4 or 8; I and U 1, 2, 4 or 8)"},
    {"pcd_sizes_short", "FIELDS x y z\nSIZE 4 4\n",
     "scan:2: SIZE has 2 values for 3 fields: it needs one per field"},
    {"pcd_unknown_data", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 1\nDATA zip\n",
     "scan:5: unknown DATA 'zip': expected ascii, binary or binary_compressed"},
    {"pcd_no_data_line", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 1\n",
     "scan: the header has no DATA line: the file is cut short or not PCD"},
    {"pcd_ascii_fewer", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 2\nDATA ascii\n1 2 3\n",
     "scan: POINTS is 2 but the data holds 1: the file is cut short, or the header's count is too "
     "high"},
    {"pcd_ascii_more", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 1\nDATA ascii\n1 2 3\n4 5 6\n",
     "scan:7: POINTS is 1 but the data holds more: the header's count is too low, or something "
     "else follows the points"},
    {"pcd_ascii_short_line", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 1\nDATA ascii\n1 2\n",
     "scan:6: 2 values; the fields need 3"},
    {"pcd_ascii_only_point_not_finite",
     "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 1\nDATA ascii\n1 nan 3\n",
     "scan: no points with finite coordinates (1 skipped)"},
    {"pcd_points_too_large",
     "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 99999999999999999999\nDATA ascii\n",
     "scan:4: POINTS '99999999999999999999' is too large"},
    {"pcd_width_not_a_count", "FIELDS x y z\nWIDTH -3\n", "scan:2: bad WIDTH '-3'"},
    {"pcd_count_too_large", "FIELDS x y z n\nSIZE 4 4 4 4\nTYPE F F F F\nCOUNT 1 1 1 2000000\n",
     "scan:4: COUNT '2000000' is too large (at most 1000000)"},
    {"pcd_binary_truncated", PcdBinaryXyz(2, {1, 2, 3, 4}),
     "scan: POINTS is 2 but the data holds 1: the file is cut short, or the header's count is too "
     "high"},
    {"pcd_binary_more", PcdBinaryXyz(1, {1, 2, 3, 4, 5, 6}),
     "scan: POINTS is 1 but the data holds more: the header's count is too low, or something "
     "else follows the points"},
    {"pcd_compressed_wrong_size", PcdCompressed(25, 20, std::string(25, '\0')),
     "scan: the compressed data unpacks to 20 bytes, the header's points need 24: POINTS or the "
     "fields' SIZE and COUNT do not describe this data"},
    {"pcd_compressed_reference_before_start", PcdCompressed(3, 24, "\xE0\x0B\x03"), kCorrupt},
    {"pcd_compressed_truncated", PcdCompressed(25, 24, std::string(10, '\x17')),
     "scan: the compressed data is cut short: the file is incomplete; copy or save it again "
     "from its source"},
    {"pcd_compressed_short_output", PcdCompressed(5, 24, "\x03\0\0\x80\x3f"s), kCorrupt},
    // The header (64 bytes of fields and sizes, 23 of DATA), 8 bytes of
    // sizes and 25 of packed data end at byte 120.
    {"pcd_compressed_then_not_zeros", PcdCompressedLiterals() + "\0\0\x01"s,
     "scan: the compressed points end at byte 120 and are followed by data that is not zero "
     "padding: if it is not part of this scan, keep the file's first 120 bytes (head -c 120)"},
    // Lines past the limit, in a header and in ascii data
    {"ply_header_line_too_long",
     "ply\nformat ascii 1.0\ncomment " + std::string(scan::kMaxLineBytes, 'c') + "\nend_header\n",
     "scan:3: header line too long"},
    {"pcd_header_line_too_long", "VERSION " + std::string(scan::kMaxLineBytes, '7') + "\n",
     "scan:1: header line too long"},
    {"ply_ascii_line_too_long",
     std::string(kPlyXyzAscii1) + "1 2 3\n" + std::string(scan::kMaxLineBytes + 1, ' ') + "\n",
     "scan:9: line longer than 1048576 bytes"},
    {"pcd_ascii_line_too_long",
     "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 1\nDATA ascii\n" +
         std::string(scan::kMaxLineBytes + 1, ' ') + "\n1 2 3\n",
     "scan:6: line longer than 1048576 bytes"},
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, OneLineNamingTheFile) {
  const BadCase& c = GetParam();
  // The name given here is the "scan" that opens every message in the table. It has no extension,
  // so each row depends on its content alone.
  const ScanReadResult r = Read(c.content, "scan");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, c.error);
  // This would follow from the comparison above as long as no expected text has a line break. It
  // states the rule separately, so that a row with a two-line message fails as well.
  EXPECT_EQ(r.error.find('\n'), std::string::npos);
  EXPECT_TRUE(r.cloud.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                           return std::string(info.param.name);
                         });

// === One cloud, every format

// LZF as literal runs only (at most 32 bytes each): what any reader of
// the format must take.
std::string LzfLiterals(const std::string& data) {
  // Each run is a control byte with the length less one, followed by the bytes themselves. The 36
  // bytes of three points become a run of 32 and a run of 4: the control byte 31, 32 bytes, the
  // control byte 3 and 4 bytes, 38 in all. Empty input gives an empty stream.
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 32) {
    // The last run takes what is left. A run may not exceed 32 bytes, since a control byte of 32
    // or more would be read as a back reference.
    const std::size_t n = std::min<std::size_t>(32, data.size() - i);
    out += static_cast<char>(n - 1);
    out += data.substr(i, n);
  }
  return out;
}

TEST(SameCloud, EveryFormatReadsTheSameNumbers) {
  // The numbers are kept as the strings that go into the text files, and the floats for the binary
  // files are parsed from the same strings. All formats thus start from one source, and no
  // rounding from printing a number comes in between.
  const char* text_values[][3] = {
      {"0.1", "-12345.678", "3.3333333"}, {"1e-7", "51.25", "-0.3"}, {"7", "-8.5e3", "0.7"}};
  const std::size_t n = 3;
  std::vector<float> v;  // x, y, z of each point, as the binary files hold them
  // The text file separates its columns with semicolons and still uses decimal points, a pairing
  // in which the reader must not take a point for anything else. The ASCII PLY gets the same
  // strings with blanks between them.
  std::string text = "x;y;z\n", ply_ascii =
                                    "ply\nformat ascii 1.0\nelement vertex 3\n"
                                    "property float x\nproperty float y\n"
                                    "property float z\nend_header\n";
  for (const auto& p : text_values) {
    text += std::string(p[0]) + ";" + p[1] + ";" + p[2] + "\n";
    ply_ascii += std::string(p[0]) + " " + p[1] + " " + p[2] + "\n";
    // The order x, y, z of each point is kept in one flat vector, so value k of point i is v[3 * i
    // + k]. The loops below rely on that, both to write the columns and to compare.
    for (const char* s : p) v.push_back(std::stof(s));
  }
  const std::string ply_header =
      "\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
  // The first three take the values point by point and differ in header and byte order. The last
  // has no header: it collects the columns that are then packed for the compressed file.
  Bytes le, be(true), pcd, soa;
  le.text("ply\nformat binary_little_endian 1.0" + ply_header);
  be.text("ply\nformat binary_big_endian 1.0" + ply_header);
  pcd.text("FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 3\nDATA binary\n");
  for (float f : v) {
    le.put(f);
    be.put(f);
    pcd.put(f);
  }
  // The compressed layout holds all x, then all y, then all z, so the axis is the outer loop. With
  // the loops swapped the file would still unpack to 36 bytes and read without an error, but with
  // coordinates mixed between points.
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = 0; i < n; ++i) soa.put(v[3 * i + k]);
  const std::string packed = LzfLiterals(soa.str());
  Bytes compressed;
  // The two sizes come straight after the DATA line, packed before unpacked, here 38 and 36. They
  // must match what follows, as the reader finds the end of the block by the first and checks the
  // second against the header.
  compressed.text("FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 3\nDATA binary_compressed\n")
      .put(static_cast<std::uint32_t>(packed.size()))
      .put(static_cast<std::uint32_t>(soa.str().size()))
      .text(packed);

  const std::pair<const char*, std::string> files[] = {{"text", text},
                                                       {"ply ascii", ply_ascii},
                                                       {"ply little endian", le.str()},
                                                       {"ply big endian", be.str()},
                                                       {"pcd binary", pcd.str()},
                                                       {"pcd compressed", compressed.str()}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.first);
    const ScanReadResult r = Read(f.second, f.first);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.cloud.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      // The cast puts both sides on the same precision. From text, 0.1 arrives as the double
      // nearest to 0.1, while a binary file gives 0.1f widened to a double, which differs from the
      // ninth digit on. Rounded to float the two are equal.
      EXPECT_EQ(static_cast<float>(r.cloud.x[i]), v[3 * i]) << "point " << i;
      EXPECT_EQ(static_cast<float>(r.cloud.y[i]), v[3 * i + 1]) << "point " << i;
      EXPECT_EQ(static_cast<float>(r.cloud.z[i]), v[3 * i + 2]) << "point " << i;
    }
  }
}

// === One more field per point, in step with the points kept

// Four pixels, the second invalid, with labels up to the largest a U4
// holds, through the LZF writer.
std::string LabelledCompressedPcd() {
  // This is called from the initialiser of kExtra, so it runs while the program starts and not
  // within a test. It goes through a temporary file because the writer takes a path, and it
  // returns the bytes so that the case can be read from memory like the others.
  PointCloud cloud;
  cloud.push_back(1, 2, 3);
  cloud.push_back(NAN, NAN, NAN);
  cloud.push_back(-0.5, 0.25, 8);
  cloud.push_back(4, 5, 6);
  // There is one label for each pixel, the invalid one included. Dropping that pixel must drop its
  // 0 as well, which leaves 1, 25 and 4294967295. If the reader skipped the point but kept its
  // label, every later label would sit one place too early.
  const std::vector<std::uint32_t> labels = {1, 0, 25, 4294967295u};
  const std::string path =
      std::string(TEST_BINARY_DIR) + "/labelled_pcd_" + std::to_string(getpid());
  std::string error;
  // The cloud's four pixels are given as 2 by 2. The labels are passed by address as the last
  // argument, which the padding test leaves out.
  EXPECT_TRUE(write_pcd_compressed(path, cloud, 2, 2, &error, &labels)) << error;
  const std::string bytes = test::read_file(path);
  std::remove(path.c_str());
  return bytes;
}

// Differs from GoodCase by the column that is read along with the points. The expected points and
// the extra values have the same length, one value for each point kept, and skipped points appear
// in neither.
struct ExtraCase {
  const char* name;
  std::string content;
  std::vector<P> expected;
  std::vector<double> extra;  // of each point kept
  std::uint64_t skipped = 0;
};

void PrintTo(const ExtraCase& c, std::ostream* os) { *os << c.name; }

// The extra column stands before, between and after the coordinates, and next to lists or fields
// of several values. In ply_ascii_between_lists the line "1 2 7 7 0.5 2 3" is x = 1, a list of two
// (7 and 7), the label 0.5, then y = 2 and z = 3. In pcd_binary_label_first the label is a signed
// 16-bit number at the start of a 22-byte record, so -300 checks its sign.
const ExtraCase kExtra[] = {
    {"pcd_ascii",
     "FIELDS x y z label\nSIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 1\nPOINTS 3\nDATA ascii\n"
     "1 2 3 7\nnan nan nan 0\n4 5 6 21\n",
     {{1, 2, 3}, {4, 5, 6}},
     {7, 21},
     1},
    {"pcd_binary_label_first",
     Bytes()
         .text("FIELDS label x y z n\nSIZE 2 4 4 4 4\nTYPE I F F F F\nCOUNT 1 1 1 1 2\n"
               "POINTS 2\nDATA binary\n")
         .put<std::int16_t>(-300)
         .put<float>(1)
         .put<float>(2)
         .put<float>(3)
         .put<float>(9)
         .put<float>(9)
         .put<std::int16_t>(32767)
         .put<float>(4)
         .put<float>(5)
         .put<float>(6)
         .put<float>(9)
         .put<float>(9)
         .str(),
     {{1, 2, 3}, {4, 5, 6}},
     {-300, 32767}},
    {"pcd_compressed",
     LabelledCompressedPcd(),
     {{1, 2, 3}, {-0.5, 0.25, 8}, {4, 5, 6}},
     {1, 25, 4294967295.0},
     1},
    {"ply_ascii_between_lists",
     "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty list uchar int n\n"
     "property float label\nproperty float y\nproperty float z\nelement face 1\n"
     "property list uchar int vertex_indices\nend_header\n"
     "1 2 7 7 0.5 2 3\n4 0 -1e3 5 6\n3 0 1 1\n",
     {{1, 2, 3}, {4, 5, 6}},
     {0.5, -1000}},
    {"ply_binary_big_endian_fixed",
     Bytes(true)
         .text("ply\nformat binary_big_endian 1.0\nelement vertex 3\nproperty double x\n"
               "property double y\nproperty double z\nproperty uchar label\nend_header\n")
         .put<double>(1)
         .put<double>(2)
         .put<double>(3)
         .put<std::uint8_t>(200)
         .put<double>(NAN)
         .put<double>(0)
         .put<double>(0)
         .put<std::uint8_t>(1)
         .put<double>(4)
         .put<double>(5)
         .put<double>(6)
         .put<std::uint8_t>(0)
         .str(),
     {{1, 2, 3}, {4, 5, 6}},
     {200, 0},
     1},
    {"ply_binary_vertex_with_a_list",
     Bytes()
         .text("ply\nformat binary_little_endian 1.0\nelement vertex 2\n"
               "property list uchar float n\nproperty float x\nproperty float y\n"
               "property float z\nproperty int label\nend_header\n")
         .put<std::uint8_t>(1)
         .put<float>(9)
         .put<float>(1)
         .put<float>(2)
         .put<float>(3)
         .put<std::int32_t>(-5)
         .put<std::uint8_t>(0)
         .put<float>(4)
         .put<float>(5)
         .put<float>(6)
         .put<std::int32_t>(40)
         .str(),
     {{1, 2, 3}, {4, 5, 6}},
     {-5, 40}},
};

class ExtraField : public ::testing::TestWithParam<ExtraCase> {};

TEST_P(ExtraField, ValueOfEachPointKept) {
  const ExtraCase& c = GetParam();
  ScanReadOptions options;
  // Each table row calls its column "label", so the option is the same for all of them and the
  // body needs no case of its own for any format.
  options.extra_field = "label";
  const ScanReadResult r = read_scan_memory(c.content.data(), c.content.size(), "scan", options);
  EXPECT_TRUE(CloudIs(r, c.expected));
  // The values are compared as doubles without a tolerance. The largest, 4294967295, needs 32 bits
  // and would be rounded if it passed through a float on the way.
  EXPECT_EQ(r.extra, c.extra);
  EXPECT_EQ(r.skipped, c.skipped);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtraField, ::testing::ValuesIn(kExtra),
                         [](const ::testing::TestParamInfo<ExtraCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ExtraField, RefusedWhereTheFileHasNone) {
  // The header stops after x so that each PLY case can finish it in its own way, once without a
  // label and once with a label that is a list.
  const std::string ply_header = "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n";
  // Refusals come in two kinds. PLY and PCD can carry a further field, so they are refused for the
  // field itself: it is absent, is a list or has the wrong COUNT. Text and LAS are refused as
  // formats, even though the text case does have a header that names a label column. Two PCD cases
  // bring no data lines, since the header alone settles them.
  const struct {
    const char* name;
    std::string content;
    std::string error;
  } cases[] = {
      {"pcd_without_it", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nPOINTS 1\nDATA ascii\n1 2 3\n",
       "scan: no field 'label' (FIELDS x y z)"},
      {"pcd_count_3",
       "FIELDS x y z label\nSIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 3\nPOINTS 1\nDATA ascii\n",
       "scan: field label has COUNT 3: the extra field needs COUNT 1"},
      {"pcd_coordinate_count_2",
       "FIELDS x y z label\nSIZE 4 4 4 4\nTYPE F F F U\nCOUNT 2 1 1 1\nPOINTS 1\nDATA ascii\n",
       "scan: field x has COUNT 2: a coordinate needs COUNT 1"},
      {"ply_without_it", ply_header + "property float y\nproperty float z\nend_header\n1 2 3\n",
       "scan: the vertex element has no property 'label' (it has x y z)"},
      {"ply_list",
       ply_header + "property float y\nproperty float z\nproperty list uchar int label\n"
                    "end_header\n1 2 3 0\n",
       "scan: the vertex property 'label' is a list: the extra field must be one scalar"},
      {"text", "x y z label\n1 2 3 4\n",
       "scan: text has no field 'label': an extra field is read from PLY and PCD files"},
      {"las", test::LasFile(test::LasLayout()),
       "scan: las has no field 'label': an extra field is read from PLY and PCD files"},
  };
  ScanReadOptions options;
  options.extra_field = "label";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScanReadResult r = read_scan_memory(c.content.data(), c.content.size(), "scan", options);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    // The caller must not find part of a column after a refusal, just as BadInput demands an empty
    // cloud.
    EXPECT_TRUE(r.extra.empty());
  }
}

// === Compressed PCD as PCL's writer leaves it: zero bytes after the block

TEST(PaddedCompressedPcd, ZerosAfterTheBlockAreReadAndOtherBytesRefused) {
  // 6 x 10 pixels on a grid of quarters (floats hold them exactly), in
  // rows that repeat so that LZF refers back, and 9 invalid pixels.
  PointCloud cloud;
  // This gets just the pixels with finite coordinates, in the order in which they are written, so
  // the reader's result can be compared with it directly.
  std::vector<P> expected;
  for (int i = 0; i < 60; ++i) {
    // Pixel i lies in column i % 6 and row i / 6. For i = 8 that is column 2 of row 1, so x = 0.5,
    // y = -0.5 and z = 1.5.
    const double x = 0.25 * (i % 6), y = -0.5 * (i / 6), z = 1.0 + 0.25 * (i % 3);
    // True for i = 3, 10, 17 and so on up to 59, nine pixels in all. The count of 9 expected below
    // belongs to this condition and to the 60 of the loop.
    if (i % 7 == 3) {
      cloud.push_back(NAN, NAN, NAN);
      continue;
    }
    cloud.push_back(x, y, z);
    expected.push_back({x, y, z});
  }
  const std::string path = std::string(TEST_BINARY_DIR) + "/padded_pcd_" + std::to_string(getpid());
  std::string error;
  ASSERT_TRUE(write_pcd_compressed(path, cloud, 6, 10, &error)) << error;
  const std::string written = test::read_file(path);
  std::remove(path.c_str());
  // The DATA line has 23 characters with its line end, so this is where the two size words start,
  // with the packed data behind them. The piece from here to the end is one complete block, which
  // a case below appends a second time.
  const std::size_t data_at = written.find("DATA binary_compressed\n") + 23;
  ASSERT_LT(data_at, written.size());
  // The writer ends the file with the packed data, so the length of what it wrote is the position
  // where the points end. The message must name this position in both refused cases and not that
  // of the first byte that is not zero.
  const std::string end = std::to_string(written.size());
  const std::string refused = ": the compressed points end at byte " + end +
                              " and are followed by data that is not zero padding: if it is not "
                              "part of this scan, keep the file's first " +
                              end + " bytes (head -c " + end + ")";
  struct Case {
    const char* name;
    std::string tail;
    bool ok;
  };
  // The accepted tails run from nothing to more zeros than one read buffer holds, so the check has
  // to go on across a refill. The last row puts its single non-zero byte behind 5000 zeros, which
  // a reader that looked at just the first few bytes of the tail would accept.
  const Case cases[] = {
      {"nothing", "", true},
      {"one_zero", std::string(1, '\0'), true},
      {"zeros_as_pcl_leaves_them", std::string(3889, '\0'), true},
      {"zeros_past_the_read_buffer", std::string(scan::kBufferBytes + 100, '\0'), true},
      {"a_second_block", written.substr(data_at), false},
      {"zeros_then_a_byte", std::string(5000, '\0') + "\x01", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a file of its own, because the tail is met here through the file reader's
    // buffer and not in memory.
    test::TempFile file(written + c.tail);
    const ScanReadResult r = read_scan_file(file.path());
    if (c.ok) {
      EXPECT_TRUE(CloudIs(r, expected));
      EXPECT_EQ(r.skipped, 9u);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, file.path() + refused);
    }
  }
}

// === Files and standard input, read in blocks

struct Progress {
  // Both lists grow by one entry with each call, so entry i of one belongs to entry i of the
  // other.
  std::vector<std::uint64_t> done, total;
  // The function returned holds a pointer to this object. The object has to stay where it is until
  // the read is over, which is why the tests keep it in a local variable beside the call.
  ReadProgress callback() {
    return [this](std::uint64_t d, std::uint64_t t) {
      done.push_back(d);
      total.push_back(t);
    };
  }
};

// Points i, i / 4 and -i written as text: large enough that lines and
// records straddle the reader's blocks.
std::string ManyPointsText(int n) {
  // The fraction is put together from integers, which keeps it exact: i = 7 gives "7 1.75 -7" and
  // i = 4 gives "4 1.0 -4". Point 0 has "-0" as its z, which compares equal to 0.
  std::string s;
  for (int i = 0; i < n; ++i)
    s += std::to_string(i) + " " + std::to_string(i / 4) + "." + std::to_string(25 * (i % 4)) +
         " -" + std::to_string(i) + "\n";
  return s;
}

std::string ManyPointsPly(int n) {
  Bytes b;
  b.text("ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(n) +
         "\nproperty float x\nproperty float y\nproperty float z\nend_header\n");
  // All values are exact as floats: the numbers stay far below 2^24, and quarters need just two
  // more bits. The text and the PLY can therefore be checked by the same function without a
  // tolerance.
  for (int i = 0; i < n; ++i) b.put<float>(i).put<float>(i / 4.0f).put<float>(-i);
  return b.str();
}

::testing::AssertionResult IsManyPoints(const ScanReadResult& r, int n) {
  // The size is checked before the coordinates are indexed, and the first difference ends the
  // check. A shift by one byte or one line would otherwise produce hundreds of thousands of
  // messages.
  if (!r.ok) return ::testing::AssertionFailure() << r.error;
  if (r.cloud.size() != static_cast<std::size_t>(n))
    return ::testing::AssertionFailure() << r.cloud.size() << " points, " << n << " expected";
  for (int i = 0; i < n; ++i) {
    if (r.cloud.x[i] != i || r.cloud.y[i] != i / 4.0 || r.cloud.z[i] != -i)
      return ::testing::AssertionFailure() << "point " << i << ": (" << r.cloud.x[i] << ", "
                                           << r.cloud.y[i] << ", " << r.cloud.z[i] << ")";
  }
  return ::testing::AssertionSuccess();
}

TEST(ScanFile, ReadsInBlocksAndReportsProgress) {
  const int n = 400000;  // about 7 MB of text, 4.8 MB of PLY: more than one block
  const std::string contents[] = {ManyPointsText(n), ManyPointsPly(n)};
  for (const std::string& content : contents) {
    test::TempFile file(content);
    Progress progress;
    const ScanReadResult r = read_scan_file(file.path(), progress.callback());
    EXPECT_TRUE(IsManyPoints(r, n));
    // A single call would mean that progress was reported only at the end, or that the file went
    // through in one piece. Two is the least that shows a read in steps.
    ASSERT_GE(progress.done.size(), 2u);
    for (std::size_t i = 0; i < progress.done.size(); ++i) {
      // The total has to be the file's size in bytes from the first call on. Together with the
      // last value of done, this makes the final fraction exactly 1.
      EXPECT_EQ(progress.total[i], content.size());
      if (i > 0) {
        EXPECT_GE(progress.done[i], progress.done[i - 1]);
      }
    }
    EXPECT_EQ(progress.done.back(), content.size());
  }
}

TEST(ScanFile, OverlongLineInAFile) {
  test::TempFile file(std::string(2 * scan::kMaxLineBytes, ' ') + "\n1 2 3\n");
  const ScanReadResult r = read_scan_file(file.path());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, std::string(file.path()) + ":1: line longer than 1048576 bytes");
}

TEST(ScanFile, SystemErrorsNameTheFile) {
  // On Linux a directory can be opened for reading and fails at the first read, while the second
  // name fails on opening. The two thus take different ways to an error, and both must give the
  // path followed by the system's own text.
  const std::string dir = TEST_BINARY_DIR;
  ScanReadResult r = read_scan_file(dir);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, dir + ": Is a directory");
  r = read_scan_file(dir + "/no_such_scan.xyz");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, dir + "/no_such_scan.xyz: No such file or directory");
}

// Runs read_scan_file("-") with standard input a pipe that another thread
// fills with content.
ScanReadResult ReadFromPipe(const std::string& content, Progress* progress) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // A copy of the real standard input is kept, so that it can be put back for the tests that run
  // later in the same process.
  const int saved = dup(0);
  dup2(fds[0], 0);
  // Descriptor 0 is now the pipe's reading end, so the first number for it is no longer needed.
  // Keeping it would leave the pipe open for reading after standard input has been restored.
  close(fds[0]);
  // A pipe holds a limited amount, 64 KiB by default on Linux, and the contents run to megabytes.
  // Writing everything before reading would block for good, so the writing goes on in a second
  // thread while this one reads.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < content.size()) {
      // A write to a pipe may take fewer bytes than offered, so the loop goes on from where the
      // last one stopped. An error ends it, and the reader then sees a shorter input.
      const ssize_t k = write(fds[1], content.data() + done, content.size() - done);
      if (k <= 0) break;
      done += static_cast<std::size_t>(k);
    }
    // Closing the writing end is what gives the reader its end of input. Without it the read would
    // wait for more after the last byte.
    close(fds[1]);
  });
  const ScanReadResult r = read_scan_file("-", progress->callback());
  // The thread uses content and fds by reference, so it has to finish before they go out of scope.
  // It must also finish before descriptor 0 is replaced below: that closes the last reading end,
  // and a write still under way would then raise SIGPIPE. An input that the reader gives up on
  // early therefore has to fit in the pipe.
  writer.join();
  dup2(saved, 0);
  close(saved);
  return r;
}

// Reads content as standard input from a pipe, in a child process whose
// address space may grow by no more than 256 MiB, and returns its message:
// a reader that gave a header's claims memory before the data came would
// fail for want of it.
std::string ReadPipeInLittleMemory(const std::string& content) {
  // One pipe takes the input to the child and the other brings its message back. Each has a
  // reading end at index 0 and a writing end at index 1.
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    // The child inherits both ends of both pipes. If it kept this writing end, it would itself
    // hold its input open and never reach the end of it.
    close(in[1]);
    close(out[0]);
    dup2(in[0], 0);
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      // The first number in statm is the size of the process's whole address space in pages. If it
      // cannot be read, pages is 0 and the child leaves with status 2 below instead of setting a
      // limit that means nothing.
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    // RLIMIT_AS counts everything mapped, including what the test program already had before the
    // fork. The limit is therefore set relative to the present size: with 10000 pages of 4096
    // bytes in use it comes to 40960000 + 268435456 bytes.
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{256} << 20);
    const rlimit as = {limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &as) != 0) _exit(2);
    const std::string error = read_scan_file("-").error;
    // Only the message travels back, so the parent cannot tell an empty one from a read that
    // succeeded. Both would differ from the text a case expects.
    const ssize_t written = write(out[1], error.data(), error.size());
    // The child leaves through _exit, which does not run exit handlers or flush output buffers
    // copied from the parent; otherwise, text the parent had buffered could appear twice. Status 3
    // says that the message did not go out whole, 2 that no limit was set.
    _exit(written == static_cast<ssize_t>(error.size()) ? 0 : 3);
  }
  close(in[0]);
  // With this end still open in the parent, the reading loop below would not see the end of the
  // message after the child is gone.
  close(out[1]);
  // Small inputs: the pipe holds them whole.
  const ssize_t sent = write(in[1], content.data(), content.size());
  // The close ends the child's input. It has to come before the message is read, since the child
  // sends nothing until its read is over and each side would wait for the other.
  close(in[1]);
  std::string message;
  char buffer[512];
  // The loop ends at 0, when the child has closed its end, or at a negative result. The signed
  // type of n matters, as an error would otherwise look like a huge count.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(sent, static_cast<ssize_t>(content.size()));
  // A child that ran out of memory and was ended by a signal fails WIFEXITED, so it shows up here
  // even if part of a message had arrived.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return message;
}

TEST(ScanStdin, HeadersThatClaimGigabytesTakeNoMemoryFromAPipe) {
#if UNDER_ADDRESS_SANITIZER
  // The skip returns from the test body at once. The rest is still compiled in such a build, which
  // keeps it from falling out of step with the other code.
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer (it reserves "
                  "terabytes of shadow memory)";
#endif
  // 357913941 points of 12 bytes: 4294967292 bytes unpacked from a claimed
  // 4 GiB of packed data (the LZF ratio allows it), of which 10 arrive.
  Bytes pcd;
  // The unpacked size agrees with the header, 357913941 times 12, so the reader cannot refuse the
  // file for a mismatch. It has to find out from the data itself that the stream ends early.
  pcd.text(
         "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nPOINTS 357913941\n"
         "DATA binary_compressed\n")
      .put<std::uint32_t>(0xFFFFFFFFu)
      .put<std::uint32_t>(4294967292u)
      .text(std::string(10, '\x1f'));
  // Six integers make the records of two points, while the header declares 1000000000000000. The
  // read must therefore fail at point 3, after it has taken the two that are there.
  test::LasLayout las;
  las.minor = 4;
  las.format_byte = 6;
  las.record_length = 30;
  las.xyz = {1, 2, 3, 4, 5, 6};
  las.declared = 1000000000000000;
  struct Case {
    const char* name;
    std::string content;
    std::string error;
  };
  // Each claim is far beyond the 256 MiB the child may add. The messages begin with "stdin", the
  // name the reader uses when the path is "-".
  const Case cases[] = {
      {"compressed pcd", pcd.str(),
       "stdin: the compressed data is cut short: the file is incomplete; copy or save it again "
       "from its source"},
      {"binary ply", PlyBinaryXyz(100000000000000000ull, {1, 2, 3}),
       "stdin: the data ends before vertex 2 of 100000000000000000: the file is cut short, or the "
       "header's count is too high"},
      {"las", test::LasFile(las), "stdin: the data ends before point 3 of 1000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadPipeInLittleMemory(c.content), c.error);
  }
}

TEST(ScanStdin, ReadsAPipeOfUnknownSize) {
  const int n = 400000;
  for (const std::string& content : {ManyPointsText(n), ManyPointsPly(n)}) {
    Progress progress;
    const ScanReadResult r = ReadFromPipe(content, &progress);
    EXPECT_TRUE(IsManyPoints(r, n));
    ASSERT_FALSE(progress.total.empty());
    // The size of a pipe cannot be known ahead, and 0 stands for that in each call. The bytes done
    // still have to add up to the whole content at the end.
    for (std::uint64_t t : progress.total) EXPECT_EQ(t, 0u);
    EXPECT_EQ(progress.done.back(), content.size());
  }
  Progress progress;
  // A small input that fails on its second line: the line number has to be counted for a pipe as
  // it is for a file. The ten bytes fit in the pipe, so the writing thread finishes although the
  // reader stops early.
  const ScanReadResult r = ReadFromPipe("1 2 3\n4 5\n", &progress);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "stdin:2: a point needs three numbers; the line holds 2");
}

// === LZF on its own: literal runs, short and long back references, and
// every way a stream can be malformed; the size a stream unpacks to, found
// without unpacking it, agrees.

TEST(LzfDecompress, BackReferencesAndMalformedStreams) {
  // The farthest distance a short stream can show: 257 back, which needs
  // the high bits in the control byte (0x21: length 1 + 2, high bits 1).
  std::string far = "\x1f"s + std::string(32, 'a');
  // After the first run of 32 letters, seven more runs bring the output to 256 bytes. The single
  // "c" that follows makes it 257, the distance needed to reach back to the very first byte.
  for (int run = 0; run < 7; ++run) far += "\x1f"s + std::string(32, 'b');
  // The literal is split after "\x00" because a hexadecimal escape takes all hex digits that
  // follow, and c is one. The suffix at the end applies to the joined literal and keeps its zero
  // bytes.
  far +=
      "\x00"
      "c"
      "\x21\x00"s;
  // The last three letters are copied from the start of the output. A decoder that dropped the
  // high bits of the distance would go back 1 instead of 257 and produce "cccc" at the end.
  const std::string far_out = std::string(32, 'a') + std::string(224, 'b') + "caaa";
  // The size of the output is given separately from the expected text, so a case can offer a
  // buffer that is too small or too large for its stream.
  struct Case {
    const char* name;
    std::string in;
    std::size_t out_size;
    bool ok;
    std::string out;
    long decoded;  // what lzf_decoded_size finds; -1: malformed
  };
  // Malformed streams give -1 for the decoded size, but the last two rows give 3: their streams
  // are in order and just do not fit the buffer offered. Unpacking has to fail in both directions,
  // since an output that is not filled completely counts as an error too. In the overlapping row,
  // 0x60 is the length code 3 with distance 1, so one z is copied five times.
  const Case cases[] = {
      {"literal",
       "\x02"
       "abc"s,
       3, true, "abc", 3},
      // "abcd" then 4 bytes from 4 back (length code 2: 2 + 2).
      {"short_reference",
       "\x03"
       "abcd"
       "\x40\x03"s,
       8, true, "abcdabcd", 8},
      // One byte copied over itself: distance 1, length 3 + 2.
      {"overlapping_reference",
       "\x00"
       "z"
       "\x60\x00"s,
       6, true, "zzzzzz", 6},
      {"far_reference", far, far_out.size(), true, far_out, static_cast<long>(far_out.size())},
      {"reference_before_start",
       "\x00"
       "a"
       "\x20\x01"s,
       4, false, "", -1},
      {"literal_past_input",
       "\x05"
       "ab"s,
       6, false, "", -1},
      {"missing_distance_byte",
       "\x00"
       "a"
       "\x20"s,
       4, false, "", -1},
      {"missing_length_byte",
       "\x00"
       "a"
       "\xE0"s,
       20, false, "", -1},
      {"output_too_small",
       "\x02"
       "abc"s,
       2, false, "", 3},
      {"output_not_filled",
       "\x02"
       "abc"s,
       4, false, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One byte more than the decompressor is told about, filled with a value that no case writes
    // there. A write past the end changes it and is caught below, for the failing streams as well.
    std::vector<unsigned char> out(c.out_size + 1, 0xEE);
    const bool ok = scan::lzf_decompress(reinterpret_cast<const unsigned char*>(c.in.data()),
                                         c.in.size(), out.data(), c.out_size);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(out.begin(), out.begin() + c.out_size), c.out);
    }
    EXPECT_EQ(out[c.out_size], 0xEE) << "wrote past the end";
    std::uint64_t decoded = 0;
    // This call gets no buffer size, so its answer depends on the stream alone. That is why it can
    // succeed where the unpacking above fails.
    const bool well_formed = scan::lzf_decoded_size(
        reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(), &decoded);
    EXPECT_EQ(well_formed, c.decoded >= 0);
    if (well_formed) {
      EXPECT_EQ(decoded, static_cast<std::uint64_t>(c.decoded));
    }
  }
}

// === An even sample, kept as the points stream by

// Text lines whose x is the point's number, a "nan" line at each position
// of `gaps` (skipped, and not counted as a point).
std::string NumberedPoints(int n, const std::vector<int>& gaps = {}) {
  std::string s;
  // The gaps are walked once along with the points, so they have to be in ascending order and
  // below n; one that is out of order would stop the walk. With five points and gaps 0, 2 and 4,
  // the lines are nan, 0, 1, nan, 2, 3, nan, 4. A number given twice yields two nan lines.
  for (int i = 0, g = 0; i < n; ++i) {
    while (g < (int)gaps.size() && gaps[g] == i) s += "nan 0 0\n", ++g;
    s += std::to_string(i) + " 0 0\n";
  }
  return s;
}

// The points carry their own number as x, so the list of those kept can be compared with the x
// column directly and shows which points were chosen, not just how many.
struct SampleCase {
  const char* name;
  int points;             // numbered 0 .. points - 1
  std::vector<int> gaps;  // nan lines before these points
  std::size_t sample;
  std::vector<double> kept;  // worked out by hand
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

// Up to 2 * sample points, point floor(i * N / sample) is kept; past that
// every stride-th point is held (stride doubling whenever the 2 * sample
// places fill: for 2 of 10 points, 0 1 2 3, then 0 2 4 6, then 0 4 8) and
// `sample` of those are taken evenly (0 and 4).
const SampleCase kSamples[] = {
    {"none", 0, {}, 2, {}},
    {"one", 1, {}, 2, {0}},
    {"fewer_than_the_sample", 2, {}, 3, {0, 1}},
    {"three_of_five_places_held", 3, {}, 2, {0, 1}},
    {"all_places_held", 4, {}, 2, {0, 2}},
    {"stride_two", 5, {}, 2, {0, 2}},
    {"stride_four", 10, {}, 2, {0, 4}},
    // 0 .. 19 held, then 0 2 .. 24 (13): entries floor(i * 13 / 10).
    {"ten_of_twenty_five", 25, {}, 10, {0, 2, 4, 6, 10, 12, 14, 18, 20, 22}},
    {"nan_points_are_not_counted", 5, {0, 2, 4}, 2, {0, 2}},
};

class ScanSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(ScanSample, KeepsAnEvenSampleInBoundedPlaces) {
  const SampleCase& c = GetParam();
  ScanReadOptions options;
  options.sample = c.sample;
  const std::string text = NumberedPoints(c.points, c.gaps);
  const ScanReadResult r = read_scan_memory(text.data(), text.size(), "scan", options);
  // With no points at all a sample does not change the outcome: the read fails as it does without
  // one. There is nothing further to compare, so the test ends here.
  if (c.points == 0) {
    EXPECT_FALSE(r.ok);
    return;
  }
  ASSERT_TRUE(r.ok) << r.error;
  // This counts the points in the input, not those kept, so a caller can still learn the size of
  // the scan. Skipped lines are counted apart and do not take part in the numbering.
  EXPECT_EQ(r.points, (std::uint64_t)c.points);
  EXPECT_EQ(r.skipped, c.gaps.size());
  EXPECT_EQ(r.cloud.x, c.kept);
  // The capacity is checked and not the size, because the size is already the small sample by now.
  // A vector left to grow by doubling would reach 32 places for a sample of 10, above the 20
  // allowed.
  EXPECT_LE(r.cloud.x.capacity(), 2 * c.sample);
}

INSTANTIATE_TEST_SUITE_P(Scan, ScanSample, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<SampleCase>& i) {
                           return std::string(i.param.name);
                         });

// A million points stream through a sample of 1000 in its 2000 places,
// spread over the whole file: the first is point 0, the last within a
// stride (1024, the power of two that leaves at most 2000 of a million
// held) of the end, and no gap between two kept exceeds two strides.
TEST(ScanSampleOfAMillion, SpreadsOverTheWholeFile) {
  const int n = 1000000;
  ScanReadOptions options;
  options.sample = 1000;
  const std::string text = NumberedPoints(n);
  const ScanReadResult r = read_scan_memory(text.data(), text.size(), "scan", options);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.points, (std::uint64_t)n);
  ASSERT_EQ(r.cloud.size(), 1000u);
  // The bound is twice the sample, whatever the length of the input. Holding all the points first
  // and thinning them out afterwards would give the same size but a far larger capacity.
  EXPECT_LE(r.cloud.x.capacity(), 2000u);
  EXPECT_EQ(r.cloud.x.front(), 0);
  EXPECT_GE(r.cloud.x.back(), n - 1024);
  for (std::size_t i = 1; i < r.cloud.size(); ++i) {
    // Strictly rising numbers mean that the points come out in file order and that none is kept
    // twice.
    EXPECT_GT(r.cloud.x[i], r.cloud.x[i - 1]);
    EXPECT_LE(r.cloud.x[i] - r.cloud.x[i - 1], 2 * 1024) << "point " << i;
  }
}

// === Compressed PCD: the columns unpacked side by side

// FIELDS with x, y and z among others, so that their columns start at odd
// places and one follows z; packed by Debian's liblzf, whose back
// references reach across the columns. Point i is (i / 2, -(i % 97),
// 1 + i / 100): values that repeat, so that it packs to a fraction.
std::string PcdCompressedWithOtherFields(int n) {
  // The columns are written in the order of the FIELDS line further down, and the two have to stay
  // in step, types included. For n points x starts at byte 4n, ring at 8n, y at 9n, z at 13n and
  // label at 17n, and the end is at 19n.
  Bytes soa;
  for (int i = 0; i < n; ++i) soa.put<std::uint32_t>(0xFF00FFu);  // rgb
  for (int i = 0; i < n; ++i) soa.put<float>(i / 2.0f);           // x
  for (int i = 0; i < n; ++i) soa.put<std::uint8_t>(i % 3);       // ring
  for (int i = 0; i < n; ++i) soa.put<float>(-(float)(i % 97));   // y
  for (int i = 0; i < n; ++i) soa.put<float>(1.0f + i / 100);     // z
  for (int i = 0; i < n; ++i) soa.put<std::uint16_t>(i % 7);      // label
  const std::string raw = soa.str();
  // Data that does not compress grows by one control byte for every 32 bytes, and a sixteenth more
  // leaves room for that. The 64 bytes cover very short input, for which the sixteenth is next to
  // nothing.
  std::string packed(raw.size() + raw.size() / 16 + 64, '\0');
  // lzf_compress returns the number of bytes it wrote, or 0 if the result did not fit in the space
  // given, which is why the check below asks for more than 0.
  const unsigned got =
      lzf_compress(raw.data(), (unsigned)raw.size(), &packed[0], (unsigned)packed.size());
  EXPECT_GT(got, 0u);
  // The buffer was larger than needed, so it is cut to the packed length. Whatever stays behind
  // the stream would be appended to the file as data after the block.
  packed.resize(got);
  Bytes b;
  b.text(
       "FIELDS rgb x ring y z label\nSIZE 4 4 1 4 4 2\nTYPE U F U F F U\nCOUNT 1 1 1 1 1 1\n"
       "WIDTH " +
       std::to_string(n) + "\nHEIGHT 1\nPOINTS " + std::to_string(n) + "\nDATA binary_compressed\n")
      .put<std::uint32_t>(got)
      .put<std::uint32_t>((std::uint32_t)raw.size())
      .text(packed);
  return b.str();
}

// From memory, from a file (read again by position, 64 KiB windows of it)
// and from a pipe (its packed bytes held): the same points, exactly.
TEST(PcdCompressed, ColumnsReadSideBySideFromMemoryAFileAndAPipe) {
  const int n = 40000;  // 19 bytes a point: 760000 unpacked
  const std::string pcd = PcdCompressedWithOtherFields(n);
  // Literal runs alone would make the stream slightly longer than the raw data. A file below half
  // that size must contain back references, which are what makes reading several columns at once
  // hard.
  ASSERT_LT(pcd.size(), 760000u / 2) << "the stream should hold back references";
  test::TempFile file(pcd);
  Progress progress;
  // The three reads are done one after the other, in the order in which they are written, and
  // their results are kept so that one loop can check them all. The progress object is there
  // because ReadFromPipe asks for one; its content is not looked at.
  const std::pair<const char*, ScanReadResult> reads[] = {
      {"memory", read_scan_memory(pcd.data(), pcd.size(), "scan")},
      {"file", read_scan_file(file.path())},
      {"pipe", ReadFromPipe(pcd, &progress)}};
  for (const auto& [how, r] : reads) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.cloud.size(), (std::size_t)n);
    for (int i = 0; i < n; ++i) {
      // The comparisons are exact, since halves up to 20000 and the small whole numbers of y and z
      // are held by a float without rounding. The asserts stop at the first wrong point instead of
      // reporting thousands.
      ASSERT_EQ(r.cloud.x[i], i / 2.0) << "point " << i;
      ASSERT_EQ(r.cloud.y[i], -(i % 97)) << "point " << i;
      ASSERT_EQ(r.cloud.z[i], 1 + i / 100) << "point " << i;
    }
  }
  // The label after z, through a fourth cursor, with every point and with
  // a sample of 1000: each label in step with its point (x is i / 2).
  for (std::size_t sample : {std::size_t{0}, std::size_t{1000}}) {
    SCOPED_TRACE(sample);
    ScanReadOptions options;
    options.extra_field = "label";
    options.sample = sample;
    // The empty braces pass an empty progress callback, which is needed to get to the options
    // behind it.
    const ScanReadResult r = read_scan_file(file.path(), {}, options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.points, (std::uint64_t)n);
    ASSERT_EQ(r.cloud.size(), sample == 0 ? (std::size_t)n : sample);
    ASSERT_EQ(r.extra.size(), r.cloud.size());
    for (std::size_t j = 0; j < r.cloud.size(); ++j)
      ASSERT_EQ(r.extra[j], (int)(2 * r.cloud.x[j]) % 7) << "point " << j;
  }
  // A stream that unpacks to a byte more than promised (one more literal
  // run, the packed size grown to hold it), from memory and from a file.
  std::string longer = pcd;
  // The marker has 18 characters with its line end, so this is the offset of the packed size, the
  // first of the two numbers that precede the stream.
  const std::size_t sizes = longer.find("binary_compressed\n") + 18;
  std::uint32_t packed;
  std::memcpy(&packed, &longer[sizes], 4);
  // The two bytes added are a control byte 0, a literal run of one, and that one byte. The
  // unpacked size is left at 760000 while the stream now yields 760001, so the sizes agree with
  // the header and the excess can be noticed only while unpacking.
  packed += 2;
  std::memcpy(&longer[sizes], &packed, 4);
  // The length is given explicitly because the first byte is zero, and a string made from the bare
  // literal would be empty.
  longer += std::string("\x00\x2a", 2);
  test::TempFile longer_file(longer);
  for (const ScanReadResult& r : {read_scan_memory(longer.data(), longer.size(), "scan"),
                                  read_scan_file(longer_file.path())}) {
    EXPECT_FALSE(r.ok);
    // The two messages begin differently, one with "scan" and one with the file's path, so the
    // test looks for the part they share.
    EXPECT_NE(r.error.find(": the compressed data is corrupt"), std::string::npos) << r.error;
  }
}

}  // namespace
