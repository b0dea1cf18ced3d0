// Long use of the real program under Xvfb, in one run: a 50000-point
// cloud, many ICP presses, many drag steps with both rotation methods,
// every key, and many reloads. The program must handle everything sent
// (each batch is followed by a check that it did), must not leak, OpenGL
// must report no error after any repaint (the program checks with
// ARCBALL_GL_CHECK=1 and says so on standard error), and it must end with
// status 0.
//
// Leaks are told from caches by the program's own heap (ARCBALL_HEAP_REPORT=1
// makes each repaint write its bytes in use on standard error when they
// changed). Every kind of work runs as several equal batches, and each
// batch counts by the smallest heap seen during it: the GL driver holds a
// 64 KiB buffer for some frames and not for others, a leak raises every
// frame. The first batch of a kind may fill caches of the program, FLTK,
// Xlib and Mesa, and so may the second start higher than the first; from
// the second batch to the last the heap may rise by no more than
// kHeapAllowance. A leak grows with the batch count and so fails: 100 bytes
// lost per ICP press or per drag step add 10 KB or more per batch even in
// the short run. ICP presses go in paced groups, so that a slow machine
// cannot grow the queue of events waiting for the program (and Xlib's
// buffers with it). The resident size of the whole process is printed but
// not judged: the X server, Mesa and the kernel move it by themselves.
//
// ARCBALL_SOAK=full runs the long variant (5 x 100 ICP presses, 5 x 1000
// drag steps, 5 x 10 reloads; scripts/test.sh and scripts/stress.sh);
// otherwise a short one runs (5 x 100, 5 x 200, 5 x 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "stress_driver.h"

namespace {

struct Plan {
  int batches;                           // of each kind of work
  int icp_presses, drag_steps, reloads;  // per batch
};

Plan plan() {
  const char* v = std::getenv("ARCBALL_SOAK");
  if (v && std::string(v) == "full") return {5, 100, 1000, 10};
  return {5, 100, 200, 2};
}

constexpr int kBigCloud = 50000;  // the store's capacity
constexpr int kStepsPerDrag = 50;
constexpr int kSettleTimeout = 600;  // seconds for one batch: only a hung program crosses it
// What the later batches of one kind of work may add to the heap together:
// Xlib, FLTK and Mesa keep a few more buffers now and then (up to about
// 5 KB was seen over 400 presses). A leak of 100 bytes per press or per
// drag step adds 10 KB or more per later batch.
constexpr long kHeapAllowance = 8192;

TEST(Soak, LongUseKeepsHeapAndGlCleanAndEndsWithStatusZero) {
  const Plan n = plan();
  std::printf("plan: %d batches each of %d ICP presses, %d drag steps, %d reloads\n", n.batches,
              n.icp_presses, n.drag_steps, n.reloads);
  gui::TempDir dir;
  dir.write("big.txt", stress::cylinder_points(kBigCloud, 1));
  dir.write("small.txt", stress::cylinder_points(3000, 2));

  setenv("ARCBALL_GL_CHECK", "1", 1);
  setenv("ARCBALL_HEAP_REPORT", "1", 1);
  gui::Program program(ARCBALL_EXE, dir.path());
  ASSERT_TRUE(program.find()) << "no window";
  const pid_t pid = stress::child_pid("arcball");
  ASSERT_GT(pid, 0);
  const stress::Layout l = stress::layout(program);
  int loads = 0, presses = 0;
  const auto t_start = std::chrono::steady_clock::now();

  // Waits until the program has handled everything sent so far and
  // returns the smallest heap it reported since the last call (-1 when it
  // did not answer or did not say).
  size_t reports_seen = 0;
  // The view goes back home first: the GL driver's buffers follow what the
  // frame shows, so every measurement is taken on the same picture.
  auto settle = [&](const std::string& what) -> long {
    stress::keys(l, "space");
    const double s = stress::settle(l, kSettleTimeout);
    if (s < 0) return -1;
    const std::vector<long> sizes = stress::heap_reports(program.errors());
    if (sizes.empty()) return -1;
    // The size in force when the batch began counts too.
    const size_t from = reports_seen > 0 ? reports_seen - 1 : 0;
    const long heap = *std::min_element(sizes.begin() + from, sizes.end());
    reports_seen = sizes.size();
    std::printf("%-22s handled in %6.2f s, least heap %ld bytes, VmRSS %ld KiB\n", what.c_str(), s,
                heap, stress::rss_kib(pid));
    std::fflush(stdout);
    return heap;
  };

  // Runs `batch` n.batches times, measuring the heap of each; from the
  // second to the last the heap may rise by at most kHeapAllowance.
  auto batches = [&](const char* kind, const std::function<void()>& batch) {
    std::vector<long> heap;
    for (int b = 1; b <= n.batches; ++b) {
      batch();
      heap.push_back(settle(std::string(kind) + " " + std::to_string(b)));
      ASSERT_GE(heap.back(), 0) << kind << ", batch " << b << ": the program did not answer";
    }
    EXPECT_LE(heap.back() - heap[1], kHeapAllowance)
        << kind << ": the heap grew by " << heap.back() - heap[1] << " bytes from batch 2 to "
        << "batch " << n.batches;
  };

  // === Warm-up: one of everything, so that the texture, the file dialog
  // and the first frames exist before anything is measured.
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
  ASSERT_GE(settle("warm-up"), 0) << "the program did not answer";

  // === ICP presses
  batches("ICP presses", [&] {
    ASSERT_TRUE(stress::click_icp_paced(l, program, presses, n.icp_presses))
        << "the program stopped stepping";
    presses += n.icp_presses;
  });

  // === Drag steps, switching the rotation method between drags
  int drags = 0;
  batches("drag steps", [&] {
    for (int done = 0; done < n.drag_steps; done += kStepsPerDrag, ++drags) {
      stress::keys(l, drags % 2 ? "m" : "q");
      stress::drag(l, kStepsPerDrag, 0.37 * drags);
    }
  });

  // === Every key, a few rounds
  batches("keys", [&] {
    for (int round = 0; round < 5; ++round) stress::keys(l, "e t o p c c space m q x E e t");
  });

  // === Reloads, alternating a new cloud and the big one, a press after each
  batches("reloads", [&] {
    for (int i = 0; i < n.reloads; ++i) {
      ASSERT_TRUE(program.load_points_file(i % 2 ? "big.txt" : "small.txt")) << "reload " << i;
      ++loads;
      stress::click_icp(l, 1);
      ++presses;
    }
  });
  const double minutes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t_start).count() / 60.0;
  std::printf("%.1f min\n", minutes);

  stress::keys(l, "Escape");
  EXPECT_EQ(program.wait_exit(600), 0);

  const std::string out = program.output(), err = program.errors();
  EXPECT_EQ(stress::count(out, " pontos lidos\n"), loads);
  EXPECT_EQ(stress::icp_blocks(out), presses);
  EXPECT_EQ(stress::count(err, "OpenGL"), 0) << err.substr(0, 2000);
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err.substr(0, 4000);
}

}  // namespace
