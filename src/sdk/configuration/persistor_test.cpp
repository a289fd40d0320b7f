#include "sdk/configuration/persistor.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sdk/configuration/config_data.h"
#include "tests/support/temp_home.h"

namespace sdk::configuration {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

// A record that stores its bytes verbatim.
struct Blob final : DataInterface {
  std::string bytes;
  bool reject = false;
  sdk::Result<std::string> Marshal() override { return bytes; }
  sdk::Result<> Unmarshal(std::string_view in) override {
    if (reject) return sdk::Fail("bad content");
    bytes = std::string(in);
    return {};
  }
};

mode_t modeOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(DiskPersistor, LoadWithoutFileCreatesDirectoryAndFile) {
  TempDir dir;
  auto path = dir.Path() / "a/b/config.json";
  DiskPersistor persistor(path.string());
  EXPECT_FALSE(persistor.Exists());
  Blob record;
  record.bytes = "{\n  \"x\": 1\n}";
  ASSERT_TRUE(persistor.Load(record));
  EXPECT_EQ(ReadFile(path), "{\n  \"x\": 1\n}");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir.Path() / "a"), 0700u);
  EXPECT_EQ(modeOf(dir.Path() / "a/b"), 0700u);
  EXPECT_TRUE(persistor.Exists());
  // No temporary file is left behind: the file and the lock file it was
  // made under, with the file's mode.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "a/b"), fs::directory_iterator()), 2);
  EXPECT_EQ(modeOf(dir.Path() / "a/b/config.json.lock"), 0600u);
}

TEST(LockTimeout, FromTheEnvironment) {
  struct Case {
    const char* value;
    int seconds;  // -1: refused
  };
  const Case cases[] = {{nullptr, 10}, {"", 10},    {"0", 0},    {"3600", 3600}, {"3601", -1},
                        {"-1", -1},    {"1.5", -1}, {"ten", -1}, {" 5", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    testsupport::ScopedEnv env("OFFERWRIGHT_LOCK_TIMEOUT", c.value);
    auto seconds = LockTimeout();
    if (c.seconds < 0) {
      ASSERT_FALSE(seconds);
      EXPECT_EQ(seconds.error().Text(),
                "OFFERWRIGHT_LOCK_TIMEOUT must be a whole number from 0 "
                "to 3600, not '" +
                    std::string(c.value) + "'.");
    } else {
      EXPECT_EQ(seconds.value_or(-1), c.seconds);
    }
  }
}

// The lock file beside the file: made with the file's mode, held once by a
// step and the steps it runs, and waited for no longer than the setting
// says when another holder keeps it.
TEST(DiskPersistor, LockedStepsHoldTheLockFileBesideTheFile) {
  TempDir dir;
  auto path = dir.Write("config.json", "{}");
  fs::permissions(path, static_cast<fs::perms>(0640));
  DiskPersistor persistor(path.string());
  auto lock = persistor.LockPath();
  EXPECT_EQ(lock, path.string() + ".lock");
  // Another holder: a descriptor of its own, as another process has.
  auto heldElsewhere = [&] {
    int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    return held;
  };
  int steps = 0;
  ASSERT_TRUE(persistor.Locked([&]() -> sdk::Result<> {
    ++steps;
    EXPECT_TRUE(heldElsewhere());
    // A step within a step holds the same lock; it does not wait for itself.
    return persistor.Locked([&]() -> sdk::Result<> {
      ++steps;
      Blob record;
      return persistor.Load(record);
    });
  }));
  EXPECT_EQ(steps, 2);
  EXPECT_FALSE(heldElsewhere());
  EXPECT_EQ(modeOf(lock), 0640u);

  int other = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  testsupport::ScopedEnv wait("OFFERWRIGHT_LOCK_TIMEOUT", "0");
  auto refused = persistor.Locked([&]() -> sdk::Result<> {
    ++steps;
    return {};
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "Could not lock " + lock +
                " within 0 s: another process holds it. Try again when the "
                "other command has finished, or wait longer with OFFERWRIGHT_LOCK_TIMEOUT.");
  EXPECT_EQ(steps, 2);
  ::close(other);  // the holder ends: the lock is free again
  EXPECT_TRUE(persistor.Locked([] { return sdk::Result<>(); }));
  EXPECT_TRUE(fs::exists(lock));  // never removed
}

// The owner's bits stay; group and others lose theirs (the files hold
// tokens).
TEST(DiskPersistor, SaveKeepsModeAndReplacesLinkTarget) {
  TempDir dir;
  auto real = dir.Write("real/config.json", "old");
  fs::permissions(real, static_cast<fs::perms>(0744));
  fs::create_directories(dir.Path() / "links");
  fs::create_symlink("../real/config.json", dir.Path() / "links/config.json");
  DiskPersistor persistor((dir.Path() / "links/config.json").string());
  Blob record;
  record.bytes = "new bytes, no newline";
  ASSERT_TRUE(persistor.Save(record));
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "links/config.json"));
  EXPECT_EQ(ReadFile(real), "new bytes, no newline");
  EXPECT_EQ(modeOf(real), 0700u);
  // Rewritten in place (it has another name) the same holds.
  fs::create_hard_link(real, dir.Path() / "real/other-name.json");
  fs::permissions(real, static_cast<fs::perms>(0664));
  ASSERT_TRUE(persistor.Save(record));
  EXPECT_EQ(modeOf(real), 0600u);
  EXPECT_EQ(fs::hard_link_count(real), 2u);
}

