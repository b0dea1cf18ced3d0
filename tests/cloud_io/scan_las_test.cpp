// The LAS reader: files written here field by field read back exactly
// (each coordinate the record's integer times the scale plus the offset),
// in every version and a spread of point formats, records with extra
// bytes and variable-length records before the points; and one table of
// bad headers (and of LAZ and E57, refused by name) with the message each
// must give.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "cloud_io/scan_reader.h"
#include "scan_fixture.h"
#include "temp_file.h"

namespace {

using namespace std::string_literals;
using test::LasFileWith;
using test::LasLayout;
using test::P;

// Survey coordinates: millimetres on a grid 4.5e6 east and 7.3e6 north.
constexpr double kMillimetre = 0.001;
constexpr double kEast = 4500000, kNorth = 7300000, kUp = 100;
const std::vector<std::int32_t> kSurveyXyz = {
    123456,     -654321, 7,                // 4500123.456, 7299345.679, 100.007
    0,          0,       0,                //
    2147483647, 1,       -2147483647 - 1,  // the integers' ends
};

// What a reader of the format must make of layout: x * scale + offset in
// double, for each point.
std::vector<P> Expected(const LasLayout& layout) {
  std::vector<P> out;
  for (std::size_t i = 0; i + 2 < layout.xyz.size(); i += 3)
    out.push_back({layout.xyz[i] * layout.scale[0] + layout.offset[0],
                   layout.xyz[i + 1] * layout.scale[1] + layout.offset[1],
                   layout.xyz[i + 2] * layout.scale[2] + layout.offset[2]});
  return out;
}

LasLayout Survey(int minor, int format, int record_length) {
  LasLayout s;
  s.minor = minor;
  s.format_byte = format;
  s.record_length = record_length;
  for (int k = 0; k < 3; ++k) s.scale[k] = kMillimetre;
  s.offset[0] = kEast;
  s.offset[1] = kNorth;
  s.offset[2] = kUp;
  s.xyz = kSurveyXyz;
  return s;
}

struct LasCase {
  const char* name;
  LasLayout layout;
};

void PrintTo(const LasCase& c, std::ostream* os) { *os << c.name; }

LasLayout WithRecords(LasLayout s) {
  s.records = {{"LASF_Projection", std::string(100, 'p')}, {"someone", ""}};
  return s;
}

LasLayout WithScales(LasLayout s, double x, double y, double z) {
  s.scale[0] = x;
  s.scale[1] = y;
  s.scale[2] = z;
  return s;
}

const LasCase kLas[] = {
    {"las_1_2_format_1", Survey(2, 1, 28)},
    {"las_1_4_format_6", Survey(4, 6, 30)},
    {"las_1_0_format_0", Survey(0, 0, 20)},
    {"las_1_1_format_1_with_records", WithRecords(Survey(1, 1, 28))},
    {"las_1_3_format_3_with_extra_bytes", Survey(3, 3, 34 + 6)},
    {"las_1_3_format_5", Survey(3, 5, 63)},
    {"las_1_4_format_7_with_records", WithRecords(Survey(4, 7, 36))},
    {"las_1_4_format_10_with_extra_bytes", Survey(4, 10, 67 + 3)},
    {"las_1_2_scales_of_each_axis", WithScales(Survey(2, 2, 26), 0.01, 0.25, 1e-7)},
};

class LasReads : public ::testing::TestWithParam<LasCase> {};

TEST_P(LasReads, EveryPointExactly) {
  const LasLayout& layout = GetParam().layout;
  const std::string file = test::LasFile(layout);
  const ScanReadResult r = test::Read(file, "scan.las");
  EXPECT_TRUE(test::CloudIs(r, Expected(layout)));
  EXPECT_EQ(r.format, ScanFormat::kLas);
  EXPECT_STREQ(scan_format_name(r.format), "las");
  EXPECT_EQ(r.skipped, 0u);

  // The same through a file on disk, which reads in blocks.
  test::TempFile disk(file);
  EXPECT_TRUE(test::CloudIs(read_scan_file(disk.path()), Expected(layout)));
}

INSTANTIATE_TEST_SUITE_P(Cases, LasReads, ::testing::ValuesIn(kLas),
                         [](const ::testing::TestParamInfo<LasCase>& info) {
                           return std::string(info.param.name);
                         });

// Coordinates near 1e7 keep their millimetres.
TEST(LasSurvey, MillimetresSurviveTheOffset) {
  const ScanReadResult r = test::Read(test::LasFile(Survey(2, 1, 28)), "survey.las");
  ASSERT_TRUE(r.ok) << r.error;
  char text[3][32];
  std::snprintf(text[0], sizeof text[0], "%.3f", r.cloud.x[0]);
  std::snprintf(text[1], sizeof text[1], "%.3f", r.cloud.y[0]);
  std::snprintf(text[2], sizeof text[2], "%.3f", r.cloud.z[0]);
  EXPECT_STREQ(text[0], "4500123.456");
  EXPECT_STREQ(text[1], "7299345.679");
  EXPECT_STREQ(text[2], "100.007");
}

// === Bad headers, and the formats recognised only to be refused

struct BadLas {
  const char* name;
  std::string content;
  std::string error;  // the whole message, for a file called "scan"
};

void PrintTo(const BadLas& c, std::ostream* os) { *os << c.name; }

// The file of layout with the byte at `at` set to value.
std::string Patched(const LasLayout& layout, std::size_t at, char value) {
  std::string s = test::LasFile(layout);
  s[at] = value;
  return s;
}

LasLayout Small() {
  LasLayout s;
  s.xyz = {1, 2, 3, 4, 5, 6};
  return s;
}

// A Debian user has no LAZ tool from Debian: the line names Python's.
const char kLaz[] =
    "scan: LAZ is compressed LAS, which is not read: decompress it to LAS first, for example with "
    "Python's laspy and lazrs (see \"LAZ and E57\" in man arcball-fit)";

const BadLas kBadLas[] = {
    {"header_cut_short", "LASF" + std::string(200, '\0'), "scan: the LAS header is cut short"},
    {"version_2", Patched(Small(), 24, 2), "scan: LAS 2.2 is not read (1.0 to 1.4 are)"},
    {"version_1_5", Patched(Small(), 25, 5), "scan: LAS 1.5 is not read (1.0 to 1.4 are)"},
    {"header_size_too_small", Patched(Small(), 94, 100),
     "scan: a LAS 1.2 header takes 227 bytes, this one says 100"},
    {"points_inside_the_header", Patched(Small(), 96, 10),
     "scan: the points start at byte 10, inside the header"},
    {"format_11", LasFileWith([](LasLayout& s) { s.format_byte = 11; }),
     "scan: LAS point format 11 is not read (0 to 10 are)"},
    {"record_shorter_than_its_format", LasFileWith([](LasLayout& s) {
       s.format_byte = 1;
       s.record_length = 20;
       s.xyz = {1, 2, 3};
     }),
     "scan: LAS point format 1 needs records of 28 bytes or more, the header says 20"},
    {"zero_scale", LasFileWith([](LasLayout& s) {
       s.scale[1] = 0;
       s.xyz = {1, 2, 3};
     }),
     "scan: the header's scale factors and offsets must be finite, the scales not 0"},
    {"more_points_than_the_file_holds", LasFileWith([](LasLayout& s) {
       s.xyz = {1, 2, 3, 4, 5, 6};
       s.declared = 1000;
     }),
     "scan: the header's 1000 points of 28 bytes from byte 227 need more than the file's 283 "
     "bytes"},
    {"a_64_bit_count_beyond_the_file", LasFileWith([](LasLayout& s) {
       s.minor = 4;
       s.format_byte = 6;
       s.record_length = 30;
       s.xyz = {1, 2, 3};
       s.declared = 1ll << 62;
     }),
     "scan: the header's 4611686018427387904 points of 30 bytes from byte 375 need more than "
     "the file's 405 bytes"},
    {"no_points", LasFileWith([](LasLayout& s) { s.xyz.clear(); }), "scan: no points"},
    {"laz_by_its_format_byte", LasFileWith([](LasLayout& s) { s.format_byte = 0x83; }), kLaz},
    // The laszip record after one that takes the file's first bytes: found
    // by the reader, not by the format's sniff.
    {"laz_by_a_later_record", LasFileWith([](LasLayout& s) {
       s.records = {{"LASF_Projection", std::string(600, 'p')}, {"laszip encoded", "zip"}};
       s.xyz = {1, 2, 3};
     }),
     kLaz},
    {"e57", "ASTM-E57"s + std::string(40, '\0'),
     "scan: E57 (ASTM E57) scans are not read: convert it to LAS, PLY or PCD first, for example "
     "with Python's pye57 (see \"LAZ and E57\" in man arcball-fit)"},
};

class LasRefused : public ::testing::TestWithParam<BadLas> {};

TEST_P(LasRefused, OneLineNamingTheFile) {
  const BadLas& c = GetParam();
  const ScanReadResult r = test::Read(c.content, "scan");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, c.error);
  EXPECT_TRUE(r.cloud.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LasRefused, ::testing::ValuesIn(kBadLas),
                         [](const ::testing::TestParamInfo<BadLas>& info) {
                           return std::string(info.param.name);
                         });

// Cut short after its header: what the header promised is not there.
TEST(LasTruncated, DataEndingEarlyIsNamed) {
  std::string file = test::LasFile(Small());
  file.resize(file.size() - 10);
  const ScanReadResult r = test::Read(file, "scan");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error,
            "scan: the header's 2 points of 28 bytes from byte 227 need more than the "
            "file's 273 bytes");
}

}  // namespace
