#include "sdk/trace/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "sdk/common/stop.h"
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

// Writes each message as one write, adding a line feed when missing.
class LineLogger final : public Printer {
 public:
  LineLogger(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~LineLogger() override {
    if (owned_) ::close(fd_);
  }
  void Print(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (!text.empty() && text.back() == '\n') {
      writeAll(fd_, text);
    } else {
      std::string line(text);
      line.push_back('\n');
      writeAll(fd_, line);
    }
  }
  void Println(std::string_view text) override {
    std::lock_guard lock(mutex_);
    std::string line(text);
    line.push_back('\n');
    writeAll(fd_, line);
  }

 private:
  // Messages of several threads never mix: each is written whole.
  std::mutex mutex_;
  int fd_;
  bool owned_;
};

// The system's reason for an errno value, starting in lower case as the
// other parts of an error text do ("no such file or directory").
std::string reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::unique_ptr<Printer>& current() {
  static std::unique_ptr<Printer> logger = std::make_unique<NullLogger>();
  return logger;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Printer& Logger() { return *current(); }

bool Tracing() { return dynamic_cast<NullLogger*>(current().get()) == nullptr; }

void SetLogger(std::unique_ptr<Printer> logger) {
  current() = logger ? std::move(logger) : std::make_unique<NullLogger>();
}

std::unique_ptr<Printer> NewLogger(std::string_view setting) {
  std::string lowered = lower(setting);
  if (lowered.empty() || lowered == "false") return std::make_unique<NullLogger>();
  if (lowered == "true") return std::make_unique<LineLogger>(STDERR_FILENO, false);
  return NewFileLogger(std::string(setting));
}

std::unique_ptr<Printer> NewFileLogger(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd >= 0) return std::make_unique<LineLogger>(fd, true);
  int error = errno;
  std::string message =
      i18n::T("An error occurred when creating log file '{{.Path}}':\n{{.Error}}\n\n",
              {{"Path", path}, {"Error", "open " + path + ": " + reason(error)}});
  auto logger = std::make_unique<LineLogger>(STDERR_FILENO, false);
  logger->Print(message);
  return logger;
}

}  // namespace sdk::trace
