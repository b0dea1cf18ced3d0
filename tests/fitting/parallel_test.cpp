// Blocks spread over threads: an exception thrown in a block, on the
// calling thread or on a worker, reaches the caller instead of ending the
// program, and every thread is joined first.
#include "fitting/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <ostream>
#include <thread>

namespace {

struct BlockFailed {
  std::size_t block;
};

struct ThrowCase {
  const char* name;
  int threads;
  std::size_t blocks;
  std::size_t failing;  // the block that throws
};

void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }

class ForEachBlockThrow : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(ForEachBlockThrow, TheCallerGetsTheException) {
  const ThrowCase& c = GetParam();
  std::atomic<std::size_t> done{0};
  try {
    for_each_block(c.blocks, c.threads, [&](std::size_t b) {
      if (b == c.failing) throw BlockFailed{b};
      ++done;
    });
    FAIL() << "no exception";
  } catch (const BlockFailed& e) {
    EXPECT_EQ(e.block, c.failing);
  }
  EXPECT_LT(done.load(), c.blocks);
}

const ThrowCase kThrowCases[] = {
    {"OneThreadFirstBlock", 1, 50, 0},   {"OneThreadLastBlock", 1, 50, 49},
    {"FourThreadsFirstBlock", 4, 50, 0}, {"FourThreadsLastBlock", 4, 50, 49},
    {"MoreThreadsThanBlocks", 8, 3, 1},
};

INSTANTIATE_TEST_SUITE_P(Blocks, ForEachBlockThrow, ::testing::ValuesIn(kThrowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A worker's allocation fails while the caller is still busy with its own
// block: the caller's block ends normally, and the worker's bad_alloc is
// what the loop throws.
TEST(ForEachBlock, AWorkersBadAllocReachesTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> worker_threw{false};
  EXPECT_THROW(for_each_block(2, 2,
                              [&](std::size_t) {
                                if (std::this_thread::get_id() != caller) {
                                  worker_threw = true;
                                  throw std::bad_alloc();
                                }
                                while (!worker_threw) std::this_thread::yield();
                              }),
               std::bad_alloc);
}

TEST(ForEachBlock, EveryBlockRunsOnceWhenNoneThrows) {
  std::vector<std::atomic<int>> runs(1000);
  for_each_block(runs.size(), 4, [&](std::size_t b) { ++runs[b]; });
  for (std::size_t b = 0; b < runs.size(); ++b) EXPECT_EQ(runs[b].load(), 1) << "block " << b;
}

}  // namespace
