/*
 * Pins down what a configuration object returns, leaves on disk and reports as errors while it
 * works over the host's two JSON files. Most cases seed the files as raw text, act through a
 * ReadWriter and then parse or compare the bytes on disk, so that memory and file are checked
 * separately. Failures are collected as text through the error handler, and an empty list at the
 * end is part of the expected result. Two persistors written here replace the disk where a case
 * needs a load that fails or a count of loads.
 */
#include "sdk/configuration/core_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "sdk/configuration/paths.h"
#include "sdk/json/value.h"
#include "tests/support/temp_home.h"

namespace sdk::configuration {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// The host's two files in a temporary configuration directory.
struct Files {
  // Declared before the two paths because their initialisers call dir.Path(), and members are
  // initialised in order of declaration.
  TempDir dir;
  std::filesystem::path cf = dir.Path() / ".cirrova/.cf/config.json";
  std::filesystem::path cv = dir.Path() / ".cirrova/config.json";
  std::vector<std::string> errors;

  // Each call builds a new object that has loaded nothing yet, so a second call shows what really
  // reached disk. The handler keeps a pointer to this Files: it must stay in place and outlive the
  // object, which holds in the tests because `files` is declared before `config`.
  std::unique_ptr<ReadWriter> Config() {
    return NewCoreConfigFromPath(cf.string(), cv.string(),
                                 [this](const sdk::Error& e) { errors.push_back(e.Text()); });
  }
  void WriteCF(const std::string& content) { dir.Write(".cirrova/.cf/config.json", content); }
  void WriteCV(const std::string& content) { dir.Write(".cirrova/config.json", content); }
};

// A parse failure is recorded without ending the test, so the function still needs something to
// return: a default Value, as dereferencing the failed result would be invalid.
json::Value parsed(const std::filesystem::path& p) {
  auto v = json::Parse(ReadFile(p));
  EXPECT_TRUE(v) << p;
  return v ? *v : json::Value();
}

// The cloud name comes from an ID of exactly three parts: "orvane:yp" and "a:b:c:d" give "". Under
// "orvane" the second part decides: "yp" gives "cirrova", "ys" and "ys1" give "staging", "yq"
// gives "". Another first part is returned as it is, and the match minds letter case, so
// "Orvane:yp:x" gives "Orvane".
TEST(CoreConfig, CloudNameFromRegionID) {
  static const struct {
    const char* id;
    const char* want;
  } kCases[] = {
      {"orvane:yp:us-south", "cirrova"},
      {"orvane:ys1:eu-gb", "staging"},
      {"orvane:ys:x", "staging"},
      {"orvane:yq:x", ""},
      {"acme:dedicated:x", "acme"},
      {"orvane:yp", ""},
      {"a:b:c:d", ""},
      {"", ""},
      {"::", ""},
      {"Orvane:yp:x", "Orvane"},
  };
  Files files;
  auto config = files.Config();
  // One object serves all rows, so each row also shows that the name follows the latest region and
  // nothing is left from the row before.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    config->SetRegion({c.id, "name", "public"});
    EXPECT_EQ(config->CloudName(), c.want);
    EXPECT_EQ(config->CloudType(), "public");
  }
  EXPECT_TRUE(files.errors.empty());
}

TEST(CoreConfig, FirstUseCreatesFilesWithDefaults) {
  Files files;
  auto config = files.Config();
  EXPECT_EQ(config->Locale(), "");
  // Only the host file is loaded by a host-file read.
  EXPECT_TRUE(std::filesystem::exists(files.cv));
  // This must come before the IsLoggedIn call below, the first operation here that needs the Cloud
  // Foundry file and so creates it.
  EXPECT_FALSE(std::filesystem::exists(files.cf));
  EXPECT_EQ(config->PluginRepos(),
            (std::vector<PluginRepo>{{"Cirrova", "https://plugins.cirrova.cloud"}}));
  // The default address is supplied on reading: the getter returns it while the file just created
  // holds "" under the same key.
  EXPECT_EQ(config->CLIInfoEndpoint(), "https://clis.cirrova.cloud/info");
  EXPECT_EQ(parsed(files.cv).AsObject().Find("CLIInfoEndpoint")->AsString(), "");
  EXPECT_FALSE(config->IsLoggedIn());
  EXPECT_TRUE(std::filesystem::exists(files.cf));
  auto cf = parsed(files.cf);
  EXPECT_EQ(cf.AsObject().Find("ConfigVersion")->AsNumber(), 3);
  EXPECT_EQ(cf.AsObject().Find("UAAOAuthClient")->AsString(), "cf");
  EXPECT_TRUE(files.errors.empty());
}

