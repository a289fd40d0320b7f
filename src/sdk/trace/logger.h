// The process-wide trace printer: where HTTP traces and repeated failures go
// (nowhere, standard error, or a file appended to).
//
// Threads: Logger() and its printers are safe to use from several threads
// (each message is written whole); SetLogger is for start-up and tests, when
// no other thread runs.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace sdk::trace {

class Printer {
 public:
  virtual ~Printer() = default;
  // Writes finished text as one message; a line feed is added when the text
  // does not already end with one.
  virtual void Print(std::string_view text) = 0;
  // Writes the text followed by a line feed.
  virtual void Println(std::string_view text) = 0;
};

// Discards everything.
class NullLogger final : public Printer {
 public:
  void Print(std::string_view) override {}
  void Println(std::string_view) override {}
};

// The process-wide logger; a NullLogger until SetLogger replaces it. On a
// thread with a HeldTrace, that HeldTrace.
Printer& Logger();
// Whether the process-wide logger writes anywhere.
bool Tracing();
// Whether the process-wide logger writes to standard error: the setting
// "true", or a trace file that could not be opened. What else is drawn on
// standard error (a line rewritten in place) would mix with the trace.
bool TracesToStandardError();
// Replaces the process-wide logger. Called once by start-up, and by tests
// (which restore a NullLogger with SetLogger(nullptr)).
void SetLogger(std::unique_ptr<Printer> logger);

// While one is alive on a thread, what that thread traces is held in it
// instead of written, so that work done ahead on a worker thread can be
// written when its result is used, in the order a one-at-a-time run would
// have written it. Holds nothing when tracing is off; one per thread at a
// time (a second one on the same thread holds nothing). Used by its own
// thread only.
class HeldTrace final {
 public:
  HeldTrace();
  ~HeldTrace();
  HeldTrace(const HeldTrace&) = delete;
  HeldTrace& operator=(const HeldTrace&) = delete;
  // What was traced since it was made (or last taken), exactly as the
  // logger would have received it.
  std::string Take();

 private:
  class Holder;
  std::unique_ptr<Holder> holder_;
};

// The logger for a trace setting: empty or "false" (any case) discards,
// "true" (any case) writes to standard error, anything else is a file path
// appended to (NewFileLogger).
std::unique_ptr<Printer> NewLogger(std::string_view setting);

// A logger appending to `path`, created with bits 0600 (for its owner
// alone). A path that is a symbolic link, or an existing file of another
// user (a device aside), counts as one that cannot be opened. When the file
// cannot be opened, a message saying so goes to
// standard error and the logger writes to standard error instead. On a
// terminal, control characters of the traffic are shown as visible escapes.
std::unique_ptr<Printer> NewFileLogger(const std::string& path);

}  // namespace sdk::trace
