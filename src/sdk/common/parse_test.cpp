/*
 * Holds the parsers of parse.h to tables of texts, with one test for each group of parsers. An
 * accepted text is compared with its value and a refused one with an empty result, so a parser
 * that reads a valid start and ignores the rest fails here. No test depends on another.
 */
#include "sdk/common/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sdk {
namespace {

TEST(Parse, BoolWords) {
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_EQ(ParseBoolWord(word), true) << word;
  }
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_EQ(ParseBoolWord(word), false) << word;
  }
  // The match is exact: "tRUE" is refused because of its mixed case, and a blank on either side is
  // not trimmed.
  for (const char* word : {"", "yes", "tRUE", "2", " true", "true ", "no"}) {
    EXPECT_EQ(ParseBoolWord(word), std::nullopt) << word;
  }
}

TEST(Parse, YesNo) {
  for (const char* word : {"y", "Y", "yes", "YES", "yEs"})
    EXPECT_EQ(ParseYesNo(word), true) << word;
  for (const char* word : {"n", "N", "no", "NO", "nO"}) EXPECT_EQ(ParseYesNo(word), false) << word;
  for (const char* word : {"", "true", "1", "ye", "yess", "maybe", "y "}) {
    EXPECT_EQ(ParseYesNo(word), std::nullopt) << word;
  }
}

TEST(Parse, DecimalIntegers) {
  EXPECT_EQ(ParseDecimalInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(ParseDecimalInt64("+42"), 42);
  EXPECT_EQ(ParseDecimalInt64("007"), 7);
  // "9223372036854775808" is one past the largest int64_t, although the same digits with a minus
  // sign are accepted above. "+-1" and "-+1" make sure that only one sign is taken.
  for (const char* bad :
       {"", "+", "-", "+-1", "-+1", "9223372036854775808", "12abc", "0x10", "1 000", " 1", "1.0"}) {
    EXPECT_EQ(ParseDecimalInt64(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(ParseDecimalUint64("18446744073709551615"), std::numeric_limits<uint64_t>::max());
  for (const char* bad : {"", "-1", "+1", "18446744073709551616", "1e3"}) {
    EXPECT_EQ(ParseDecimalUint64(bad), std::nullopt) << bad;
  }
}

TEST(Parse, PrefixedIntegers) {
  struct Case {
    const char* text;
    // Empty when the text must be refused.
    std::optional<int32_t> want;
  };
  // The prefix picks the base: "010" is octal and gives 8, while "08" is refused because 8 is no
  // octal digit. "0x" has a prefix but no digits, and in "0x-1" the sign comes too late.
  const Case kCases[] = {
      {"0x10", 16},
      {"0X1f", 31},
      {"-0x10", -16},
      {"010", 8},
      {"0", 0},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"+2147483647", std::numeric_limits<int32_t>::max()},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"08", {}},
      {"0x", {}},
      {"1.5", {}},
      {"", {}},
      {"--1", {}},
      {"0x-1", {}},
  };
  for (const Case& c : kCases) EXPECT_EQ(ParsePrefixedInt32(c.text), c.want) << c.text;
}

TEST(Parse, FloatingPointNumbers) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  // "1e-400" is too small for a double and becomes 0, while "1e400" is too large and gives
  // nothing. "0x1p3" and "nan(1)" are forms that strtod takes but this parser must refuse.
  const Case kCases[] = {
      {"2.5e3", 2500.0}, {"+.5", 0.5},  {"-7", -7.0},   {"1e-400", 0.0}, {"1e400", {}},
      {"one", {}},       {"1.5.2", {}}, {"", {}},       {"+", {}},       {"+-1", {}},
      {"-+1", {}},       {"0x1p3", {}}, {"nan(1)", {}}, {" 1", {}},      {"1 ", {}},
  };
  for (const Case& c : kCases) EXPECT_EQ(ParseFloat64(c.text), c.want) << c.text;
  EXPECT_EQ(ParseFloat64("-Inf"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseFloat64("infinity"), std::numeric_limits<double>::infinity());
  // NaN equals nothing, itself included, so it is tested with isnan, after making sure that there
  // is a value to dereference.
  ASSERT_TRUE(ParseFloat64("NaN"));
  EXPECT_TRUE(std::isnan(*ParseFloat64("NaN")));
  // Subnormal numbers are kept.
  EXPECT_GT(*ParseFloat64("4e-320"), 0.0);

  EXPECT_EQ(ParseFloat32("0.1"), 0.1f);
  EXPECT_EQ(ParseFloat32("+2.5"), 2.5f);
  EXPECT_EQ(ParseFloat32("inf"), std::numeric_limits<float>::infinity());
  // A float ends near 3.4e38, so 1e39 fits a double but not a float; the infinity above is not
  // finite and passes.
  EXPECT_EQ(ParseFloat32("1e39"), std::nullopt) << "finite, but too large for a float";
  EXPECT_EQ(ParseFloat32("x"), std::nullopt);
}

}  // namespace
}  // namespace sdk
