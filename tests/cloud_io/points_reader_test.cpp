// The core's points file reader: failures as values, memory that does not
// grow with white space, and clouds of any size. (The scan syntax itself is
// checked through the desktop store in reader_test.cpp.)
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "cloud_io/points_file.h"
#include "temp_file.h"

namespace {

// Reads what `write` sends through a pipe, written by another thread, so
// that no file of that size is ever held anywhere.
template <class Write>
PointsRead ReadThroughPipe(Write write) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    write(fds[1]);
    close(fds[1]);
  });
  std::FILE* in = fdopen(fds[0], "r");
  PointsRead r = read_points_stream(in);
  std::fclose(in);
  writer.join();
  return r;
}

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void WriteBlanks(int fd, size_t mib) {
  const std::string blanks(1 << 20, ' ');
  const std::string mixed = std::string(1 << 19, '\n') + std::string(1 << 19, '\t');
  for (size_t i = 0; i < mib; ++i) WriteAll(fd, i % 2 ? blanks : mixed);
}

TEST(PointsReader, ReadsTriplesInFileOrderAsValues) {
  test::TempFile file("1 2 3\n-4.5e1 .5 6\n7 8");
  const PointsRead r = read_points_path(file.path());
  EXPECT_TRUE(r.ok());
  ASSERT_EQ(r.cloud.size(), 2u);
  EXPECT_EQ(r.cloud.x[1], -45);
  EXPECT_EQ(r.cloud.y[1], 0.5);
  EXPECT_EQ(r.cloud.z[0], 3);
  EXPECT_EQ(r.non_finite, 0u);
}

TEST(PointsReader, FailuresComeBackWithTheSystemsMessage) {
  const PointsRead missing = read_points_path("/nonexistent-dir/points.txt");
  EXPECT_FALSE(missing.opened);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.message, "No such file or directory");

  const PointsRead directory = read_points_path("/");
  EXPECT_TRUE(directory.opened);
  EXPECT_EQ(directory.error, EISDIR);
  EXPECT_EQ(directory.message, "Is a directory");
  EXPECT_TRUE(directory.cloud.empty());
}

TEST(PointsReader, ReadErrorKeepsWhatWasReadBeforeIt) {
  test::FailingSource source{"1 2 3\n4 5 6\n7 8", 0};
  std::FILE* in = source.open();
  ASSERT_NE(in, nullptr);
  const PointsRead r = read_points_stream(in);
  std::fclose(in);
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.error, EIO);
  EXPECT_EQ(r.message, "Input/output error");
  ASSERT_EQ(r.cloud.size(), 2u);
  EXPECT_EQ(r.cloud.x[1], 4);
}

TEST(PointsReader, NonFiniteTripleStopsTheReadAndIsNamed) {
  test::TempFile file("1 2 3\n4 5 6\n7 1e999 9\n10 11 12\n");
  const PointsRead r = read_points_path(file.path());
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.cloud.size(), 2u);
  EXPECT_EQ(r.non_finite, 3u);
}

// White space between the values of one triple used to be kept while the
// triple was pending, doubling the buffer each time it filled.
TEST(PointsReader, WhiteSpaceRunsCostNoMemory) {
  test::TempFile small("1 2 3\n");
  const std::size_t window = read_points_path(small.path()).buffer_peak;
  ASSERT_GT(window, 0u);

  const PointsRead r = ReadThroughPipe([](int fd) {
    WriteAll(fd, "1");
    WriteBlanks(fd, 48);
    WriteAll(fd, " 2");
    WriteBlanks(fd, 48);
    WriteAll(fd, "3\n4 5 6");
    WriteBlanks(fd, 8);
  });
  EXPECT_TRUE(r.ok());
  ASSERT_EQ(r.cloud.size(), 2u);
  EXPECT_EQ(r.cloud.y[0], 2);
  EXPECT_EQ(r.cloud.z[0], 3);
  EXPECT_EQ(r.cloud.z[1], 6);
  EXPECT_EQ(r.buffer_peak, window);
}

TEST(PointsReader, LongNumberCostsAtMostOneAndAHalfItsLength) {
  // 0.000...01e<zeros> with 3 Mi zeros is 0.1.
  const std::size_t zeros = 3 << 20;
  const std::string number = "0." + std::string(zeros, '0') + "1e" + std::to_string(zeros);
  const PointsRead r = ReadThroughPipe([&](int fd) {
    WriteAll(fd, "5 6 ");
    WriteAll(fd, number);
    WriteAll(fd, "\n7 8 9\n");
  });
  EXPECT_TRUE(r.ok());
  ASSERT_EQ(r.cloud.size(), 2u);
  EXPECT_EQ(r.cloud.z[0], 0.1);
  EXPECT_EQ(r.cloud.x[1], 7);
  EXPECT_GE(r.buffer_peak, number.size());
  EXPECT_LE(r.buffer_peak, number.size() * 3 / 2);
}

// A capped read stores the first points and counts the rest by the same
// syntax, and its cloud never grows past the cap: a million points through
// a pipe leave a thousand.
TEST(PointsReader, CappedReadKeepsTheFirstPointsAndCountsTheRest) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    std::string block;
    for (int i = 0; i < 1000000; ++i) {
      block += std::to_string(i) + " 1 2\n";
      if (block.size() > (1 << 16)) {
        WriteAll(fds[1], block);
        block.clear();
      }
    }
    WriteAll(fds[1], block + "7 8\n9 x");
    close(fds[1]);
  });
  std::FILE* in = fdopen(fds[0], "r");
  PointsRead r;
  read_points_stream_capped(in, 1000, r);
  std::fclose(in);
  writer.join();
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.total, 1000001u);  // "7 8 9" is the last point
  ASSERT_EQ(r.cloud.size(), 1000u);
  EXPECT_LE(r.cloud.x.capacity(), 1000u);
  EXPECT_EQ(r.cloud.x[999], 999);
  EXPECT_EQ(r.end, PointsEnd::kNotANumber);
  EXPECT_EQ(r.stop_token, "'x'");
}

}  // namespace
