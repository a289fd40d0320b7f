/*
 * Pins the exact text that numbers and whole documents are written as, and what the reader keeps
 * of key order and repeated keys. The encoding test starts from parsed text, so it relies on Parse
 * as well as on Encode.
 */
#include "sdk/json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace sdk::json {
namespace {

TEST(FormatNumber, ShortestFormWithGoExponentRule) {
  static const struct {
    double in;
    const char* want;
  } kCases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {5, "5"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {-123456789, "-123456789"},
      {9007199254740993.0, "9007199254740992"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    auto got = FormatNumber(c.in);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
  EXPECT_FALSE(FormatNumber(INFINITY));
  EXPECT_FALSE(FormatNumber(NAN));
  EXPECT_EQ(FormatNumberPlain(1e21), "1000000000000000000000");
  EXPECT_EQ(FormatNumberPlain(0.5), "0.5");
}

TEST(Encode, IndentedLikeMarshalIndentWithSortedKeys) {
  // Keys sort by byte: "Z" (0x5A) comes before "z" (0x7A), and "é" starts with 0xC3 in UTF-8,
  // after all ASCII.
  auto v = Parse(R"({"b":[1,{"z":null,"Z":true}],"a":{},"c":[],"é":"<&>"})");
  ASSERT_TRUE(v) << v.error().Text();
  auto indented = Encode(*v, true);
  ASSERT_TRUE(indented);
  EXPECT_EQ(*indented,
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"Z\": true,\n"
            "      \"z\": null\n"
            "    }\n"
            "  ],\n"
            "  \"c\": [],\n"
            "  \"é\": \"\\u003c\\u0026\\u003e\"\n"
            "}");
  EXPECT_EQ(*Encode(*v, false),
            R"({"a":{},"b":[1,{"Z":true,"z":null}],"c":[],"é":"\u003c\u0026\u003e"})");
  EXPECT_EQ(*Encode(Value(Object()), true), "{}");
  EXPECT_EQ(*Encode(Value(Array()), true), "[]");
}

TEST(Parse, KeepsSourceOrderAndLastValueOfRepeatedKey) {
  auto v = Parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  const Object& o = v->AsObject();
  ASSERT_EQ(o.size(), 2u);
  // The second "b" replaces the value in place, so "b" stays ahead of "a".
  EXPECT_EQ(o.begin()->key, "b");
  EXPECT_EQ(o.Find("b")->AsNumber(), 3);
  EXPECT_EQ(KindTypeName(*o.Find("a")), "float64");
}

}  // namespace
}  // namespace sdk::json
