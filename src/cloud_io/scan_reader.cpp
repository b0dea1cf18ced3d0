// Scans from files: opening the file, telling the format from the content,
// and the buffered input the three format readers share.
#include "cloud_io/scan_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "cloud_io/scan_input.h"

namespace scan {

// === Input

Input::Input(const char* data, std::size_t size, std::string name)
    : name_(std::move(name)),
      base_(data),
      cur_(data),
      end_(data + size),
      eof_(true),
      total_(size),
      size_known_(true),
      read_bytes_(size) {}

// A total of 0 stands for an unknown size, so a pipe and an empty regular file take the same path
// and get the full-size buffer. The descriptor is borrowed: the caller closes it after this object
// is gone.
Input::Input(int fd, std::uint64_t total, const ReadProgress* progress, std::string name)
    : name_(std::move(name)), fd_(fd), total_(total), size_known_(total != 0), progress_(progress) {
  // A small file needs no more than its size (and one byte to see its end).
  constexpr std::size_t kSmallest = std::size_t{64} << 10;
  // A total of 100000 gives 100001 bytes and a total of 10 gives the 65536 minimum.
  capacity_ = total != 0 && total < kBufferBytes
                  ? std::max(kSmallest, static_cast<std::size_t>(total) + 1)
                  : kBufferBytes;
  buffer_ = new char[capacity_];
  cur_ = end_ = buffer_;
  struct stat st;
  // Offsets given to read_at() count from where the descriptor stood at construction, which need
  // not be 0 for a redirected stdin. A negative file_start_ is how read_at() knows that the input
  // cannot be read by position.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0) file_start_ = at;
  }
}

Input::Input(const char* head, std::size_t n, std::FILE* rest, std::string name)
    : name_(std::move(name)), file_(rest) {
  // The buffer must hold all n head bytes even when they exceed kBufferBytes, since they are
  // copied in one go below.
  capacity_ = std::max(kBufferBytes, n);
  buffer_ = new char[capacity_];
  if (n > 0) std::memcpy(buffer_, head, n);
  cur_ = buffer_;
  end_ = buffer_ + n;
  read_bytes_ = n;
}

// Only the buffer is owned. The descriptor, the stream and the caller's memory are left alone.
Input::~Input() { delete[] buffer_; }