// Only a regular file of at most 16 MiB is a host file: anything else is
// refused before a byte is read, and nothing is written.
TEST(DiskPersistor, RefusesWhatIsNoRegularFileOfAtMost16MiB) {
  TempDir dir;
  auto fifo = dir.Path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto large = dir.Write("large.json", std::string((16 << 20) + 1, ' '));
  auto fits = dir.Write("fits.json", "\"" + std::string((16 << 20) - 2, ' ') + "\"");
  fs::create_symlink(dir.Path() / "nowhere/target.json", dir.Path() / "dangling.json");
  struct Case {
    fs::path path;
    std::string text;
  } cases[] = {
      {fifo, fifo.string() + " is not a regular file, as a configuration file must be"},
      {"/dev/null", "/dev/null is not a regular file, as a configuration file must be"},
      {large, large.string() + " is larger than 16 MiB, which no configuration file is"},
      {dir.Path() / "dangling.json",
       (dir.Path() / "dangling.json").string() + " is a symbolic link to " +
           (dir.Path() / "nowhere/target.json").string() + ", which does not exist: not created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Blob record;
    record.bytes = "{}";
    auto loaded = DiskPersistor(c.path.string()).Load(record);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().Text(), c.text);
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(fs::file_size(large), (16u << 20) + 1);
  EXPECT_FALSE(fs::exists(dir.Path() / "nowhere"));
  Blob record;
  record.bytes = "{}";
  EXPECT_FALSE(DiskPersistor((dir.Path() / "dangling.json").string()).Save(record));
  EXPECT_FALSE(fs::exists(dir.Path() / "nowhere"));
  ASSERT_TRUE(DiskPersistor(fits.string()).Load(record));
  EXPECT_EQ(record.bytes.size(), 16u << 20);
}

TEST(DiskPersistor, SaveFailures) {
  TempDir dir;
  Blob record;
  record.bytes = "{}";
  // Save never creates directories.
  DiskPersistor missing_dir((dir.Path() / "nowhere/config.json").string());
  auto r = missing_dir.Save(record);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("nowhere/config.json"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.Path() / "nowhere"));
  // A directory standing at the file's path.
  fs::create_directories(dir.Path() / "isdir");
  EXPECT_FALSE(DiskPersistor((dir.Path() / "isdir").string()).Save(record));
  // Load of a missing file whose creation fails returns the write failure.
  fs::create_directories(dir.Path() / "d/config.json");
  Blob loader;
  EXPECT_FALSE(DiskPersistor((dir.Path() / "d/config.json").string()).Load(loader));
}

TEST(DiskPersistor, RejectedContentIsNeverOverwritten) {
  TempDir dir;
  auto path = dir.Write("config.json", "{not json");
  DiskPersistor persistor(path.string());
  CVConfigData record;
  auto r = persistor.Load(record);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kDecodeError));
  EXPECT_EQ(r.error().Text().rfind("invalid JSON in " + path.string() + ": ", 0), 0u)
      << r.error().Text();
  EXPECT_EQ(ReadFile(path), "{not json");
}

TEST(DiskPersistor, PermissionFailureLeavesFileAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  auto path = dir.Write("config.json", "{}");
  fs::permissions(path, fs::perms::none);
  Blob record;
  record.bytes = "defaults";
  auto r = DiskPersistor(path.string()).Load(record);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kPermissionDenied));
  EXPECT_EQ(record.bytes, "defaults");
  fs::permissions(path, fs::perms::owner_read);
  EXPECT_EQ(ReadFile(path), "{}");
  // Exists is false for a path that cannot be examined.
  fs::permissions(dir.Path(), fs::perms::none);
  EXPECT_FALSE(FileExists(path.string()));
  fs::permissions(dir.Path(), fs::perms::owner_all);
}

// What a save over a read-only file does, seen from `dir`: the result, the
// file's content and mode, and how many entries the directory holds.
std::string saveOverReadOnlyFile(const fs::path& dir) {
  auto path = dir / "config.json";
  Blob record;
  record.bytes = "new";
  auto saved = DiskPersistor(path.string()).Save(record);
  std::string report = saved ? "saved" : "failed: " + saved.error().Text();
  if (!saved && saved.error().Is(kPermissionDenied)) report += " (permission denied)";
  report += "; content " + ReadFile(path);
  char mode[16];
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(modeOf(path)));
  report += "; mode " + std::string(mode);
  // A file beside it may still be written: the directory is writable.
  auto other = DiskPersistor((dir / "other.json").string()).Save(record);
  report += other ? "; other saved" : "; other failed: " + other.error().Text();
  report += "; entries " +
            std::to_string(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  return report;
}

