// The built arcball-fit run as a shell runs it, for the tests that check
// what it prints: standard output, standard error and the exit status.
// The including test defines FIT_EXE, the program's path.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/gui_driver.h"
#include "test_common.h"

namespace test {

struct FitOutcome {
  int status = -1;
  std::string out, err;
  std::vector<nlohmann::json> lines() const {  // stdout as JSON Lines
    std::vector<nlohmann::json> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) v.push_back(nlohmann::json::parse(line));
    return v;
  }
  int err_lines() const {
    int n = 0;
    for (char c : err) n += c == '\n';
    return n;
  }
};

// arcball-fit with `args` (shell words) in `folder`, standard error
// captured apart (in folder/stderr.txt).
inline FitOutcome run_fit(const std::string& folder, const std::string& args) {
  FitOutcome r;
  const std::string err = folder + "/stderr.txt";
  r.out = gui::sh(std::string("cd '") + folder + "' && '" + FIT_EXE + "' " + args + " 2>'" + err +
                      "'; echo \"#$?\"",
                  nullptr);
  const auto mark = r.out.rfind('#');
  r.status = std::atoi(r.out.c_str() + mark + 1);
  r.out.erase(mark);
  r.err = read_file(err);
  return r;
}

}  // namespace test
