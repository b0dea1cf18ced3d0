// The status label's file name: the path without its directories, for
// either separator.
#include <gtest/gtest.h>

#include <ostream>

#include "app/app.h"

namespace {

struct NameCase {
  const char* name;
  const char* path;
  const char* expected;
};

const NameCase kCases[] = {
    {"forward_slashes", "/tmp/dados/pontos.txt", "pontos.txt"},
    {"backslashes", "C:\\dados\\pontos.txt", "pontos.txt"},
    {"mixed_last_wins", "C:\\dados/sub\\pontos.txt", "pontos.txt"},
    {"no_directory", "pontos.txt", "pontos.txt"},
    {"blank_in_name", "/tmp/meus dados/nuvem 1.txt", "nuvem 1.txt"},
    {"directory_only", "/tmp/dados/", ""},
    {"empty", "", ""},
};

// Names the case in test listings (instead of its bytes).
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class FileNamePart : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNamePart, DropsTheDirectories) {
  const NameCase& c = GetParam();
  EXPECT_STREQ(file_name_part(c.path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileNamePart, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
