#include "sdk/json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sdk/json/record.h"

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
  EXPECT_EQ(o.begin()->key, "b");
  EXPECT_EQ(o.Find("b")->AsNumber(), 3);
  EXPECT_EQ(KindTypeName(*o.Find("a")), "float64");
}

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
  EXPECT_EQ(
      *Encode(*v, false),
      R"({"e":1E2,"f":1.0,"id":12345678901234567890,"ratio":0.1000000000000000055511151231257827})");
  EXPECT_EQ((*v)["f"].AsNumber(), 1.0);
  EXPECT_EQ(*Encode(Value(100.0), false), "100");
  EXPECT_EQ((*Parse("1e-400")).AsNumber(), 0.0);
}

struct Inner {
  std::string Id;
  int64_t Big = 0;
};
void VisitFields(Inner& r, auto&& field) {
  field("id", r.Id, Omit::kEmpty);
  field("big", r.Big);
}
struct Outer {
  std::string Name;
  bool On = false;
  int Count = 0;
  unsigned Small = 0;
  Inner In;
  std::vector<Inner> List;
  std::optional<std::vector<std::string>> Maybe;
};
void VisitFields(Outer& r, auto&& field) {
  field("Name", r.Name);
  field("On", r.On);
  field("Count", r.Count);
  field("Small", r.Small);
  field("In", r.In);
  field("List", r.List);
  field("Maybe", r.Maybe);
}

TEST(Record, EncodesInFieldOrder) {
  Outer o;
  o.Name = "x";
  o.In.Big = -5;
  EXPECT_EQ(
      EncodeRecord(o, false),
      R"({"Name":"x","On":false,"Count":0,"Small":0,"In":{"big":-5},"List":[],"Maybe":null})");
  o.In.Id = "i";
  o.Maybe = std::vector<std::string>{"a"};
  o.List.push_back({});
  EXPECT_EQ(EncodeRecord(o, true),
            "{\n  \"Name\": \"x\",\n  \"On\": false,\n  \"Count\": 0,\n  \"Small\": 0,\n"
            "  \"In\": {\n    \"id\": \"i\",\n    \"big\": -5\n  },\n"
            "  \"List\": [\n    {\n      \"big\": 0\n    }\n  ],\n"
            "  \"Maybe\": [\n    \"a\"\n  ]\n}");
}

TEST(Record, DecodeRules) {
  static const struct {
    const char* in;
    bool ok;
    const char* name;
    int count;
  } kCases[] = {
      {R"({"name":"lower"})", true, "lower", 7},
      {R"({"NAME":"upper","Name":"exact"})", true, "exact", 7},
      {R"({"Name":"exact","NAME":"later"})", true, "later", 7},
      {R"({"Name":null,"Count":null})", true, "keep", 7},
      {R"({"Unknown":[1,2],"count":3})", true, "keep", 3},
      {R"({"Count":"3"})", false, "keep", 7},
      {R"({"Count":1.5})", false, "keep", 7},
      {R"({"Count":2147483648})", false, "keep", 7},
      {R"({"Count":-2147483648})", true, "keep", -2147483647 - 1},
      {R"({"Small":-1})", false, "keep", 7},
      {R"({"In":"x"})", false, "keep", 7},
      {R"({"List":{}})", false, "keep", 7},
      {R"({"Name":"changed","On":1})", false, "keep", 7},
      {R"([])", false, "keep", 7},
      {R"(null)", true, "keep", 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    Outer o;
    o.Name = "keep";
    o.Count = 7;
    auto r = DecodeRecord(std::string_view(c.in), o);
    EXPECT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(o.Name, c.name);
    EXPECT_EQ(o.Count, c.count);
  }
  Outer o;
  o.Maybe = std::vector<std::string>{"x"};
  ASSERT_TRUE(DecodeRecord(std::string_view(R"({"Maybe":null,"in":{"ID":"q"}})"), o));
  EXPECT_FALSE(o.Maybe.has_value());
  EXPECT_EQ(o.In.Id, "q");
  // A list is read anew, into the elements it held as into new ones.
  o.List = {{"x", 5}, {"y", 6}};
  ASSERT_TRUE(DecodeRecord(std::string_view(R"({"List":[{"big":1}]})"), o));
  ASSERT_EQ(o.List.size(), 1u);
  EXPECT_EQ(o.List[0].Id, "");
  EXPECT_EQ(o.List[0].Big, 1);
  auto bad = DecodeRecord(std::string_view(R"({"In":{"big":"x"}})"), o);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "cannot unmarshal string into field In.big of type int64");
}