TEST(CoreConfig, TokenWritesKeepUnknownKeysSorted) {
  Files files;
  files.WriteCF(R"({"ConfigVersion":3,"Target":"https://api","zNew":{"b":2,"A":[1,"x"]},)"
                R"("AccessToken":"old","Future":0.25})");
  auto config = files.Config();
  config->SetUAAToken("bearer new");
  // The whole text is compared, which fixes the indentation, the missing final newline and the key
  // order. Capitals sort before small letters, at inner levels too: "A" precedes "b" and "zNew"
  // comes last, whatever the order in the seed.
  EXPECT_EQ(ReadFile(files.cf), R"({
  "AccessToken": "bearer new",
  "ConfigVersion": 3,
  "Future": 0.25,
  "Target": "https://api",
  "zNew": {
    "A": [
      1,
      "x"
    ],
    "b": 2
  }
})");
  EXPECT_EQ(config->UAAToken(), "bearer new");
  // Any other write keeps them too, and adds only the key it sets.
  config->SetAPIVersion("3.0");
  auto cf = parsed(files.cf);
  EXPECT_EQ(cf.AsObject().Find("Future")->AsNumber(), 0.25);
  EXPECT_EQ(cf.AsObject().Find("AccessToken")->AsString(), "bearer new");
  EXPECT_EQ(cf.AsObject().Find("DopplerEndpoint"), nullptr);
  // True only now: the seed had a Target but no APIVersion, and both must be non-empty.
  EXPECT_TRUE(config->HasAPIEndpoint());
  config->SetUAARefreshToken("r");
  EXPECT_EQ(parsed(files.cf).AsObject().Find("APIVersion")->AsString(), "3.0");
  EXPECT_TRUE(files.errors.empty());
}

TEST(CoreConfig, RawWriteOnNewFileKeepsRecordForm) {
  Files files;
  auto config = files.Config();
  // Setting one token while no file exists writes the full default record plus the token, hence
  // the 18 keys and the PluginRepos entry checked below.
  config->SetIAMToken("bearer iam");
  auto cv = parsed(files.cv);
  EXPECT_EQ(cv.AsObject().Find("IAMToken")->AsString(), "bearer iam");
  EXPECT_NE(cv.AsObject().Find("PluginRepos"), nullptr);
  EXPECT_EQ(cv.AsObject().size(), 18u);
}

