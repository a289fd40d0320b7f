#include "sdk/terminal/std_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "sdk/common/stop.h"

namespace sdk::terminal {
namespace {

// Runs `body` in a child whose standard output is `fd`, and returns what the
// parent could read from `read_fd` before the child was told to finish, then
// everything after.
struct Seen {
  std::string before_exit;
  std::string after_exit;
};

std::string readAvailable(int fd, int timeout_ms) {
  std::string out;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    timeout_ms = 50;
  }
  return out;
}

Seen runChild(int child_stdout, int read_fd) {
  int go[2];
  EXPECT_EQ(::pipe(go), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(child_stdout, STDOUT_FILENO);
    StdOut() << "progress..." << '\n';
    StdOut() << "no line end";
    char c;
    (void)!::read(go[0], &c, 1);  // wait until the parent has looked
    ::exit(0);                    // a normal end writes what is left
  }
  ::close(child_stdout);
  Seen seen;
  seen.before_exit = readAvailable(read_fd, 500);
  (void)!::write(go[1], "x", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  seen.after_exit = readAvailable(read_fd, 200);
  ::close(go[0]);
  ::close(go[1]);
  return seen;
}

TEST(StdStreams, LinesShowAtOnceOnATerminal) {
  int master, slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Seen seen = runChild(slave, master);
  EXPECT_NE(seen.before_exit.find("progress..."), std::string::npos) << seen.before_exit;
  EXPECT_EQ(seen.before_exit.find("no line end"), std::string::npos);
  EXPECT_NE(seen.after_exit.find("no line end"), std::string::npos) << seen.after_exit;
  ::close(master);
}

TEST(StdStreams, PipesGetEverythingByTheEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Seen seen = runChild(fds[1], fds[0]);
  EXPECT_EQ(seen.before_exit, "");
  EXPECT_EQ(seen.after_exit, "progress...\nno line end");
  ::close(fds[0]);
}

// A piece larger than the buffer is written straight out, after what was
// held and before what follows.
TEST(StdStreams, LargePiecesKeepTheirPlace) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string large(100 * 1024, 'x');
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    StdOut() << "before ";
    StdOut().write(large.data(), static_cast<std::streamsize>(large.size()));
    StdOut() << " after";
    ::exit(0);
  }
  ::close(fds[1]);
  std::string output;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
    output.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(output, "before " + large + " after");
}

TEST(StdStreams, AnEarlyStopWritesTheBufferBeforeItsMessage) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    StdOut() << "Deleting broker b...";  // held in the buffer: no line end, a pipe
    sdk::StopProcess(1, "configuration error: disk full");
  }
  ::close(fds[1]);
  std::string output;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
    output.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(output, "Deleting broker b...configuration error: disk full\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Started with its standard output closed, the process opens files all the
// same: none may take descriptor 1 and receive the output meant for the
// terminal (a host file being rewritten, say). The output is lost, and that
// is told at the end.
TEST(StdStreams, AClosedStandardOutputIsNoFileNumberToReuse) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(STDOUT_FILENO);
    OpenStandardDescriptors();
    int file = ::open("/dev/null", O_RDONLY);
    StdOut() << "OK\n";
    ::_exit(file != STDOUT_FILENO && FinishStdOut() == EBADF ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StdStreams, FinishTellsTheFirstFailedWrite) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int full = ::open("/dev/full", O_WRONLY);
    ::dup2(full, STDOUT_FILENO);
    StdOut() << "lost\n";
    int first = FinishStdOut();
    ::_exit(first == ENOSPC ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace sdk::terminal
