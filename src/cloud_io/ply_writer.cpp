// Binary little-endian PLY, record by record through OutputFile.
#include "cloud_io/ply_writer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// A longer list is refused by record_with_list(): 256 would otherwise saturate to a count of 255
// in front of 256 values, and a reader would lose its place.
constexpr std::size_t kMostListValues = 255;  // what a uchar count holds

const char* type_name(PlyType t) {
  switch (t) {
    case PlyType::kChar: return "char";
    case PlyType::kUchar: return "uchar";
    case PlyType::kShort: return "short";
    case PlyType::kUshort: return "ushort";
    case PlyType::kInt: return "int";
    case PlyType::kUint: return "uint";
    case PlyType::kFloat: return "float";
    case PlyType::kDouble: break;
  }
  return "double";
}

// Appends v's bytes least significant first, whatever the machine's order.
template <class T>
void append_le(T v, std::vector<unsigned char>* out) {
  unsigned char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  // Swaps mirrored pairs, hence only half the length: running over all of it would swap each pair
  // back. A one-byte type does no swap.
  for (std::size_t i = 0; i < sizeof v / 2; ++i) std::swap(b[i], b[sizeof v - 1 - i]);
#endif
  out->insert(out->end(), b, b + sizeof v);
}

// v converted to an integer type, towards zero; values beyond its range
// (or not finite) take its nearest end, so nothing is undefined.
template <class T>
T to_integer(double v) {
  // NaN compares false with both limits below and would reach the cast, so it is settled first, as
  // 0.
  if (std::isnan(v)) return 0;
  if (v <= (double)std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v >= (double)std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// The type given to to_integer() fixes how many bytes go out, so it must agree with the name
// type_name() puts in the header. For kUchar, 300 is stored as 255, -4 as 0 and 7.9 as 7.
void append(PlyType t, double v, std::vector<unsigned char>* out) {
  switch (t) {
    case PlyType::kChar: return append_le(to_integer<std::int8_t>(v), out);
    case PlyType::kUchar: return append_le(to_integer<std::uint8_t>(v), out);
    case PlyType::kShort: return append_le(to_integer<std::int16_t>(v), out);
    case PlyType::kUshort: return append_le(to_integer<std::uint16_t>(v), out);
    case PlyType::kInt: return append_le(to_integer<std::int32_t>(v), out);
    case PlyType::kUint: return append_le(to_integer<std::uint32_t>(v), out);
    case PlyType::kFloat: return append_le(static_cast<float>(v), out);
    case PlyType::kDouble: break;
  }
  append_le(v, out);
}

}  // namespace

// The counts are written before any record, so they must be final by then. The comment is copied
// as it is: a line break inside it would start a stray header line.
std::string ply_header(const std::vector<PlyElement>& elements, const std::string& comment) {
  std::string h = "ply\nformat binary_little_endian 1.0\n";
  if (!comment.empty()) h += "comment " + comment + "\n";
  for (const PlyElement& e : elements) {
    h += "element " + e.name + " " + std::to_string(e.count) + "\n";
    for (const PlyProperty& p : e.properties) {
      h += "property ";
      if (p.list) h += "list uchar ";
      h += std::string(type_name(p.type)) + " " + p.name + "\n";
    }
  }
  return h + "end_header\n";
}

bool PlyWriter::open(const std::string& path, std::vector<PlyElement> elements,
                     const std::string& comment) {
  path_ = path;
  elements_ = std::move(elements);
  element_ = 0;
  written_ = 0;
  error_.clear();
  // The header is built from elements_, since the parameter was moved from above.
  return file_.open(path) && file_.write(ply_header(elements_, comment));
}

const PlyElement* PlyWriter::current() {
  // A loop rather than a single step, so that elements with a count of 0 are passed over: with
  // counts 3, 0, 2 the fourth record goes to the third element.
  while (element_ < elements_.size() && written_ == elements_[element_].count)
    ++element_, written_ = 0;
  return element_ < elements_.size() ? &elements_[element_] : nullptr;
}

bool PlyWriter::mismatch(const std::string& what) {
  if (error_.empty()) error_ = path_ + ": " + what;
  // Dropping the temporary file at once means that a later commit() has nothing to put in place.
  file_.abandon();
  return false;
}

bool PlyWriter::record(std::initializer_list<double> scalars) {
  return record_with_list(nullptr, 0, scalars);
}

bool PlyWriter::record_with_list(const std::uint32_t* list, std::size_t size,
                                 std::initializer_list<double> scalars) {
  if (!error_.empty()) return false;
  const PlyElement* e = current();
  if (!e) return mismatch("a record beyond the header's counts");
  const bool has_list = !e->properties.empty() && e->properties.front().list;
  const std::size_t first_scalar = has_list ? 1 : 0;
  // A null list means "no list", so an empty list still needs a non-null pointer. An element with
  // a list and three scalars has 4 properties and takes 4 - 1 = 3 scalars.
  if ((list != nullptr) != has_list || size > kMostListValues ||
      scalars.size() != e->properties.size() - first_scalar)
    return mismatch("a record that does not match element " + e->name);
  bytes_.clear();
  if (has_list) {
    // A list of three kInt values takes 1 + 3 * 4 = 13 bytes, ahead of the scalars.
    append(PlyType::kUchar, (double)size, &bytes_);
    for (std::size_t i = 0; i < size; ++i) append(e->properties[0].type, list[i], &bytes_);
  }
  std::size_t k = first_scalar;
  for (double v : scalars) append(e->properties[k++].type, v, &bytes_);
  // Counted even if the write below fails; OutputFile keeps that failure, so commit() still
  // returns false.
  ++written_;
  return file_.write(bytes_.data(), bytes_.size());
}

bool PlyWriter::commit() {
  if (!error_.empty()) return false;
  // A write that failed stopped the records: its reason is the file's.
  if (file_.error().empty() && current() != nullptr)
    return mismatch("ended before every record of element " + elements_[element_].name);
  return file_.commit();
}
