// The reader's rules as the tree reader shows them: what is JSON, the
// repair of bad UTF-8 and lone surrogates, errors with line and column,
// numbers with their digits.
#include "sdk/json/cursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace sdk::json {
namespace {

// Inputs holding NUL bytes are built with an explicit length, since a std::string made from the
// bare literal would end at the first NUL. The two balanced cases pin the nesting limit: kMaxDepth
// arrays read, one more fails.
TEST(Parse, AnyBytesGiveValueOrError) {
  static const struct {
    std::string in;
    bool ok;
  } kCases[] = {
      {"", false},
      {"   ", false},
      {"null", true},
      {"{} x", false},
      {"{}  \n", true},
      {std::string("\0\1\2", 3), false},
      {std::string("{}\0garbage", 10), false},
      {std::string("[1]\0", 4), false},
      {"\xff\xfe", false},
      {"\"a\xffz\"", true},
      {"1e999", false},
      {"-1e999", false},
      {"123456789012345678901234567890", true},
      {std::string(100000, '['), false},
      {std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'), true},
      {std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'), false},
      {std::string(200000, '{'), false},
      {"[1,]", false},
      {"\"\\ud800\"", true},
      {"{\"a\":1,}", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in.substr(0, 40));
    auto v = Parse(c.in);
    EXPECT_EQ(v.has_value(), c.ok) << (v ? "" : v.error().Text());
  }
  // A raw 0xFF inside a string is replaced by U+FFFD (EF BF BD in UTF-8), and the letters on both
  // sides are kept.
  auto repaired = Parse("\"a\xffz\"");
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->AsString(), "a\xEF\xBF\xBDz");
}

TEST(Parse, LoneSurrogatesReadAsReplacementCharacter) {
  static const struct {
    const char* in;
    const char* want;
  } kCases[] = {
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00x")", "\xEF\xBF\xBDx"},
      {R"("\ud800\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    auto v = Parse(c.in);
    ASSERT_TRUE(v) << v.error().Text();
    EXPECT_EQ(v->AsString(), c.want);
  }
}

// Running out of input is reported one past the last byte, so the three bytes of tru give column
// 4, while a number out of range is reported where it starts.
TEST(Parse, ErrorsSayWhatAndWhere) {
  static const struct {
    const char* in;
    const char* want;
  } kCases[] = {
      {"{\n  \"a\": x\n}",
       "invalid character 'x' looking for beginning of value at line 2, column 8"},
      {"[1,]", "invalid character ']' looking for beginning of value at line 1, column 4"},
      {"{\"a\" 1}", "invalid character '1' after object key at line 1, column 6"},
      {"{\"a\":1", "unexpected end of JSON input at line 1, column 7"},
      {"{} x", "invalid character 'x' after top-level value at line 1, column 4"},
      {"\"a\\q\"", "invalid character 'q' in string escape code at line 1, column 4"},
      {"tru", "unexpected end of JSON input at line 1, column 4"},
      {"1e999", "number 1e999 is out of range at line 1, column 1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    auto v = Parse(c.in);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Text(), c.want);
  }
}

TEST(Parse, NumbersKeepTheirDigits) {
  auto v = Parse(
      R"({"id":12345678901234567890,"ratio":0.1000000000000000055511151231257827,"f":1.0,"e":1E2})");
  ASSERT_TRUE(v);
  // Keys come out sorted, but each number keeps its source spelling, so the 20-digit id and 1E2
  // pass through without rounding.
  EXPECT_EQ(
      *Encode(*v, false),
      R"({"e":1E2,"f":1.0,"id":12345678901234567890,"ratio":0.1000000000000000055511151231257827})");
  EXPECT_EQ((*v)["f"].AsNumber(), 1.0);
  EXPECT_EQ(*Encode(Value(100.0), false), "100");
  // Underflow reads as zero, unlike overflow, which is an error.
  EXPECT_EQ((*Parse("1e-400")).AsNumber(), 0.0);
}

}  // namespace
}  // namespace sdk::json
