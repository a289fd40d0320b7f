#include "sdk/trace/logger.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_home.h"

namespace sdk::trace {
namespace {

// What a logger made from `setting` writes to standard error for one
// message; run in `dir`, so that a file it might create lands there.
std::string stderrOf(const char* setting, const testsupport::TempDir& dir) {
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  ::testing::internal::CaptureStderr();
  {
    auto logger = NewLogger(setting);
    logger->Print("REQUEST: GET /v2/info");
    logger->Println("more");
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  std::filesystem::current_path(previous);
  return err;
}

TEST(LoggerTest, SettingChoosesTheOutput) {
  testsupport::TempDir dir;
  // Tracing off: nothing is written anywhere, and no file is made.
  for (const char* off : {"", "false", "False", "FALSE"}) {
    EXPECT_EQ(stderrOf(off, dir), "") << off;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "a discarding setting made a file";
  // "true" in any case: standard error.
  for (const char* on : {"true", "TRUE", "True"}) {
    EXPECT_EQ(stderrOf(on, dir), "REQUEST: GET /v2/info\nmore\n") << on;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  // A mixed-case path is used as written, and appended to.
  std::string path = (dir.Path() / "Trace.LOG").string();
  dir.Write("Trace.LOG", "before\n");
  {
    auto logger = NewLogger(path);
    logger->Print("one");
    logger->Print("two\n");
    logger->Println("three");
  }
  EXPECT_EQ(testsupport::ReadFile(path), "before\none\ntwo\nthree\n");
}

TEST(LoggerTest, UnopenableFileFallsBackToStandardError) {
  testsupport::TempDir dir;
  std::string path = (dir.Path() / "missing" / "trace.log").string();
  ::testing::internal::CaptureStderr();
  auto logger = NewFileLogger(path);
  logger->Print("traced");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "An error occurred when creating log file '" + path + "':\nopen " + path +
                     ": no such file or directory\n\n" + "traced\n");
}

// Where the trace goes, as others who write on standard error ask it.
TEST(LoggerTest, TellsWhetherItWritesToStandardError) {
  testsupport::TempDir dir;
  std::string link = (dir.Path() / "link.log").string();
  std::filesystem::create_symlink(dir.Write("target.log", ""), link);
  struct Case {
    std::string setting;
    bool want;
  };
  const Case cases[] = {
      {"", false},
      {"false", false},
      {"FALSE", false},
      {"true", true},
      {"True", true},
      {(dir.Path() / "trace.log").string(), false},
      // A trace file that cannot be opened falls back to standard error.
      {(dir.Path() / "no" / "such" / "trace.log").string(), true},
      {link, true},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    SetLogger(NewLogger(c.setting));
    const bool on_stderr = TracesToStandardError();
    SetLogger(nullptr);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(on_stderr, c.want) << c.setting;
  }
  EXPECT_FALSE(TracesToStandardError());
}

// What servers send is never written through a symbolic link, nor into a
// file of another user: both are paths that cannot be opened.
TEST(LoggerTest, NoTraceThroughALinkNorIntoAnotherUsersFile) {
  testsupport::TempDir dir;
  auto target = dir.Write("passwd", "root:x:0:0\n");
  std::string link = (dir.Path() / "trace.log").string();
  std::filesystem::create_symlink(target, link);
  auto fallback = [](const std::string& path) {
    ::testing::internal::CaptureStderr();
    NewFileLogger(path)->Print("from the server");
    return ::testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(fallback(link), "An error occurred when creating log file '" + link + "':\n" + link +
                                " is a symbolic link: a trace file is never opened through one\n\n"
                                "from the server\n");
  EXPECT_EQ(testsupport::ReadFile(target), "root:x:0:0\n");
  if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
  std::string foreign = dir.Write("foreign.log", "").string();
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  EXPECT_EQ(fallback(foreign), "An error occurred when creating log file '" + foreign + "':\n" +
                                   foreign +
                                   " belongs to another user: a trace is never added "
                                   "to it\n\nfrom the server\n");
  EXPECT_EQ(testsupport::ReadFile(foreign), "");
}

// The trace holds whole exchanges: a file it creates is its owner's alone;
// a file that was there keeps its mode. A file gets the bytes as they came.
TEST(LoggerTest, TraceFileIsPrivateAndKeepsTheBytes) {
  testsupport::TempDir dir;
  std::string created = (dir.Path() / "trace.log").string();
  NewLogger(created)->Print("body \x1B[2J");
  struct stat st {};
  ASSERT_EQ(::stat(created.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::ReadFile(created), "body \x1B[2J\n");

  std::string existing = (dir.Path() / "shared.log").string();
  dir.Write("shared.log", "");
  ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
  NewLogger(existing)->Print("x");
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A terminal shows the traffic without obeying it; the trace's own colours
// stay.
TEST(LoggerTest, OnATerminalControlCharactersAreShown) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  NewFileLogger(::ttyname(slave))
      ->Print("\x1B[1;39mRESPONSE:\x1B[0m\n{\"d\":\"\x1B[2J\x1B]0;t\x07\"}");
  std::string shown;
  char buf[256];
  pollfd ready{master, POLLIN, 0};
  while (!shown.ends_with("}\n") && ::poll(&ready, 1, 5000) == 1) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(shown, "\x1B[1;39mRESPONSE:\x1B[0m\n{\"d\":\"\\x1b[2J\\x1b]0;t\\x07\"}\n");
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace sdk::trace
