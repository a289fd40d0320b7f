#include "sdk/terminal/std_streams.h"

#include <unistd.h>

#include <cerrno>
#include <streambuf>
#include <string>
#include <string_view>

#include "sdk/common/stop.h"

namespace sdk::terminal {
namespace {

// A stream buffer over a file descriptor; write errors are ignored, as the
// terminal ignores them everywhere. It keeps no put area, so that every
// character passes through here and a line end can be noticed.
class FdBuf final : public std::streambuf {
 public:
  FdBuf(int fd, bool buffered)
      : fd_(fd), buffered_(buffered), line_buffered_(buffered && ::isatty(fd) == 1) {}
  ~FdBuf() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    add(&ch, 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    add(s, static_cast<size_t>(n));
    return n;
  }
  int sync() override {
    drain();
    return 0;
  }

 private:
  // On a terminal every finished line shows at once (a progress line before a
  // slow request); into a file or pipe output goes in blocks.
  void add(const char* s, size_t n) {
    if (n >= kBlock) {
      // A large piece goes out as it is, after what is pending.
      drain();
      writeAll(std::string_view(s, n));
      return;
    }
    pending_.append(s, n);
    if (!buffered_ || pending_.size() >= kBlock ||
        (line_buffered_ && std::string_view(s, n).find('\n') != std::string_view::npos)) {
      drain();
    }
  }
  void drain() {
    writeAll(pending_);
    pending_.clear();
  }
  void writeAll(std::string_view rest) {
    while (!rest.empty()) {
      ssize_t k = ::write(fd_, rest.data(), rest.size());
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      rest.remove_prefix(static_cast<size_t>(k));
    }
  }

  static constexpr size_t kBlock = 4096;
  int fd_;
  bool buffered_;
  bool line_buffered_;
  std::string pending_;
};

// Declared in this order so that the stream goes first and the buffer, on
// its way out, writes what is left.
struct Stream {
  Stream(int fd, bool buffered) : buf(fd, buffered), out(&buf) {}
  FdBuf buf;
  std::ostream out;
};

}  // namespace

std::ostream& StdOut() {
  static Stream stream(STDOUT_FILENO, true);
  // An early stop of the process writes out what the buffer holds first.
  [[maybe_unused]] static const bool registered =
      (sdk::RegisterFlushHook([] { StdOut().flush(); }), true);
  return stream.out;
}

std::ostream& StdErr() {
  static Stream stream(STDERR_FILENO, false);
  return stream.out;
}

}  // namespace sdk::terminal