// Keys are matched as decoded: escapes and letter case do not hide a field.
TEST(Record, KeysMatchAsDecoded) {
  Outer o;
  ASSERT_TRUE(DecodeRecord(std::string_view(R"({"N\u0061me":"escaped","\u0063ount":4})"), o));
  EXPECT_EQ(o.Name, "escaped");
  EXPECT_EQ(o.Count, 4);
  // A skipped value is checked as a read one would be.
  const std::string_view broken = R"({"Unknown":"a\qb","Name":"x"})";
  auto bad = DecodeRecord(broken, o);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "invalid character 'q' in string escape code at line 1, column 15");
  EXPECT_EQ(bad.error().Text(), Parse(broken).error().Text());
  // A NUL byte is a character of the text, not its end.
  const std::string nul("{\"Unknown\":\0}", 13);
  auto at_nul = DecodeRecord(std::string_view(nul), o);
  ASSERT_FALSE(at_nul);
  EXPECT_EQ(at_nul.error().Text(),
            "invalid character '\\x00' looking for beginning of value at line 1, column 12");
  EXPECT_EQ(at_nul.error().Text(), Parse(nul).error().Text());
}

// The same fields kept, and read for their checks only.
struct Kept {
  std::string Name;
  std::string Text;
  std::vector<std::string> Texts;
  bool On = false;
  Inner In;
};
void VisitFields(Kept& r, auto&& field) {
  field("Name", r.Name);
  field("Text", r.Text);
  field("Texts", r.Texts);
  field("On", r.On);
  field("In", r.In);
}
struct Skimmed {
  std::string Name;
  Unkept<std::string> Text;
  Unkept<std::vector<std::string>> Texts;
  Unkept<bool> On;
  Unkept<Inner> In;
};
void VisitFields(Skimmed& r, auto&& field) {
  field("Name", r.Name);
  field("Text", r.Text);
  field("Texts", r.Texts);
  field("On", r.On);
  field("In", r.In);
}

TEST(Record, UnkeptFieldsPassAndFailAsKeptOnes) {
  static const char* const kCases[] = {
      R"({"Name":"n","Text":"t","Texts":["a","b"],"On":true,"In":{"big":1}})",
      R"({"Text":null,"Texts":null,"On":null,"In":null,"Name":"n"})",
      R"({"text":"case","TEXTS":[],"Name":"n"})",
      R"({"Text":"a\"b\u00e9\ud800","Name":"n"})",
      R"({"Text":1,"Name":"n"})",
      R"({"Texts":"x","Name":"n"})",
      R"({"Texts":["a",2,"b"],"Name":"n"})",
      R"({"Texts":[null,"a"],"Name":"n"})",
      R"({"On":"yes","Name":"n"})",
      R"({"In":{"big":"x"},"Name":"n"})",
      R"({"Text":1,"Texts":2,"Name":"n"})",
      R"({"Text":"a\qb","Name":"n"})",
      R"({"Text":"open,"Name":"n"})",
      R"({"Texts":["a",],"Name":"n"})",
      R"({"Texts":["a"}})",
      R"({"Text":"a")",
  };
  for (const char* in : kCases) {
    SCOPED_TRACE(in);
    Kept kept;
    Skimmed skimmed;
    auto full = DecodeRecord(std::string_view(in), kept);
    auto checked = DecodeRecord(std::string_view(in), skimmed);
    ASSERT_EQ(full.has_value(), checked.has_value());
    if (!full) {
      EXPECT_EQ(full.error().Text(), checked.error().Text());
    } else {
      EXPECT_EQ(kept.Name, skimmed.Name);
    }
  }
}

// Objects of one list share their keys, which the decoder remembers from one
// object to the next; objects that differ read as well.
TEST(Record, ListObjectsWithOtherKeysOrOrder) {
  std::vector<Outer> list;
  ASSERT_TRUE(DecodeRecord(std::string_view(R"([
    {"Name":"a","Count":1},
    {"Count":2,"Name":"b"},
    {"NAME":"upper","Name":"c"},
    {"NAME":"d","Extra":"x","Count":4},
    {"Extra":[1],"name":"e","COUNT":5},
    {"Name":"f"}])"),
                           list));
  ASSERT_EQ(list.size(), 6u);
  const char* names[] = {"a", "b", "c", "d", "e", "f"};
  const int counts[] = {1, 2, 0, 4, 5, 0};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].Name, names[i]) << i;
    EXPECT_EQ(list[i].Count, counts[i]) << i;
  }
}

