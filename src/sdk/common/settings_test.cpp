/*
 * Tests the numeric settings at two levels: WholeNumber with a variable and range of its own, then
 * the SDK's settings through CheckNumbers and their readers. Values are put into the environment
 * by ScopedEnv objects, and each call reads them afresh. Refusals are checked by their full text,
 * and in the first test by their detail too.
 */
#include "sdk/common/settings.h"

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace sdk::settings {
namespace {

// None of the SDK's own settings has this name.
constexpr const char* kName = "OFFERWRIGHT_TEST_NUMBER";

TEST(WholeNumber, TakesDigitsInRangeAndRefusesEverythingElse) {
  {
    testsupport::ScopedEnv unset(kName, nullptr);
    EXPECT_EQ(WholeNumber(kName, 1, 100, 7), 7);
  }
  struct Case {
    const char* value;
    // The range tested starts at 1, so -1 can never be an accepted value.
    int64_t want;  // -1: refused
  };
  // 1 and 100 are the ends of the range and pass; 0 and 101 lie just outside. The long row of
  // nines does not fit in 64 bits, so the parser refuses it before the range is looked at.
  const Case cases[] = {
      {"", 7},      {"1", 1},
      {"100", 100}, {"007", 7},
      {"0", -1},    {"101", -1},
      {"-5", -1},   {"+5", -1},
      {"abc", -1},  {" 5", -1},
      {"5 ", -1},   {"5x", -1},
      {"5.0", -1},  {"99999999999999999999999", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    testsupport::ScopedEnv env(kName, c.value);
    auto got = WholeNumber(kName, 1, 100, 7);
    if (c.want >= 0) {
      EXPECT_EQ(got, c.want);
      continue;
    }
    // Stops the test here on an unexpected success, which would have no error to read below.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(),
              std::string(kName) + " must be a whole number from 1 to 100, not '" + c.value + "'.");
    EXPECT_TRUE(got.error().Is(kBadNumber));
    const auto* bad = got.error().As<BadNumber>();
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->Name, kName);
    EXPECT_EQ(bad->Least, 1);
    EXPECT_EQ(bad->Most, 100);
    EXPECT_EQ(bad->Value, c.value);
  }
}

// The SDK's settings are refused by CheckNumbers; their readers then give
// the default, never a value out of range.
TEST(WholeNumber, TheSDKSettingsAreCheckedWithTheirRanges) {
  struct Case {
    const char* name;
    const char* value;
    const char* message;
  };
  // The ranges are written out in the messages, so a changed bound of these two settings shows up
  // here.
  const Case refused[] = {
      {"OFFERWRIGHT_STALL_TIMEOUT", "0",
       "OFFERWRIGHT_STALL_TIMEOUT must be a whole number from 1 to 86400, not '0'."},
      {"OFFERWRIGHT_STALL_TIMEOUT", "abc",
       "OFFERWRIGHT_STALL_TIMEOUT must be a whole number from 1 to 86400, not 'abc'."},
      {"OFFERWRIGHT_RETRY_BACKOFF_MS", "-1",
       "OFFERWRIGHT_RETRY_BACKOFF_MS must be a whole number from 0 to 60000, not '-1'."},
      {"OFFERWRIGHT_RETRY_BACKOFF_MS", "99999",
       "OFFERWRIGHT_RETRY_BACKOFF_MS must be a whole number from 0 to 60000, not '99999'."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    testsupport::ScopedEnv env(c.name, c.value);
    // Only the first refused setting is reported, so the row's variable must be the only bad one
    // for the message to match.
    auto checked = CheckNumbers();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().Text(), c.message);
  }
  // The top of one range and the bottom of the other, both accepted.
  testsupport::ScopedEnv stall("OFFERWRIGHT_STALL_TIMEOUT", "86400");
  testsupport::ScopedEnv backoff("OFFERWRIGHT_RETRY_BACKOFF_MS", "0");
  EXPECT_TRUE(CheckNumbers());
  EXPECT_EQ(StallTimeout(), 86400);
  EXPECT_EQ(RetryBackoffMs(), 0);
  // Replaces the 86400 set above: empty counts as unset, so the reader goes back to 120.
  testsupport::ScopedEnv empty("OFFERWRIGHT_STALL_TIMEOUT", "");
  EXPECT_TRUE(CheckNumbers());
  EXPECT_EQ(StallTimeout(), 120);
}

}  // namespace
}  // namespace sdk::settings
