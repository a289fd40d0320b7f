/*
 * Runs both guards on contexts built from configuration files in a temporary directory and
 * compares the error texts a user would read. One test goes through a table from an empty
 * configuration to one that passes both guards; the other repeats the first failure in German with
 * colours on. Locale and colour settings outlive a context, so the fixture resets them after each
 * test.
 */
#include "plugin/commands/checks.h"

#include <gtest/gtest.h>

#include "plugin/i18n/i18n.h"
#include "sdk/configuration/core_config.h"
#include "sdk/terminal/colors.h"
#include "tests/support/temp_home.h"

namespace plugin::commands {
namespace {

class Checks : public testing::Test {
 protected:
  void TearDown() override {
    sdk::terminal::ResetColorsForTesting(false);
    i18n::ResetForTesting();
  }
  std::unique_ptr<sdk::plugin::PluginContext> Context(const std::string& cf,
                                                      const std::string& cv) {
    dir_.Write("cf.json", cf);
    dir_.Write("cv.json", cv);
    // The empty callback drops configuration errors, so a test notices them only through what the
    // guards return.
    auto core = sdk::configuration::NewCoreConfigFromPath((dir_.Path() / "cf.json").string(),
                                                          (dir_.Path() / "cv.json").string(),
                                                          [](const sdk::Error&) {});
    return sdk::plugin::CreatePluginContext((dir_.Path() / "plugin").string(), std::move(core));
  }
  testsupport::TempDir dir_;
};

// Left without its closing brace so that a case can append more fields; each case adds the "}"
// itself.
constexpr const char* kEndpoint = R"({"ConfigVersion":3,"Target":"https://api.x","APIVersion":"2")";

TEST_F(Checks, EndpointHintBeforeLoginHint) {
  // A null `login` or `rc` means that guard must succeed. The last two cases differ only in
  // "Public" against "public", which pins the exact match of the cloud type.
  static const struct {
    std::string cf, cv;
    const char* login;
    const char* rc;
  } kCases[] = {
      {"{}", "{}", "No API endpoint set. Use 'cv api' to set an endpoint.",
       "No API endpoint set. Use 'cv api' to set an endpoint."},
      {std::string(kEndpoint) + "}", "{}", "Not logged in. Use 'cv login' to log in.",
       "Not logged in. Use 'cv login' to log in."},
      {std::string(kEndpoint) + R"(,"AccessToken":"bearer t"})", "{}", nullptr,
       "The remote API does not support the operation. IAM token service is not available."},
      {std::string(kEndpoint) + R"(,"AccessToken":"bearer t"})",
       R"({"IAMToken":"Bearer i","RegionType":"Public"})", nullptr,
       "This command is only available for public cloud."},
      {std::string(kEndpoint) + R"(,"AccessToken":"bearer t"})",
       R"({"IAMToken":"Bearer i","RegionType":"public"})", nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cf + c.cv);
    auto context = Context(c.cf, c.cv);
    auto login = checkLogin(*context);
    // Success is compared as an empty string, so one expectation covers both outcomes.
    EXPECT_EQ(login ? "" : login.error().Text(), c.login ? c.login : "");
    auto rc = checkRCAvailability(*context);
    EXPECT_EQ(rc ? "" : rc.error().Text(), c.rc ? c.rc : "");
  }
}

TEST_F(Checks, TranslatedWithColouredCommands) {
  // The locale must be set before the guard runs, because the text is translated when the error is
  // built.
  ASSERT_TRUE(i18n::InitWithLocale("de_DE"));
  sdk::terminal::ResetColorsForTesting(true);
  sdk::terminal::SetUserAskedForColors("true");
  sdk::terminal::InitColorSupport();
  auto context = Context("{}", "{}");
  auto login = checkLogin(*context);
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().Text(), "Kein API-Endpunkt festgelegt. Verwenden Sie '" +
                                      sdk::terminal::CommandColor("cv api") +
                                      "', um einen Endpunkt festzulegen.");
  // Both sides of the comparison above call CommandColor, so it would hold with colours off too;
  // this shows that they are on.
  EXPECT_NE(sdk::terminal::CommandColor("cv api"), "cv api");
}

}  // namespace
}  // namespace plugin::commands
