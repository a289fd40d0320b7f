/*
 * Pins down the file form and the reading rules of the two configuration records, comparing
 * written JSON byte for byte. The first tests encode records built in memory, the next decode
 * short documents into records that already hold values, so that what a read replaces, keeps or
 * rejects shows up, and the last feeds both records malformed and extreme bytes. Marshal and
 * Unmarshal are called on strings directly, without a persistor.
 */
#include "sdk/configuration/config_data.h"

#include <gtest/gtest.h>

#include <string>

namespace sdk::configuration {
namespace {

// The whole text of a default CVConfigData. Key order follows the record's VisitFields, not the
// alphabet, and no newline follows the closing brace, so adding or moving a field there means
// changing this text too.
constexpr const char* kEmptyCV = R"({
  "ConsoleEndpoint": "",
  "Region": "",
  "RegionID": "",
  "RegionType": "",
  "IAMEndpoint": "",
  "IAMID": "",
  "IAMToken": "",
  "IAMRefreshToken": "",
  "Account": {
    "GUID": "",
    "Name": "",
    "Owner": ""
  },
  "ResourceGroup": {
    "GUID": "",
    "Name": "",
    "State": "",
    "Default": false,
    "QuotaID": ""
  },
  "PluginRepos": null,
  "Locale": "",
  "Trace": "",
  "ColorEnabled": "",
  "HTTPTimeout": 0,
  "CLIInfoEndpoint": "",
  "CheckCLIVersionDisabled": false,
  "UsageStatsDisabled": false
})";

TEST(CVConfigData, RecordFormOfEmptyRecord) {
  CVConfigData data;
  EXPECT_EQ(*data.Marshal(), kEmptyCV);
  // An unset list is written as null and a set but empty one as [], so the two states stay apart
  // in the file.
  data.PluginRepos.emplace();
  EXPECT_NE(data.Marshal()->find("\"PluginRepos\": [],"), std::string::npos);
}

// The record starts with ConfigVersion 0; the 3 in the expected text is put there by Marshal.
TEST(CFConfigData, RecordFormOfNewRecord) {
  CFConfigData data = NewCFConfigData(/*file_exists=*/false);
  data.OrganizationFields.QuotaDefinition.Name = "q<&>";
  // The largest uint64_t, 2^64 - 1, must come out digit for digit, which a detour through a double
  // would not allow.
  data.AsyncTimeout = 18446744073709551615u;
  EXPECT_EQ(*data.Marshal(), R"({
  "ConfigVersion": 3,
  "Target": "",
  "APIVersion": "",
  "AuthorizationEndpoint": "",
  "LoggregatorEndpoint": "",
  "DopplerEndpoint": "",
  "UaaEndpoint": "",
  "RoutingAPIEndpoint": "",
  "AccessToken": "",
  "RefreshToken": "",
  "UAAOAuthClient": "cf",
  "UAAOAuthClientSecret": "",
  "SSHOAuthClient": "",
  "OrganizationFields": {
    "GUID": "",
    "Name": "",
    "QuotaDefinition": {
      "name": "q\u003c\u0026\u003e",
      "memory_limit": 0,
      "instance_memory_limit": 0,
      "total_routes": 0,
      "total_services": 0,
      "non_basic_services_allowed": false,
      "app_instance_limit": 0
    }
  },
  "SpaceFields": {
    "GUID": "",
    "Name": "",
    "AllowSSH": false
  },
  "SSLDisabled": false,
  "AsyncTimeout": 18446744073709551615,
  "Trace": "",
  "ColorEnabled": "",
  "Locale": "",
  "PluginRepos": [
    {
      "Name": "CF-Community",
      "URL": "https://plugins.cloudfoundry.org"
    }
  ],
  "MinCLIVersion": "",
  "MinRecommendedCLIVersion": ""
})");
  // Marshal changes the record itself, not just the text.
  EXPECT_EQ(data.ConfigVersion, 3);
  // An empty guid is left out, as in the text above; once set, it comes ahead of the name.
  data.OrganizationFields.QuotaDefinition.GUID = "g";
  EXPECT_NE(data.Marshal()->find("\"guid\": \"g\",\n      \"name\""), std::string::npos);
}

TEST(CVConfigData, ReadKeepsUnknownKeysInRaw) {
  // With file_exists true the default list stays out, so the has_value check below sees only what
  // the document brought in.
  CVConfigData data = NewCVConfigData(/*file_exists=*/true);
  ASSERT_TRUE(data.Unmarshal(R"({"Region":"us-south","zeta":{"b":1,"B":[1.5,null]},"Extra":12})"));
  EXPECT_EQ(data.Region, "us-south");
  EXPECT_EQ(data.ConsoleEndpoint, "");
  EXPECT_FALSE(data.PluginRepos.has_value());
  // Region counts as well: raw holds the whole top-level object, known keys included.
  EXPECT_EQ(data.raw.map.size(), 3u);
  // Raw form: byte order of keys at every level, capitals first.
  EXPECT_EQ(*data.raw.Marshal(), R"({
  "Extra": 12,
  "Region": "us-south",
  "zeta": {
    "B": [
      1.5,
      null
    ],
    "b": 1
  }
})");
}

