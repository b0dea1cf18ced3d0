// A progress line on standard error for long runs.
//
// CONVENTIONS
//   - Shown only when enabled (standard error is a terminal) and the work
//     has taken more than a second; rewritten in place with '\r' at most
//     ten times a second; clear() blanks it and returns the cursor.
//   - update() may be called from any thread.
//   - FileProgress measures one file's whole run, reading and segmenting,
//     as one percentage that rises to 100: reading is its first
//     kReadShare (by the bytes read), the segmentation the rest (by its
//     own fraction, scene/scene.h). The percentage never falls.
//
// FUNCTIONS
//   Progress::update Progress::clear stderr_is_terminal
//   FileProgress::reading FileProgress::segmenting
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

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

// Reading a text file of a million points takes about a fifth of the
// whole run (measured on the scene benchmark's files).
constexpr double kReadShare = 0.2;

class FileProgress {
 public:
  // `line` may be null: the fraction is still kept.
  FileProgress(Progress* line, std::string name) : line_(line), name_(std::move(name)) {}

  // The fraction of the file read; below 0 when its size is not known.
  void reading(double fraction);
  // The segmentation's stage and fraction done.
  void segmenting(const char* stage, double fraction);
  // Of the whole run, in [0, 1].
  double fraction() const { return fraction_; }

 private:
  void report(const char* stage, double fraction);
  Progress* line_;
  std::string name_;
  double fraction_ = 0.0;
};
