// Binary PLY files: the header and bytes as the format defines them, the
// vertices read back by the program's own scan reader and every property
// (face lists included) by a separate small parser, and records that do
// not match their header refused without leaving a file.
#include "cloud_io/ply_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "cloud_io/scan_reader.h"
#include "ply_parse.h"
#include "test_common.h"

namespace {

namespace fs = std::filesystem;

// Runs PlyWriter against files in a temporary directory that each test gets for itself and loses
// at teardown. A test opens the writer with its element list, sends records in the order the
// elements declare them, then commits. Good output is compared as raw bytes or parsed back. The
// mismatch cases reuse the fixture through a derived parameterized class, and the device test
// bypasses the directory.
class PlyWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/arcball_ply_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// Records must follow this layout: three vertices of six values, then one face. The true flag
// marks a list property, whose items go to record_with_list separately, so a face passes its
// indices plus a single value for shape.
const std::vector<PlyElement> kMesh = {
    {"vertex",
     3,
     {{"x", PlyType::kDouble},
      {"y", PlyType::kDouble},
      {"z", PlyType::kDouble},
      {"shape", PlyType::kInt},
      {"distance", PlyType::kFloat},
      {"red", PlyType::kUchar}}},
    {"face", 1, {{"vertex_indices", PlyType::kInt, true}, {"shape", PlyType::kInt}}},
};

TEST_F(PlyWriterTest, HeaderAndBytesAreLittleEndianPly) {
  PlyWriter w;
  ASSERT_TRUE(w.open(path("a.ply"), {{"v", 1, {{"n", PlyType::kInt}, {"f", PlyType::kFloat}}}},
                     "made by hand"))
      << w.error();
  ASSERT_TRUE(w.record({-2, 0.5}));
  ASSERT_TRUE(w.commit()) << w.error();
  // -2 as int32 is FE FF FF FF; 0.5f is 0x3F000000.
  const std::string expected = std::string(
                                   "ply\nformat binary_little_endian 1.0\ncomment made by hand\n"
                                   "element v 1\nproperty int n\nproperty float f\nend_header\n") +
                               std::string("\xFE\xFF\xFF\xFF\x00\x00\x00\x3F", 8);
  // The expected data bytes carry an explicit length of 8, since a plain C string would end at the
  // first 00, after the four bytes of -2.
  EXPECT_EQ(test::read_file(path("a.ply")), expected);
}

TEST_F(PlyWriterTest, VerticesAndFacesReadBackExactly) {
  // Survey coordinates and values that float and the integer types keep.
  const double xyz[3][3] = {
      {4512345.678, 5234567.891, 300.25}, {-1e-300, 0.1 + 0.2, 1.0 / 3}, {0, -0.0, 1e300}};
  PlyWriter w;
  ASSERT_TRUE(w.open(path("m.ply"), kMesh)) << w.error();
  // Record i=1 ends in -2, 0.25, 254. Quarters are exact in float, so the later comparison needs
  // no tolerance.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(w.record({xyz[i][0], xyz[i][1], xyz[i][2], -(i + 1.0), 0.25 * i, 255.0 - i}));
  const std::uint32_t triangle[] = {0, 1, 2};
  ASSERT_TRUE(w.record_with_list(triangle, 3, {7}));
  ASSERT_TRUE(w.commit()) << w.error();

  const ScanReadResult read = read_scan_file(path("m.ply"));
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.cloud.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Exact equality on purpose: 0.1 + 0.2 differs from 0.3 only in its last bits, so any detour
    // through float or short text would show.
    EXPECT_EQ(read.cloud.x[i], xyz[i][0]) << i;
    EXPECT_EQ(read.cloud.y[i], xyz[i][1]) << i;
    EXPECT_EQ(read.cloud.z[i], xyz[i][2]) << i;
  }

  // The scan result is checked for coordinates alone, so this second parse covers shape, distance,
  // red and the face.
  const ply::File f = ply::parse(test::read_file(path("m.ply")));
  ASSERT_TRUE(f.ok) << f.error;
  const ply::Element* v = f.element("vertex");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->records.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const std::vector<double> want = {xyz[i][0],  xyz[i][1], xyz[i][2],
                                      -(i + 1.0), 0.25 * i,  255.0 - i};
    EXPECT_EQ(v->records[i].values, want) << i;
  }
  const ply::Element* faces = f.element("face");
  ASSERT_NE(faces, nullptr);
  ASSERT_EQ(faces->records.size(), 1u);
  EXPECT_EQ(faces->records[0].list, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(faces->records[0].values, (std::vector<double>{7}));
}

