// The progress line of the offering list: when it may show, and what draws
// and erases it.
#include "plugin/commands/list_progress.h"

#include <gtest/gtest.h>

#include <chrono>

namespace plugin::commands {
namespace {

using namespace std::chrono_literals;

TEST(ListProgress, ShowsOnlyOnAQuietTerminalAfterOneSecond) {
  struct Case {
    bool terminal;
    bool trace_on_stderr;
    std::chrono::steady_clock::duration elapsed;
    bool want;
  };
  const Case cases[] = {
      {true, false, 1001ms, true},
      {true, false, 5s, true},
      {true, false, 1s, false},
      {true, false, 0ms, false},
      // A pipe or a file: scripts see nothing.
      {false, false, 5s, false},
      // The trace shares the terminal.
      {true, true, 5s, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(showListProgress(c.terminal, c.trace_on_stderr, c.elapsed), c.want)
        << "terminal=" << c.terminal << " trace=" << c.trace_on_stderr
        << " elapsed=" << std::chrono::duration_cast<std::chrono::milliseconds>(c.elapsed).count()
        << "ms";
  }
}

TEST(ListProgress, DrawsOverTheLineAndErasesIt) {
  EXPECT_EQ(progressDraw("read: 100 (pages: 1)", 0), "\rread: 100 (pages: 1)");
  EXPECT_EQ(progressDraw("abc", 3), "\rabc");
  // A shorter text blanks what the longer one left.
  EXPECT_EQ(progressDraw("ab", 5), "\rab   ");
  // Widths in terminal columns: three CJK ideographs take six.
  EXPECT_EQ(progressDraw("\u9875\u6570\u4e00", 8), "\r\u9875\u6570\u4e00  ");
  EXPECT_EQ(progressErase(4), "\r    \r");
  EXPECT_EQ(progressErase(0), "");
}

}  // namespace
}  // namespace plugin::commands