// Random access beside the sequential reading: neither the cursor nor the descriptor's offset
// moves, so the two can be mixed. On false, out may be partly filled.
bool Input::read_at(std::uint64_t at, void* out, std::size_t n) {
  if (base_ != nullptr) {
    // Comparing n with total_ - at avoids an overflow in at + n, and testing at first keeps the
    // subtraction from wrapping. With total_ 100, at 90 and n 20, 20 > 10 refuses the read.
    if (at > total_ || n > total_ - at) return false;
    std::memcpy(out, base_ + at, n);
    return true;
  }
  if (file_start_ < 0) return false;
  char* p = static_cast<char*>(out);
  while (n > 0) {
    const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(file_start_ + at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) errno_ = errno;
    // Zero bytes means the file ended before n were read. errno_ is then left as it was, so only a
    // real system failure shows up in read_errno().
    if (got <= 0) return false;
    p += got;
    at += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Unread bytes move to the front and the rest of the buffer is filled by one read, so pointers
// into the buffer taken earlier are invalid afterwards. True does not promise new bytes: at the
// end of input, or with a full buffer, nothing is added. Input from memory starts with eof_ set
// and so leaves here at once, its data never moved.
bool Input::refill() {
  if (eof_) return true;
  const std::size_t left = available();
  if (cur_ != buffer_) {
    std::memmove(buffer_, cur_, left);
    cur_ = buffer_;
    end_ = buffer_ + left;
  }
  if (left == capacity_ && capacity_ < kBufferBytes) {
    // The file grew past the size it had: so may the buffer, up to its cap.
    const std::size_t bigger = std::min(2 * capacity_, kBufferBytes);
    char* grown = new char[bigger];
    std::memcpy(grown, buffer_, left);
    delete[] buffer_;
    buffer_ = grown;
    capacity_ = bigger;
    cur_ = buffer_;
    end_ = buffer_ + left;
  }
  const std::size_t space = capacity_ - left;
  // A full buffer at its cap is no error, but a caller looping on refill() needs its own bound or
  // it would spin: refill_until() tests kBufferBytes, next_line() tests kMaxLineBytes.
  if (space == 0) return true;
  ssize_t got;
  if (file_ != nullptr) {
    // Cleared so that a stale value is not taken for the cause of this failure. If fread sets
    // none, EIO stands in, because a zero errno_ would read as "no system error".
    errno = 0;
    got = static_cast<ssize_t>(std::fread(buffer_ + left, 1, space, file_));
    if (got == 0 && std::ferror(file_)) got = -1, errno = errno != 0 ? errno : EIO;
  } else {
    do {
      got = ::read(fd_, buffer_ + left, space);
    } while (got < 0 && errno == EINTR);
  }
  if (got < 0) {
    errno_ = errno;
    return false;
  }
  // Only a read of zero bytes marks the end. A short read does not, as pipes deliver in pieces.
  if (got == 0) eof_ = true;
  end_ += got;
  read_bytes_ += static_cast<std::uint64_t>(got);
  if (read_bytes_ >= next_progress_) {
    report_progress();
    next_progress_ = read_bytes_ + kProgressEveryBytes;
  }
  return true;
}

// True means no read failed, not that n bytes are there: the loop also stops at the end of input
// or at a full buffer. Callers compare available() with what they need.
bool Input::refill_until(std::size_t n) {
  while (available() < n && !eof_ && available() < kBufferBytes) {
    if (!refill()) return false;
  }
  return true;
}

void Input::report_progress() {
  // Both tests are needed: the pointer may be null, and the function it points to may be empty, as
  // with the default argument of read_scan_file(), and calling an empty one throws.
  if (progress_ != nullptr && *progress_) (*progress_)(read_bytes_, total_);
}

// *scanned is an offset from cur_ rather than a pointer because refill() moves the bytes between
// calls. Resuming there means a long line arriving in pieces is not searched again from its start.
const char* Input::line_end(std::size_t* scanned) {
  const char* from = cur_ + *scanned;
  if (eol_ == 0) {
    // Undecided: the first '\n' or '\r' of the first line tells, and a
    // '\r' needs the byte after it seen.
    const char* p = from;
    while (p != end_ && *p != '\n' && *p != '\r') ++p;
    // With a '\r' as the last buffered byte, *scanned stays on it, so the next call looks at it
    // again together with the byte that follows. At the end of input no byte can follow and the
    // '\r' counts as a lone CR.
    if (p == end_ || (*p == '\r' && p + 1 == end_ && !eof_)) {
      *scanned = static_cast<std::size_t>(p - cur_);
      return nullptr;
    }
    // "ply\r\n" gives '\n' and "ply\rformat" gives '\r'. CRLF needs no value of its own, since
    // next_line() drops the '\r' left before the '\n'.
    eol_ = *p == '\r' && (p + 1 == end_ || p[1] != '\n') ? '\r' : '\n';
  }
  // The search is skipped when there is nothing new to look at. If eol_ was just set from a CRLF,
  // from still lies before its '\n', so the same call finds it.
  const char* e =
      end_ != from ? static_cast<const char*>(std::memchr(from, eol_, end_ - from)) : nullptr;
  *scanned = available();
  return e;
}

// The line is handed out as a pointer into the buffer, valid until the next refill. line_ goes up
// before a length error is made, so the message names the offending line. When a read fails, error
// is left untouched and the cause is in read_errno().
Input::Line Input::next_line(const char** begin, std::size_t* length, std::string& error) {
  auto too_long = [&] {
    too_long_ = true;
    line_error(*this, "line longer than " + std::to_string(kMaxLineBytes) + " bytes", error);
    return Line::kError;
  };
  std::size_t scanned = 0;
  for (;;) {
    const char* nl = line_end(&scanned);
    const std::size_t have = available();
    // A last line without a line end still counts as a line. With no bytes left at the end there
    // is no further, empty line.
    if (nl != nullptr || (eof_ && have > 0)) {
      std::size_t len = nl != nullptr ? static_cast<std::size_t>(nl - cur_) : have;
      ++line_;
      if (len > kMaxLineBytes) return too_long();
      *begin = cur_;
      cur_ += nl != nullptr ? len + 1 : len;
      // For "1 2 3\r\n" the '\n' is at index 6, so len is 6 and drops to 5. In a file of lone CRs
      // the '\r' is the line end itself and is already excluded.
      if (eol_ != '\r' && len > 0 && (*begin)[len - 1] == '\r') --len;
      *length = len;
      return Line::kLine;
    }
    if (eof_) return Line::kEnd;
    // Refuses an unfinished line as soon as it passes the limit, instead of reading on for its
    // end.
    if (have > kMaxLineBytes) {
      ++line_;
      return too_long();
    }
    if (!refill()) return Line::kError;
  }
}

// Consumes by reading, so it works on pipes too. False means that a read failed or the input ended
// before n bytes; what was there has been consumed by then.
bool Input::skip(std::uint64_t n) {
  while (n > 0) {
    if (available() == 0) {
      if (eof_ || !refill()) return false;
      continue;
    }
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, available()));
    cur_ += step;
    n -= step;
  }
  return true;
}

