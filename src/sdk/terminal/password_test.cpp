// The password prompt on a real terminal: a pseudo-terminal whose slave side
// is the standard input and output of a forked child running the prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "sdk/terminal/colors.h"
#include "sdk/terminal/std_streams.h"
#include "sdk/terminal/ui.h"

namespace sdk::terminal {
namespace {

using namespace std::chrono_literals;

class PtyChild {
 public:
  // Runs `body` in a child whose standard input, output and error are the
  // slave side of a new pseudo-terminal; its result is the exit status.
  explicit PtyChild(const std::function<int()>& body) {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      ::dup2(slave_, 2);
      ::close(master_);
      int status = body();
      StdOut().flush();
      ::_exit(status);
    }
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  bool Echo() const {
    termios mode{};
    ::tcgetattr(slave_, &mode);
    return (mode.c_lflag & ECHO) != 0;
  }

  // Waits until the child has turned echo off, that is until it reads.
  bool WaitForEchoOff() {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
      if (!Echo()) return true;
    }
    return false;
  }

  void Type(std::string_view text) {
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Waits for the child to end (killing it after 10 seconds) and returns its
  // wait status; collects what it wrote meanwhile.
  int Wait() {
    int status = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;;
         std::this_thread::sleep_for(5ms)) {
      drain();
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        ADD_FAILURE() << "the child did not end";
        break;
      }
    }
    reaped_ = true;
    drain();
    return status;
  }

  // Everything the terminal showed, colour escapes removed.
  std::string Screen() const { return Decolorize(output_); }

 private:
  void drain() {
    char buffer[256];
    for (;;) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      output_.append(buffer, static_cast<size_t>(n));
    }
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string output_;
};

int askForPassword() {
  auto ui = NewStdUI();
  auto answer = ui->AskForPassword("Password");
  return answer && *answer == "s3cret pass" ? 0 : 1;
}

TEST(PasswordPromptTest, ReadsWithoutEchoOnATerminal) {
  PtyChild child(askForPassword);
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitForEchoOff());
  // A backspace reaching the program takes back one byte (one more than
  // there is does nothing).
  child.Type("\bs3cret pazz\b\bss\n");
  int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the typed answer, untrimmed, comes back";
  EXPECT_EQ(child.Screen(), "Password> \r\n") << "the answer is not shown";
  EXPECT_TRUE(child.Echo()) << "echo is on again";
}

TEST(PasswordPromptTest, EndOfInputOnAnEmptyLineIsAReadError) {
  PtyChild child([] {
    auto ui = NewStdUI();
    auto answer = ui->AskForPassword("Password");
    return !answer && answer.error().Text() == "Could not read from input: EOF" ? 0 : 1;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitForEchoOff());
  child.Type("\x04");  // Ctrl-D
  int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(child.Echo());
}

TEST(PasswordPromptTest, SignalDuringTheReadRestoresEchoAndExitsWithStatus2) {
  struct Case {
    const char* name;
    std::function<void(PtyChild&)> interrupt;
  };
  const Case kCases[] = {
      {"Ctrl-C typed", [](PtyChild& c) { c.Type("\x03"); }},
      {"SIGINT", [](PtyChild& c) { ::kill(c.Pid(), SIGINT); }},
      {"SIGTERM", [](PtyChild& c) { ::kill(c.Pid(), SIGTERM); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PtyChild child(askForPassword);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitForEchoOff());
    c.interrupt(child);
    int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal instead of an exit";
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(child.Echo());
  }
}

TEST(PasswordPromptTest, SignalsAfterTheReadHaveTheirUsualEffect) {
  PtyChild child([] {
    auto ui = NewStdUI();
    auto answer = ui->AskForPassword("Password");
    ::raise(SIGTERM);  // back to the default handling: the process ends by the signal
    return answer ? 3 : 4;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitForEchoOff());
  child.Type("x\n");
  int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(PasswordPromptTest, VisibleAnswerOnATerminalIsShownOnce) {
  PtyChild child([] {
    auto ui = NewStdUI();
    auto answer = ui->Ask("Name");
    return answer && *answer == "bob" ? 0 : 1;
  });
  ASSERT_TRUE(child.Started());
  // The terminal itself echoes what is typed; the prompt adds no echo of its own.
  child.Type(" bob \n");
  int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string screen = child.Screen();
  EXPECT_EQ(screen.find("bob"), screen.rfind("bob")) << screen;
}

}  // namespace
}  // namespace sdk::terminal
