// Runs side by side with each other and with other programs that write the
// host files: one token renewal for many runs under one login, no change of
// another program lost, a run killed while it holds a file's lock blocks no
// one, and the wait for a lock is bounded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "sdk/json/value.h"
#include "tests/e2e/binary.h"
#include "tests/e2e/sandbox.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kCF = ".cirrova/.cf/config.json";
const std::string kCV = ".cirrova/config.json";
const std::string kSettings = ".cirrova/plugins/offerwright/config.json";

// A logged-in home on a sandbox started with `args` and a request log.
struct Platform {
  explicit Platform(std::vector<std::string> args)
      : log((bin.Home().Path() / "requests.log").string()),
        sandbox(bin.Home().Path().string(), withLog(std::move(args), log)) {
    bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
  }

  static std::vector<std::string> withLog(std::vector<std::string> args, const std::string& log) {
    args.insert(args.end(), {"--request-log", log});
    return args;
  }

  // Lines of the request log that start with `prefix`.
  size_t Count(const std::string& prefix) const {
    std::istringstream lines(testsupport::ReadFile(log));
    size_t n = 0;
    for (std::string line; std::getline(lines, line);) n += line.starts_with(prefix);
    return n;
  }

  Binary bin;
  std::string log;
  Sandbox sandbox;
};

// Waits until `done` holds, polling; false after `limit`.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// An exclusive flock on `path` held by this test, as another process would.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

