#include "sdk/trace/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace sdk::trace
