// The rules of the progress line that service-offerings shows on standard
// error while a long list walk runs: when it may show, and the bytes that
// draw and erase it. The line itself is drawn in service_offerings.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace plugin::commands {

// Whether the trace goes to standard error for the trace setting `trace`:
// "true" in any case; a file that cannot be written (the trace then falls
// back to standard error); never when tracing is off.
bool traceOnStderr(std::string_view trace, bool trace_file_writable);
// Whether the trace file named by the setting can be written: the trace goes
// there, else to standard error.
bool traceFileWritable(const std::string& trace);

// Whether the progress line shows after `elapsed` of walking: only on a
// terminal that does not carry the trace, and only after a second.
bool showListProgress(bool stderr_is_terminal, bool trace_on_stderr,
                      std::chrono::steady_clock::duration elapsed);

// What draws `text` as the progress line over one that was `previous_width`
// columns wide: back to the line's start, the text, and blanks over what a
// longer earlier text left.
std::string progressDraw(std::string_view text, size_t previous_width);

// What erases a progress line `width` columns wide, leaving the cursor at the
// line's start; nothing for a line never drawn.
std::string progressErase(size_t width);

}  // namespace plugin::commands
