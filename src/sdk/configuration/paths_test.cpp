/*
 * Checks the path functions against tables of environments and inputs, then the start-up step
 * against real directories. Setting the variables before each call is enough, because the paths
 * are worked out afresh every time. The last test depends on the order of its steps:
 * InitCirrovaTmpDir leaves existing directories alone, so checking the mode of new ones needs a
 * home not used before.
 */
#include "sdk/configuration/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_home.h"

namespace sdk::configuration {
namespace {

using testsupport::ScopedEnv;

TEST(Paths, FollowCirrovaHomeThenHome) {
  static const struct {
    const char* cirrova_home;  // nullptr: unset
    const char* home;
    const char* config_dir;
  } kCases[] = {
      {"/d/work", "/home/u", "/d/work/.cirrova"},
      {"", "/home/u", "/home/u/.cirrova"},
      {nullptr, "/home/u", "/home/u/.cirrova"},
      {nullptr, "/home/u/", "/home/u/.cirrova"},
      {"/d//work/./x/..", "/home/u", "/d/work/.cirrova"},
      {"rel", "/home/u", "rel/.cirrova"},
      {nullptr, "", ".cirrova"},
      {nullptr, nullptr, ".cirrova"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.cirrova_home ? c.cirrova_home : "<unset>") + " " +
                 (c.home ? c.home : "<unset>"));
    ScopedEnv ch("CIRROVA_HOME", c.cirrova_home);
    ScopedEnv h("HOME", c.home);
    std::string dir = c.config_dir;
    // For "/d//work/./x/.." the ".." removes "x" and leaves "/d/work" before ".cirrova"; with HOME
    // empty or unset too, the empty element is skipped and the path is relative.
    EXPECT_EQ(ConfigDir(), dir);
    EXPECT_EQ(CFHome(), dir);
    EXPECT_EQ(ConfigFilePath(), dir + "/config.json");
    EXPECT_EQ(CFConfigDir(), dir + "/.cf");
    EXPECT_EQ(CFConfigFilePath(), dir + "/.cf/config.json");
    EXPECT_EQ(PluginRepoDir(), dir + "/plugins");
    EXPECT_EQ(PluginDir("offerwright"), dir + "/plugins/offerwright");
  }
}

TEST(Paths, LexicalCleaning) {
  static const struct {
    const char* in;
    const char* want;
  } kCases[] = {
      {"", "."},           {"/", "/"},
      {"a//b", "a/b"},     {"a/./b/", "a/b"},
      {"a/../b", "b"},     {"../a", "../a"},
      {"a/../..", ".."},   {"/../a", "/a"},
      {"./", "."},         {"a/b/../../..", ".."},
      {"//x//y/", "/x/y"}, {"a/..", "."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    // In "a/b/../../.." two ".." empty the result and the third is kept; in "/../a" the ".." is
    // dropped, as nothing lies above the root.
    EXPECT_EQ(CleanPath(c.in), c.want);
  }
  EXPECT_EQ(JoinPath({"", "a", "", "b"}), "a/b");
  EXPECT_EQ(JoinPath({"", ""}), "");
}

TEST(Paths, TmpDirCreatedAtStartUp) {
  testsupport::TempDir dir;
  ScopedEnv ch("CIRROVA_HOME", dir.Path().c_str());
  EXPECT_EQ(InitCirrovaTmpDir(), dir.Path().string() + "/.cirrova/tmp");
  EXPECT_EQ(CirrovaTmpDir(), dir.Path().string() + "/.cirrova/tmp");
  // Both directories it made are the user's alone, whatever the umask.
  const mode_t old_mask = ::umask(0);
  testsupport::TempDir fresh;
  ScopedEnv ch_fresh("CIRROVA_HOME", fresh.Path().c_str());
  // With the mask at 0 mkdir's mode arrives unreduced, so the 0700 checked below must come from
  // the call itself.
  InitCirrovaTmpDir();
  ::umask(old_mask);
  for (const char* made : {"/.cirrova", "/.cirrova/tmp"}) {
    SCOPED_TRACE(made);
    struct stat st;
    ASSERT_EQ(::stat((fresh.Path().string() + made).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  // A directory that is there keeps its mode.
  ASSERT_EQ(::chmod((fresh.Path() / ".cirrova").c_str(), 0750), 0);
  // Here mkdir fails with EEXIST and changes nothing, so the 0750 stays.
  InitCirrovaTmpDir();
  struct stat kept;
  ASSERT_EQ(::stat((fresh.Path() / ".cirrova").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 07777, 0750u);
  // A file where the directory belongs: ignored, no crash.
  testsupport::TempDir other;
  other.Write("blocked/.cirrova", "x");
  ScopedEnv ch2("CIRROVA_HOME", (other.Path() / "blocked").c_str());
  // No "tmp" can be made under a plain file, yet the path is still returned, as it is built before
  // the disk is touched.
  EXPECT_EQ(InitCirrovaTmpDir(), (other.Path() / "blocked/.cirrova/tmp").string());
}

}  // namespace
}  // namespace sdk::configuration
