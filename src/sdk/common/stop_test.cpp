#include "sdk/common/stop.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace sdk {
namespace {

struct Ended {
  std::string output;  // standard output and standard error, interleaved as written
  int status = -1;     // exit status, -1 when the child did not exit
};

// Runs `body` in a child whose standard output and standard error both go to
// one pipe; the child must stop itself.
Ended runChild(const std::function<void()>& body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    body();
    ::_exit(99);  // the body did not stop the process
  }
  ::close(fds[1]);
  Ended ended;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
    ended.output.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  return ended;
}

void writeHeldOutput() { (void)!::write(STDOUT_FILENO, "held output|", 12); }
void writeMore() { (void)!::write(STDOUT_FILENO, "more|", 5); }

TEST(StopProcess, FlushesOutputThenWritesTheMessageAndExits) {
  Ended ended = runChild([] {
    RegisterFlushHook(writeHeldOutput);
    RegisterFlushHook(writeMore);
    RegisterFlushHook(writeHeldOutput);  // once is enough
    StopProcess(3, "configuration error: open /x/config.json: permission denied");
  });
  EXPECT_EQ(ended.output,
            "held output|more|configuration error: open /x/config.json: permission denied\n");
  EXPECT_EQ(ended.status, 3);
}

TEST(StopProcess, WithoutHooksOnlyTheMessage) {
  Ended ended = runChild([] { StopProcess(1, "Could not load asset 'x': Asset x not found"); });
  EXPECT_EQ(ended.output, "Could not load asset 'x': Asset x not found\n");
  EXPECT_EQ(ended.status, 1);
}

TEST(StopProcess, ExitHandlersDoNotRun) {
  // A stop may come from under a lock; nothing else may run after it.
  Ended ended = runChild([] {
    std::atexit([] { (void)!::write(STDOUT_FILENO, "exit handler", 12); });
    StopProcess(2, "stopped");
  });
  EXPECT_EQ(ended.output, "stopped\n");
  EXPECT_EQ(ended.status, 2);
}

// (Thrown on a thread of its own: the test body around the child would
// catch it on the main one.)
TEST(StopOnOutOfMemory, AnUncaughtAllocationFailureIsAnOrdinaryStop) {
  Ended ended = runChild([] {
    StopOnOutOfMemory("not this one");
    StopOnOutOfMemory("out of memory");  // the later message counts
    std::thread([] { throw std::bad_alloc(); }).join();
  });
  EXPECT_EQ(ended.output, "out of memory\n");
  EXPECT_EQ(ended.status, 1);
  // Any other uncaught failure still aborts.
  ended = runChild([] {
    StopOnOutOfMemory("out of memory");
    std::thread([] { throw std::runtime_error("a bug"); }).join();
  });
  EXPECT_EQ(ended.output.find("out of memory"), std::string::npos);
  EXPECT_EQ(ended.status, -1);
}

}  // namespace
}  // namespace sdk
