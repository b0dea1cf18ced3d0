// Reading a points file into a PointCloud.
//
// The reader scans the file as the loop of fscanf(f, " %lf %lf %lf") would,
// but over a window of the file: one conversion takes exactly the
// characters glibc's scanf would take for %lf and converts them with the
// same correctly rounded result, so a file reads the same either way. Short
// decimals (the usual case) are converted as they are scanned; the rest
// goes through strtod.
#include <locale.h>  // newlocale
#include <stdlib.h>  // strtod_l, malloc

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "cloud_io/points_file.h"

namespace {

// === One " %lf" conversion over a buffer

enum class Scan {
  kOk,    // a value was converted
  kFail,  // no value can be converted here
  kMore,  // the buffer ended before the conversion could be decided
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_xdigit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The file's numbers use a decimal point whatever the process locale says.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// What scanf collects for " %lf", and how: glibc's scanf collects an
// optional sign; then "nan", "inf" or "infinity" (any case; a partial word
// fails); else a "0x" prefix for hexadecimal, then digits (hex digits
// before the exponent in hex), one decimal point before the exponent, the
// exponent letter (e, or p in hex) once a digit was seen, and a sign right
// after the exponent letter. It stops at the first other character, and
// fails when it collected nothing but a sign (or "0x"). The collected
// characters are then converted by their longest valid prefix: "1e+" reads
// as 1, and the "e+" is gone.
//
// Each step below starts after the sign, at s, over [s, end); at_eof says
// whether the file ends at end (otherwise a conversion that reaches end
// asks for more). On kOk, *next is where scanf stops.

// A plain decimal [digits][.digits][e[sign]digits] that scanf would end at
// the same character: when the significand fits in 53 bits and the power of
// ten in 10^22, one multiplication or division by an exact power rounds
// once, as strtod does. kFail here means only "not by this path".
Scan scan_plain_decimal(const char* s, const char* end, bool at_eof, bool negative, double& out,
                        const char** next) {
  static const double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* t = s;
  std::uint64_t mantissa = 0;
  int digits = 0;  // significant digits in mantissa
  long exp10 = 0;
  bool any_digit = false, plain = true;
  auto take = [&](char c) {
    any_digit = true;
    if (mantissa == 0 && c == '0') return;  // leading zero
    if (digits == 19) {
      plain = false;
      return;
    }
    mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
    ++digits;
  };
  for (; t != end && is_digit(*t); ++t) take(*t);
  if (t != end && *t == '.') {
    for (++t; t != end && is_digit(*t); ++t) {
      take(*t);
      --exp10;
    }
  }
  if (any_digit && t != end && (*t == 'e' || *t == 'E')) {
    const char* u = t + 1;
    bool exp_negative = false;
    if (u != end && (*u == '+' || *u == '-')) {
      exp_negative = *u == '-';
      ++u;
    }
    if (u != end && is_digit(*u)) {
      long ev = 0;
      for (; u != end && is_digit(*u); ++u) {
        if (ev < 100000)
          ev = ev * 10 + (*u - '0');
        else
          plain = false;
      }
      exp10 += exp_negative ? -ev : ev;
      t = u;
    } else if (u == end && !at_eof) {
      return Scan::kMore;
    } else {
      plain = false;  // "1e" or "1e+": scanf takes the letters as well
    }
  }
  if (t == end && !at_eof) return Scan::kMore;
  // "0x" starts a hexadecimal number instead.
  const bool hex_prefix = t == s + 1 && *s == '0' && t != end && lower(*t) == 'x';
  if (!any_digit || !plain || hex_prefix) return Scan::kFail;
  double v = 0.0;
  if (mantissa != 0) {
    if (mantissa > (std::uint64_t{1} << 53) || exp10 < -22 || exp10 > 22) return Scan::kFail;
    v = exp10 >= 0 ? static_cast<double>(mantissa) * kPow10[exp10]
                   : static_cast<double>(mantissa) / kPow10[-exp10];
  }
  out = negative ? -v : v;
  *next = t;
  return Scan::kOk;
}

// "nan", "inf" or "infinity" in any case, the first letter at s.
Scan scan_nan_or_inf(const char* s, const char* end, bool at_eof, bool negative, double& out,
                     const char** next) {
  const Scan at_end = at_eof ? Scan::kFail : Scan::kMore;
  const char first = lower(*s);
  for (const char* word = first == 'n' ? "nan" : "inf"; *word; ++word, ++s) {
    if (s == end) return at_end;
    if (lower(*s) != *word) return Scan::kFail;
  }
  if (first == 'i') {
    if (s == end && !at_eof) return Scan::kMore;
    if (s != end && lower(*s) == 'i') {
      for (const char* rest = "inity"; *rest; ++rest, ++s) {
        if (s == end) return at_end;
        if (lower(*s) != *rest) return Scan::kFail;
      }
    }
  }
  const double v = first == 'n' ? NAN : INFINITY;
  out = negative ? -v : v;
  *next = s;
  return Scan::kOk;
}

// Every other number, collected character by character as scanf collects
// it and converted by strtod; start is where the sign (if any) began.
Scan scan_collected(const char* start, const char* s, const char* end, bool at_eof, double& out,
                    const char** next) {
  const long got_sign = s - start;
  bool hex = false, got_digit = false, got_dot = false, got_e = false;
  char exp_char = 'e';
  if (*s == '0') {
    ++s;
    if (s == end && !at_eof) return Scan::kMore;
    if (s != end && lower(*s) == 'x') {
      hex = true;
      exp_char = 'p';
      ++s;
    } else {
      got_digit = true;
    }
  }
  for (;; ++s) {
    if (s == end) {
      if (!at_eof) return Scan::kMore;
      break;
    }
    const char c = *s;
    if (is_digit(c)) {
      got_digit = true;
    } else if (!got_e && hex && is_xdigit(c)) {
      got_digit = true;
    } else if (got_e && lower(s[-1]) == exp_char && (c == '+' || c == '-')) {
      // sign of the exponent
    } else if (got_digit && !got_e && lower(c) == exp_char) {
      got_e = got_dot = true;
    } else if (!got_dot && c == '.') {
      got_dot = true;
    } else {
      break;
    }
  }
  const long length = s - start;
  if (length == got_sign || (hex && length == 2 + got_sign)) return Scan::kFail;
  // strtod stops within the collected characters (they are followed by one
  // it rejects, or by the NUL at the end of the buffer).
  char* stop;
  const double v = strtod_l(start, &stop, c_locale());
  if (stop == start) return Scan::kFail;
  out = v;
  *next = s;
  return Scan::kOk;
}

// One " %lf" conversion starting at p, over the buffer [p, end) followed by
// a NUL, exactly as scanf would take it (see above). On kOk, p moves past
// the characters that scanf would have consumed.
Scan scan_double(const char*& p, const char* end, bool at_eof, double& out) {
  const Scan at_end = at_eof ? Scan::kFail : Scan::kMore;
  const char* s = p;
  while (s != end && is_space(*s)) ++s;
  if (s == end) return at_end;
  const char* start = s;
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = *s == '-';
    if (++s == end) return at_end;
  }
  const char* next = nullptr;
  Scan got = scan_plain_decimal(s, end, at_eof, negative, out, &next);
  if (got == Scan::kFail) {
    const char first = lower(*s);
    got = first == 'n' || first == 'i' ? scan_nan_or_inf(s, end, at_eof, negative, out, &next)
                                       : scan_collected(start, s, end, at_eof, out, &next);
  }
  if (got == Scan::kOk) p = next;
  return got;
}

// === The file, a window at a time

// The window's starting size: white space and numbers shorter than this
// never make it grow.
constexpr std::size_t kWindow = std::size_t{1} << 18;

class Input {
 public:
  explicit Input(std::FILE* f) : f_(f), buf_(static_cast<char*>(std::malloc(kWindow + 1))) {
    if (buf_ == nullptr) {
      error_ = ENOMEM;
      eof_ = true;
      return;
    }
    cap_ = peak_ = kWindow;
    buf_[0] = '\0';
  }
  ~Input() { std::free(buf_); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  const char* begin() const { return buf_ + pos_; }
  const char* end() const { return buf_ + len_; }
  bool at_eof() const { return eof_; }
  int error() const { return error_; }
  std::size_t peak() const { return peak_; }
  void consume_to(const char* p) { pos_ = static_cast<std::size_t>(p - buf_); }

  // Keeps the unconsumed part (one pending number at most: white space is
  // consumed as it is skipped), moves it to the front and appends what the
  // file has next. A pending number that fills the whole window makes it
  // grow by half, so that a long number is rescanned only a few times and
  // costs at most one and a half times its length. Once the file is
  // exhausted, or a read fails, at_eof() holds.
  void refill() {
    if (eof_) return;
    std::memmove(buf_, buf_ + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    if (len_ == cap_) {
      const std::size_t bigger = cap_ + cap_ / 2;
      char* grown = static_cast<char*>(std::realloc(buf_, bigger + 1));
      if (grown == nullptr) {
        error_ = ENOMEM;
        eof_ = true;
        return;
      }
      buf_ = grown;
      cap_ = bigger;
      if (cap_ > peak_) peak_ = cap_;
    }
    const std::size_t want = cap_ - len_;
    errno = 0;
    const std::size_t got = std::fread(buf_ + len_, 1, want, f_);
    const int read_errno = errno;
    len_ += got;
    buf_[len_] = '\0';
    if (got < want) {
      eof_ = true;
      if (std::ferror(f_)) error_ = read_errno != 0 ? read_errno : EIO;
    }
  }

  // Consumes white space, reading on until something else or the end.
  // Returns false when there was none to consume and nothing was read.
  bool skip_space() {
    bool progress = false;
    for (;;) {
      const char* p = begin();
      while (p != end() && is_space(*p)) ++p;
      progress = progress || p != begin();
      consume_to(p);
      if (p != end() || eof_) return progress;
      refill();
      progress = true;
    }
  }

 private:
  std::FILE* f_;
  char* buf_;
  std::size_t cap_ = 0;
  std::size_t peak_ = 0;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

void set_error(PointsRead& r, int error) {
  r.error = error;
  r.message = std::strerror(error);
}

// The token at which a conversion failed, for a message: what follows the
// white space at the window's start, up to the next white space.
std::string quote_stop(Input& in) {
  constexpr std::size_t kShown = 32;
  in.skip_space();
  if (static_cast<std::size_t>(in.end() - in.begin()) <= kShown) in.refill();
  std::string out = "'";
  for (const char* p = in.begin(); p != in.end() && !is_space(*p); ++p) {
    if (out.size() == kShown + 1) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(*p);
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  return out + "'";
}

// Keeps a point while the cloud has room for `keep`, growing it no further.
void keep_point(PointCloud& cloud, std::size_t keep, const double v[3]) {
  const std::size_t n = cloud.size();
  if (n == keep) return;
  if (n == cloud.x.capacity()) {
    constexpr std::size_t kFirst = 1024;
    cloud.reserve(std::min(keep, std::max(kFirst, 2 * n)));
  }
  cloud.push_back(v[0], v[1], v[2]);
}

void clear(PointsRead& r) {
  r.cloud.x.clear();
  r.cloud.y.clear();
  r.cloud.z.clear();
  r.total = 0;
  r.error = 0;
  r.message.clear();
  r.non_finite = 0;
  r.end = PointsEnd::kEndOfFile;
  r.pending = 0;
  r.stop_token.clear();
  r.buffer_peak = 0;
}

}  // namespace

void read_points_stream_capped(std::FILE* f, std::size_t keep, PointsRead& r) {
  clear(r);
  r.opened = true;
  Input in(f);
  try {
    // A triple is scanned whole where the window holds it. When a value
    // runs past the window's end, the values before it are kept and
    // consumed, and so is the white space before it, so that only the
    // number being scanned stays in the window. Reading ends at the first
    // value that does not convert, as the triple loop of scanf would.
    double v[3];
    int k = 0;
    for (;;) {
      const char* p = in.begin();
      Scan s = Scan::kOk;
      while (k < 3) {
        const char* q = p;
        s = scan_double(q, in.end(), in.at_eof(), v[k]);
        if (s != Scan::kOk) break;
        p = q;
        ++k;
      }
      in.consume_to(p);
      if (s == Scan::kFail) {
        // At the end of the file nothing is left to quote.
        in.skip_space();
        if (in.begin() != in.end()) {
          r.end = PointsEnd::kNotANumber;
          r.stop_token = quote_stop(in);
        }
        r.pending = k;
        break;
      }
      if (s == Scan::kMore) {
        // The window then starts at the pending number; only a number that
        // fills it makes the refill grow it.
        if (!in.skip_space()) in.refill();
        continue;
      }
      k = 0;
      if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
        r.end = PointsEnd::kNonFinite;
        r.non_finite = r.total + 1;
        break;
      }
      keep_point(r.cloud, keep, v);
      ++r.total;
    }
  } catch (const std::bad_alloc&) {
    set_error(r, ENOMEM);
  }
  if (r.error == 0 && in.error() != 0) set_error(r, in.error());
  r.buffer_peak = in.peak();
}

void read_points_stream_reusing(std::FILE* f, PointsRead& r) {
  read_points_stream_capped(f, std::numeric_limits<std::size_t>::max(), r);
}

void read_points_path_reusing(const char* path, PointsRead& r) {
  std::FILE* f = std::fopen(path, "rt");
  if (f == nullptr) {
    const int error = errno;
    clear(r);
    r.opened = false;
    set_error(r, error);
    return;
  }
  read_points_stream_reusing(f, r);
  std::fclose(f);
}

PointsRead read_points_stream(std::FILE* f) {
  PointsRead r;
  read_points_stream_reusing(f, r);
  return r;
}

PointsRead read_points_path(const char* path) {
  PointsRead r;
  read_points_path_reusing(path, r);
  return r;
}