// Out-of-range values are accepted, not refused: 300 becomes 255 and -5 becomes 0 as uchar, 1e20
// becomes 2147483647 as int. NaN becomes 0, and fractions drop toward zero, 2.9 to 2 and -2.9 to
// -2. Casting such a double directly would be undefined in C++, so the limits have to apply before
// the conversion.
TEST_F(PlyWriterTest, IntegersTakeTheNearestEndOfTheirRange) {
  PlyWriter w;
  ASSERT_TRUE(w.open(path("c.ply"), {{"v", 4, {{"c", PlyType::kUchar}, {"i", PlyType::kInt}}}}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(w.record({300, 1e20}));
  ASSERT_TRUE(w.record({-5, -1e20}));
  ASSERT_TRUE(w.record({nan, nan}));
  ASSERT_TRUE(w.record({2.9, -2.9}));
  ASSERT_TRUE(w.commit()) << w.error();
  const ply::File f = ply::parse(test::read_file(path("c.ply")));
  ASSERT_TRUE(f.ok) << f.error;
  const std::vector<std::vector<double>> want = {
      {255, 2147483647}, {0, -2147483648.0}, {0, 0}, {2, -2}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.elements[0].records[i].values, want[i]) << i;
}

// Each case writes into a fresh writer of kMesh; the last call's result
// and commit() must both fail, and no file is left.
struct MismatchCase {
  const char* name;
  std::function<bool(PlyWriter&)> write;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the struct's raw
// bytes.
void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to a fixture that already derives from Test, so the cases
// keep the temporary directory.
class PlyMismatchTest : public PlyWriterTest, public ::testing::WithParamInterface<MismatchCase> {};

// Sends n zero records shaped like a kMesh vertex, stopping at the first refusal. Three complete
// the vertex element, so the next record is a face.
bool vertices(PlyWriter& w, int n) {
  for (int i = 0; i < n; ++i)
    if (!w.record({0, 0, 0, 0, 0, 0})) return false;
  return true;
}

const std::uint32_t kTriangle[] = {0, 1, 2};

const MismatchCase kMismatches[] = {
    {"ValueTooFew",
     [](PlyWriter& w) {
       return w.record({0, 0, 0, 0, 0});
     }},
    {"ValueTooMany",
     [](PlyWriter& w) {
       return w.record({0, 0, 0, 0, 0, 0, 0});
     }},
    {"ListWhereNone",
     [](PlyWriter& w) {
       // The six values fit a vertex; only the list is out of place.
       return w.record_with_list(kTriangle, 3, {0, 0, 0, 0, 0, 0});
     }},
    {"NoListWhereOne",
     [](PlyWriter& w) {
       return vertices(w, 3) && w.record({0, 7});
     }},
    {"ListTooLong",
     [](PlyWriter& w) {
       // 256 items is one more than an 8-bit list count can express.
       const std::vector<std::uint32_t> big(256, 0);
       return vertices(w, 3) && w.record_with_list(big.data(), big.size(), {7});
     }},
    {"BeyondTheCounts",
     [](PlyWriter& w) {
       // Three vertices and one face use up both counts, leaving the extra record no element to
       // belong to.
       return vertices(w, 3) && w.record_with_list(kTriangle, 3, {7}) && vertices(w, 1);
     }},
    {"EndedEarly", [](PlyWriter& w) { return vertices(w, 3) && w.commit(); }},
};

TEST_P(PlyMismatchTest, IsAnErrorAndLeavesNoFile) {
  PlyWriter w;
  ASSERT_TRUE(w.open(path("bad.ply"), kMesh)) << w.error();
  EXPECT_FALSE(GetParam().write(w));
  // A refusal must stick: commit still fails after a bad record, and also when the case has
  // already called it, as EndedEarly does.
  EXPECT_FALSE(w.commit());
  // rfind with position 0 is a prefix test: the message must start with the path.
  EXPECT_EQ(w.error().rfind(path("bad.ply") + ": ", 0), 0u) << w.error();
  EXPECT_TRUE(fs::is_empty(dir_)) << "a file was left";
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlyMismatchTest, ::testing::ValuesIn(kMismatches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlyWriterTest, AFullDeviceIsAnError) {
  // Records beyond the 64 KiB buffer: the writer stops at the first that
  // fails, and the device's reason is the error, not the missing records.
  const std::vector<PlyElement> many = {{"vertex", 10000, {{"x", PlyType::kDouble}}}};
  PlyWriter w;
  // On Linux this device opens normally and fails writes with ENOSPC, so the error is expected
  // from record, not open.
  ASSERT_TRUE(w.open("/dev/full", many)) << w.error();
  int written = 0;
  while (written < 10000 && w.record({1.0})) ++written;
  // 10000 doubles are 80000 bytes, more than the 65536 buffered, so a write has to happen, and
  // fail, before the loop runs out.
  EXPECT_LT(written, 10000);
  EXPECT_FALSE(w.commit());
  EXPECT_EQ(w.error(), "/dev/full: No space left on device");
  EXPECT_NE(w.error_number(), 0);
}

}  // namespace
