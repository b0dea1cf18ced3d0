// Binary PLY files written as they go: a header from a list of elements
// and their properties, then each element's records in turn, through
// OutputFile (put in place only when complete).
//
// CONVENTIONS
//   - Format binary_little_endian 1.0 whatever the machine's byte order,
//     so CloudCompare, MeshLab and other readers open it as it is.
//   - An element is a name, a record count and its properties. A property
//     is a scalar of one of the PLY types (char uchar short ushort int uint
//     float double), or a list: a uchar count followed by that many values
//     of its type. A list, if any, is an element's first property (as faces
//     keep "vertex_indices"), so a record is its list and then its scalars.
//   - Records come in the header's order: every record of the first
//     element, then of the second, and so on. record() takes the scalars
//     as doubles, each converted to its property's type (rounded towards
//     zero for the integer types, so whole numbers keep their value);
//     record_with_list() takes the list first. A record that does not match
//     its element (a value too many or too few, a list where none is, a
//     record beyond the counts, a list longer than 255) is an error, and so
//     is commit() before every record was written: the file is then not
//     put in place. A caller may stop at the first write that fails: the
//     error is then that write's.
//   - Errors are values, as in OutputFile: error() is one line "PATH:
//     reason", error_number() its errno (0 for a record that did not
//     match). The first failure sticks.
//   - Memory: a record's bytes (at most a few KiB) beside OutputFile's
//     buffer; nothing grows with the number of records.
//
// FUNCTIONS
//   ply_header PlyWriter::open record record_with_list commit abandon
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cloud_io/output_file.h"

enum class PlyType { kChar, kUchar, kShort, kUshort, kInt, kUint, kFloat, kDouble };

struct PlyProperty {
  std::string name;
  PlyType type;
  bool list = false;  // a uchar count, then that many values of type
};

struct PlyElement {
  std::string name;
  std::uint64_t count;
  std::vector<PlyProperty> properties;
};

// The header's text, "ply" to "end_header\n", with `comment` (one line, or
// empty for none) after the format line.
std::string ply_header(const std::vector<PlyElement>& elements, const std::string& comment);

class PlyWriter {
 public:
  // Opens path (see OutputFile) and writes the header; false with error().
  bool open(const std::string& path, std::vector<PlyElement> elements,
            const std::string& comment = "");
  // The next record of an element without a list.
  bool record(std::initializer_list<double> scalars);
  // The next record of an element whose first property is a list.
  bool record_with_list(const std::uint32_t* list, std::size_t size,
                        std::initializer_list<double> scalars);
  // Puts the file in place once every record was written; false with
  // error() otherwise (the temporary file then removed).
  bool commit();
  void abandon() { file_.abandon(); }

  const std::string& error() const { return error_.empty() ? file_.error() : error_; }
  int error_number() const { return error_.empty() ? file_.error_number() : 0; }

 private:
  // The element the next record belongs to, moving past complete ones;
  // nullptr once all are complete.
  const PlyElement* current();
  bool mismatch(const std::string& what);
  bool put(const PlyProperty& property, double value);

  OutputFile file_;
  std::string path_;
  std::vector<PlyElement> elements_;
  std::size_t element_ = 0;           // the element being written
  std::uint64_t written_ = 0;         // its records written so far
  std::vector<unsigned char> bytes_;  // the record being assembled
  std::string error_;                 // a record that did not match
};