// The return value tells whether the input could be looked at, *end the answer. On false, *end is
// not set.
bool Input::at_end(bool* end) {
  if (!want(1)) return false;
  *end = available() == 0;
  return true;
}

// 0 means either an unknown size or nothing left, so callers check size_known() first. The
// comparison keeps the result from wrapping when a file grew past the size it had on opening.
std::uint64_t Input::remaining_known() const {
  if (!size_known_) return 0;
  return total_ > consumed() ? total_ - consumed() : 0;
}

// === Helpers

// Debian packages no LAZ or E57 converter (its CloudCompare reads neither
// LAS nor E57); Python's packages, installed with pip in a venv, do both.
const char kLazRefusal[] =
    "LAZ is compressed LAS, which is not read: decompress it to LAS first, for example with "
    "Python's laspy and lazrs (see \"LAZ and E57\" in man arcball-fit)";
const char kE57Refusal[] =
    "E57 (ASTM E57) scans are not read: convert it to LAS, PLY or PCD first, for example with "
    "Python's pye57 (see \"LAZ and E57\" in man arcball-fit)";

std::string scan_error(const std::string& name, std::uint64_t line, const std::string& what) {
  if (line == 0) return name + ": " + what;
  return name + ":" + std::to_string(line) + ": " + what;
}

// Returns false in every case, so a reader can report and fail in one return statement.
bool line_error(const Input& in, const std::string& what, std::string& error) {
  error = scan_error(in.name(), in.line(), what);
  return false;
}

std::string not_a_number(const char* begin, const char* end) {
  return quote_token(begin, end) + " is not a number";
}

