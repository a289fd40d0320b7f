#include "sdk/trace/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

#include "sdk/common/stop.h"
#include "sdk/common/strings.h"
#include "sdk/common/utf8.h"
#include "sdk/i18n/i18n.h"

namespace sdk::trace {
namespace {

void writeAll(int fd, std::string_view text) {
  // Standard output's buffered text goes first: on one terminal or in one
  // file the two streams read in the order they were written.
  if (fd == STDERR_FILENO) sdk::FlushOutput();
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // write errors of the trace stream are ignored
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Writes each message as one write, adding a line feed when missing. On a
// terminal the traffic is shown, never obeyed: its control characters are
// written as visible escapes (sdk::ShowControls); a file gets the bytes as
// they were.
class LineLogger final : public Printer {
 public:
  LineLogger(int fd, bool owned) : fd_(fd), owned_(owned), terminal_(::isatty(fd) == 1) {}
  ~LineLogger() override {
    if (owned_) ::close(fd_);
  }
  void Print(std::string_view text) override {
    if (!text.empty() && text.back() == '\n') {
      write(text);
    } else {
      Println(text);
    }
  }
  void Println(std::string_view text) override {
    std::string line(text);
    line.push_back('\n');
    write(line);
  }
  bool OnStandardError() const { return fd_ == STDERR_FILENO; }

 private:
  void write(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (terminal_) {
      writeAll(fd_, sdk::ShowControls(text));
    } else {
      writeAll(fd_, text);
    }
  }

  // Messages of several threads never mix: each is written whole.
  std::mutex mutex_;
  int fd_;
  bool owned_;
  bool terminal_;
};

std::unique_ptr<Printer>& current() {
  static std::unique_ptr<Printer> logger = std::make_unique<NullLogger>();
  return logger;
}

// What this thread traces while a HeldTrace is alive on it.
thread_local Printer* held_here = nullptr;

}  // namespace

// Keeps the text as the logger would have written it.
class HeldTrace::Holder final : public Printer {
 public:
  void Print(std::string_view message) override {
    text.append(message);
    if (message.empty() || message.back() != '\n') text.push_back('\n');
  }
  void Println(std::string_view message) override {
    text.append(message);
    text.push_back('\n');
  }
  std::string text;
};

HeldTrace::HeldTrace() {
  if (Tracing() && held_here == nullptr) {
    holder_ = std::make_unique<Holder>();
    held_here = holder_.get();
  }
}

HeldTrace::~HeldTrace() {
  if (holder_ && held_here == holder_.get()) held_here = nullptr;
}

std::string HeldTrace::Take() {
  if (!holder_) return {};
  return std::exchange(holder_->text, {});
}

Printer& Logger() { return held_here != nullptr ? *held_here : *current(); }

bool Tracing() { return dynamic_cast<NullLogger*>(current().get()) == nullptr; }

bool TracesToStandardError() {
  const auto* line = dynamic_cast<const LineLogger*>(current().get());
  return line != nullptr && line->OnStandardError();
}

void SetLogger(std::unique_ptr<Printer> logger) {
  current() = logger ? std::move(logger) : std::make_unique<NullLogger>();
}

std::unique_ptr<Printer> NewLogger(std::string_view setting) {
  if (setting.empty() || sdk::EqualFold(setting, "false")) return std::make_unique<NullLogger>();
  if (sdk::EqualFold(setting, "true")) return std::make_unique<LineLogger>(STDERR_FILENO, false);
  return NewFileLogger(std::string(setting));
}

std::unique_ptr<Printer> NewFileLogger(const std::string& path) {
  // The trace holds whole exchanges, masked but still private: a new file is
  // for its owner alone. What the servers send is never written through a
  // symbolic link nor into another user's file (a trace path others could
  // have prepared); a device such as /dev/null is used as it is.
  int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  std::string reason;
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (S_ISCHR(st.st_mode) || st.st_uid == ::geteuid())) {
      return std::make_unique<LineLogger>(fd, true);
    }
    ::close(fd);
    reason = i18n::T("{{.Path}} belongs to another user: a trace is never added to it",
                     {{"Path", path}});
  } else if (errno == ELOOP) {
    reason = i18n::T("{{.Path}} is a symbolic link: a trace file is never opened through one",
                     {{"Path", path}});
  } else {
    reason = "open " + path + ": " + sdk::SystemReason(errno);
  }
  std::string message =
      i18n::T("An error occurred when creating log file '{{.Path}}':\n{{.Error}}\n\n",
              {{"Path", path}, {"Error", reason}});
  auto logger = std::make_unique<LineLogger>(STDERR_FILENO, false);
  logger->Print(message);
  return logger;
}

}  // namespace sdk::trace
