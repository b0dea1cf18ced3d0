// Work split over threads in a way that cannot change the numbers.
//
// CONVENTIONS
//   - Work is cut into blocks whose bounds depend only on the data size,
//     never on the number of threads. Each block writes its own result
//     slot; the caller combines the slots in block order afterwards. So a
//     sum formed this way is the same bit for bit with 1 thread or 7.
//   - Threads take the next free block from a shared counter; the calling
//     thread works too. If a thread cannot be started, the threads that
//     run (at least the caller) do all the blocks.
//   - A block that throws (an allocation that fails) stops the work: no
//     thread starts another block, all are joined, and the caller gets the
//     first exception, as if the loop had run on its own thread.
//
// FUNCTIONS
//   fit_thread_count for_each_block block_count sum_blocks
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Points per block of the parallel sums.
constexpr std::size_t kFitBlock = 4096;

// The number of threads to use for `requested` (0 or less: all cores), at
// most kMostThreads: a pass over a block costs microseconds, more threads
// than that only cost their start.
constexpr int kMostThreads = 64;
inline int fit_thread_count(int requested) {
  if (requested > 0) return std::min(requested, kMostThreads);
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(std::min<unsigned>(hw, kMostThreads));
}

inline std::size_t block_count(std::size_t n, std::size_t block = kFitBlock) {
  return (n + block - 1) / block;
}

// Calls fn(b) once for every b in [0, n_blocks), on up to `threads` threads.
template <class Fn>
void for_each_block(std::size_t n_blocks, int threads, const Fn& fn) {
  const std::size_t want = std::min<std::size_t>(threads > 1 ? threads : 1, n_blocks);
  if (want <= 1) {
    for (std::size_t b = 0; b < n_blocks; ++b) fn(b);
    return;
  }
  std::atomic<std::size_t> next{0};
  // An exception must not leave a std::thread (that ends the program), nor
  // the caller's share before the others are joined.
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto work = [&] {
    try {
      for (std::size_t b = next.fetch_add(1); b < n_blocks; b = next.fetch_add(1)) fn(b);
    } catch (...) {
      next.store(n_blocks);
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(want - 1);
  for (std::size_t k = 1; k < want; ++k) {
    try {
      pool.emplace_back(work);
    } catch (...) {
      break;  // fewer threads: the ones running share the blocks
    }
  }
  work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

// K sums over the points [0, n): fn(i, acc) adds point i's terms into
// acc[0..K); each block of kFitBlock points has its own accumulators, and
// the blocks' sums are added in block order.
template <int K, class Fn>
std::array<double, K> sum_blocks(std::size_t n, int threads, const Fn& fn) {
  const std::size_t nb = block_count(n);
  std::vector<std::array<double, K>> part(nb);
  for_each_block(nb, threads, [&](std::size_t b) {
    std::array<double, K> acc{};
    const std::size_t end = std::min(n, (b + 1) * kFitBlock);
    for (std::size_t i = b * kFitBlock; i < end; ++i) fn(i, acc.data());
    part[b] = acc;
  });
  std::array<double, K> total{};
  for (const auto& p : part)
    for (int k = 0; k < K; ++k) total[k] += p[k];
  return total;
}
