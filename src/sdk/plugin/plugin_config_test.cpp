/*
 * Exercises the settings store through its public interface, against real files in a temporary
 * directory. A small fixture collects load failures in a list, so that tests can go on after one
 * and count them. The tests cover the file's creation and exact text, the conversions between JSON
 * kinds, damaged files, changes made by another process, and failed saves. The last test leaves
 * the default handler in place and expects the process to end.
 */
#include "sdk/plugin/plugin_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_home.h"

namespace sdk::plugin {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testsupport::ReadFile;
using testsupport::TempDir;

// The load-failure handler is process-wide and points to this object, so only one Store may be
// alive at a time: a second would take over the handler, and the first destructor to run would
// remove it for both.
struct Store {
  TempDir dir;
  // Initialised from dir, so it has to stay declared after it.
  fs::path path = dir.Path() / "plugins/offerwright/config.json";
  std::vector<std::string> failures;

  Store() {
    SetLoadFailureHandler([this](const sdk::Error& e) { failures.push_back(e.Text()); });
  }
  // Puts the default back before the members are destroyed; otherwise the handler would keep a
  // dangling pointer to failures.
  ~Store() { SetLoadFailureHandler(nullptr); }

  // A store over a file holding `content` (nullptr: no file).
  std::unique_ptr<PluginConfig> Open(const char* content = nullptr) {
    // Without content an existing file is left as it is, which lets a test open a second store
    // over what the first one wrote.
    if (content) dir.Write("plugins/offerwright/config.json", content);
    return NewPluginConfig(path.string());
  }
};

// Returns the expected type named in the error's detail, not the message. The EXPECT macros do not
// stop the test, so a missing detail has to be handled below.
std::string typeErrorText(const sdk::Error& e) {
  const auto* detail = e.As<PluginConfigTypeError>();
  EXPECT_TRUE(e.Is(kPluginConfigTypeError));
  EXPECT_NE(detail, nullptr);
  return detail ? detail->ExpectedType : "";
}

TEST(PluginConfig, FirstReadCreatesDirectoryAndEmptyFile) {
  Store s;
  auto config = s.Open();
  // Creating the store touches nothing on disk; the getter on the next line triggers the load that
  // creates both directory and file.
  EXPECT_FALSE(fs::exists(s.path));
  EXPECT_EQ(config->GetBool("x").value(), false);
  EXPECT_EQ(ReadFile(s.path), "{}");
  struct stat st;
  ASSERT_EQ(::stat(s.path.parent_path().c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(s.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(s.failures.empty());
}

TEST(PluginConfig, FileFormat) {
  Store s;
  auto config = s.Open();
  ASSERT_TRUE(config->Set("ConsoleApiEndpoint", Value("https://console.example/<x>&")));
  ASSERT_TRUE(config->Set("ConsoleApiSkipSSLValidation", Value(false)));
  EXPECT_EQ(ReadFile(s.path),
            "{\n  \"ConsoleApiEndpoint\": \"https://console.example/\\u003cx\\u003e\\u0026\",\n"
            "  \"ConsoleApiSkipSSLValidation\": false\n}");
  // Keys are written in byte order, so "a" lands after both "ConsoleApi..." keys: capital C is
  // 0x43 and small a is 0x61. The number keeps its exponent form in the file, although GetString
  // would give it as plain digits.
  ASSERT_TRUE(config->Set("a", Value(json::Array{Value(1e21), Value(json::Object{})})));
  EXPECT_EQ(ReadFile(s.path),
            "{\n  \"ConsoleApiEndpoint\": \"https://console.example/\\u003cx\\u003e\\u0026\",\n"
            "  \"ConsoleApiSkipSSLValidation\": false,\n  \"a\": [\n    1e+21,\n    {}\n  ]\n}");
  ASSERT_TRUE(config->Erase("a"));
  ASSERT_TRUE(config->Erase("ConsoleApiEndpoint"));
  ASSERT_TRUE(config->Erase("ConsoleApiSkipSSLValidation"));
  EXPECT_EQ(ReadFile(s.path), "{}");
  // Erasing an absent key still rewrites the file.
  fs::remove(s.path);
  // The file is gone at this point, so the change has to cope with a missing file when it reloads,
  // and the save brings it back.
  ASSERT_TRUE(config->Erase("absent"));
  EXPECT_EQ(ReadFile(s.path), "{}");
  // A new store reads what the old one wrote.
  ASSERT_TRUE(config->Set("n", Value(0.5)));
  EXPECT_EQ(s.Open()->GetFloat("n").value(), 0.5);
}

TEST(PluginConfig, ScalarConversions) {
  static const struct {
    // Pasted into the JSON unquoted, so a string value carries its own quotes: 5 is a number,
    // while "\"T\"" is a string.
    const char* stored;  // the file's value under "k"
    const char* getter;
    const char* want;  // converted value as text, or the expected type of the error
    bool ok;
  } kCases[] = {
      {"5", "string", "5", true},
      {"0.5", "string", "0.5", true},
      {"1e21", "string", "1000000000000000000000", true},
      {"true", "string", "true", true},
      {"[1]", "string", "string", false},
      {"{}", "string", "string", false},
      {"\"T\"", "bool", "true", true},
      {"\"False\"", "bool", "false", true},
      {"\"yes\"", "bool", "bool", false},
      {"1", "bool", "bool", false},
      {"\"0x10\"", "int", "16", true},
      {"\"0X1f\"", "int", "31", true},
      {"\"010\"", "int", "8", true},
      {"\"-2147483648\"", "int", "-2147483648", true},
      {"\"2147483647\"", "int", "2147483647", true},
      {"\"2147483648\"", "int", "int", false},
      {"\"08\"", "int", "int", false},
      {"\"1.5\"", "int", "int", false},
      {"\"\"", "int", "int", false},
      {"-7.9", "int", "-7", true},
      {"1e12", "int", "int", false},
      {"true", "int", "int", false},
      {"\"1e3\"", "float", "1000", true},
      {"\"-Inf\"", "float", "-inf", true},
      {"\"infinity\"", "float", "inf", true},
      {"\"+2.5\"", "float", "2.5", true},
      {"\"1e999\"", "float", "float", false},
      {"\"1e-400\"", "float", "0", true},  // too small for a double: zero, as prompts read it
      {"\"x\"", "float", "float", false},
      {"\"nan(1)\"", "float", "float", false},
      {"[]", "float", "float", false},
  };
  Store s;
  // A store reads its file for getters just once, so each row writes the file anew and opens a new
  // store over it.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.getter) + " of " + c.stored);
    auto config = s.Open((std::string(R"({"k":)") + c.stored + "}").c_str());
    std::string got;
    // Starts as success and is replaced only when the getter fails, so its state can be compared
    // with the row's ok flag for any getter.
    sdk::Result<void> status;
    if (std::string_view(c.getter) == "string") {
      // The default differs from the wanted texts, so a default returned in place of a converted
      // value would show up. The 42 given to the int getter below serves the same purpose.
      auto r = config->GetStringWithDefault("k", "def");
      if (r)
        got = *r;
      else
        status = sdk::Fail(r.error());
    } else if (std::string_view(c.getter) == "bool") {
      auto r = config->GetBool("k");
      if (r)
        got = *r ? "true" : "false";
      else
        status = sdk::Fail(r.error());
    } else if (std::string_view(c.getter) == "int") {
      auto r = config->GetIntWithDefault("k", 42);
      if (r)
        got = std::to_string(*r);
      else
        status = sdk::Fail(r.error());
    } else {
      auto r = config->GetFloat("k");
      if (r) {
        // Infinities get the table's own spellings here; finite values use the plain form, so
        // "1e3" is compared as 1000.
        got = std::isinf(*r) ? (*r > 0 ? "inf" : "-inf") : json::FormatNumberPlain(*r);
      } else {
        status = sdk::Fail(r.error());
      }
    }
    EXPECT_EQ(status.has_value(), c.ok);
    EXPECT_EQ(c.ok ? got : typeErrorText(status.error()), c.want);
  }
  // Conversion errors go back to the caller and must not reach the load-failure handler.
  EXPECT_TRUE(s.failures.empty());
}

TEST(PluginConfig, TypeErrorText) {
  Store s;
  auto config = s.Open(R"({"ConsoleApiEndpoint":["x"],"n":1})");
  auto r = config->GetString("ConsoleApiEndpoint");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "plugin config: invalid type of value for key 'ConsoleApiEndpoint', expected type "
            "string, but got []interface {}");
  // The error result holds no value, so the caller's own default comes from value_or.
  EXPECT_EQ(r.value_or("default"), "default");
  // JSON has a single number kind, so even a stored 1 is reported as float64.
  EXPECT_EQ(config->GetBool("n").error().Text(),
            "plugin config: invalid type of value for key 'n', expected type bool, but got "
            "float64");
}

TEST(PluginConfig, ListAndMapConversions) {
  Store s;
  auto config = s.Open(R"({"mixed":[1,true,"x",null],"nums":[5,"6"],"withnull":[1,null],)"
                       R"("nested":["x",[]],"m":{"a":1,"b":"two","c":null},"bad":{"a":{}},)"
                       R"("null":null,"str":"s"})");
  EXPECT_EQ(config->GetStringSlice("mixed").value(),
            (std::vector<std::string>{"1", "true", "x", ""}));
  EXPECT_EQ(config->GetIntSlice("nums").value(), (std::vector<int>{5, 6}));
  EXPECT_EQ(config->GetStringSlice("nums").value(), (std::vector<std::string>{"5", "6"}));
  EXPECT_EQ(config->GetFloatSlice("nums").value(), (std::vector<double>{5, 6}));
  // The same null that becomes "" in a string list has no int form, and it fails the whole list.
  EXPECT_EQ(typeErrorText(config->GetIntSlice("withnull").error()), "[]int");
  EXPECT_EQ(typeErrorText(config->GetStringSlice("nested").error()), "[]string");
  EXPECT_EQ(typeErrorText(config->GetFloatSlice("str").error()), "[]float64");
  EXPECT_EQ(config->GetStringMapString("m").value(),
            (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}, {"c", ""}}));
  EXPECT_EQ(typeErrorText(config->GetStringMapString("bad").error()), "map[string]string");
  // The null member c counts, since this getter does not convert or drop members.
  EXPECT_EQ(config->GetStringMap("m").value().size(), 3u);
  EXPECT_EQ(typeErrorText(config->GetStringMap("mixed").error()), "map[string]interface{}");
  // Absent and null keys: defaults, no error.
  for (const char* key : {"missing", "null"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(config->Exists(key));
    EXPECT_FALSE(config->Get(key));
    // A null is replaced by the default even though the key is present in the file.
    EXPECT_EQ(config->GetWithDefault(key, Value("d")), Value("d"));
    EXPECT_TRUE(config->GetStringSlice(key).value().empty());
    EXPECT_TRUE(config->GetStringMap(key).value().empty());
    EXPECT_EQ(config->GetIntWithDefault(key, 9).value(), 9);
  }
  EXPECT_TRUE(config->Exists("str"));
}

TEST(PluginConfig, DamagedOrNullFileIsNotReplaced) {
  // The rows with fails set are either not valid JSON, hold a number too large for a double, or
  // have something other than an object at the top level. A top-level null is the one accepted
  // exception.
  static const struct {
    std::string content;
    bool fails;
  } kCases[] = {
      {std::string(100000, '['), true},
      {"\xff\xfe\x00", true},
      {"{\"a\":1e999}", true},
      {"{\"a\":1} {}", true},
      {"[1,2]", true},
      {"{not json", true},
      {"", true},
      {"\"text\"", true},
      {"null", false},
  };
  for (const auto& c : kCases) {
    // Shortened because the first row is 100000 characters long.
    SCOPED_TRACE(c.content.substr(0, 20));
    // A new fixture per row keeps the failure count and the directory separate.
    Store s;
    auto config = s.Open(c.content.c_str());
    EXPECT_FALSE(config->Exists("k"));
    EXPECT_EQ(s.failures.size(), c.fails ? 1u : 0u);
    if (c.fails) {
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix without scanning the rest of the text.
      EXPECT_EQ(s.failures[0].rfind("invalid JSON in " + s.path.string() + ": ", 0), 0u);
      auto r = config->Set("k", Value(1));
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Text().rfind("Unable to save plugin config: invalid JSON in ", 0), 0u);
      EXPECT_EQ(config->GetInt("k").value(), 1);  // the change stays in memory
    }
    // Holds for the failing rows even after Set was tried: a file that could not be decoded is not
    // written to.
    EXPECT_EQ(ReadFile(s.path), c.content);
  }
  Store s;
  auto config = s.Open("null");
  // A file holding null is not damaged, so the first change turns it into an object.
  ASSERT_TRUE(config->Set("k", Value("v")));
  EXPECT_EQ(ReadFile(s.path), "{\n  \"k\": \"v\"\n}");
}