// Runs `check` and gives its report: here when this process is not root;
// as root (which writes whatever the bits say), in a child that has become
// the unprivileged user nobody, who then owns `owned` and may pass through
// the folders above them.
std::string asUnprivileged(const TempDir& temp, const std::vector<fs::path>& owned,
                           const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  constexpr uid_t kNobody = 65534;
  fs::permissions(temp.Path(), static_cast<fs::perms>(0711));
  for (const auto& path : owned) {
    if (::chown(path.c_str(), kNobody, kNobody) != 0) return "could not chown " + path.string();
  }
  int report_pipe[2];
  if (::pipe(report_pipe) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(report_pipe[0]);
    std::string report;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      report = "could not become the user nobody";
    } else if (::access(temp.Path().c_str(), X_OK) != 0) {
      report = "the user nobody cannot reach " + temp.Path().string();
    } else {
      report = check();
    }
    (void)!::write(report_pipe[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(report_pipe[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(report_pipe[0], buf, sizeof buf)) > 0;) {
    report.append(buf, static_cast<size_t>(n));
  }
  ::close(report_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
  return report;
}

// A host or settings file that the user made read-only, in a writable
// directory, is not replaced: the save fails as writing into it would.
TEST(DiskPersistor, ReadOnlyFileIsNotReplaced) {
  TempDir temp;
  fs::path dir = temp.Path() / "home";
  fs::create_directories(dir);
  auto path = temp.Write("home/config.json", "old");
  fs::permissions(path, static_cast<fs::perms>(0444));
  EXPECT_EQ(asUnprivileged(temp, {dir, path}, [&] { return saveOverReadOnlyFile(dir); }),
            "failed: open " + path.string() +
                ": permission denied (permission denied); content old; mode 444; other saved; "
                "entries 2");
}

// A writable file in a folder that takes no new file is rewritten in place,
// as it could not be replaced.
TEST(DiskPersistor, WritableFileInAReadOnlyFolderIsRewrittenInPlace) {
  TempDir temp;
  fs::path dir = temp.Path() / "home";
  fs::create_directories(dir);
  auto path = temp.Write("home/config.json", "old");
  fs::permissions(path, static_cast<fs::perms>(0600));
  fs::permissions(dir, static_cast<fs::perms>(0500));
  auto report = asUnprivileged(temp, {dir, path}, [&] {
    Blob record;
    record.bytes = "new";
    auto saved = DiskPersistor(path.string()).Save(record);
    return (saved ? std::string("saved") : "failed: " + saved.error().Text()) + "; content " +
           ReadFile(path) + "; entries " +
           std::to_string(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  });
  fs::permissions(dir, static_cast<fs::perms>(0700));
  EXPECT_EQ(report, "saved; content new; entries 1");
}

// A file with other names keeps them all, and a file another user owns
// keeps its owner when root saves it.
TEST(DiskPersistor, SaveKeepsHardLinksAndOwner) {
  TempDir dir;
  auto path = dir.Write("config.json", "old");
  fs::create_hard_link(path, dir.Path() / "other-name.json");
  Blob record;
  record.bytes = "new";
  ASSERT_TRUE(DiskPersistor(path.string()).Save(record));
  EXPECT_EQ(ReadFile(dir.Path() / "other-name.json"), "new");
  EXPECT_EQ(fs::hard_link_count(path), 2u);
  if (::geteuid() != 0) return;
  auto owned = dir.Write("owned.json", "old");
  ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(DiskPersistor(owned.string()).Save(record));
  struct stat st;
  ASSERT_EQ(::stat(owned.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(ReadFile(owned), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 3);
}

// A process that rewrites a host file in a loop is killed at random moments;
// the file must always hold one complete version.
TEST(DiskPersistor, KilledWriterNeverLeavesPartialFile) {
  TempDir dir;
  auto path = dir.Path() / "config.json";
  CVConfigData old_record, new_record;
  old_record.ConsoleEndpoint = "https://old.example";
  new_record.ConsoleEndpoint = "https://new.example/" + std::string(20000, 'n');
  std::string old_bytes = *old_record.Marshal(), new_bytes = *new_record.Marshal();
  DiskPersistor persistor(path.string());
  ASSERT_TRUE(persistor.Save(old_record));

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  int kills = 0;
  for (; kills < 200 && std::chrono::steady_clock::now() < deadline; ++kills) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DiskPersistor writer(path.string());
      for (bool flip = false;; flip = !flip) {
        CVConfigData& r = flip ? new_record : old_record;
        if (!writer.Save(r)) ::_exit(3);
      }
    }
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed on its own";
    std::string content = ReadFile(path);
    ASSERT_TRUE(content == old_bytes || content == new_bytes)
        << "after kill " << kills << ": " << content.size() << " bytes";
    CVConfigData check;
    ASSERT_TRUE(check.Unmarshal(content));
  }
  EXPECT_GE(kills, 20);
  // Temporary files of killed writers may remain; the file itself is whole.
}

}  // namespace
}  // namespace sdk::configuration
