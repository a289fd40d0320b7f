// A platform may hold thousands of offerings in hundreds of pages. When the
// walk takes a while, a line on standard error tells how far it got; it is
// rewritten in place and erased before the table prints. Scripts and the
// trace never see it: it shows only when standard error is a terminal that
// does not carry the trace.
#include "plugin/commands/list_progress.h"

#include <unistd.h>

#include <algorithm>

#include "plugin/i18n/i18n.h"
#include "sdk/terminal/std_streams.h"
#include "sdk/terminal/table.h"
#include "sdk/trace/logger.h"

namespace plugin::commands {
namespace {

// How long a walk runs before its progress shows.
constexpr auto kProgressDelay = std::chrono::seconds(1);
// The shortest time between two redraws of the line.
constexpr auto kProgressRedraw = std::chrono::milliseconds(100);

}  // namespace

bool showListProgress(bool stderr_is_terminal, bool trace_on_stderr,
                      ProgressClock::duration elapsed) {
  return stderr_is_terminal && !trace_on_stderr && elapsed > kProgressDelay;
}

std::string progressDraw(std::string_view text, size_t previous_width) {
  std::string line = "\r" + std::string(text);
  size_t width = sdk::terminal::DisplayWidth(text);
  if (width < previous_width) line.append(previous_width - width, ' ');
  return line;
}

std::string progressErase(size_t width) {
  if (width == 0) return "";
  return "\r" + std::string(width, ' ') + "\r";
}

ListProgressLine::ListProgressLine(std::ostream& out, bool stderr_is_terminal, bool trace_on_stderr,
                                   ProgressClock::time_point start)
    : out_(out),
      stderr_is_terminal_(stderr_is_terminal),
      trace_on_stderr_(trace_on_stderr),
      start_(start) {}

ListProgressLine ListProgressLine::OnStandardError() {
  return ListProgressLine(sdk::terminal::StdErr(), ::isatty(STDERR_FILENO) == 1,
                          sdk::trace::TracesToStandardError(), ProgressClock::now());
}

void ListProgressLine::Update(size_t pages, size_t offerings, ProgressClock::time_point now) {
  if (!showListProgress(stderr_is_terminal_, trace_on_stderr_, now - start_)) return;
  if (last_draw_ && now - *last_draw_ < kProgressRedraw) return;
  last_draw_ = now;
  std::string text =
      i18n::T("Service offerings read: {{.Offerings}} (pages: {{.Pages}})",
              {{"Offerings", std::to_string(offerings)}, {"Pages", std::to_string(pages)}});
  out_ << progressDraw(text, width_) << std::flush;
  width_ = std::max(width_, sdk::terminal::DisplayWidth(text));
}

void ListProgressLine::Erase() {
  out_ << progressErase(width_) << std::flush;
  width_ = 0;
}

}  // namespace plugin::commands
