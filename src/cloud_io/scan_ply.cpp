// PLY scans: x, y and z of the vertex element; everything else skipped.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cloud_io/scan_input.h"

namespace scan {

namespace {

// The two binary encodings share one reader, read_binary, and differ there in whether bytes are
// swapped; kAscii has its own reader.
enum class Encoding { kAscii, kBinaryLittle, kBinaryBig };

// The integer types have at most 32 bits, so the double that decode returns holds their values
// exactly.
enum class Scalar { kInt8, kUint8, kInt16, kUint16, kInt32, kUint32, kFloat32, kFloat64 };

struct ScalarName {
  const char* name;
  Scalar type;
};
// Two spellings per type, the C-like one and the sized one, map to the same Scalar, so the code
// after parse_scalar need not know which the header used.
constexpr ScalarName kScalarNames[] = {
    {"char", Scalar::kInt8},       {"int8", Scalar::kInt8},       {"uchar", Scalar::kUint8},
    {"uint8", Scalar::kUint8},     {"short", Scalar::kInt16},     {"int16", Scalar::kInt16},
    {"ushort", Scalar::kUint16},   {"uint16", Scalar::kUint16},   {"int", Scalar::kInt32},
    {"int32", Scalar::kInt32},     {"uint", Scalar::kUint32},     {"uint32", Scalar::kUint32},
    {"float", Scalar::kFloat32},   {"float32", Scalar::kFloat32}, {"double", Scalar::kFloat64},
    {"float64", Scalar::kFloat64},
};

// Bytes one scalar takes in a binary record. kFloat64 leaves the switch for the return below it,
// so the function ends in a return without needing a default case.
std::size_t scalar_size(Scalar t) {
  switch (t) {
    case Scalar::kInt8:
    case Scalar::kUint8: return 1;
    case Scalar::kInt16:
    case Scalar::kUint16: return 2;
    case Scalar::kInt32:
    case Scalar::kUint32:
    case Scalar::kFloat32: return 4;
    case Scalar::kFloat64: break;
  }
  return 8;
}

bool is_integer(Scalar t) { return t != Scalar::kFloat32 && t != Scalar::kFloat64; }

// Looks at the byte stored first in a 16-bit 1: it is 1 on a little-endian host and 0 on a
// big-endian one. read_binary compares the answer with the file's encoding.
bool is_big_endian_host() {
  const std::uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 0;
}

// The scalar of type t at p, stored in the given byte order.
double decode(const char* p, Scalar t, bool swap) {
  // Eight bytes hold the widest scalar, kFloat64. The value is copied here first because p may
  // have no particular alignment within a record.
  unsigned char b[8];
  const std::size_t n = scalar_size(t);
  if (swap) {
    // Reversing the n bytes gives the host's order. A big-endian int16 stored as 01 02 becomes 02
    // 01 on a little-endian host, which reads as 258.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(p[n - 1 - i]);
  } else {
    std::memcpy(b, p, n);
  }
  switch (t) {
    case Scalar::kInt8: {
      std::int8_t v;
      std::memcpy(&v, b, 1);
      return v;
    }
    case Scalar::kUint8: return b[0];
    case Scalar::kInt16: {
      std::int16_t v;
      std::memcpy(&v, b, 2);
      return v;
    }
    case Scalar::kUint16: {
      std::uint16_t v;
      std::memcpy(&v, b, 2);
      return v;
    }
    case Scalar::kInt32: {
      std::int32_t v;
      std::memcpy(&v, b, 4);
      return v;
    }
    case Scalar::kUint32: {
      std::uint32_t v;
      std::memcpy(&v, b, 4);
      return v;
    }
    case Scalar::kFloat32: {
      float v;
      std::memcpy(&v, b, 4);
      return v;
    }
    case Scalar::kFloat64: break;
  }
  // kFloat64 is the one type that gets here; the other cases have returned.
  double v;
  std::memcpy(&v, b, 8);
  return v;
}

// === Runs of fixed records

// Adds the x, y, z (and the extra property when used is 4) of n records
// at p to out.
using RecordReader = void (*)(const char* p, std::size_t n, std::size_t record, int used,
                              const std::size_t at[4], const Scalar type[4], bool swap,
                              ScanPoints& out);

// The general reader: it decodes property by property, so types may differ between x, y and z.
// With used at 3 the fourth value passed to add stays 0.
void read_any(const char* p, std::size_t n, std::size_t record, int used, const std::size_t at[4],
              const Scalar type[4], bool swap, ScanPoints& out) {
  for (std::size_t i = 0; i < n; ++i, p += record) {
    double v4[4] = {0, 0, 0, 0};
    for (int k = 0; k < used; ++k) v4[k] = decode(p + at[k], type[k], swap);
    out.add(v4[0], v4[1], v4[2], v4[3]);
  }
}

// The same for x, y and z all floats of one type and nothing else: the
// decoding inlined.
template <class T, bool Swap>
void read_floats(const char* p, std::size_t n, std::size_t record, int, const std::size_t at[4],
                 const Scalar*, bool, ScanPoints& out) {
  // Swap is a template constant, so the choice of branch costs nothing per point. The copy through
  // b also allows for unaligned values: after a leading uchar property, x starts at byte 1 of the
  // record.
  auto load = [](const char* q) {
    char b[sizeof(T)];
    if (Swap) {
      for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = q[sizeof(T) - 1 - i];
    } else {
      std::memcpy(b, q, sizeof(T));
    }
    T v;
    std::memcpy(&v, b, sizeof(T));
    return static_cast<double>(v);
  };
  // Stepping by the full record passes over properties that are not wanted. at[3] is not read,
  // which is right because pick_reader chooses this function just when used is 3.
  for (std::size_t i = 0; i < n; ++i, p += record)
    out.add(load(p + at[0]), load(p + at[1]), load(p + at[2]));
}

// Chooses the reader once per element rather than once per point. Other properties do not matter:
// float x, y, z followed by uchar colours still takes the fast path, while a float x beside a
// double y, or an extra property, goes to read_any.
RecordReader pick_reader(int used, const Scalar type[4], bool swap) {
  if (used == 3 && type[0] == type[1] && type[1] == type[2]) {
    if (type[0] == Scalar::kFloat32)
      return swap ? read_floats<float, true> : read_floats<float, false>;
    if (type[0] == Scalar::kFloat64)
      return swap ? read_floats<double, true> : read_floats<double, false>;
  }
  return read_any;
}

// One property line of the header. The order of properties within an element is their order in the
// data, so it must be kept.
struct Property {
  std::string name;
  Scalar type = Scalar::kFloat32;  // of the items, for a list
  bool list = false;
  // Has a meaning when list is true: the type of the item count that comes before the items in the
  // data.
  Scalar count_type = Scalar::kUint8;
};

// A group of count records with the same properties. The readers walk elements in header order,
// since nothing in the data marks where one ends and the next begins.
struct Element {
  std::string name;
  std::uint64_t count = 0;
  std::vector<Property> properties;
};

struct Header {
  Encoding encoding = Encoding::kAscii;
  // Tells a declared ascii format from the default value of encoding; read_header refuses a header
  // that leaves it false.
  bool has_format = false;
  std::vector<Element> elements;
};

// What to do about data that does not match the header's counts.
const char kCutShort[] = ": the file is cut short, or the header's count is too high";
// Shared by the ascii and binary readers, for data left over once the declared elements have been
// read.
const char kMoreData[] =
    "more data than the header's element counts: a count is too low, or something else follows "
    "the elements";

// Limits on what a header may declare, so a hostile one cannot make the
// reader hold much more than the file.
constexpr std::size_t kMaxElements = 1024;
// Limits the properties of the whole header, not those of one element: the counter lives in
// read_header and runs on across elements.
constexpr std::size_t kMaxProperties = 4096;

// Looks a type name up by exact match, case included. On an unknown name *out keeps its old value,
// so callers must check the result.
bool parse_scalar(const std::string& s, Scalar* out) {
  for (const ScalarName& n : kScalarNames) {
    if (s == n.name) {
      *out = n.type;
      return true;
    }
  }
  return false;
}

std::string unknown_type(const std::string& type) {
  return "unknown property type " + quote_token(type) +
         ": expected char, uchar, short, ushort, int, uint, float or double (or int8 ... "
         "float64)";
}

// The meaning of one header line's words w (not empty, not a comment) in h;
// false with the reason in what.
bool header_entry(const std::vector<std::string>& w, Header& h, std::size_t& properties,
                  std::string& what) {
  // Stores the reason and returns false, so that a check can fail in one statement. read_header
  // turns the reason into an error with line_error.
  auto fail = [&](const std::string& reason) {
    what = reason;
    return false;
  };
  if (w[0] == "format") {
    if (w.size() != 3) return fail("expected 'format ENCODING 1.0'");
    if (w[1] == "ascii") {
      h.encoding = Encoding::kAscii;
    } else if (w[1] == "binary_little_endian") {
      h.encoding = Encoding::kBinaryLittle;
    } else if (w[1] == "binary_big_endian") {
      h.encoding = Encoding::kBinaryBig;
    } else {
      return fail("unknown format " + quote_token(w[1]) +
                  ": expected ascii, binary_little_endian or binary_big_endian");
    }
    h.has_format = true;
  } else if (w[0] == "element") {
    Element e;
    if (w.size() != 3) return fail("expected 'element NAME COUNT'");
    const Count got = parse_count(w[2], &e.count);
    if (got == Count::kTooLarge)
      return fail("element " + quote_token(w[1]) + ": the count " + quote_token(w[2]) +
                  " is too large");
    if (got != Count::kOk) return fail("expected 'element NAME COUNT'");
    // Tested before the push, so the 1024th element is accepted and the 1025th refused.
    if (h.elements.size() == kMaxElements) return fail("too many elements");
    e.name = w[1];
    h.elements.push_back(e);
  } else if (w[0] == "property") {
    // A property belongs to the latest element line. Without this check, back() below would be
    // called on an empty vector.
    if (h.elements.empty())
      return fail(
          "a property before any element: each property follows its 'element NAME COUNT' "
          "line");
    if (++properties > kMaxProperties) return fail("too many properties");
    Property prop;
    // Index of the word that names the value type. In 'property float x' it is 1; in 'property
    // list uchar int vertex_indices' word 2 is the count type, word 3 the item type, and the name
    // comes last.
    std::size_t type_at = 1;
    if (w.size() == 5 && w[1] == "list") {
      prop.list = true;
      if (!parse_scalar(w[2], &prop.count_type)) return fail(unknown_type(w[2]));
      // read_list_element casts the decoded count straight to an integer and has no test for
      // fractions, so it relies on this check.
      if (!is_integer(prop.count_type)) return fail("a list count must be of an integer type");
      type_at = 3;
    } else if (w.size() != 3) {
      return fail("expected 'property TYPE NAME' or 'property list TYPE TYPE NAME'");
    }
    if (!parse_scalar(w[type_at], &prop.type)) return fail(unknown_type(w[type_at]));
    prop.name = w.back();
    h.elements.back().properties.push_back(prop);
  } else {
    return fail("unknown header line " + quote_token(w[0]) +
                ": a PLY header holds format, element, property, comment, obj_info and "
                "end_header lines");
  }
  return true;
}

// Reads the header up to end_header (the "ply" line included).
bool read_header(Input& in, Header& h, std::string& error) {
  // Kept outside Header because it serves just to enforce kMaxProperties while the lines are read.
  std::size_t properties = 0;
  std::vector<std::string> w;
  for (;;) {
    switch (next_header_line(in, w, error)) {
      case HeaderLine::kWords: break;
      case HeaderLine::kEnd:
        error = scan_error(in.name(), 0,
                           "the header has no end_header line: the file is cut short or not PLY");
        return false;
      case HeaderLine::kError: return false;
    }
    // The first line is passed over by its number; its text is not looked at here.
    if (in.line() == 1) continue;  // "ply"
    // The empty test must come first, because w[0] does not exist for a blank line.
    if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
    // Leaves the loop, as it stands outside the switch. The input is then just past the header,
    // where the data readers start.
    if (w[0] == "end_header") break;
    std::string what;
    if (!header_entry(w, h, properties, what)) return line_error(in, what, error);
  }
  if (!h.has_format) {
    error = scan_error(in.name(), 0,
                       "the header has no format line: after 'ply' comes 'format ascii 1.0' (or "
                       "binary_little_endian or binary_big_endian)");
    return false;
  }
  return true;
}

// Where x, y, z and the extra property (when asked for: used = 4) are
// among the vertex element's properties.
struct VertexLayout {
  // An index into Header::elements. Both data readers compare their element index with it to
  // recognise the vertex element.
  std::size_t element = 0;
  int used = 3;
  // Positions among the element's properties, not byte offsets; read_binary works those out. The
  // fourth is meaningful when used is 4.
  std::size_t index[4] = {0, 0, 0, 0};
};

// Finds the first element named "vertex" and, in it, the first property with each wanted name.
// They may stand in any order and among other properties. Success guarantees that the vertex
// element has at least one property and that the wanted ones are scalars, which the readers rely
// on.
bool find_vertex(const std::string& name, const Header& h, const std::string& extra,
                 VertexLayout& v, std::string& error) {
  std::size_t e = 0;
  while (e < h.elements.size() && h.elements[e].name != "vertex") ++e;
  if (e == h.elements.size()) {
    error = scan_error(name, 0,
                       "no vertex element: a PLY scan keeps its points in 'element vertex' with "
                       "properties x, y and z");
    return false;
  }
  v.element = e;
  v.used = extra.empty() ? 3 : 4;
  // With no extra property asked for, the fourth name is empty, and the loop stops at used = 3
  // before reaching it.
  const std::string wanted[4] = {"x", "y", "z", extra};
  const std::vector<Property>& props = h.elements[e].properties;
  // Collected for the error message, so that the user sees which properties the element does have.
  std::string names;
  for (const Property& p : props) names += " " + p.name;
  for (int k = 0; k < v.used; ++k) {
    std::size_t i = 0;
    while (i < props.size() && props[i].name != wanted[k]) ++i;
    if (i == props.size()) {
      error = scan_error(name, 0,
                         "the vertex element has no property " +
                             (k < 3 ? wanted[k] : quote_token(extra)) + " (it has" +
                             (names.empty() ? std::string(" none") : names) + ")" +
                             (k < 3 ? ": a point needs x, y and z" : ""));
      return false;
    }
    // The readers store values of scalar properties alone, so a list accepted here would leave its
    // coordinate at 0 for each point.
    if (props[i].list) {
      error = scan_error(name, 0,
                         k < 3 ? "the vertex property " + wanted[k] +
                                     " is a list: a coordinate is one scalar ('property float " +
                                     wanted[k] + "')"
                               : "the vertex property " + quote_token(extra) +
                                     " is a list: the extra field must be one scalar");
      return false;
    }
    v.index[k] = i;
  }
  return true;
}

// === ASCII data: a stream of numbers, whatever the line breaks.

class Tokens {
 public:
  // Hands out tokens as pointers into the current line, without copying them. A token must be used
  // before the next call, which may move on to another line; read_ascii's number does so.
  explicit Tokens(Input& in) : in_(in) {}
  enum class Got { kToken, kEnd, kError };
  // kError: a line too long or a read error, as Input::next_line says.
  Got next(const char** begin, const char** end, std::string& error) {
    // Goes round again after each line fetched, so blank lines are passed over and a record may be
    // spread over several lines or share one with others.
    for (;;) {
      while (p_ != end_ && is_blank(*p_)) ++p_;
      if (p_ != end_) {
        *begin = p_;
        while (p_ != end_ && !is_blank(*p_)) ++p_;
        *end = p_;
        return Got::kToken;
      }
      std::size_t length;
      switch (in_.next_line(&p_, &length, error)) {
        case Input::Line::kLine: end_ = p_ + length; break;
        // Equal pointers mean that no text is left, so a further call would ask the input again
        // instead of reading an old line.
        case Input::Line::kEnd: p_ = end_ = nullptr; return Got::kEnd;
        case Input::Line::kError: return Got::kError;
      }
    }
  }

