#include "sdk/terminal/hidden_read.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "sdk/terminal/input.h"

namespace sdk::terminal {
namespace {

// While a password is read with echo off, an interrupt or termination signal
// must not leave the terminal silent. The handler only writes the signal's
// number to a pipe; a watcher thread waits on the pipe, restores the saved
// terminal mode and ends the process with status 2.
std::atomic<int> g_signal_pipe{-1};

void onSignal(int signal_number) {
  int saved_errno = errno;
  int fd = g_signal_pipe.load();
  if (fd >= 0) {
    char byte = static_cast<char>(signal_number);
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

class SignalWatch {
 public:
  SignalWatch() = default;

  // Watches for the two signals until destroyed; on one, restores `saved` on
  // `tty` and ends the process.
  sdk::Result<void> Start(int tty, const termios& saved) {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) {
      pipe_[0] = pipe_[1] = -1;
      return sdk::Fail(std::strerror(errno));
    }
    try {
      watcher_ = std::thread([read_end = pipe_[0], tty, saved] {
        for (;;) {
          char byte = 0;
          ssize_t n = ::read(read_end, &byte, 1);
          if (n < 0 && errno == EINTR) continue;
          if (n == 1 && byte != kStop) {
            ::tcsetattr(tty, TCSANOW, &saved);
            ::_exit(2);
          }
          return;  // asked to stop, or the pipe failed
        }
      });
    } catch (const std::system_error& error) {
      ::close(pipe_[0]);
      ::close(pipe_[1]);
      pipe_[0] = pipe_[1] = -1;
      return sdk::Fail(error.what());
    }
    g_signal_pipe.store(pipe_[1]);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &old_int_);
    ::sigaction(SIGTERM, &action, &old_term_);
    return {};
  }

  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  ~SignalWatch() {
    if (pipe_[0] < 0) return;
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
    g_signal_pipe.store(-1);
    char stop = kStop;
    ssize_t ignored = ::write(pipe_[1], &stop, 1);
    (void)ignored;
    watcher_.join();
    // A signal that came after the read but before the old handlers were back
    // is still in the pipe: deliver it again, to its usual handling.
    int late = 0;
    ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    char byte = 0;
    while (::read(pipe_[0], &byte, 1) == 1) {
      if (byte != kStop) late = byte;
    }
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    if (late != 0) ::raise(late);
  }

 private:
  static constexpr char kStop = 0;
  int pipe_[2] = {-1, -1};
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  std::thread watcher_;
};

}  // namespace

sdk::Result<std::string> ReadHiddenLine(int tty) {
  termios saved{};
  if (::tcgetattr(tty, &saved) != 0) return sdk::Fail(std::strerror(errno));
  // Without the watch, a signal could leave the terminal silent: no read.
  SignalWatch watch;
  if (auto started = watch.Start(tty, saved); !started) return sdk::Fail(started.error());
  termios silent = saved;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  silent.c_lflag |= ICANON | ISIG;  // line editing by the terminal, Ctrl-C a signal
  silent.c_iflag |= ICRNL;          // Enter ends the line even when sent as CR
  if (::tcsetattr(tty, TCSANOW, &silent) != 0) return sdk::Fail(std::strerror(errno));
  FdInput input(tty);
  std::string line;
  sdk::Result<std::string> result;
  for (;;) {
    auto byte = input.ReadByte();
    if (!byte) {
      result = sdk::Fail(byte.error());
      break;
    }
    if (!*byte) {  // end of input: what was typed before it, if anything
      result = line.empty() ? sdk::Result<std::string>(sdk::Fail("EOF")) : line;
      break;
    }
    if (**byte == '\n') {
      result = line;
      break;
    }
    // A backspace that reaches the program (the terminal's own erase is
    // usually DEL) takes back the byte before it; a carriage return is
    // dropped, as Enter already ends the line.
    if (**byte == '\b') {
      if (!line.empty()) line.pop_back();
      continue;
    }
    if (**byte == '\r') continue;
    line.push_back(**byte);
  }
  ::tcsetattr(tty, TCSANOW, &saved);
  return result;
}

}  // namespace sdk::terminal