// Another process changed the file after this store loaded it: a change
// here is made to the file as it is then.
TEST(PluginConfig, ChangesKeepWhatAnotherProcessWroteMeanwhile) {
  Store s;
  auto config = s.Open(R"({"a":1,"b":2})");
  // Forces the first load now, so that the write on the next line really comes after it and the
  // store's memory is out of date.
  EXPECT_TRUE(config->Exists("a"));
  s.dir.Write("plugins/offerwright/config.json", R"({"a":1,"b":3,"theirs":true})");
  ASSERT_TRUE(config->Set("mine", Value("x")));
  ASSERT_TRUE(config->Erase("a"));
  // Both sides are merged: b and theirs come from the other writer, mine was added and a removed
  // here.
  EXPECT_EQ(ReadFile(s.path), "{\n  \"b\": 3,\n  \"mine\": \"x\",\n  \"theirs\": true\n}");
  EXPECT_EQ(config->GetInt("b").value(), 3);
  // The lock file stays beside the settings file after the lock is released.
  EXPECT_TRUE(fs::exists(s.path.string() + ".lock"));
}

TEST(PluginConfig, SaveFailureKeepsChangeInMemory) {
  Store s;
  auto config = s.Open("{}");
  (void)config->Exists("x");
  // A file where the directory was: the file cannot be read again or saved.
  fs::remove_all(s.path.parent_path());
  // A plain file in place of the directory makes path handling itself fail, so the test also works
  // for a user whom permission bits would not stop.
  std::ofstream(s.path.parent_path()) << "";
  // The first load succeeded, so the failure arises in the attempt to lock, reload or save, not in
  // the refusal that follows a decode error.
  auto r = config->Set("k", Value(true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().rfind("Unable to save plugin config: ", 0), 0u);
  EXPECT_TRUE(config->GetBool("k").value());
}

TEST(PluginConfigDeathTest, LoadFailureStopsProcessByDefault) {
  TempDir dir;
  dir.Write("config.json", "[1,2]");
  auto path = (dir.Path() / "config.json").string();
  // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run, and
  // matches the pattern against its standard error. The Store fixture is not used because its
  // handler would replace the default being tested.
  EXPECT_EXIT(NewPluginConfig(path)->Exists("k"), testing::ExitedWithCode(1),
              "invalid JSON in .*config.json");
}

}  // namespace
}  // namespace sdk::plugin
