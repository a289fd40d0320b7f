// The directories a run creates in a fresh home are the user's alone; those
// that exist keep their mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/e2e/binary.h"

namespace e2e {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Directories, ARunCreatesThemPrivate) {
  Binary bin;
  // A command that reads the settings file too: console-api shows the
  // endpoint it keeps there.
  auto r = bin.Run({"console-api"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const auto dir = bin.Home().Path() / ".cirrova";
  for (const char* made : {"", "tmp", "plugins", "plugins/offerwright"}) {
    SCOPED_TRACE(made);
    EXPECT_EQ(modeOf(dir / made), 0700u);
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "tmp").c_str(), 0750), 0);
  EXPECT_EQ(bin.Run({"console-api"}).status, 0);
  EXPECT_EQ(modeOf(dir), 0755u);
  EXPECT_EQ(modeOf(dir / "tmp"), 0750u);
}

}  // namespace
}  // namespace e2e