 private:
  Input& in_;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
};

// Reads the elements in header order, number by number, and parses the unwanted ones too, since
// their count is what tells where the next element starts. The vertex values go to out; the end of
// the data must follow the last element.
bool read_ascii(Input& in, const Header& h, const VertexLayout& v, ScanPoints& out,
                std::string& error) {
  Tokens tokens(in);
  auto blank_stop = [](char c) { return is_blank(c); };
  // The next number, NaN for one that is not finite; false with the error
  // set.
  auto number = [&](const Element& e, std::uint64_t record, double* value) {
    const char* b;
    const char* t;
    switch (tokens.next(&b, &t, error)) {
      case Tokens::Got::kToken: break;
      case Tokens::Got::kEnd:
        error = scan_error(in.name(), 0,
                           "the data ends before " + e.name + " " + std::to_string(record + 1) +
                               " of " + std::to_string(e.count) + kCutShort);
        return false;
      case Tokens::Got::kError: return false;
    }
    const char* next;
    // A word that is no number is an error, but one that is not finite is accepted as NaN, so an
    // invalid point does not stop the scan.
    const Number got = parse_number(b, t, blank_stop, value, &next);
    if (got == Number::kNotNumber) return line_error(in, not_a_number(b, t), error);
    if (got == Number::kNotFinite) *value = NAN;
    return true;
  };
  for (std::size_t ei = 0; ei < h.elements.size(); ++ei) {
    const Element& e = h.elements[ei];
    // Such an element has no data at all. Skipping it also avoids running an empty loop for as
    // long as its declared count says.
    if (e.properties.empty()) continue;
    const bool vertex = ei == v.element;
    for (std::uint64_t r = 0; r < e.count; ++r) {
      double v4[4] = {0, 0, 0, 0};
      for (std::size_t pi = 0; pi < e.properties.size(); ++pi) {
        const Property& prop = e.properties[pi];
        double value;
        if (!number(e, r, &value)) return false;
        if (prop.list) {
          // Written as a negated condition so that NaN, for which each comparison is false, is
          // refused too. The upper bound is the largest uint32, which keeps the cast below within
          // range.
          if (!(value >= 0 && value <= 4294967295.0 && value == std::floor(value)))
            return line_error(in, "a list count must be a whole number", error);
          // The items are parsed and dropped, so a word among them that is not a number is still
          // reported.
          for (std::uint64_t i = static_cast<std::uint64_t>(value); i > 0; --i) {
            double item;
            if (!number(e, r, &item)) return false;
          }
        } else if (vertex) {
          // Does not stop at the first match: if the extra property is itself x, one value fills
          // both places.
          for (int k = 0; k < v.used; ++k)
            if (pi == v.index[k]) v4[k] = value;
        }
      }
      if (vertex) out.add(v4[0], v4[1], v4[2], v4[3]);
    }
  }
  // Asks for one token more than the header declares; finding one means that the counts and the
  // data disagree.
  const char* b;
  const char* t;
  switch (tokens.next(&b, &t, error)) {
    case Tokens::Got::kEnd: return true;
    case Tokens::Got::kToken: return line_error(in, kMoreData, error);
    case Tokens::Got::kError: return false;
  }
  return false;
}

// === Binary data

// "the data ends before ELEMENT K of N" into error, unless a read failed
// (the caller then gives the system's reason); false.
bool data_ends(const Input& in, const Element& e, std::uint64_t record, std::string& error) {
  // A failed read can look like a short file. With read_errno set, error is left alone so that the
  // system's reason is not hidden. The result is false in both cases, so callers can return it
  // directly.
  if (in.read_errno() == 0)
    error = scan_error(in.name(), 0,
                       "the data ends before " + e.name + " " + std::to_string(record + 1) +
                           " of " + std::to_string(e.count) + kCutShort);
  return false;
}

// An element of fixed records (offset[i]: where property i starts in one
// of record_bytes): skipped whole, or for the vertex element (v not null)
// x, y and z read straight from the buffer, as many records at a time as
// it holds.
bool read_fixed_element(Input& in, const Element& e, const VertexLayout* v,
                        const std::vector<std::size_t>& offset, std::size_t record_bytes, bool swap,
                        ScanPoints& out, std::string& error) {
  if (v == nullptr) {
    std::uint64_t bytes;
    // A byte total that does not fit 64 bits is treated like data that ends too soon, and skip is
    // then not called. Where in the element the data ended is not known, so the message names its
    // first record.
    if (__builtin_mul_overflow(e.count, std::uint64_t{record_bytes}, &bytes) || !in.skip(bytes))
      return data_ends(in, e, 0, error);
    return true;
  }
  // The fourth entries stay as placeholders when no extra property is wanted; neither reader looks
  // at them then.
  Scalar type[4] = {Scalar::kUint8, Scalar::kUint8, Scalar::kUint8, Scalar::kUint8};
  std::size_t at[4] = {0, 0, 0, 0};
  for (int k = 0; k < v->used; ++k) {
    type[k] = e.properties[v->index[k]].type;
    at[k] = offset[v->index[k]];
  }
  const RecordReader read_records = pick_reader(v->used, type, swap);
  for (std::uint64_t r = 0; r < e.count;) {
    // Makes sure of one whole record, so n below is at least 1 and the loop moves on. A true
    // result from want is not enough: fewer bytes may be available at the end of the data.
    if (!in.want(record_bytes) || in.available() < record_bytes) return data_ends(in, e, r, error);
    // The smaller of the records still due and the whole ones in the buffer. With 100 bytes
    // available and 12-byte records, 8 are read and 4 bytes stay for the next round. The limit by
    // e.count keeps bytes of a following element from being read as vertices.
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(e.count - r, in.available() / record_bytes));
    read_records(in.data(), n, record_bytes, v->used, at, type, swap, out);
    in.advance(n * record_bytes);
    r += n;
  }
  return true;
}

// An element whose records hold lists: property by property, the lists
// skipped; x, y and z kept for the vertex element (v not null).
bool read_list_element(Input& in, const Element& e, const VertexLayout* v, bool swap,
                       ScanPoints& out, std::string& error) {
  // List lengths can vary from record to record, so there are no fixed offsets and the input is
  // advanced one property at a time.
  for (std::uint64_t r = 0; r < e.count; ++r) {
    double v4[4] = {0, 0, 0, 0};
    for (std::size_t pi = 0; pi < e.properties.size(); ++pi) {
      const Property& prop = e.properties[pi];
      // For a list, the scalar to read at this place is its count; the items come after it.
      const Scalar t = prop.list ? prop.count_type : prop.type;
      const std::size_t size = scalar_size(t);
      if (!in.want(size) || in.available() < size) return data_ends(in, e, r, error);
      // Decoded before the advance, while the bytes are still at the front of the buffer.
      const double value = decode(in.data(), t, swap);
      in.advance(size);
      // The items are skipped by size, without decoding: a count of 3 with int items skips 12
      // bytes.
      if (prop.list) {
        // Possible with the signed count types. It must be caught before the cast to an unsigned
        // integer.
        if (value < 0) {
          error = scan_error(in.name(), 0,
                             e.name + " " + std::to_string(r + 1) + ": a negative list count");
          return false;
        }
        // At most 2^32 items of at most 8 bytes: no overflow.
        if (!in.skip(static_cast<std::uint64_t>(value) * scalar_size(prop.type)))
          return data_ends(in, e, r, error);
      } else if (v != nullptr) {
        for (int k = 0; k < v->used; ++k)
          if (pi == v->index[k]) v4[k] = value;
      }
    }
    if (v != nullptr) out.add(v4[0], v4[1], v4[2], v4[3]);
  }
  return true;
}

bool read_binary(Input& in, const Header& h, const VertexLayout& v, ScanPoints& out,
                 std::string& error) {
  // True when the file's byte order differs from the host's: a big-endian file on a little-endian
  // host gives true != false, so swap; a little-endian file there gives false != false, so no
  // swap.
  const bool swap = (h.encoding == Encoding::kBinaryBig) != is_big_endian_host();
  for (std::size_t ei = 0; ei < h.elements.size(); ++ei) {
    const Element& e = h.elements[ei];
    if (e.properties.empty()) continue;
    // Null tells the element readers to pass over the data without adding points.
    const VertexLayout* vertex = ei == v.element ? &v : nullptr;
    bool has_list = false;
    // Running sum that gives the offsets: float x, y, z and uchar red start at 0, 4, 8 and 12, in
    // a record of 13 bytes. With a list present the sum leaves out the items, and
    // read_list_element uses neither it nor the offsets.
    std::size_t record_bytes = 0;
    std::vector<std::size_t> offset;
    for (const Property& prop : e.properties) {
      offset.push_back(record_bytes);
      has_list = has_list || prop.list;
      record_bytes += scalar_size(prop.list ? prop.count_type : prop.type);
    }
    const bool ok = has_list
                        ? read_list_element(in, e, vertex, swap, out, error)
                        : read_fixed_element(in, e, vertex, offset, record_bytes, swap, out, error);
    if (!ok) return false;
  }
  // at_end reports a failed read by its result and the end of the data through the flag, so both
  // need a test.
  bool end = false;
  if (!in.at_end(&end)) return false;
  if (!end) {
    error = scan_error(in.name(), 0, kMoreData);
    return false;
  }
  return true;
}

}  // namespace

// The order matters: find_vertex needs the parsed header, and v.element may be used as an index
// just after it has succeeded. It is also what makes min_bytes below more than zero, as x, y and z
// are then present.
bool read_ply(Input& in, ScanPoints& out, std::string& error) {
  Header h;
  VertexLayout v;
  if (!read_header(in, h, error) || !find_vertex(in.name(), h, out.extra_field, v, error))
    return false;
  const Element& vertex = h.elements[v.element];
  // The least a vertex can take in the data: its scalars (list counts
  // included), or a digit and a separator each in ascii.
  std::uint64_t min_bytes = 0;
  // For float x, y and z alone this gives 12 bytes per point in binary and 6 in ascii. A list adds
  // just its count, because it may be empty.
  for (const Property& prop : vertex.properties)
    min_bytes +=
        h.encoding == Encoding::kAscii ? 2 : scalar_size(prop.list ? prop.count_type : prop.type);
  out.reserve(clamp_reserve(in, vertex.count, min_bytes));
  // The encoding is tested here once; the two binary forms are told apart inside read_binary.
  if (h.encoding == Encoding::kAscii) return read_ascii(in, h, v, out, error);
  return read_binary(in, h, v, out, error);
}

}  // namespace scan
