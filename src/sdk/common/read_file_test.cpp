#include "sdk/common/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "tests/support/temp_home.h"

namespace sdk {
namespace {

using Cause = ReadFailure::Cause;

// What is read and what is refused, with and without streams; the limit is
// small so that a file past it is cheap to make.
TEST(ReadBounded, ReadsWithinTheLimitAndRefusesTheRest) {
  testsupport::TempDir dir;
  const std::string fits = dir.Write("fits.json", "0123456789").string();
  const std::string large = dir.Write("large.json", "0123456789A").string();
  const std::string fifo = (dir.Path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool streams;
    std::string content;                 // when read
    std::optional<ReadFailure> refused;  // otherwise
  } cases[] = {
      {fits, false, "0123456789", {}},
      {"/dev/null", true, "", {}},
      {large, true, "", ReadFailure{Cause::kTooLarge}},
      {"/dev/zero", true, "", ReadFailure{Cause::kTooLarge}},
      {"/dev/null", false, "", ReadFailure{Cause::kNotRegular}},
      // A FIFO without a writer: refused at once, never waited for.
      {fifo, false, "", ReadFailure{Cause::kNotRegular}},
      {dir.Path().string(), true, "", ReadFailure{Cause::kSystem, "read", EISDIR}},
      {(dir.Path() / "missing").string(), true, "", ReadFailure{Cause::kSystem, "open", ENOENT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.streams ? " with streams" : ""));
    auto read = ReadBounded(c.path, 10, c.streams);
    ASSERT_EQ(read.has_value(), !c.refused);
    if (!c.refused) {
      EXPECT_EQ(*read, c.content);
      continue;
    }
    EXPECT_EQ(read.error().cause, c.refused->cause);
    EXPECT_EQ(read.error().step, c.refused->step);
    EXPECT_EQ(read.error().error, c.refused->error);
  }
}

}  // namespace
}  // namespace sdk
