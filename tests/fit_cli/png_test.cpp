// PNG bytes in memory: the same bytes as the image library's own writer,
// and when memory runs out partway, false rather than the end of the
// program.
#include "fit_cli/png.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

namespace {

// A picture the encoder must work at: smooth bands with noise, so that it
// neither compresses to nothing nor stays as it is.
std::vector<unsigned char> Picture(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 rng(9);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            static_cast<unsigned char>((x * (c + 1) + y / 3) % 256 ^ (rng() & 7));
  return rgb;
}

TEST(Png, SameBytesAsTheLibrarysWriter) {
  for (const auto& size : {std::pair<int, int>{1, 1}, {37, 5}, {800, 600}}) {
    const std::vector<unsigned char> rgb = Picture(size.first, size.second);
    std::vector<unsigned char> ours, theirs;
    ASSERT_TRUE(png_encode_rgb(rgb.data(), size.first, size.second, &ours));
    auto collect = [](void* to, void* data, int n) {
      auto* v = static_cast<std::vector<unsigned char>*>(to);
      v->insert(v->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + n);
    };
    ASSERT_TRUE(stbi_write_png_to_func(collect, &theirs, size.first, size.second, 3, rgb.data(),
                                       size.first * 3));
    EXPECT_EQ(ours, theirs) << size.first << " x " << size.second;
  }
}

// The address space the process holds now, in bytes.
rlim_t AddressSpace() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

TEST(Png, RunningOutOfMemoryIsFalseNotTheEnd) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address space limits cannot be tested under AddressSanitizer, whose shadow "
                  "memory alone is larger than any of them";
#endif
  // 600 x 600 pixels, about 1 MB: the encoder holds a filtered copy, a
  // hash table of growing lists and the growing output. Each limit from
  // what the process holds now up, in steps of 64 KiB, runs one encoding
  // in a child: it must end by returning, true or false, at every limit.
  const int width = 600, height = 600;
  const std::vector<unsigned char> rgb = Picture(width, height);
  const rlim_t base = AddressSpace();
  ASSERT_GT(base, 0u);
  int refused = 0, encoded = 0;
  for (rlim_t extra = 0; extra <= (40u << 20) && encoded < 3; extra += 64u << 10) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit limit = {base + extra, base + extra};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
      std::vector<unsigned char> png;
      const bool ok = png_encode_rgb(rgb.data(), width, height, &png);
      _exit(ok && png.size() > 8 ? 0 : !ok && png.empty() ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " at "
                                   << (extra >> 10) << " KiB above what the process held";
    ASSERT_LE(WEXITSTATUS(status), 1) << "at " << (extra >> 10) << " KiB";
    if (WEXITSTATUS(status) == 0) {
      ++encoded;
    } else {
      ++refused;
      encoded = 0;
    }
  }
  EXPECT_GT(refused, 0) << "no limit was too small for the encoder";
  EXPECT_EQ(encoded, 3) << "the picture was never encoded within 40 MiB more";
}

}  // namespace
