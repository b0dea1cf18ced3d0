// The progress line on standard error.
#include "fit_cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

Progress::Progress(bool enabled, std::FILE* stream)
    : enabled_(enabled), stream_(stream), start_(Clock::now()), last_(start_) {}

void Progress::update(const std::string& name, const char* stage, double fraction) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = Clock::now();
  if (now - start_ < std::chrono::seconds(1)) return;
  // While nothing is shown, the line is printed without this wait, so the first update after the
  // opening second, or after clear(), appears at once.
  if (shown_ > 0 && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  std::string line = name + ": " + stage;
  if (fraction >= 0 && std::isfinite(fraction)) {
    int percent = (int)std::lround(100 * std::min(1.0, fraction));
    line += " " + std::to_string(percent) + "%";
  }
  const std::size_t length = line.size();
  // Blanks cover the tail of a longer line: after 20 characters, a line of 17 gets three. shown_
  // then takes 17, since the tail is already blank.
  if (length < shown_) line.append(shown_ - length, ' ');
  std::fprintf(stream_, "\r%s", line.c_str());
  std::fflush(stream_);
  shown_ = length;
}

void Progress::clear() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (shown_ == 0) return;
  std::fprintf(stream_, "\r%*s\r", (int)shown_, "");
  std::fflush(stream_);
  shown_ = 0;
}

void FileProgress::reading(double fraction) {
  // Written as a negation so that NaN, which fails every comparison, is also taken as unknown.
  if (!(fraction >= 0.0)) {
    // A pipe: how much is left is not known.
    if (line_) line_->update(name_, "reading", -1.0);
    return;
  }
  report("reading", kReadShare * std::min(1.0, fraction));
}

void FileProgress::segmenting(const char* stage, double fraction) {
  // Halfway through segmenting gives 0.2 + 0.8 * 0.5 = 0.6 of the run.
  report(stage, kReadShare + (1.0 - kReadShare) * std::min(1.0, std::max(0.0, fraction)));
}

void FileProgress::report(const char* stage, double fraction) {
  // A stage that starts again from a lower fraction leaves the percentage where it was.
  if (std::isfinite(fraction)) fraction_ = std::max(fraction_, fraction);
  if (line_) line_->update(name_, stage, fraction_);
}