// Makes file content fit for a one-line message: it stops at a blank or newline, turns bytes
// outside printable ASCII into '?', and cuts after 32 characters. A token of exactly 32 gets no
// "...", since the test runs only when a 33rd exists.
std::string quote_token(const char* begin, const char* end) {
  std::string out = "'";
  for (const char* p = begin; p != end && !is_blank(*p) && *p != '\n'; ++p) {
    if (p - begin == 32) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(*p);
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  return out + "'";
}

// === The sink

void ScanPoints::thin() {
  // Keeps the points at even positions, so 5 points become the 3 from 0, 2 and 4. kept never
  // passes j, which makes the in-place copy sound. extra must move in step or its values would
  // belong to other points.
  std::size_t kept = 0;
  for (std::size_t j = 0; j < cloud.size(); j += 2, ++kept) {
    cloud.x[kept] = cloud.x[j];
    cloud.y[kept] = cloud.y[j];
    cloud.z[kept] = cloud.z[j];
    if (wants_extra()) extra[kept] = extra[j];
  }
  cloud.x.resize(kept);
  cloud.y.resize(kept);
  cloud.z.resize(kept);
  if (wants_extra()) extra.resize(kept);
  // What is held is now spaced twice as far apart in the input, and the stride has to say so for
  // the sample to stay even.
  stride_ *= 2;
}

// Brings the held points down to exactly sample, spread over the whole range. With 10 held and a
// sample of 4, the sources are 0, 2, 5 and 7. Without a sample, or with no more points than it
// allows, nothing changes.
void ScanPoints::finish() {
  const std::size_t held = cloud.size();
  if (sample == 0 || held <= sample) return;
  // Ascending and never ahead of the index it reads: in place.
  for (std::size_t i = 0; i < sample; ++i) {
    const std::size_t from =
        static_cast<std::size_t>(static_cast<std::uint64_t>(i) * held / sample);
    cloud.x[i] = cloud.x[from];
    cloud.y[i] = cloud.y[from];
    cloud.z[i] = cloud.z[from];
    if (wants_extra()) extra[i] = extra[from];
  }
  cloud.x.resize(sample);
  cloud.y.resize(sample);
  cloud.z.resize(sample);
  if (wants_extra()) extra.resize(sample);
}

// === Helpers for the readers

std::size_t clamp_reserve(const Input& in, std::uint64_t count, std::uint64_t min_bytes) {
  // A pipe is trusted with what it has delivered; the arrays grow past
  // that as points arrive.
  const std::uint64_t left = in.size_known() ? in.remaining_known() : in.available();
  // A header claiming 1000000000 points of at least 12 bytes, with 1200 bytes left, reserves room
  // for 100. The inner max keeps a min_bytes of 0 from dividing by zero.
  return static_cast<std::size_t>(std::min(count, left / std::max<std::uint64_t>(min_bytes, 1)));
}

// out grows with the bytes that arrive and is not sized to n up front, so a false length in a
// header costs no memory. On false, out holds the part that was read; read_errno() tells a failed
// read from an early end.
bool read_bytes(Input& in, std::uint64_t n, std::vector<unsigned char>& out) {
  out.clear();
  while (out.size() < n) {
    if (!in.want(1)) return false;
    if (in.available() == 0) return false;
    const std::size_t step =
        static_cast<std::size_t>(std::min<std::uint64_t>(n - out.size(), in.available()));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    out.insert(out.end(), p, p + step);
    in.advance(step);
  }
  return true;
}

std::vector<std::string> words(const char* p, const char* end) {
  std::vector<std::string> out;
  while (p != end) {
    while (p != end && is_blank(*p)) ++p;
    const char* start = p;
    while (p != end && !is_blank(*p)) ++p;
    // Trailing blanks bring the loop here with an empty word, which is dropped. Runs of blanks
    // therefore never yield empty strings.
    if (p != start) out.emplace_back(start, p);
  }
  return out;
}

// Accepts digits only, so "-1", "+5" and "" are kNotCount. *out is written only for kOk.
Count parse_count(const std::string& s, std::uint64_t* out) {
  if (s.empty()) return Count::kNotCount;
  for (char c : s)
    if (c < '0' || c > '9') return Count::kNotCount;
  // For a string of zeros find_first_not_of gives npos, and the min turns that into the length,
  // leaving no digits and a value of 0.
  const std::size_t zeros = std::min(s.find_first_not_of('0'), s.size());
  // Eighteen digits fit a 64-bit integer, so the loop below needs no overflow check. Leading zeros
  // do not count towards the limit.
  if (s.size() - zeros > 18) return Count::kTooLarge;
  std::uint64_t v = 0;
  for (std::size_t i = zeros; i < s.size(); ++i)
    v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
  *out = v;
  return Count::kOk;
}

std::string count_error(Count got, const std::string& what, const std::string& s) {
  if (got == Count::kTooLarge) return what + " " + quote_token(s) + " is too large";
  return "bad " + what + " " + quote_token(s);
}

// The words are copied out of the buffer, so they outlive the next read. A blank line is kWords
// with w empty, not an end.
HeaderLine next_header_line(Input& in, std::vector<std::string>& w, std::string& error) {
  const char* p;
  std::size_t length;
  switch (in.next_line(&p, &length, error)) {
    case Input::Line::kLine: break;
    case Input::Line::kEnd: return HeaderLine::kEnd;
    case Input::Line::kError:
      // Replaces the general message from next_line() with one about the header. A failed read
      // keeps its empty error, for which read_input() and its callers find the text.
      if (in.line_too_long()) line_error(in, "header line too long", error);
      return HeaderLine::kError;
  }
  w = words(p, p + length);
  return HeaderLine::kWords;
}

}  // namespace scan

