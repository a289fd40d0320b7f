#include "sdk/terminal/colors.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace sdk::terminal {
namespace {

class ColorsTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetColorsForTesting(false); }
  // The machine's own NO_COLOR must not steer the rule's other cases.
  testsupport::ScopedEnv no_color_{"NO_COLOR", nullptr};
};

TEST_F(ColorsTest, RuleOfEnvironmentSettingAndTerminal) {
  struct Case {
    const char* env;  // CIRROVA_COLOR, nullptr when unset
    const char* user;
    bool terminal;
    bool want;
  };
  static const Case kCases[] = {
      // The environment's "false" wins over everything.
      {"false", "true", true, false},
      {"false", "", true, false},
      {"false", "false", false, false},
      // The environment's "true" wins over everything.
      {"true", "false", false, true},
      {"true", "", false, true},
      {"true", "true", true, true},
      // The user's setting decides when the environment says nothing.
      {nullptr, "false", true, false},
      {nullptr, "true", false, true},
      // Neither: the terminal decides.
      {nullptr, "", true, true},
      {nullptr, "", false, false},
      // Comparisons are exact: other spellings count as unset.
      {"TRUE", "", false, false},
      {"TRUE", "", true, true},
      {"FALSE", "true", false, true},
      {"TRUE", "false", true, false},
      {"", "", true, true},
      {nullptr, "TRUE", false, false},
      {nullptr, "False", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "CIRROVA_COLOR=" << (c.env ? c.env : "<unset>")
                                      << " user=\"" << c.user << "\" terminal=" << c.terminal);
    testsupport::ScopedEnv env("CIRROVA_COLOR", c.env);
    ResetColorsForTesting(c.terminal);
    SetUserAskedForColors(c.user);
    EXPECT_EQ(ColorsEnabled(), c.want);
    InitColorSupport();
    EXPECT_EQ(SuccessColor("OK"), c.want ? "\x1B[1;32mOK\x1B[0m" : "OK");
  }
}

TEST_F(ColorsTest, NoColorTurnsColoursOffUnlessThisProgramsVariableSaysTrue) {
  struct Case {
    const char* no_color;  // NO_COLOR
    const char* env;       // CIRROVA_COLOR, nullptr when unset
    const char* user;
    bool want;
  };
  static const Case kCases[] = {
      // Any non-empty value turns colours off, over a terminal and the
      // user's "true" alike.
      {"1", nullptr, "", false},
      {"0", nullptr, "", false},
      {"1", nullptr, "true", false},
      {"1", "", "true", false},
      // This program's own variable wins: exactly "true" turns them on.
      {"1", "true", "", true},
      {"1", "true", "false", true},
      {"1", "TRUE", "true", false},
      {"1", "false", "", false},
      // An empty NO_COLOR counts as unset.
      {"", nullptr, "", true},
      {"", nullptr, "false", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "NO_COLOR=\"" << c.no_color
                                      << "\" CIRROVA_COLOR=" << (c.env ? c.env : "<unset>")
                                      << " user=\"" << c.user << "\"");
    testsupport::ScopedEnv no_color("NO_COLOR", c.no_color);
    testsupport::ScopedEnv env("CIRROVA_COLOR", c.env);
    ResetColorsForTesting(true);
    SetUserAskedForColors(c.user);
    InitColorSupport();
    EXPECT_EQ(FailureColor("FAILED"), c.want ? "\x1B[1;31mFAILED\x1B[0m" : "FAILED");
  }
}

TEST_F(ColorsTest, DecisionHoldsUntilMadeAgain) {
  testsupport::ScopedEnv env("CIRROVA_COLOR", nullptr);
  ResetColorsForTesting(false);
  EXPECT_EQ(FailureColor("FAILED"), "FAILED") << "no colour before the first decision";
  SetUserAskedForColors("true");
  EXPECT_EQ(FailureColor("FAILED"), "FAILED") << "setting alone changes nothing";
  InitColorSupport();
  EXPECT_EQ(FailureColor("FAILED"), "\x1B[1;31mFAILED\x1B[0m");
  SetUserAskedForColors("false");
  EXPECT_EQ(FailureColor("FAILED"), "\x1B[1;31mFAILED\x1B[0m");
  InitColorSupport();
  EXPECT_EQ(FailureColor("FAILED"), "FAILED");
}

TEST_F(ColorsTest, EachColourFunctionHasItsCode) {
  testsupport::ScopedEnv env("CIRROVA_COLOR", "true");
  ResetColorsForTesting(false);
  InitColorSupport();
  struct Case {
    std::string (*color)(std::string_view);
    const char* name;
    int code;
  };
  static const Case kCases[] = {
      {HeaderColor, "HeaderColor", 39},   {CommandColor, "CommandColor", 33},
      {CrashedColor, "CrashedColor", 31}, {FailureColor, "FailureColor", 31},
      {SuccessColor, "SuccessColor", 32}, {EntityNameColor, "EntityNameColor", 36},
      {PromptColor, "PromptColor", 36},   {TableContentHeaderColor, "TableContentHeaderColor", 36},
      {WarningColor, "WarningColor", 35},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.color("a%sb"), "\x1B[1;" + std::to_string(c.code) + "ma%sb\x1B[0m");
    EXPECT_EQ(Decolorize(c.color("a%sb")), "a%sb");
  }
  EXPECT_EQ(ColorizeBold("x", static_cast<Color>(34)), "\x1B[1;34mx\x1B[0m");
}

TEST_F(ColorsTest, ColoursOffLeaveTextUnchanged) {
  testsupport::ScopedEnv env("CIRROVA_COLOR", "false");
  ResetColorsForTesting(true);
  SetUserAskedForColors("true");
  InitColorSupport();
  for (auto color : {HeaderColor, CommandColor, CrashedColor, FailureColor, SuccessColor,
                     EntityNameColor, PromptColor, TableContentHeaderColor, WarningColor}) {
    EXPECT_EQ(color("broker-one"), "broker-one");
    EXPECT_EQ(Decolorize(color("broker-one")), "broker-one");
  }
}

TEST(DecolorizeTest, RemovesEscapesOfOneOrTwoNumbers) {
  struct Case {
    std::string in;
    std::string want;
  };
  static const Case kCases[] = {
      {"\x1B[1;36mbroker\x1B[0m", "broker"},
      {"line\x1B[K", "line"},
      {"\x1B[m\x1B[mplain", "plain"},
      {"a\x1B[12;34mb", "ab"},
      {"a\x1B[5|b", "ab"},                                // the class accepts "|" as well
      {"a\x1B[100mb", "a\x1B[100mb"},                     // three digits: not an escape
      {"a\x1B[1;100mb", "a\x1B[1;100mb"},                 // nor in the second number
      {"a\x1B[1;2;3mb", "a\x1B[1;2;3mb"},                 // three numbers: kept
      {"a\x1B[1;mb", "a\x1B[1;mb"},                       // ";" needs a number after it
      {"a\x1B(1mb", "a\x1B(1mb"},                         // not a CSI sequence
      {"caf\xC3\xA9 \xFF\x1B[0m!", "caf\xC3\xA9 \xFF!"},  // other bytes stay as they are
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(Decolorize(c.in), c.want);
  }
}

}  // namespace
}  // namespace sdk::terminal