TEST(CVConfigData, ReadRules) {
  // The last two columns are the values expected after the read. Each record starts with "old" and
  // 5, so a row showing these again says that the read left the field alone.
  static const struct {
    const char* name;
    const char* in;
    bool ok;
    const char* console;
    int64_t timeout;
  } kCases[] = {
      // Integers are 64-bit, as the host writes them.
      {"timeout past 32 bits", R"({"HTTPTimeout":4294967296})", true, "old", 4294967296},
      {"other letter case", R"({"consoleendpoint":"https://c"})", true, "https://c", 5},
      {"exact match wins", R"({"CONSOLEENDPOINT":"x","ConsoleEndpoint":"https://c"})", true,
       "https://c", 5},
      {"timeout as string", R"({"ConsoleEndpoint":"x","HTTPTimeout":"30"})", false, "old", 5},
      {"timeout fraction", R"({"HTTPTimeout":1.5})", false, "old", 5},
      {"nested wrong type", R"({"Account":{"GUID":7}})", false, "old", 5},
      {"null keeps values", R"({"ConsoleEndpoint":null,"HTTPTimeout":null})", true, "old", 5},
      {"top-level null", "null", true, "old", 5},
      {"top-level list", "[]", false, "old", 5},
      {"not JSON", "{", false, "old", 5},
      {"empty file", "", false, "old", 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CVConfigData data;
    data.ConsoleEndpoint = "old";
    data.HTTPTimeout = 5;
    // A successful read replaces the raw map, so this entry survives only a failed one.
    data.raw.map.Set("before", json::Value(true));
    auto r = data.Unmarshal(c.in);
    EXPECT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(data.ConsoleEndpoint, c.console);
    EXPECT_EQ(data.HTTPTimeout, c.timeout);
    if (!c.ok) {
      EXPECT_NE(data.raw.map.Find("before"), nullptr) << "raw kept on failure";
    }
  }
  // Reading a key in another letter case does not carry that spelling over: the record writes its
  // own.
  CVConfigData data;
  ASSERT_TRUE(data.Unmarshal(R"({"consoleEndpoint":"https://c"})"));
  EXPECT_NE(data.Marshal()->find("\"ConsoleEndpoint\": \"https://c\""), std::string::npos);
}

// A missing ConfigVersion leaves the 0 the record began with and so counts as another version, as
// does a top-level null. The reset clears even the "cf" that NewCFConfigData set.
TEST(CFConfigData, ConfigVersionOtherThanThreeReadsAsEmpty) {
  static const struct {
    const char* in;
    bool empty;
  } kCases[] = {
      {R"({"Target":"https://api","UAAOAuthClient":"x"})", true},
      {R"({"ConfigVersion":2,"Target":"https://api"})", true},
      {R"({"ConfigVersion":"3","Target":"https://api"})", false},  // wrong type: fails
      {R"({"ConfigVersion":3,"Target":"https://api","Unknown":1})", false},
      {"null", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    CFConfigData data = NewCFConfigData(true);
    auto r = data.Unmarshal(c.in);
    if (c.empty) {
      ASSERT_TRUE(r);
      EXPECT_EQ(data.Target, "");
      EXPECT_EQ(data.UAAOAuthClient, "");
      EXPECT_TRUE(data.raw.map.empty());
    }
  }
  CFConfigData data = NewCFConfigData(true);
  ASSERT_TRUE(data.Unmarshal(R"({"ConfigVersion":3,"Target":"https://api","Unknown":1})"));
  EXPECT_EQ(data.Target, "https://api");
  // The document does not name this key, so the value from NewCFConfigData stays.
  EXPECT_EQ(data.UAAOAuthClient, "cf");
  EXPECT_EQ(data.raw.map.size(), 3u);
  // A version of the wrong type fails in decoding, before versions are compared, so the record is
  // not reset.
  CFConfigData bad = NewCFConfigData(true);
  EXPECT_FALSE(bad.Unmarshal(R"({"ConfigVersion":"3"})"));
  EXPECT_EQ(bad.UAAOAuthClient, "cf");
}

TEST(HostFiles, AnyBytesGiveRecordOrError) {
  // The explicit length keeps the lone NUL byte, where a plain literal would end. The long runs of
  // brackets try nesting depth, and 1e999 a number beyond a double's range.
  static const std::string kInputs[] = {
      "",
      std::string("\0", 1),
      "\xff\xfe\xfd",
      "{\"Region\":\"\xff\"}",
      std::string(100000, '['),
      std::string(100000, '{'),
      "{\"Account\":" + std::string(5000, '[') + std::string(5000, ']') + "}",
      "{\"HTTPTimeout\":1e999}",
      "{\"HTTPTimeout\":1e308}",
      "{\"HTTPTimeout\":-0}",
      "{\"ConfigVersion\":3e0,\"AsyncTimeout\":-1}",
      "{\"PluginRepos\":[{\"Name\":{}}]}",
      "{\"PluginRepos\":[null,{\"name\":\"x\"}]}",
      "{} {}",
  };
  for (const auto& in : kInputs) {
    // Two inputs are 100000 bytes long, so the trace shows just their start.
    SCOPED_TRACE(in.substr(0, 40));
    CVConfigData cv;
    CFConfigData cf;
    (void)cv.Unmarshal(in);
    (void)cf.Unmarshal(in);
    // Whatever was read must encode again.
    EXPECT_TRUE(cv.Marshal());
    EXPECT_TRUE(cv.raw.Marshal());
    EXPECT_TRUE(cf.raw.Marshal());
  }
}

}  // namespace
}  // namespace sdk::configuration
