// What the scan readers share: a buffered input over a file descriptor or
// a block of memory, read line by line or byte by byte with a bounded
// buffer, and the helpers that parse numbers and word messages.
//
// CONVENTIONS
//   - A file is read in blocks into one buffer of at most kBufferBytes (a
//     small file gets a buffer of its size, grown if the file grows); a
//     line longer than kMaxLineBytes is an error, so no input grows the
//     buffer past that.
//     Memory inputs are read in place (no copy) under the same line limit.
//   - Lines end in '\n' (a '\r' before it dropped: CRLF) or, when the
//     first line ends in a lone '\r' (old Mac OS, some exporters), in '\r'.
//     The first line decides for the whole input, so that binary data
//     after a header starts right after the header's own line end. Lines
//     are numbered from 1; line() is the number of the line last returned.
//   - Messages are "NAME: reason" or "NAME:LINE: reason" (scan_error), NAME
//     being what the Input was told to call its source.
//   - A read error leaves the reader's message empty: the caller replaces
//     it with the system's reason (read_errno()).
#pragma once

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "cloud_io/scan_reader.h"
#include "fitting/cloud.h"

namespace scan {

constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
constexpr std::size_t kBufferBytes = std::size_t{4} << 20;
constexpr std::uint64_t kProgressEveryBytes = std::uint64_t{4} << 20;

class Input {
 public:
  // Reads the size bytes at data in place; messages call them name.
  Input(const char* data, std::size_t size, std::string name);
  // Reads the descriptor fd (not closed here) of total bytes (0: unknown),
  // calling progress (may be null or empty) every kProgressEveryBytes;
  // messages call it name. A regular file can also be read again at any
  // position (read_at), from where fd stood.
  Input(int fd, std::uint64_t total, const ReadProgress* progress, std::string name);
  // Reads the n bytes at head, then the stream `rest` (not closed here)
  // from where it stands: a stream whose first bytes were read to tell its
  // format. Messages call it name.
  Input(const char* head, std::size_t n, std::FILE* rest, std::string name);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  const std::string& name() const { return name_; }

  enum class Line { kLine, kEnd, kError };
  // The next line as [*begin, *begin + *length). kError: a line longer
  // than kMaxLineBytes (error says so, naming the line) or a read error
  // (error untouched).
  Line next_line(const char** begin, std::size_t* length, std::string& error);
  std::uint64_t line() const { return line_; }
  // Whether the last kError of next_line was a line too long.
  bool line_too_long() const { return too_long_; }

  // Makes at least n (<= kBufferBytes) bytes available at data() unless the
  // input ends first; false on a read error. Asking for more than
  // kBufferBytes gives what the buffer holds.
  bool want(std::size_t n) { return static_cast<std::size_t>(end_ - cur_) >= n || refill_until(n); }
  const char* data() const { return cur_; }
  std::size_t available() const { return static_cast<std::size_t>(end_ - cur_); }
  void advance(std::size_t n) { cur_ += n; }
  // Consumes n bytes; false when the input ends first (or a read fails:
  // read_errno() then says why).
  bool skip(std::uint64_t n);
  // True when nothing is left (reads to find out); false on a read error.
  bool at_end(bool* end);

  // The input's size when known, else 0; whether it is known; and the
  // bytes not yet consumed when the size is known (else 0).
  std::uint64_t total() const { return total_; }
  bool size_known() const { return size_known_; }
  std::uint64_t remaining_known() const;
  // The bytes consumed so far.
  std::uint64_t consumed() const { return read_bytes_ - available(); }
  int read_errno() const { return errno_; }

  // Whether bytes can be read again by their position (a memory input, a
  // regular file), and n bytes from position at (in consumed() terms) into
  // out: false on a read error (read_errno() says why) or when fewer are
  // there.
  bool can_read_at() const { return base_ != nullptr || file_start_ >= 0; }
  bool read_at(std::uint64_t at, void* out, std::size_t n);
  // Calls the progress callback with the bytes read so far.
  void report_progress();

