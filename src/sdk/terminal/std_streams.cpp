#include "sdk/terminal/std_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>

#include "sdk/common/stop.h"
#include "sdk/terminal/write_through.h"

namespace sdk::terminal {
namespace {

// The first error met writing standard output (an errno value), or 0.
std::atomic<int> g_stdout_error{0};
void noteStdOutError(int error) {
  int none = 0;
  g_stdout_error.compare_exchange_strong(none, error);
}

// A stream buffer over a file descriptor. A write error does not stop the
// run; on standard output the first is kept for FinishStdOut, so that lost
// output does not pass for a success. Every write passes through here, so
// that a line end can be noticed. What it holds may be written out from
// another thread (Drain, through sdk::FlushOutput), so it is kept under a
// lock. An unbuffered one (standard error) first has the buffered output
// written out, so that the two streams keep the order in which they were
// written.
class FdBuf final : public WriteThroughBuf {
 public:
  FdBuf(int fd, bool buffered)
      : fd_(fd), buffered_(buffered), line_buffered_(buffered && ::isatty(fd) == 1) {}
  ~FdBuf() override { Drain(); }

  void Drain() {
    std::lock_guard lock(mutex_);
    drain();
  }

 protected:
  // On a terminal every finished line shows at once (a progress line before a
  // slow request); into a file or pipe output goes in blocks.
  void Write(std::string_view bytes) override {
    if (!buffered_) sdk::FlushOutput();
    std::lock_guard lock(mutex_);
    if (bytes.size() >= kBlock) {
      // A large piece goes out as it is, after what is pending.
      drain();
      writeAll(bytes);
      return;
    }
    pending_.append(bytes);
    if (!buffered_ || pending_.size() >= kBlock ||
        (line_buffered_ && bytes.find('\n') != std::string_view::npos)) {
      drain();
    }
  }
  void Flush() override { Drain(); }

 private:
  void drain() {
    writeAll(pending_);
    pending_.clear();
  }
  void writeAll(std::string_view rest) {
    while (!rest.empty()) {
      ssize_t k = ::write(fd_, rest.data(), rest.size());
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        int error = k < 0 ? errno : EIO;
        if (fd_ == STDOUT_FILENO) noteStdOutError(error);
        break;
      }
      rest.remove_prefix(static_cast<size_t>(k));
    }
  }

  static constexpr size_t kBlock = 4096;
  int fd_;
  bool buffered_;
  bool line_buffered_;
  std::mutex mutex_;
  std::string pending_;
};

// Declared in this order so that the stream goes first and the buffer, on
// its way out, writes what is left.
struct Stream {
  Stream(int fd, bool buffered) : buf(fd, buffered), out(&buf) {}
  FdBuf buf;
  std::ostream out;
};

// Standard output's stream; once it is gone (static objects are destroyed
// at the end of the process) a late flush has nothing to write.
std::atomic<bool> g_stdout_gone{false};
struct StdOutStream : Stream {
  StdOutStream() : Stream(STDOUT_FILENO, true) {}
  ~StdOutStream() {
    out.flush();
    g_stdout_gone.store(true);
  }
};
Stream& stdOut() {
  static StdOutStream stream;
  return stream;
}
// The flush hook: only the buffer is touched, never the stream's own state,
// so any thread may call it.
void drainStdOut() {
  if (!g_stdout_gone.load()) stdOut().buf.Drain();
}

}  // namespace

std::ostream& StdOut() {
  Stream& stream = stdOut();
  // Written out before standard error, a wait on the network and an early
  // stop of the process (see sdk::FlushOutput).
  [[maybe_unused]] static const bool registered = (sdk::RegisterFlushHook(drainStdOut), true);
  return stream.out;
}

std::ostream& StdErr() {
  static Stream stream(STDERR_FILENO, false);
  return stream.out;
}

void OpenStandardDescriptors() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken: this one.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
    if (fd == STDOUT_FILENO) noteStdOutError(EBADF);
  }
}

int FinishStdOut() {
  StdOut().flush();
  return g_stdout_error.load();
}

}  // namespace sdk::terminal
