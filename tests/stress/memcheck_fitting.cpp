// The load-and-ICP path end to end, for a memory checker: loads the sample
// clouds and steps them, then goes through the bad inputs (no file, an
// empty file, binary garbage, a value that is not finite, values whose
// sums overflow, more points than the store holds, a planar cloud). The
// checker (valgrind memcheck in the plain build, the sanitizers in theirs)
// judges; this program only fails when a load reads the wrong count.
//
// Usage: memcheck_fitting DATA_DIR   (the folder of the sample clouds)
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop_store/axes.h"
#include "desktop_store/icp.h"
#include "desktop_store/points.h"

namespace {

int failures = 0;

void load(const std::string& path, int expected_points) {
  double xc = 0, yc = 0, zc = 0, radius = 1;
  const int before = n_points;
  read_points_file(path.c_str(), &xc, &yc, &zc, &radius);
  const int expected = expected_points < 0 ? before : expected_points;
  if (n_points != expected) {
    std::fprintf(stderr, "memcheck_fitting: %s: %d points, expected %d\n", path.c_str(), n_points,
                 expected);
    ++failures;
  }
}

void steps(int count) {
  for (int i = 0; i < count; ++i) icp_step();
  if (!std::isfinite(cyl_point[0] + cyl_point[1] + cyl_point[2] + cyl_axis[0] + cyl_axis[1] +
                     cyl_axis[2])) {
    std::fprintf(stderr, "memcheck_fitting: the estimate is not finite\n");
    ++failures;
  }
}

// A scratch file holding `text`, removed at exit.
class Scratch {
 public:
  explicit Scratch(const std::string& text) {
    char name[] = "/tmp/memcheck_fitting_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
      std::perror("mkstemp");
      std::exit(2);
    }
    path_ = name;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      std::perror("write");
      std::exit(2);
    }
    close(fd);
  }
  ~Scratch() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR\n", argv[0]);
    return 2;
  }
  const std::string data = argv[1];
  // The fitting prints every matrix; the checker's report is what counts.
  if (!std::freopen("/dev/null", "w", stdout)) return 2;

  steps(2);  // before any load: nothing to do
  load(data + "/partial_cylinder.txt", 3000);
  steps(5);
  load(data + "/full_cylinder.txt", 3000);
  steps(3);

  load("/nonexistent-dir/points.txt", -1);
  load(Scratch("").path(), 0);
  steps(2);
  load(Scratch(std::string("\x7f"
                           "ELF\0\0\x01\x02 1 2 3",
                           14))
           .path(),
       0);
  load(Scratch("1 2 3\n4 5 6\nnan 1 2\n").path(), 2);
  steps(2);
  load(Scratch("1e308 1e308 1e308\n-1e308 -1e308 -1e308\n1e308 -1e308 1e308\n").path(), 3);
  steps(2);

  std::string many, plane;
  for (int i = 0; i < MAX_POINTS + 3; ++i)
    many += std::to_string(i % 1000) + " " + std::to_string(i % 7) + ".5 " +
            std::to_string(i % 13) + "\n";
  load(Scratch(many).path(), MAX_POINTS);
  steps(2);
  for (int i = -10; i <= 10; ++i)
    for (int j = -10; j <= 10; ++j)
      plane += std::to_string(3 * i) + " " + std::to_string(2 * j) + " 7\n";
  load(Scratch(plane).path(), 441);
  steps(3);

  std::fprintf(stderr, "memcheck_fitting: %s\n", failures ? "FAILED" : "all loads as expected");
  return failures ? 1 : 0;
}