TEST(CoreConfig, DamagedFileIsReportedAndNeverOverwritten) {
  Files files;
  files.WriteCV(R"({"HTTPTimeout":"30","Unknown":1})");
  auto config = files.Config();
  // The text is valid JSON, but "30" is a string where a number is needed, so the whole load fails
  // and the getter falls back to 0.
  EXPECT_EQ(config->HTTPTimeout(), 0);
  ASSERT_EQ(files.errors.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // parser's own wording open.
  EXPECT_EQ(files.errors[0].rfind("invalid JSON in " + files.cv.string() + ": ", 0), 0u);
  config->SetIAMToken("bearer x");
  config->SetLocale("de_DE");
  EXPECT_EQ(ReadFile(files.cv), R"({"HTTPTimeout":"30","Unknown":1})");
  // One error each from the read, the token write and the half of SetLocale that goes to this
  // file. Its other half still succeeds, as checked next.
  EXPECT_EQ(files.errors.size(), 3u);
  // The other file is unaffected.
  EXPECT_EQ(parsed(files.cf).AsObject().Find("Locale")->AsString(), "de_DE");
}

TEST(CoreConfig, DerivedValuesAndClearing) {
  Files files;
  files.WriteCF(R"({"ConfigVersion":3,"Target":"https://api","APIVersion":"","AccessToken":"x"})");
  auto config = files.Config();
  // An empty APIVersion counts as missing although Target is set.
  EXPECT_FALSE(config->HasAPIEndpoint());
  EXPECT_EQ(config->APIEndpoint(), "https://api");
  EXPECT_TRUE(config->IsLoggedIn());
  EXPECT_EQ(config->Username(), "");
  config->SetAPIVersion("3");
  config->SetOrganizationFields({"o", "org", {}});
  config->SetSpaceFields({"s", "space", true});
  config->SetAccount({"a", "acct", "owner"});
  config->SetResourceGroup({"g", "group", "ACTIVE", true, "q"});
  config->SetRegion({"orvane:yp:us-south", "us-south", "public"});
  config->SetConsoleEndpoint("https://console");
  EXPECT_TRUE(config->HasOrganization() && config->HasSpace() && config->HasAccount() &&
              config->HasResourceGroup() && config->HasAPIEndpoint());
  config->ClearSession();
  // The conditions are joined with "or" inside EXPECT_FALSE, so one value that survives
  // ClearSession fails the line.
  EXPECT_FALSE(config->IsLoggedIn() || config->HasOrganization() || config->HasSpace() ||
               config->HasAccount() || config->HasResourceGroup());
  config->ClearAPIInfo();
  // It turns false because the endpoint is emptied: the version stays "3", as checked below. Of
  // the region, the name goes while the type "public" remains.
  EXPECT_FALSE(config->HasAPIEndpoint());
  EXPECT_EQ(config->CloudType(), "public");
  EXPECT_EQ(config->Region().Name, "");
  EXPECT_EQ(config->ConsoleEndpoint(), "");
  EXPECT_EQ(config->APIVersion(), "3");
  // Everything reached disk: a fresh object sees it.
  auto again = files.Config();
  EXPECT_EQ(again->CloudType(), "public");
  EXPECT_EQ(again->APIEndpoint(), "");
  EXPECT_TRUE(files.errors.empty());
}

TEST(CoreConfig, IntegersPastThirtyTwoBitsRead) {
  Files files;
  files.WriteCV(R"({"HTTPTimeout":3000000000})");
  files.WriteCF(R"({"ConfigVersion":3,"OrganizationFields":{"QuotaDefinition":)"
                R"({"total_routes":4294967296,"app_instance_limit":-4294967296}}})");
  auto config = files.Config();
  // A limit past an int's range is as good as the widest.
  EXPECT_EQ(config->HTTPTimeout(), std::numeric_limits<int>::max());
  // Quota limits are 64-bit and must arrive unchanged: 4294967296 is 2 to the power 32, which cut
  // to 32 bits would become 0.
  EXPECT_EQ(config->OrganizationFields().QuotaDefinition.RoutesLimit, int64_t{4294967296});
  EXPECT_EQ(config->OrganizationFields().QuotaDefinition.AppInstanceLimit, -int64_t{4294967296});
  EXPECT_TRUE(files.errors.empty());
}

// Another process writes the file after this one loaded it: a write here
// sets or removes only its own keys, on what is on disk then.
TEST(CoreConfig, WritesKeepWhatAnotherProcessWroteMeanwhile) {
  Files files;
  files.WriteCF(R"({"ConfigVersion":3,"Target":"https://api","AccessToken":"old"})");
  files.WriteCV(R"({"IAMToken":"Bearer old","Account":{"GUID":"a1"}})");
  auto config = files.Config();
  // These two reads load both files into memory before they are replaced below. Without them the
  // later writes would meet the new contents on a first load and prove nothing about reading
  // again.
  EXPECT_EQ(config->UAAToken(), "old");
  EXPECT_TRUE(config->HasAccount());
  files.WriteCF(R"({"ConfigVersion":3,"Target":"https://other","AccessToken":"old","New":[1]})");
  files.WriteCV(R"({"IAMToken":"Bearer old","Account":{"GUID":"a2"},"Region":"r","New":1})");
  config->SetUAAToken("bearer new");
  EXPECT_EQ(ReadFile(files.cf), R"({
  "AccessToken": "bearer new",
  "ConfigVersion": 3,
  "New": [
    1
  ],
  "Target": "https://other"
})");
  EXPECT_EQ(config->APIEndpoint(), "https://other");  // what is on disk is read now
  // Clears session keys in both files. The account emptied is "a2", which this object had never
  // read, while Region and New stay as the other writer left them.
  config->ClearSession();
  auto cv = parsed(files.cv);
  EXPECT_EQ(cv["IAMToken"], "");
  EXPECT_EQ(cv["Account"]["GUID"], "");
  EXPECT_EQ(cv["Region"], "r");
  EXPECT_EQ(cv["New"], 1);
  EXPECT_EQ(parsed(files.cf)["New"], json::Value(json::Array{json::Value(1)}));
  EXPECT_TRUE(files.errors.empty());

  // A file damaged meanwhile is not written: the write fails as a load would.
  files.WriteCF(R"({"ConfigVersion":3,"AccessToken":)");
  // The object still holds a good copy from earlier, but the write reads the truncated file first,
  // fails there and leaves its bytes alone.
  config->SetUAAToken("bearer newer");
  EXPECT_EQ(ReadFile(files.cf), R"({"ConfigVersion":3,"AccessToken":)");
  ASSERT_EQ(files.errors.size(), 1u);
  EXPECT_EQ(files.errors[0].rfind("invalid JSON in " + files.cf.string(), 0), 0u)
      << files.errors[0];
}

// A step under a file's lock reads the file as it is then; the lock is held
// until the step ends, and writes in the step keep it.
TEST(CoreConfig, WhileLockedReadsTheFileAgain) {
  Files files;
  files.WriteCF(R"({"ConfigVersion":3,"AccessToken":"old"})");
  auto config = files.Config();
  EXPECT_EQ(config->UAAToken(), "old");
  files.WriteCF(R"({"ConfigVersion":3,"AccessToken":"theirs"})");
  std::string seen;
  ASSERT_TRUE(config->WhileLocked(HostFile::kCloudFoundry, [&] {
    seen = config->UAAToken();
    DiskPersistor other(files.cf.string());
    // Set before the thread starts, and still in force for the write after it. That write succeeds
    // all the same because it runs under the lock this step already holds.
    testsupport::ScopedEnv wait("OFFERWRIGHT_LOCK_TIMEOUT", "0");
    // The attempt comes from another thread through a separate persistor on the same path. Joining
    // inside the step ensures that it ends while the lock is held and `other` still exists.
    std::thread([&] {  // another holder waits in vain
      EXPECT_FALSE(other.Locked([] { return sdk::Result<>(); }));
    })
        .join();
    config->SetUAARefreshToken("r2");
  }));
  EXPECT_EQ(seen, "theirs");
  EXPECT_EQ(parsed(files.cf)["RefreshToken"], "r2");
  EXPECT_EQ(parsed(files.cf)["AccessToken"], "theirs");
  EXPECT_TRUE(files.errors.empty());
}

TEST(CoreConfig, SharedValuesAndPluginRepos) {
  Files files;
  auto config = files.Config();
  config->SetLocale("fr_FR");
  EXPECT_EQ(config->Locale(), "fr_FR");
  EXPECT_EQ(parsed(files.cf).AsObject().Find("Locale")->AsString(), "fr_FR");
  EXPECT_EQ(parsed(files.cv).AsObject().Find("Locale")->AsString(), "fr_FR");
  config->SetPluginRepo({"Extra", "https://one"});
  config->SetPluginRepo({"extra", "https://two"});
  // The default repository plus the two added: SetPluginRepo appends even when the name differs
  // from an existing one only in letter case.
  EXPECT_EQ(config->PluginRepos().size(), 3u);
  EXPECT_EQ(config->PluginRepo("EXTRA"), std::make_pair(PluginRepo{"Extra", "https://one"}, true));
  // Removes only the first match, "Extra", so the next lookup finds "extra" with its own URL.
  config->UnSetPluginRepo("EXTRA");
  EXPECT_EQ(config->PluginRepo("extra").first.URL, "https://two");
  auto before = ReadFile(files.cv);
  config->UnSetPluginRepo("absent");  // still rewrites the file
  EXPECT_EQ(ReadFile(files.cv), before);
  EXPECT_EQ(config->PluginRepo("absent"), std::make_pair(PluginRepo{}, false));
  // A file removed meanwhile is made anew, as at the first load: what was
  // removed stays removed.
  std::filesystem::remove(files.cv);
  // The file is rebuilt from defaults, not from memory: the locale "fr_FR" and the repository
  // "extra" are gone, and one default repository is left.
  config->UnSetPluginRepo("absent");
  EXPECT_EQ(config->Locale(), "");
  EXPECT_EQ(config->PluginRepos().size(), 1u);
  EXPECT_EQ(parsed(files.cv).AsObject().Find("PluginRepos")->AsArray().size(), 1u);
}

// A persistor whose load fails, as for a file without read permission.
struct FailingPersistor final : Persistor {
  bool Exists() const override { return true; }
  sdk::Result<> Load(DataInterface&) override {
    return sdk::Fail(sdk::Error("open config.json: permission denied", &kPermissionDenied));
  }
  // The text differs from the load error, so the last entry in `errors` shows which of the two
  // steps a write reached.
  sdk::Result<> Save(DataInterface&) override { return sdk::Fail("write failed"); }
};

TEST(CoreConfig, LoadAndSaveFailuresGoToHandler) {
  std::vector<std::string> errors;
  auto config = NewCoreConfigFromPersistor(
      std::make_unique<FailingPersistor>(), std::make_unique<FailingPersistor>(),
      [&](const sdk::Error& e) { errors.push_back(e.Text()); });
  EXPECT_EQ(config->ConsoleEndpoint(), "");
  EXPECT_EQ(config->IAMEndpoint(), "");  // loaded once only
  // One entry after two reads: a failed load is not tried again by the next read, and the second
  // persistor, which would fail too, was not loaded.
  EXPECT_EQ(errors, std::vector<std::string>{"open config.json: permission denied"});
  config->SetConsoleEndpoint("https://c");
  EXPECT_EQ(config->ConsoleEndpoint(), "https://c");  // kept in memory
  // A write reads the file again first: a file that cannot be read is not
  // written.
  EXPECT_EQ(errors.back(), "open config.json: permission denied");
}

TEST(CoreConfig, StandardFilesUnderCirrovaHome) {
  TempDir dir;
  // Must be set before NewCoreConfig, which works from the standard paths. The single SetTrace
  // call then creates both files.
  testsupport::ScopedEnv home("CIRROVA_HOME", dir.Path().c_str());
  auto config = NewCoreConfig(nullptr);
  config->SetTrace("true");
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / ".cirrova/config.json"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / ".cirrova/.cf/config.json"));
}

}  // namespace
}  // namespace sdk::configuration

