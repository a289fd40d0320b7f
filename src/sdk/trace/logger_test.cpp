#include "sdk/trace/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_home.h"

namespace sdk::trace {
namespace {

TEST(LoggerTest, SettingChoosesTheOutput) {
  testsupport::TempDir dir;
  EXPECT_NE(dynamic_cast<NullLogger*>(NewLogger("").get()), nullptr);
  EXPECT_NE(dynamic_cast<NullLogger*>(NewLogger("False").get()), nullptr);
  EXPECT_EQ(dynamic_cast<NullLogger*>(NewLogger("TRUE").get()), nullptr);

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
