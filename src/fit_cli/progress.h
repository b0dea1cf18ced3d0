// A progress line on standard error for long runs.
//
// CONVENTIONS
//   - Shown only when enabled (standard error is a terminal) and the work
//     has taken more than a second; rewritten in place with '\r' at most
//     ten times a second; clear() blanks it and returns the cursor.
//   - update() may be called from any thread.
//
// FUNCTIONS
//   Progress::update Progress::clear stderr_is_terminal
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

bool stderr_is_terminal();

class Progress {
 public:
  explicit Progress(bool enabled, std::FILE* stream = stderr);
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // "NAME: STAGE 42%" (fraction < 0: no percentage).
  void update(const std::string& name, const char* stage, double fraction);
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  std::FILE* stream_;
  Clock::time_point start_, last_;
  std::size_t shown_ = 0;  // length of the line now on the terminal
  std::mutex mutex_;
};