namespace sdk::configuration {
namespace {

// Counts loads; the first one is slow so that concurrent first callers meet.
struct CountingPersistor final : Persistor {
  // The counter belongs to the test, since the configuration takes ownership of the persistor. It
  // must outlive that object.
  std::atomic<int>* loads;
  explicit CountingPersistor(std::atomic<int>* l) : loads(l) {}
  bool Exists() const override { return true; }
  sdk::Result<> Load(DataInterface& record) override {
    ++*loads;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return record.Unmarshal(R"({"Locale":"de_DE"})");
  }
  // Saves are dropped, so each load yields the same record and readers see "de_DE" however the
  // threads interleave.
  sdk::Result<> Save(DataInterface&) override { return {}; }
};

TEST(CoreConfig, ConcurrentFirstCallersShareOneLoad) {
  std::atomic<int> cf_loads = 0, cv_loads = 0;
  auto config = NewCoreConfigFromPersistor(std::make_unique<CountingPersistor>(&cf_loads),
                                           std::make_unique<CountingPersistor>(&cv_loads), nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (int i = 0; i < 8; ++i) {
    // Four even threads read and four odd ones write, all on the same file. `i` is captured by
    // value because the loop changes it while threads run.
    threads.emplace_back([&, i] {
      if (i % 2 == 0) {
        if (config->Locale() != "de_DE") ++wrong;
      } else {
        config->SetIAMToken("bearer " + std::to_string(i));
      }
    });
  }
  // All threads must finish before the counters are read and before the locals they refer to go
  // away.
  for (auto& t : threads) t.join();
  // The first load, and one more for each write, which reads the file again.
  EXPECT_EQ(cv_loads, 1 + 4);
  EXPECT_EQ(cf_loads, 0);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace sdk::configuration
