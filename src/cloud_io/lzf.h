// LZF, the compression of PCD's binary_compressed data: decoded whole, or
// streamed a few bytes at a time from any position of what it unpacks to.
//
// CONVENTIONS
//   - A stream is a run of operations. A control byte below 32 is followed
//     by control + 1 literal bytes; any other is a back reference: its top
//     3 bits are the length (7: the next byte adds to it), plus 2, and its
//     low 5 bits with the next byte the distance back into what was
//     decoded, plus 1 (at most 8192).
//   - A malformed stream (an operation cut off by the end, a reference
//     before the start) is an error; nothing is ever read or written out
//     of bounds.
//   - A cursor keeps the last 16 KiB it decoded (the farthest reference
//     reaches 8 KiB back) and, for packed bytes read from a file, a 64 KiB
//     window of them: a few cursors walk the columns of a PCD block side by
//     side without the block being unpacked, or even held, whole.
//
// FUNCTIONS
//   lzf_decoded_size lzf_decompress (declared in scan_input.h)
//   LzfCursor::skip read at_end read_failed
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cloud_io/scan_input.h"

namespace scan {

// The packed bytes a cursor reads: `size` bytes at `memory`, or, when
// memory is null, the bytes at position `start` of `in` (Input::read_at).
struct LzfPacked {
  const unsigned char* memory = nullptr;
  Input* in = nullptr;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
};

class LzfCursor {
 public:
  explicit LzfCursor(const LzfPacked& packed);

  // Decodes and drops the next n bytes. False when the stream is malformed
  // or ends first, or a read of its bytes failed (read_failed()).
  bool skip(std::uint64_t n);
  // The next n (at most 8) decoded bytes into out; false as skip.
  bool read(unsigned char* out, std::size_t n);
  // Whether the whole stream was decoded and every byte handed out.
  bool at_end() const { return ip_ == packed_.size && produced_ == consumed_; }
  bool read_failed() const { return read_failed_; }

 private:
  static constexpr std::size_t kRing = std::size_t{16} << 10;
  static constexpr std::size_t kWindow = std::size_t{64} << 10;

  bool decode_operation();
  // At least min(n, what is left) packed bytes at ip_, *got of them; null
  // when a read of the file failed.
  const unsigned char* packed_at(std::size_t n, std::size_t* got);

  LzfPacked packed_;
  std::uint64_t ip_ = 0;               // packed bytes taken
  std::vector<unsigned char> ring_;    // decoded bytes, at their position mod kRing
  std::uint64_t produced_ = 0;         // bytes decoded
  std::uint64_t consumed_ = 0;         // of those, bytes handed out or dropped
  std::vector<unsigned char> window_;  // packed bytes read from the file
  std::uint64_t window_start_ = 0;     // position of window_[0] in the stream
  std::size_t window_size_ = 0;        // bytes of window_ that hold data
  bool read_failed_ = false;
};

}  // namespace scan