// True when another process holds the flock of `path`.
bool lockedElsewhere(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Replaces a host file the way another program does (temporary file,
// rename), with `change` applied to its object.
void rewrite(const fs::path& path, const std::function<void(sdk::json::Object&)>& change) {
  auto doc = sdk::json::Parse(testsupport::ReadFile(path));
  ASSERT_TRUE(doc && doc->IsObject()) << path;
  sdk::json::Object object = doc->AsObject();
  change(object);
  auto bytes = sdk::json::Encode(sdk::json::Value(object), true);
  ASSERT_TRUE(bytes);
  fs::path tmp = path.string() + ".other";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(bytes->c_str(), f);
  std::fclose(f);
  fs::rename(tmp, path);
}

sdk::json::Object objectOf(const fs::path& path) {
  auto doc = sdk::json::Parse(testsupport::ReadFile(path));
  return doc && doc->IsObject() ? doc->AsObject() : sdk::json::Object();
}

std::string text(const sdk::json::Object& object, std::string_view key) {
  const sdk::json::Value* v = object.Find(key);
  return v != nullptr && v->IsString() ? v->AsString() : "";
}

TEST(SideBySide, ManyRunsUnderOneExpiredLoginRenewOnce) {
  Platform p({"--expired-login", "--rotate-refresh-tokens"});
  ASSERT_TRUE(p.sandbox.ok());
  std::vector<std::vector<std::string>> runs(16, {"service-offerings"});
  runs.insert(runs.end(), 4, {"service-metadata-verify", "--service", "consistent-db"});
  std::vector<std::future<testsupport::ProcessResult>> started;
  for (const auto& args : runs) {
    started.push_back(std::async(std::launch::async, [&p, args] { return p.bin.Run(args); }));
  }
  for (size_t i = 0; i < started.size(); ++i) {
    auto r = started[i].get();
    EXPECT_EQ(r.status, 0) << runs[i][0] << "\n" << r.out << r.err;
  }
  // A token service that rotates refresh tokens took one grant per family.
  EXPECT_EQ(p.Count("POST /oauth/token "), 1u);
  EXPECT_EQ(p.Count("POST /identity/token "), 1u);
  EXPECT_EQ(p.Count("POST /oauth/token 200"), 1u);
  EXPECT_EQ(p.Count("POST /identity/token 200"), 1u);

  // The stored tokens are the renewed ones: the next run renews nothing.
  auto next = p.bin.Run({"service-offerings"});
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(p.Count("POST /oauth/token "), 1u);
  EXPECT_EQ(p.Count("POST /identity/token "), 1u);
}

TEST(SideBySide, WhatAnotherProgramWritesDuringARenewalIsKept) {
  Platform p({"--expired-login", "--latency", "400"});
  ASSERT_TRUE(p.sandbox.ok());
  fs::path cf = p.bin.Home().Path() / kCF, cv = p.bin.Home().Path() / kCV;
  std::string old_uaa = text(objectOf(cf), "AccessToken");
  std::string old_iam = text(objectOf(cv), "IAMToken");
  auto offerings = std::async(std::launch::async, [&] { return p.bin.Run({"service-offerings"}); });
  auto verify = std::async(std::launch::async, [&] {
    return p.bin.Run({"service-metadata-verify", "--service", "consistent-db"});
  });
  // Both runs have read the host files and sent their first request; its
  // answer (401) and then the renewal's each take 400 ms.
  ASSERT_TRUE(waitFor([&] { return p.Count("GET /rest/") >= 1 && p.Count("GET /api/") >= 1; }))
      << testsupport::ReadFile(p.log);
  rewrite(cf, [](sdk::json::Object& o) {
    o.Set("SSHOAuthClient", "set-by-another-program");
    o.Set("AnotherProgramsKey", sdk::json::Object{{"kept", true}});
  });
  rewrite(cv, [](sdk::json::Object& o) {
    o.Set("UsageStatsDisabled", true);
    o.Set("AnotherProgramsKey", sdk::json::Object{{"kept", true}});
  });
  auto o = offerings.get();
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  auto v = verify.get();
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_EQ(p.Count("POST /oauth/token 200"), 1u);
  EXPECT_EQ(p.Count("POST /identity/token 200"), 1u);

  auto cf_after = objectOf(cf), cv_after = objectOf(cv);
  EXPECT_EQ(text(cf_after, "SSHOAuthClient"), "set-by-another-program");
  ASSERT_NE(cf_after.Find("AnotherProgramsKey"), nullptr) << testsupport::ReadFile(cf);
  EXPECT_EQ(*cf_after.Find("AnotherProgramsKey"),
            sdk::json::Value(sdk::json::Object{{"kept", true}}));
  ASSERT_NE(cv_after.Find("UsageStatsDisabled"), nullptr);
  EXPECT_EQ(*cv_after.Find("UsageStatsDisabled"), sdk::json::Value(true));
  ASSERT_NE(cv_after.Find("AnotherProgramsKey"), nullptr) << testsupport::ReadFile(cv);
  // And the renewed tokens are stored beside them.
  EXPECT_NE(text(cf_after, "AccessToken"), old_uaa);
  EXPECT_TRUE(text(cf_after, "AccessToken").starts_with("bearer "));
  EXPECT_NE(text(cv_after, "IAMToken"), old_iam);
  EXPECT_TRUE(text(cv_after, "IAMToken").starts_with("Bearer "));
}

// Starts the executable with the environment of `bin`; returns its process id.
pid_t start(const Binary& bin, const std::vector<std::string>& args) {
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : bin.Env()) env_strings.push_back(k + "=" + v);
  std::vector<std::string> argv_strings{OFFERWRIGHT_BIN};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  for (auto& s : argv_strings) argv.push_back(s.data());
  envp.push_back(nullptr);
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(OFFERWRIGHT_BIN, argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

TEST(SideBySide, ARunKilledWhileItHoldsALockBlocksNoOne) {
  // The first renewal never gets its answer; the second does.
  Platform p({"--expired-login", "--fault", "/oauth/token=stall@2"});
  ASSERT_TRUE(p.sandbox.ok());
  fs::path lock = p.bin.Home().Path() / (kCF + ".lock");
  pid_t holder = start(p.bin, {"service-offerings"});
  ASSERT_GT(holder, 0);
  // Its renewal was sent (and stalls), under the lock.
  bool held = waitFor([&] { return p.Count("POST /oauth/token -") == 1; }) && lockedElsewhere(lock);
  ::kill(holder, SIGKILL);
  int status = 0;
  ::waitpid(holder, &status, 0);
  ASSERT_TRUE(held) << "the renewing run never held " << lock;
  // The kernel dropped the dead run's lock: a run that may not wait at all
  // still gets it.
  p.bin.SetEnv("OFFERWRIGHT_LOCK_TIMEOUT", "0");
  auto next = p.bin.Run({"service-offerings"});
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(p.Count("POST /oauth/token 200"), 1u);
}

TEST(SideBySide, TheWaitForALockIsBounded) {
  Platform p({"--expired-login"});
  ASSERT_TRUE(p.sandbox.ok());
  fs::path cf = p.bin.Home().Path() / kCF;
  std::string before = testsupport::ReadFile(cf);
  p.bin.SetEnv("OFFERWRIGHT_LOCK_TIMEOUT", "1");
  {
    HeldLock other(cf.string() + ".lock");
    auto began = std::chrono::steady_clock::now();
    auto r = p.bin.Run({"service-offerings"});
    auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "configuration error: Could not lock " + cf.string() +
                         ".lock within 1 s: another process holds it. Try again when the other "
                         "command has finished, or wait longer with OFFERWRIGHT_LOCK_TIMEOUT.\n");
    EXPECT_EQ(testsupport::ReadFile(cf), before);
    EXPECT_EQ(p.Count("POST /oauth/token"), 0u);
    // The wait is the setting's, within a generous margin for a busy machine.
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 20s);
  }

  // The settings file likewise: a change that cannot get the lock fails and
  // leaves the file as it was.
  std::string endpoint = "http://127.0.0.1:" + p.sandbox.port();
  ASSERT_EQ(p.bin.Run({"console-api"}).status, 0);
  fs::path settings = p.bin.Home().Path() / kSettings;
  std::string saved = testsupport::ReadFile(settings);
  {
    HeldLock other(settings.string() + ".lock");
    auto r = p.bin.Run({"console-api", endpoint});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("FAILED\nUnable to save plugin config: Could not lock " +
                         settings.string() + ".lock within 1 s"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(testsupport::ReadFile(settings), saved);
  }
  auto r = p.bin.Run({"console-api", endpoint});
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // A wait that is not a number of seconds is refused before anything is sent.
  p.bin.SetEnv("OFFERWRIGHT_LOCK_TIMEOUT", "soon");
  size_t sent = p.Count("");
  auto refused = p.bin.Run({"service-offerings"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out,
            "FAILED\nOFFERWRIGHT_LOCK_TIMEOUT must be a whole number from 0 to 3600, not "
            "'soon'.\n\n");
  EXPECT_EQ(p.Count(""), sent);
}

}  // namespace
}  // namespace e2e
