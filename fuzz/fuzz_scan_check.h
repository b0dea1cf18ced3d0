// What the scan reader targets check on every input: the reader never
// crashes; a success holds only finite values and no message; a failure
// holds no points, counts none skipped and gives one line naming the file;
// and reading the same bytes through a file gives the same answer as
// reading them in memory (the file path goes through the block buffer).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "cloud_io/scan_reader.h"
#include "fuzz_support.h"

namespace fuzz {

inline void check_scan(const std::string& content) {
  const ScanReadResult mem = read_scan_memory(content.data(), content.size(), "scan");
  if (mem.ok) {
    FUZZ_CHECK(mem.error.empty(), "ok with \"%s\"", mem.error.c_str());
    FUZZ_CHECK(!mem.cloud.empty(), "ok without points");
    const PointCloud& c = mem.cloud;
    FUZZ_CHECK(c.y.size() == c.size() && c.z.size() == c.size(), "arrays of different lengths");
    for (std::size_t i = 0; i < c.size(); ++i) {
      FUZZ_CHECK(std::isfinite(c.x[i]) && std::isfinite(c.y[i]) && std::isfinite(c.z[i]),
                 "point %zu = (%g, %g, %g)", i, c.x[i], c.y[i], c.z[i]);
    }
  } else {
    FUZZ_CHECK(mem.cloud.empty() && mem.cloud.y.empty() && mem.cloud.z.empty(),
               "points kept on error");
    FUZZ_CHECK(mem.skipped == 0, "%llu skipped on error",
               static_cast<unsigned long long>(mem.skipped));
    FUZZ_CHECK(mem.error.rfind("scan:", 0) == 0 && mem.error.size() > 6,
               "message \"%s\" does not name the file", mem.error.c_str());
    FUZZ_CHECK(mem.error.find('\n') == std::string::npos, "message of several lines: \"%s\"",
               mem.error.c_str());
  }

  const MemFile file(content);
  const ScanReadResult disk = read_scan_file(file.path());
  FUZZ_CHECK(disk.ok == mem.ok && disk.format == mem.format, "file: ok %d, memory: ok %d", disk.ok,
             mem.ok);
  FUZZ_CHECK(disk.error == (mem.ok ? std::string() : file.path() + mem.error.substr(4)),
             "file: \"%s\", memory: \"%s\"", disk.error.c_str(), mem.error.c_str());
  FUZZ_CHECK(
      disk.cloud.x == mem.cloud.x && disk.cloud.y == mem.cloud.y && disk.cloud.z == mem.cloud.z,
      "file and memory read different points");
  FUZZ_CHECK(disk.skipped == mem.skipped, "file skipped %llu, memory %llu",
             static_cast<unsigned long long>(disk.skipped),
             static_cast<unsigned long long>(mem.skipped));
}

}  // namespace fuzz
