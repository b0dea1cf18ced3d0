// A small reader of binary little-endian PLY files for the tests: every
// element's records, lists included, as doubles, so a test sees exactly
// what another program would read. Separate from the program's own reader
// on purpose: it checks the writer against the file format, not against
// the code beside it.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ply {

struct Record {
  std::vector<double> list;    // the list property's values, if any
  std::vector<double> values;  // the scalars, in the header's order
};

struct Element {
  std::string name;
  std::vector<std::string> scalars;  // names of the scalar properties
  std::vector<std::string> types;    // their types
  std::string list_type;             // the list's value type; empty: no list
  std::vector<Record> records;
  // The position of a scalar property among values, or -1.
  int index(const std::string& property) const {
    for (std::size_t i = 0; i < scalars.size(); ++i)
      if (scalars[i] == property) return (int)i;
    return -1;
  }
};

struct File {
  bool ok = false;
  std::string error;
  std::string header;
  std::vector<Element> elements;
  const Element* element(const std::string& name) const {
    for (const Element& e : elements)
      if (e.name == name) return &e;
    return nullptr;
  }
};

inline int type_size(const std::string& t) {
  static const std::map<std::string, int> sizes = {{"char", 1},   {"uchar", 1}, {"short", 2},
                                                   {"ushort", 2}, {"int", 4},   {"uint", 4},
                                                   {"float", 4},  {"double", 8}};
  const auto it = sizes.find(t);
  return it == sizes.end() ? 0 : it->second;
}

// The value of type t at p (little-endian, as on the machines the tests run).
inline double value_at(const std::string& t, const unsigned char* p) {
  if (t == "char") return (double)(std::int8_t)p[0];
  if (t == "uchar") return (double)p[0];
  std::int16_t s;
  std::uint16_t us;
  std::int32_t i;
  std::uint32_t u;
  float f;
  double d;
  if (t == "short") return std::memcpy(&s, p, 2), (double)s;
  if (t == "ushort") return std::memcpy(&us, p, 2), (double)us;
  if (t == "int") return std::memcpy(&i, p, 4), (double)i;
  if (t == "uint") return std::memcpy(&u, p, 4), (double)u;
  if (t == "float") return std::memcpy(&f, p, 4), (double)f;
  return std::memcpy(&d, p, 8), d;
}

inline File parse(const std::string& bytes) {
  File f;
  const std::size_t end = bytes.find("end_header\n");
  if (bytes.rfind("ply\nformat binary_little_endian 1.0\n", 0) != 0 || end == std::string::npos) {
    f.error = "not a binary little-endian PLY";
    return f;
  }
  f.header = bytes.substr(0, end + 11);
  std::istringstream lines(f.header);
  std::string line;
  std::vector<std::uint64_t> counts;
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string word;
    w >> word;
    if (word == "element") {
      Element e;
      std::uint64_t n = 0;
      w >> e.name >> n;
      f.elements.push_back(e);
      counts.push_back(n);
    } else if (word == "property") {
      std::string type, name;
      w >> type;
      if (type == "list") {
        std::string count_type;
        w >> count_type >> type >> name;
        if (count_type != "uchar") return f.error = "list count not uchar", f;
        f.elements.back().list_type = type;
      } else {
        w >> name;
        f.elements.back().scalars.push_back(name);
        f.elements.back().types.push_back(type);
      }
    }
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + end + 11;
  const auto* last = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size();
  for (std::size_t k = 0; k < f.elements.size(); ++k) {
    Element& e = f.elements[k];
    for (std::uint64_t r = 0; r < counts[k]; ++r) {
      Record rec;
      if (!e.list_type.empty()) {
        if (p >= last) return f.error = "short", f;
        const int n = *p++;
        const int size = type_size(e.list_type);
        if (last - p < (long)n * size) return f.error = "short", f;
        for (int i = 0; i < n; ++i, p += size) rec.list.push_back(value_at(e.list_type, p));
      }
      for (const std::string& t : e.types) {
        const int size = type_size(t);
        if (size == 0 || last - p < size) return f.error = "short or bad type " + t, f;
        rec.values.push_back(value_at(t, p));
        p += size;
      }
      e.records.push_back(std::move(rec));
    }
  }
  if (p != last) return f.error = "bytes after the last record", f;
  f.ok = true;
  return f;
}

}  // namespace ply
