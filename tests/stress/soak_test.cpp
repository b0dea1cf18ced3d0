// Long use of the real program under Xvfb, in one run: a 50000-point
// cloud, many ICP presses, many drag steps with both rotation methods,
// every key, and many reloads. The program must keep up (each batch is
// handled before the next check), its resident memory after the warm-up
// must not grow by more than 1 MiB, OpenGL must report no error after any
// repaint (the program checks with ARCBALL_GL_CHECK=1 and says so on
// standard error), and it must end with status 0.
//
// ARCBALL_SOAK=full runs the long variant (500 presses, 5000 drag steps,
// 50 reloads; scripts/stress.sh); otherwise a short one runs (50, 500, 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "stress_driver.h"

namespace {

struct Plan {
  int icp_presses, drag_steps, reloads;
};

Plan plan() {
  const char* v = std::getenv("ARCBALL_SOAK");
  if (v && std::string(v) == "full") return {500, 5000, 50};
  return {50, 500, 5};
}

constexpr int kBigCloud = 50000;  // the store's capacity
constexpr int kStepsPerDrag = 50;
constexpr int kSettleTimeout = 600;  // seconds for one batch, a generous bound

TEST(Soak, LongUseKeepsMemoryAndGlCleanAndEndsWithStatusZero) {
  const Plan n = plan();
  std::printf("plan: %d ICP presses, %d drag steps, %d reloads\n", n.icp_presses, n.drag_steps,
              n.reloads);
  gui::TempDir dir;
  dir.write("big.txt", stress::cylinder_points(kBigCloud, 1));
  dir.write("small.txt", stress::cylinder_points(3000, 2));

  setenv("ARCBALL_GL_CHECK", "1", 1);
  gui::Program program(ARCBALL_EXE, dir.path());
  ASSERT_TRUE(program.find()) << "no window";
  const pid_t pid = stress::child_pid("arcball");
  ASSERT_GT(pid, 0);
  const stress::Layout l = stress::layout(program);
  int loads = 0, presses = 0;
  const auto t_start = std::chrono::steady_clock::now();
  auto settle = [&](const char* what) {
    const double s = stress::settle(l, kSettleTimeout);
    std::printf("%-22s handled in %6.2f s, VmRSS %ld KiB\n", what, s, stress::rss_kib(pid));
    std::fflush(stdout);
    return s;
  };

  // === Warm-up: one of everything, so that caches, the texture, the file
  // dialog and the allocator's pools exist before memory is measured.
  // (Memory settles within the first hundred presses and the first few
  // hundred drag steps; after that it stays flat.)
  ASSERT_TRUE(program.load_points_file("big.txt"));
  ++loads;
  stress::click_icp(l, 50);
  presses += 50;
  for (int k = 0; k < 6; ++k) {
    stress::keys(l, k % 2 ? "m" : "q");
    stress::drag(l, kStepsPerDrag, 1.0 * k);
  }
  stress::keys(l, "e e t t o p c c space q x shift+e");
  ASSERT_TRUE(program.load_points_file("small.txt"));
  ASSERT_TRUE(program.load_points_file("big.txt"));
  loads += 2;
  ASSERT_GE(settle("warm-up"), 0);
  ASSERT_GE(settle("warm-up, again"), 0);
  const long rss_warm = stress::rss_kib(pid);
  ASSERT_GT(rss_warm, 0);

  // === ICP presses
  // Checked every 100 presses, 1000 drag steps and 10 reloads, so that a
  // long run shows how memory moves.
  for (int done = 0; done < n.icp_presses;) {
    const int batch = std::min(50, n.icp_presses - done);
    stress::click_icp(l, batch);
    presses += batch;
    done += batch;
    if (done % 100 == 0 || done == n.icp_presses) {
      const std::string what = "ICP presses: " + std::to_string(done);
      ASSERT_GE(settle(what.c_str()), 0) << "the program did not keep up";
    }
  }

  // === Drag steps, switching the rotation method between drags
  for (int done = 0, k = 0; done < n.drag_steps; ++k) {
    stress::keys(l, k % 2 ? "m" : "q");
    stress::drag(l, kStepsPerDrag, 0.37 * k);
    done += kStepsPerDrag;
    if (done % 1000 == 0 || done >= n.drag_steps) {
      const std::string what = "drag steps: " + std::to_string(done);
      ASSERT_GE(settle(what.c_str()), 0) << "the program did not keep up";
    }
  }

  // === Every key, a few rounds
  for (int round = 0; round < 5; ++round) stress::keys(l, "e t o p c c space m q x E e t");
  ASSERT_GE(settle("keys"), 0);

  // === Reloads, alternating a new cloud and the big one, a press after each
  for (int i = 0; i < n.reloads; ++i) {
    ASSERT_TRUE(program.load_points_file(i % 2 ? "big.txt" : "small.txt")) << "reload " << i;
    ++loads;
    stress::click_icp(l, 1);
    ++presses;
    if ((i + 1) % 10 == 0) {
      const std::string what = "reloads: " + std::to_string(i + 1);
      ASSERT_GE(settle(what.c_str()), 0) << "the program did not keep up";
    }
  }
  ASSERT_TRUE(program.load_points_file("big.txt"));
  ++loads;
  ASSERT_GE(settle("reloads"), 0) << "the program did not keep up";
  ASSERT_GE(settle("at the end"), 0);
  const long rss_end = stress::rss_kib(pid);
  const double minutes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t_start).count() / 60.0;
  std::printf("VmRSS after the warm-up %ld KiB, at the end %ld KiB (%+ld KiB) after %.1f min\n",
              rss_warm, rss_end, rss_end - rss_warm, minutes);

  stress::keys(l, "Escape");
  EXPECT_EQ(program.wait_exit(60), 0);

  const std::string out = program.output(), err = program.errors();
  EXPECT_EQ(stress::count(out, " pontos lidos\n"), loads);
  EXPECT_EQ(stress::icp_blocks(out), presses);
  EXPECT_EQ(stress::count(err, "OpenGL"), 0) << err.substr(0, 2000);
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err.substr(0, 4000);
#ifndef STRESS_SANITIZED
  // The sanitizers keep freed memory in quarantine: resident memory means
  // something only in the plain build.
  EXPECT_LE(rss_end - rss_warm, 1024) << "resident memory grew";
#endif
}

}  // namespace