 private:
  bool refill();  // one read after moving what is left to the front
  bool refill_until(std::size_t n);
  // The end of the line at cur_, searched from cur_ + *scanned (then set to
  // how far the bytes at hand were searched); null when they hold none.
  // Decides the line end on the first line.
  const char* line_end(std::size_t* scanned);

  std::string name_;  // what messages call the source
  int fd_ = -1;
  std::FILE* file_ = nullptr;     // the stream read after a head, or null
  const char* base_ = nullptr;    // a memory input's first byte
  std::int64_t file_start_ = -1;  // a regular file's offset at the Input's start
  char* buffer_ = nullptr;        // owned when reading a descriptor
  std::size_t capacity_ = 0;
  const char* cur_ = nullptr;
  const char* end_ = nullptr;
  bool eof_ = false;
  int errno_ = 0;
  std::uint64_t line_ = 0;
  char eol_ = 0;  // the line end, '\n' or '\r'; 0 until the first line decides
  bool too_long_ = false;
  std::uint64_t total_ = 0;
  bool size_known_ = false;
  std::uint64_t read_bytes_ = 0;  // from the descriptor (or the memory size)
  std::uint64_t next_progress_ = kProgressEveryBytes;
  const ReadProgress* progress_ = nullptr;
};

// Why LAZ and E57 files are refused, and what to do about it.
extern const char kLazRefusal[];
extern const char kE57Refusal[];

// "NAME: what" (line 0) or "NAME:LINE: what".
std::string scan_error(const std::string& name, std::uint64_t line, const std::string& what);

// "NAME:LINE: what" for the line last read, into error; false, so that a
// reader can return it.
bool line_error(const Input& in, const std::string& what, std::string& error);

// A token [begin, end) for a message: at most 32 bytes of it, up to a
// blank or a line break, anything not printable shown as '?', in single
// quotes.
std::string quote_token(const char* begin, const char* end);
inline std::string quote_token(const std::string& s) {
  return quote_token(s.data(), s.data() + s.size());
}

// Blanks and tabs (and the other ASCII white space but the line break).
inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The blank-separated words of a header line.
std::vector<std::string> words(const char* p, const char* end);

enum class Count { kOk, kNotCount, kTooLarge };
// A header's count: decimal digits only. kTooLarge: 10^18 or more (no file
// holds that many of anything, and the sums over counts cannot overflow).
Count parse_count(const std::string& s, std::uint64_t* out);
// "bad WHAT 'S'" or "WHAT 'S' is too large" for a count that did not parse.
std::string count_error(Count got, const std::string& what, const std::string& s);

enum class HeaderLine { kWords, kEnd, kError };
// The words of the next line of a PLY or PCD header. kEnd: the input ended
// first; kError: a line longer than kMaxLineBytes (error says "header line
// too long", naming it) or a read error (error untouched).
HeaderLine next_header_line(Input& in, std::vector<std::string>& words, std::string& error);

enum class Number { kOk, kNotNumber, kNotFinite };
// Parses the number at [p, end) (an optional '+' or '-' sign; Decimal the
// decimal point, '.' unless a caller reads decimal commas), which must run
// up to `end` or to a character for which stop(c) holds. *next is where
// the number ends, on kOk and kNotFinite (nan, inf, or too large for a
// double: a value the cloud cannot hold); on kOk *value is finite.
// (Inlined into each reader's loop: a call per number costs the text
// reader a sixth of its time.)
template <char Decimal = '.', class Stop>
[[gnu::always_inline]] inline Number parse_number(const char* p, const char* end, Stop stop,
                                                  double* value, const char** next) {
  const char* start = p;
  // from_chars takes no '+'; a second sign after it is not a number.
  if (p != end && *p == '+' && p + 1 != end && p[1] != '-' && p[1] != '+') ++start;
  double v = 0;
  fast_float::from_chars_result r;
  if constexpr (Decimal == '.') {
    r = fast_float::from_chars(start, end, v);
  } else {
    r = fast_float::from_chars_advanced(
        start, end, v, fast_float::parse_options(fast_float::chars_format::general, Decimal));
  }
  if (r.ptr == start || (r.ptr != end && !stop(*r.ptr))) return Number::kNotNumber;
  *next = r.ptr;
  // An overflow comes back as infinity (or as out of range with some
  // versions); an underflow as zero, which is fine.
  if (!std::isfinite(v) || (r.ec == std::errc::result_out_of_range && v != 0 && std::fabs(v) > 1))
    return Number::kNotFinite;
  *value = v;
  return Number::kOk;
}

// "'TOKEN' is not a number" for a token [begin, end) that parse_number did
// not take.
std::string not_a_number(const char* begin, const char* end);

// What a reader fills, the one sink every format writes into: the points
// whose coordinates are all finite, and how many it left out because one
// was not (the NaN of an organised cloud's invalid pixel, a "nan" in
// text); with extra_field named, that field's value of each point kept, in
// step with the cloud. With `sample` set it keeps an even subsample instead
// of every point, in memory bounded by the sample, whatever the file
// holds: every stride-th point (stride a power of two) in at most
// 2 * sample places; when those are full, every other one is dropped and
// the stride doubles. finish() then takes `sample` of those kept, evenly.
// Of N <= 2 * sample points that is point floor(i * N / sample) for
// i = 0 .. sample - 1.
struct ScanPoints {
  std::size_t sample = 0;   // 0: keep every point; else at most this many
  std::string extra_field;  // the one more field asked for; empty: none
  PointCloud cloud;
  std::vector<double> extra;  // extra_field's value of each point kept
  std::uint64_t skipped = 0;
  std::uint64_t points = 0;  // points with finite coordinates, kept or not