// === Reading

namespace {

// The one line for a format that is recognised but not read.
const char* refusal(ScanFormat format) {
  // Null for the formats that have a reader. read_format() builds a string from the result, which
  // must not be null, so a format that falls through its switch needs a line here.
  switch (format) {
    case ScanFormat::kLaz: return scan::kLazRefusal;
    case ScanFormat::kE57: return scan::kE57Refusal;
    case ScanFormat::kUtf16: return "UTF-16 text is not read: save it as UTF-8 or ASCII";
    default: break;
  }
  return nullptr;
}

bool read_format(scan::Input& in, ScanFormat format, scan::ScanPoints& points, std::string& error) {
  switch (format) {
    case ScanFormat::kText: return scan::read_text(in, points, error);
    case ScanFormat::kPly: return scan::read_ply(in, points, error);
    case ScanFormat::kPcd: return scan::read_pcd(in, points, error);
    case ScanFormat::kLas: return scan::read_las(in, points, error);
    case ScanFormat::kLaz:
    case ScanFormat::kE57:
    case ScanFormat::kUtf16: break;
  }
  error = scan::scan_error(in.name(), 0, refusal(format));
  return false;
}

ScanReadResult read_input(scan::Input& in, const ScanReadOptions& options) {
  const std::string& name = in.name();
  ScanReadResult r;
  // The result is not tested because an input shorter than the head is normal: detection works on
  // what is available. Nothing is consumed, so the chosen reader starts at the first byte.
  in.want(kScanHeadBytes);
  r.format = detect_scan_format(in.data(), in.available());
  bool ok = false;
  try {
    scan::ScanPoints points;
    points.sample = options.sample;
    points.extra_field = options.extra_field;
    // Caught before any point is read. LAZ, E57 and UTF-16 are let through so that the user sees
    // their refusal rather than a complaint about the field.
    if (points.wants_extra() && (r.format == ScanFormat::kText || r.format == ScanFormat::kLas)) {
      r.error = scan::scan_error(name, 0,
                                 std::string(scan_format_name(r.format)) + " has no field " +
                                     scan::quote_token(options.extra_field) +
                                     ": an extra field is read from PLY and PCD files");
      r.ok = false;
      return r;
    }
    ok = read_format(in, r.format, points, r.error);
    // Runs before the cloud is moved out, so that the result holds the final sample.
    points.finish();
    if (ok && points.cloud.empty()) {
      ok = false;
      r.error =
          scan::scan_error(name, 0,
                           points.skipped == 0 ? std::string("no points")
                                               : "no points with finite coordinates (" +
                                                     std::to_string(points.skipped) + " skipped)");
    }
    if (ok) {
      // Moved only on success, which keeps the cloud empty on error even if points had been read.
      // The count comes from points.points, since a sampled cloud holds fewer.
      r.cloud = std::move(points.cloud);
      r.points = points.points;
      r.extra = std::move(points.extra);
      r.skipped = points.skipped;
    }
  } catch (const std::exception&) {
    // Only allocation fails here (bad_alloc, or length_error for a size no
    // array can have): the reservations are bounded by the input's size.
    ok = false;
    r.error = scan::scan_error(name, 0, "out of memory");
  }
  r.ok = ok;
  // Covers a reader that failed without a message, as after a failed read. The descriptor and
  // stream callers then put the system's message in its place.
  if (!ok && r.error.empty()) r.error = scan::scan_error(name, 0, "cannot be read");
  return r;
}

// Builds a fresh result, so ok stays false and format goes back to its default even when the
// content had been recognised.
ScanReadResult system_error(const std::string& name, int err) {
  ScanReadResult r;
  r.error = scan::scan_error(name, 0, std::strerror(err));
  return r;
}

}  // namespace

