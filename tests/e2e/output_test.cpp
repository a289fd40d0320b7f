// Where the output goes: output that cannot be written (a full disk, a
// closed standard output) fails the run, a reader that went away ends it
// quietly, and a terminal shows a server's text without obeying it and is
// told why a run waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/e2e/sandbox.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

// Runs the executable with `args` through the shell line `line`, in which
// "$0" is the executable and "$@" the arguments.
testsupport::ProcessResult runThroughShell(const Binary& bin, const std::string& line,
                                           const std::vector<std::string>& args) {
  std::vector<std::string> shell_args{"-c", line, OFFERWRIGHT_BIN};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  return testsupport::RunProcess("/bin/sh", shell_args,
                                 {.env = bin.Env(), .input = "", .timeout_seconds = 30});
}

TEST(Output, LostOutputIsAFailure) {
  Binary bin;
  struct Case {
    std::vector<std::string> args;
    std::string redirect;
    std::string reason;
  };
  const Case cases[] = {
      // The metadata the host stores.
      {{"SendMetadata"}, ">/dev/full", "no space left on device"},
      {{"SendMetadata"}, ">&-", "bad file descriptor"},
      {{"help"}, ">/dev/full", "no space left on device"},
      {{"help"}, ">&-", "bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.redirect);
    auto r = runThroughShell(bin, "exec \"$0\" \"$@\" " + c.redirect, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not write to standard output: " + c.reason + "\n");
  }
  // In the user's language.
  bin.WriteHostConfig(R"({"Locale":"de_DE"})");
  auto r = runThroughShell(bin, "exec \"$0\" \"$@\" >/dev/full", {"help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "In die Standardausgabe konnte nicht geschrieben werden: no space left on device\n");
}

// A reader that has read enough (| head -1) has not lost anything: the run
// ends quietly, its status unchanged. The reader here is gone before the
// output comes.
TEST(Output, ClosedPipeEndsQuietly) {
  Binary bin;
  for (const char* command : {"SendMetadata", "help"}) {
    SCOPED_TRACE(command);
    auto r = runThroughShell(bin, "{ sleep 0.2; \"$0\" \"$@\"; echo \"exit $?\" >&2; } | true",
                             {command});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "exit 0\n");
  }
}

struct TerminalRun {
  std::string shown;  // what the terminal received, standard output and error together
  int status = -1;
};

// Runs the executable with standard output and standard error on a new
// pseudo-terminal (raw, so that line feeds arrive as written) and standard
// input on the null device. `columns`: the terminal's width (0: none set).
TerminalRun runOnTerminal(const Binary& bin, const std::vector<std::string>& args,
                          unsigned short columns = 0) {
  TerminalRun run;
  int master = -1, slave = -1;
  winsize size{.ws_row = 50, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
  if (::openpty(&master, &slave, nullptr, nullptr, columns > 0 ? &size : nullptr) != 0) {
    return run;
  }
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : bin.Env()) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{OFFERWRIGHT_BIN};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close(master);
    ::execve(OFFERWRIGHT_BIN, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);
  // Read until the child's end closes the terminal (EIO), or 30 s.
  pollfd ready{master, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    if (::poll(&ready, 1, 100) <= 0) continue;
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    run.shown.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// An offering whose description would clear the screen and retitle the
// window: on a terminal the table shows it as escapes, among the plug-in's
// own colours; through a pipe it comes as sent.
TEST(Output, TerminalShowsServerTextWithoutObeyingIt) {
  testsupport::FakeServer server;
  Binary bin;
  LogIn(bin, server.URL());
  server.Route("GET", "/rest/v2/services",
               {200,
                {{"Content-Type", "application/json"}},
                R"({"next_url":"","resources":[{"metadata":{"guid":"g"},"entity":{"label":"x",)"
                R"("description":"\u001b[2J\u001b]0;owned\u0007"}}]})"});
  const std::string raw = "\x1B[2J\x1B]0;owned\x07";
  const std::string shown = "\\x1b[2J\\x1b]0;owned\\x07";

  auto r = runOnTerminal(bin, {"service-offerings", "-d"});
  EXPECT_EQ(r.status, 0) << r.shown;
  EXPECT_EQ(r.shown.find(raw), std::string::npos) << r.shown;
  EXPECT_NE(r.shown.find(shown), std::string::npos) << r.shown;
  EXPECT_NE(r.shown.find("\x1B[1;32mOK\x1B[0m"), std::string::npos) << r.shown;

  auto piped = bin.Run({"service-offerings", "-d"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_NE(piped.out.find(raw), std::string::npos) << piped.out;
}

// A failing answer that carries control characters: neither the failure
// text nor the trace on the terminal lets them through.
TEST(Output, TerminalShowsFailuresAndTracesWithoutObeyingThem) {
  testsupport::FakeServer server;
  Binary bin;
  LogIn(bin, server.URL());
  bin.SetEnv("CIRROVA_TRACE", "true");
  server.Route("GET", "/rest/v2/services", {502, {}, "bad gateway \x1B[2J\x1B]0;owned\x07"});
  auto r = runOnTerminal(bin, {"service-offerings"});
  EXPECT_EQ(r.status, 1) << r.shown;
  EXPECT_EQ(r.shown.find("\x1B[2J"), std::string::npos) << r.shown;
  EXPECT_EQ(r.shown.find('\x07'), std::string::npos) << r.shown;
  EXPECT_NE(r.shown.find("bad gateway \\x1b[2J\\x1b]0;owned\\x07"), std::string::npos) << r.shown;
  EXPECT_NE(r.shown.find("\x1B[1;39mRESPONSE:\x1B[0m"), std::string::npos) << r.shown;
  EXPECT_NE(r.shown.find("\x1B[1;31mFAILED\x1B[0m"), std::string::npos) << r.shown;
}

// The table's lines in `text` (from its header line on), without colour
// escapes; and the widest in terminal columns.
std::vector<std::string> plainLines(const std::string& text) {
  static const std::regex kColour("\x1B\\[[0-9;]*m");
  std::istringstream in(std::regex_replace(text, kColour, ""));
  std::vector<std::string> lines;
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    table = table || line.starts_with("Label ");
    if (table) lines.push_back(line);
  }
  return lines;
}
size_t widest(const std::vector<std::string>& lines) {
  size_t most = 0;
  for (const auto& line : lines) {
    size_t width = 0;
    // No East Asian wide character in these tables: every character, the
    // ellipsis too, takes one column.
    for (size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if ((c & 0xC0) != 0x80) ++width;
    }
    most = std::max(most, width);
  }
  return most;
}

// The offering table with its descriptions is cut to a terminal narrower
// than itself, in its descriptions only; wide enough, through a pipe or as
// JSON it is whole.
TEST(Output, TablesFitTheTerminal) {
  Binary bin;
  Sandbox sandbox(bin.Home().Path().string(), {});
  ASSERT_TRUE(sandbox.ok());
  const std::vector<std::string> args = {"service-offerings", "-d"};
  auto piped = bin.Run(args);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const auto whole = plainLines(piped.out);
  ASSERT_GT(whole.size(), 2u) << piped.out;
  EXPECT_EQ(widest(whole), 223u);
  EXPECT_EQ(piped.out.find("\xE2\x80\xA6"), std::string::npos);

  auto fitted = runOnTerminal(bin, args, 160);
  ASSERT_EQ(fitted.status, 0) << fitted.shown;
  const auto cut = plainLines(fitted.shown);
  EXPECT_LE(widest(cut), 160u) << fitted.shown;
  EXPECT_NE(fitted.shown.find("\xE2\x80\xA6"), std::string::npos);
  // Line for line, the columns before the descriptions are untouched.
  ASSERT_EQ(cut.size(), whole.size());
  const size_t description = whole[0].find("Description");
  ASSERT_NE(description, std::string::npos);
  for (size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(cut[i].substr(0, description), whole[i].substr(0, description)) << i;
  }

  // Without a window size, COLUMNS says it.
  bin.SetEnv("COLUMNS", "180");
  auto by_columns = runOnTerminal(bin, args);
  EXPECT_LE(widest(plainLines(by_columns.shown)), 180u) << by_columns.shown;
  EXPECT_GT(widest(plainLines(by_columns.shown)), 160u) << by_columns.shown;
  bin.SetEnv("COLUMNS", nullptr);

  // Wide enough: the same lines as through a pipe.
  EXPECT_EQ(plainLines(runOnTerminal(bin, args, 300).shown), whole);
  // JSON is never cut.
  auto json = runOnTerminal(bin, {"service-offerings", "-d", "--output", "json"}, 60);
  EXPECT_NE(json.shown.find(bin.Run({"service-offerings", "--output", "json"}).out),
            std::string::npos)
      << json.shown;
}

// A read that waits for the console to come back for more than 2 s: a
// terminal is told why, on one line that is rewritten and then erased; a
// pipe gets nothing but the output.
TEST(Output, ATerminalIsToldWhyARunWaits) {
  Binary bin;
  // Down for its first 3 s: waits of about 0.5, 1 and 2 s.
  Sandbox sandbox(bin.Home().Path().string(), {"--outage", "/rest/v2/services=1:3000"});
  ASSERT_TRUE(sandbox.ok());
  auto shown = runOnTerminal(bin, {"service-offerings"});
  EXPECT_EQ(shown.status, 0) << shown.shown;
  const std::string line = "\rThe console answered 503 Service Unavailable; trying again in ";
  size_t drawn = shown.shown.find(line);
  ASSERT_NE(drawn, std::string::npos) << shown.shown;
  EXPECT_NE(shown.shown.find(" s (attempt ", drawn), std::string::npos) << shown.shown;
  // Erased before the table: blanks over it, back to the line's start.
  size_t erased = shown.shown.find(std::string(20, ' ') + "\r", drawn);
  size_t ok = shown.shown.find("OK");
  EXPECT_NE(erased, std::string::npos) << shown.shown;
  EXPECT_LT(erased, ok) << shown.shown;

  Sandbox again(bin.Home().Path().string(), {"--outage", "/rest/v2/services=1:3000"});
  ASSERT_TRUE(again.ok());
  auto piped = bin.Run({"service-offerings"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_TRUE(piped.out.starts_with("Listing Cirrova public service offerings...\nOK\n"))
      << piped.out;
}

}  // namespace
}  // namespace e2e