  bool wants_extra() const { return !extra_field.empty(); }
  // e: the extra field's value (ignored when none was asked for).
  void add(double x, double y, double z, double e = 0.0) {
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
      ++skipped;
      return;
    }
    const std::uint64_t i = points++;
    if (sample != 0 && !sampled(i)) return;
    cloud.push_back(x, y, z);
    if (wants_extra()) extra.push_back(e);
  }
  // Room for n points (no more than a sample keeps).
  void reserve(std::uint64_t n) {
    const std::uint64_t most = sample != 0 ? 2 * std::uint64_t{sample} : n;
    cloud.reserve(static_cast<std::size_t>(n < most ? n : most));
  }
  // Ends a read: a sample keeps `sample` of the points it holds, evenly.
  void finish();

 private:
  // Whether valid point i is kept for now (it is the stride's; the places
  // are thinned first when full).
  bool sampled(std::uint64_t i) {
    if ((i & (stride_ - 1)) != 0) return false;
    if (cloud.size() == 2 * sample) thin();
    return (i & (stride_ - 1)) == 0;
  }
  void thin();
  std::uint64_t stride_ = 1;  // every stride-th point is kept
};

// The format readers: they fill out and return true, or set error.
bool read_text(Input& in, ScanPoints& out, std::string& error);
bool read_ply(Input& in, ScanPoints& out, std::string& error);
bool read_pcd(Input& in, ScanPoints& out, std::string& error);
bool read_las(Input& in, ScanPoints& out, std::string& error);

// The bytes LZF data unpacks to, found without unpacking it; false when
// the data is malformed (a run past its end, a reference before the start).
bool lzf_decoded_size(const unsigned char* in, std::size_t in_size, std::uint64_t* out_size);

// Decompresses LZF data into exactly out_size bytes; false when the data is
// malformed or does not give exactly out_size bytes.
bool lzf_decompress(const unsigned char* in, std::size_t in_size, unsigned char* out,
                    std::size_t out_size);

// A reservation for `count` points that the remaining input can hold at
// `min_bytes` each: never more than the input can hold, and when its size
// is unknown (a pipe) never more than the bytes it has delivered so far.
std::size_t clamp_reserve(const Input& in, std::uint64_t count, std::uint64_t min_bytes);

// Reads n bytes into out, which grows with what arrives and never holds
// more than what was delivered: a header's claim is not trusted with
// memory before the data backs it. False when the input ends first (out
// then holds what came) or on a read error.
bool read_bytes(Input& in, std::uint64_t n, std::vector<unsigned char>& out);

}  // namespace scan