namespace {

// n is at most 4, as the value has 32 bits. The cast to unsigned char keeps bytes from 0x80 up
// from being sign-extended: E3 00 gives 227.
std::uint32_t le_bytes(const char* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint32_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

// LAS, or LAZ: the point format byte with a compression bit (bit 7, and
// bit 6 for some writers), or a first record that says "laszip encoded".
ScanFormat las_or_laz(const char* head, std::size_t n) {
  constexpr std::size_t kFormatByte = 104, kHeaderSize = 94, kRecordCount = 100;
  // The signature has matched but the format byte is not there to be tested, so the plain format
  // is the answer.
  if (n <= kFormatByte) return ScanFormat::kLas;
  // A format byte of 0x83 has bit 7 set and is LAZ; 0x03 is LAS.
  if ((static_cast<unsigned char>(head[kFormatByte]) & 0xC0) != 0) return ScanFormat::kLaz;
  const std::size_t first_record = le_bytes(head + kHeaderSize, 2);
  const char kLaszip[] = "laszip encoded";
  // The user ID starts 2 bytes into a record. With a header of 227 bytes it is at 229, and its 14
  // characters need a head of at least 243 bytes; with fewer the text is not looked for.
  const std::size_t user_id = first_record + 2;
  if (le_bytes(head + kRecordCount, 4) > 0 && n >= user_id + sizeof kLaszip - 1 &&
      std::memcmp(head + user_id, kLaszip, sizeof kLaszip - 1) == 0)
    return ScanFormat::kLaz;
  return ScanFormat::kLas;
}

// UTF-16 by its byte order mark, or by ASCII characters each with a zero
// byte on the same side (text never holds a zero byte otherwise).
bool is_utf16(const char* head, std::size_t n) {
  if (n >= 2 &&
      ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF')))
    return true;
  // At most 32 pairs are examined. "x y" in little-endian is 78 00 20 00 79 00: three pairs, all
  // with the second byte zero, which passes. The zeros must reach half of the pairs, leaving room
  // for characters outside ASCII.
  const std::size_t pairs = std::min<std::size_t>(n, 64) / 2;
  if (pairs < 2) return false;
  std::size_t zero_low = 0, zero_high = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    const bool first = head[2 * i] == 0, second = head[2 * i + 1] == 0;
    if (first && second) return false;
    zero_low += first;
    zero_high += second;
  }
  // Little-endian puts the zero second, big-endian first; never both.
  return (zero_low == 0) != (zero_high == 0) && 2 * (zero_low + zero_high) >= pairs;
}

}  // namespace

ScanFormat detect_scan_format(const char* head, std::size_t n) {
  auto starts = [&](const char* s) {
    const std::size_t k = std::strlen(s);
    return n >= k && std::memcmp(head, s, k) == 0;
  };
  // Wants a blank after the word, so text starting with "VERSIONS" is not taken for PCD. n > k
  // guarantees that head[k] exists.
  auto keyword = [&](const char* s) {
    const std::size_t k = std::strlen(s);
    return n > k && std::memcmp(head, s, k) == 0 && scan::is_blank(head[k]);
  };
  if (starts("LASF")) return las_or_laz(head, n);
  if (starts("ASTM-E57")) return ScanFormat::kE57;
  // The line end is part of the match, so text that merely begins with "ply" stays text. "ply\r"
  // covers both CRLF and a lone CR.
  if (starts("ply\n") || starts("ply\r")) return ScanFormat::kPly;
  if (starts("# .PCD") || keyword("VERSION") || keyword("FIELDS")) return ScanFormat::kPcd;
  // After the binary formats, whose data may hold zero bytes anywhere.
  if (is_utf16(head, n)) return ScanFormat::kUtf16;
  return ScanFormat::kText;
}

bool detect_scan_file_format(const std::string& path, ScanFormat* format, int* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  char head[kScanHeadBytes];
  std::size_t n = 0;
  // One read may return less than asked, and detect_scan_format() expects a short head only when
  // the content itself is short, so reading goes on until the head is full or the input ends.
  while (n < sizeof head) {
    const ssize_t got = ::read(fd, head + n, sizeof head - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno;
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  ::close(fd);
  *format = detect_scan_format(head, n);
  return true;
}

ScanReadResult read_scan_file(const std::string& path, const ReadProgress& progress,
                              const ScanReadOptions& options) {
  const bool is_stdin = path == "-";
  const std::string name = is_stdin ? std::string("stdin") : path;
  int fd = 0;
  if (!is_stdin) {
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return system_error(name, errno);
  }
  struct stat st;
  std::uint64_t total = 0;
  if (::fstat(fd, &st) == 0) {
    // Opening a directory read-only succeeds, so it is turned away here with the message a read
    // would have given.
    if (S_ISDIR(st.st_mode)) {
      if (!is_stdin) ::close(fd);
      return system_error(name, EISDIR);
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) total = static_cast<std::uint64_t>(st.st_size);
  }
  ScanReadResult r;
  {
    scan::Input in(fd, total, &progress, name);
    r = read_input(in, options);
    // A failed read can look like a truncated file to a format reader, so the system's reason
    // takes precedence over the reader's message. A successful result is left as it is.
    if (!r.ok && in.read_errno() != 0) r = system_error(name, in.read_errno());
    // The closing report is made on failure as well, while the input still exists.
    in.report_progress();
  }
  if (!is_stdin) ::close(fd);
  return r;
}

// The data is read in place, so it must stay valid for the whole call. No system reads take place,
// hence no look at read_errno().
ScanReadResult read_scan_memory(const char* data, std::size_t size, const std::string& name,
                                const ScanReadOptions& options) {
  scan::Input in(data, size, name);
  return read_input(in, options);
}

ScanReadResult read_scan_stream(const char* head, std::size_t n, std::FILE* stream,
                                const std::string& name, const ScanReadOptions& options) {
  // The buffer is allocated in the constructor of Input, outside the try block of read_input(), so
  // running out of memory there is turned into an error value here.
  try {
    scan::Input in(head, n, stream, name);
    ScanReadResult r = read_input(in, options);
    if (!r.ok && in.read_errno() != 0) r = system_error(name, in.read_errno());
    return r;
  } catch (const std::bad_alloc&) {
    ScanReadResult r;
    r.error = scan::scan_error(name, 0, "out of memory");
    return r;
  }
}

const char* scan_format_name(ScanFormat format) {
  switch (format) {
    case ScanFormat::kPly: return "ply";
    case ScanFormat::kPcd: return "pcd";
    case ScanFormat::kLas: return "las";
    case ScanFormat::kLaz: return "laz";
    case ScanFormat::kE57: return "e57";
    case ScanFormat::kUtf16: return "utf-16 text";
    case ScanFormat::kText: break;
  }
  return "text";
}