// A skipped string is checked as a read one: every escape and every byte
// at every place of a long literal, and the text cut anywhere, pass or fail
// as they do in the tree reader, with the same error.
TEST(Record, SkippedStringsCheckedAsReadOnes) {
  const std::string pad = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (std::string_view piece : {"\\\"", "\\\\", "\\/", "\\n", "\\u00e9", "\\ud800\\udc00",
                                 "\\ud800", "\\u12G4", "\\q", "\x01", "\x7f", "\xff", "\xc3\xa9"}) {
    for (size_t at = 0; at <= 20; ++at) {
      for (std::string_view after : {std::string_view(pad), std::string_view()}) {
        std::string doc = "{\"Unknown\":\"" + pad.substr(0, at) + std::string(piece) +
                          std::string(after) + "\",\"Name\":\"n\"}";
        for (size_t cut : {doc.size(), doc.size() - 14, 12 + at + piece.size()}) {
          std::string_view text(doc.data(), cut);
          SCOPED_TRACE(testing::PrintToString(std::string(text)));
          Outer o;
          auto decoded = DecodeRecord(text, o);
          auto parsed = Parse(text);
          ASSERT_EQ(decoded.has_value(), parsed.has_value());
          if (!decoded) {
            EXPECT_EQ(decoded.error().Text(), parsed.error().Text());
          }
        }
      }
    }
  }
}

// A key written as in the object before is matched on its bytes; another
// spelling of it, a longer key it begins and a fault right after it read as
// they would without the object before.
TEST(Record, KeysOfTheObjectBefore) {
  std::vector<Outer> list;
  ASSERT_TRUE(DecodeRecord(std::string_view(R"([
    {"Name":"a","Count":1},
    {"N\u0061me":"b","Count" : 2},
    {"Names":"x","Name":"c","Count":3},
    { "Name" :"d"}])"),
                           list));
  ASSERT_EQ(list.size(), 4u);
  const char* names[] = {"a", "b", "c", "d"};
  const int counts[] = {1, 2, 3, 0};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].Name, names[i]) << i;
    EXPECT_EQ(list[i].Count, counts[i]) << i;
  }
  for (std::string_view broken : {R"([{"Name":"a"},{"Name" "b"}])", R"([{"Name":"a"},{"Name")",
                                  R"([{"Name":"a"},{"Name)", R"([{"Name":"a"},{"Name":"b",}])"}) {
    SCOPED_TRACE(broken);
    std::vector<Outer> again;
    auto bad = DecodeRecord(broken, again);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Text(), Parse(broken).error().Text());
  }
}

// A field that is not a part of the record itself is still read.
struct Elsewhere {
  int Own = 0;
  static inline std::string shared;
};
void VisitFields(Elsewhere& r, auto&& field) {
  field("own", r.Own);
  field("shared", Elsewhere::shared);
}

TEST(Record, FieldOutsideTheRecord) {
  std::vector<Elsewhere> list;
  ASSERT_TRUE(DecodeRecord(std::string_view(R"([{"own":1,"shared":"s"},{"own":2}])"), list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Own, 2);
  EXPECT_EQ(Elsewhere::shared, "s");
}

TEST(FirstMemberString, AQuickLookAtTheTopLevel) {
  static const struct {
    const char* in;
    const char* want;
  } kCases[] = {
      {R"({"next_url":"/p2","resources":[]})", "/p2"},
      {R"({"resources":[{"next_url":"/inner"}],"Next_URL":"/p\u0032"})", "/p2"},
      {R"({"next_url":"/first","next_url":"/second"})", "/first"},
      {R"({"next_url":null})", ""},
      {R"({"next_url":7})", ""},
      {R"({"resources":[})", ""},
      {R"({"next_url":"/p2")", "/p2"},
      {R"(["next_url","/p2"])", ""},
      {R"({})", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(FirstMemberString(c.in, "next_url"), c.want);
  }
}

}  // namespace
}  // namespace sdk::json
