// The progress line that service-offerings shows on standard error while a
// long list walk runs: when it may show, the bytes that draw and erase it,
// and the line itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace plugin::commands {

using ProgressClock = std::chrono::steady_clock;

// Whether the progress line shows after `elapsed` of walking: only on a
// terminal that does not carry the trace, and only after a second.
bool showListProgress(bool stderr_is_terminal, bool trace_on_stderr,
                      ProgressClock::duration elapsed);

// What draws `text` as the progress line over one that was `previous_width`
// columns wide: back to the line's start, the text, and blanks over what a
// longer earlier text left.
std::string progressDraw(std::string_view text, size_t previous_width);

// What erases a progress line `width` columns wide, leaving the cursor at the
// line's start; nothing for a line never drawn.
std::string progressErase(size_t width);

// The progress line on `out`: drawn after a page once showListProgress
// allows it, redrawn at most every tenth of a second, erased by Erase.
class ListProgressLine {
 public:
  ListProgressLine(std::ostream& out, bool stderr_is_terminal, bool trace_on_stderr,
                   ProgressClock::time_point start);
  // For a walk on standard error that started now: shown only when standard
  // error is a terminal and the trace logger does not write there.
  static ListProgressLine OnStandardError();

  // After each page: `pages` read so far, holding `offerings`.
  void Update(size_t pages, size_t offerings, ProgressClock::time_point now);
  void Erase();

 private:
  std::ostream& out_;
  bool stderr_is_terminal_;
  bool trace_on_stderr_;
  ProgressClock::time_point start_;
  std::optional<ProgressClock::time_point> last_draw_;
  size_t width_ = 0;  // of the widest text drawn
};

}  // namespace plugin::commands
