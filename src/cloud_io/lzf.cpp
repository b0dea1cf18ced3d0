// LZF streams: one operation's parse, the whole-stream walk, and cursors.
#include "cloud_io/lzf.h"

#include <algorithm>
#include <cstring>

namespace scan {

namespace {

// The most packed bytes one operation takes: a control byte and 32
// literals.
constexpr std::size_t kLongestOperation = 33;
// The longest a back reference decodes to: 7 + 255 + 2.
constexpr std::size_t kLongestReference = 264;

// One operation of a stream: what it decodes to and the packed bytes it
// takes. A literal run (distance 0) has its bytes after the control byte.
struct Operation {
  std::size_t length = 0;    // bytes it decodes to
  std::size_t distance = 0;  // how far back a reference copies from; 0: literals
  std::size_t packed = 0;    // packed bytes it takes, control byte included
};

// The operation at p, of which `available` bytes are at hand; false when
// they end inside it.
bool parse_operation(const unsigned char* p, std::size_t available, Operation* op) {
  if (available == 0) return false;
  const unsigned ctrl = p[0];
  if (ctrl < 32) {
    op->length = ctrl + 1;
    op->distance = 0;
    op->packed = 1 + op->length;
    return available >= op->packed;
  }
  std::size_t n = ctrl >> 5, at = 1;
  if (n == 7) {
    if (available <= at) return false;
    n += p[at++];
  }
  if (available <= at) return false;
  op->distance = ((std::size_t{ctrl} & 0x1f) << 8) + p[at++] + 1;
  op->length = n + 2;
  op->packed = at;
  return true;
}

// The stream walked once: with kWrite, decoded into out (out_size bytes at
// most); without, only measured (out unused), so that a size can be checked
// before any memory is taken. False when the stream is malformed or would
// overflow out.
template <bool kWrite>
bool lzf_walk(const unsigned char* in, std::size_t in_size, unsigned char* out,
              std::uint64_t out_size, std::uint64_t* decoded) {
  std::size_t ip = 0;
  std::uint64_t op = 0;
  while (ip < in_size) {
    Operation o;
    if (!parse_operation(in + ip, in_size - ip, &o)) return false;
    if (o.distance > op) return false;
    if (kWrite) {
      if (out_size - op < o.length) return false;
      if (o.distance == 0) {
        std::memcpy(out + op, in + ip + 1, o.length);
      } else {
        // The source may overlap what is written: byte by byte.
        for (std::size_t i = 0; i < o.length; ++i) out[op + i] = out[op + i - o.distance];
      }
    }
    ip += o.packed;
    op += o.length;
  }
  *decoded = op;
  return true;
}

}  // namespace

bool lzf_decoded_size(const unsigned char* in, std::size_t in_size, std::uint64_t* out_size) {
  return lzf_walk<false>(in, in_size, nullptr, 0, out_size);
}

bool lzf_decompress(const unsigned char* in, std::size_t in_size, unsigned char* out,
                    std::size_t out_size) {
  std::uint64_t decoded = 0;
  return lzf_walk<true>(in, in_size, out, out_size, &decoded) && decoded == out_size;
}

// === Cursors

LzfCursor::LzfCursor(const LzfPacked& packed) : packed_(packed), ring_(kRing) {
  static_assert(kRing >= 8192 + kLongestReference + 8, "the ring holds the history and a read");
}

const unsigned char* LzfCursor::packed_at(std::size_t n, std::size_t* got) {
  const std::uint64_t left = packed_.size - ip_;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
  if (packed_.memory != nullptr) {
    *got = n;
    return packed_.memory + ip_;
  }
  if (ip_ < window_start_ || ip_ + n > window_start_ + window_size_) {
    window_.resize(kWindow);
    window_start_ = ip_;
    window_size_ = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, left));
    if (!packed_.in->read_at(packed_.start + ip_, window_.data(), window_size_)) {
      read_failed_ = true;
      window_size_ = 0;
      return nullptr;
    }
  }
  *got = n;
  return window_.data() + (ip_ - window_start_);
}

bool LzfCursor::decode_operation() {
  if (ip_ == packed_.size) return false;  // the stream ends
  std::size_t got = 0;
  const unsigned char* p = packed_at(kLongestOperation, &got);
  Operation o;
  if (p == nullptr || !parse_operation(p, got, &o) || o.distance > produced_) return false;
  const std::size_t mask = kRing - 1;
  for (std::size_t i = 0; i < o.length; ++i) {
    const std::uint64_t at = produced_ + i;
    ring_[at & mask] = o.distance == 0 ? p[1 + i] : ring_[(at - o.distance) & mask];
  }
  produced_ += o.length;
  ip_ += o.packed;
  return true;
}

bool LzfCursor::skip(std::uint64_t n) {
  for (;;) {
    const std::uint64_t step = std::min<std::uint64_t>(n, produced_ - consumed_);
    consumed_ += step;
    n -= step;
    if (n == 0) return true;
    if (!decode_operation()) return false;
  }
}

bool LzfCursor::read(unsigned char* out, std::size_t n) {
  while (produced_ - consumed_ < n)
    if (!decode_operation()) return false;
  const std::size_t mask = kRing - 1;
  for (std::size_t i = 0; i < n; ++i) out[i] = ring_[(consumed_ + i) & mask];
  consumed_ += n;
  return true;
}

}  // namespace scan
