/*
 * Turns structs into JSON and back through their VisitFields overloads, which pair each key with a
 * member, and checks the results. The encoder writes the pairs in the order of the field calls,
 * while the decoder accepts keys in any order and letter case. Malformed text is also given to
 * Parse, and both readers must report the same error, so changing the messages or positions of one
 * reader alone breaks tests here. Said covers optional scalars, where silence and an empty value
 * must stay distinct.
 */
#include "sdk/json/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sdk::json {
namespace {

struct Inner {
  std::string Id;
  int64_t Big = 0;
};
// Omit::kEmpty leaves the key out while Id is empty, so a default Inner is written as {"big":0}.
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
  // With Id set, its key appears. The default Inner pushed into List still has an empty one, so
  // that element shows "big" alone.
  o.In.Id = "i";
  o.Maybe = std::vector<std::string>{"a"};
  o.List.push_back({});
  EXPECT_EQ(EncodeRecord(o, true),
            "{\n  \"Name\": \"x\",\n  \"On\": false,\n  \"Count\": 0,\n  \"Small\": 0,\n"
            "  \"In\": {\n    \"id\": \"i\",\n    \"big\": -5\n  },\n"
            "  \"List\": [\n    {\n      \"big\": 0\n    }\n  ],\n"
            "  \"Maybe\": [\n    \"a\"\n  ]\n}");
}

// Written one element at a time, a list reads as EncodeRecord writes it.
TEST(Record, ArrayWriterLaysOutAListAsTheEncoderDoes) {
  // Zero, one and two elements cover the bare brackets, an element without a comma and the comma
  // between two. The Inner in the last element checks that deeper levels are indented alike.
  std::vector<Outer> lists[3];
  lists[1].resize(1);
  lists[2].resize(2);
  lists[2][1].Name = "second";
  lists[2][1].List.push_back({});
  for (const auto& list : lists) {
    for (bool indent : {true, false}) {
      ArrayWriter writer(indent);
      for (const Outer& element : list) writer.Add(element);
      EXPECT_EQ(std::move(writer).Finish(), EncodeRecord(list, indent))
          << list.size() << " elements, indent " << indent;
    }
  }
  ArrayWriter none(true);
  EXPECT_EQ(std::move(none).Finish(), "[]");
}

TEST(Record, DecodeRules) {
  // `name` and `count` are what the record must hold afterwards, also when decoding fails. Of two
  // keys that match one field the later wins, even over the exact spelling. Null leaves a plain
  // member alone. A number must fit its member: 2147483648 is one too many for Count, while the
  // smallest int is accepted. In the row with "changed", Name is valid but On is not, and Name
  // must still read "keep": a failed decode does not leave earlier fields half applied.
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
    // Values that differ from the defaults show whether a field was left alone or reset.
    o.Name = "keep";
    o.Count = 7;
    auto r = DecodeRecord(std::string_view(c.in), o);
    EXPECT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(o.Name, c.name);
    EXPECT_EQ(o.Count, c.count);
  }
  Outer o;
  o.Maybe = std::vector<std::string>{"x"};
  // Unlike a plain member, an optional is cleared by null. Keys of nested records ignore letter
  // case too.
  ASSERT_TRUE(DecodeRecord(std::string_view(R"({"Maybe":null,"in":{"ID":"q"}})"), o));
  EXPECT_FALSE(o.Maybe.has_value());
  EXPECT_EQ(o.In.Id, "q");
  // A list is read anew, into the elements it held as into new ones.
  o.List = {{"x", 5}, {"y", 6}};
  ASSERT_TRUE(DecodeRecord(std::string_view(R"({"List":[{"big":1}]})"), o));
  ASSERT_EQ(o.List.size(), 1u);
  // The first element held "x" before. The new text gives no id, so a leftover "x" would mean the
  // old element was reused without being reset.
  EXPECT_EQ(o.List[0].Id, "");
  EXPECT_EQ(o.List[0].Big, 1);
  auto bad = DecodeRecord(std::string_view(R"({"In":{"big":"x"}})"), o);
  ASSERT_FALSE(bad);
  // The error names the JSON kind found, the dotted path from the outer record and the type of the
  // member.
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
  // Columns count from 1: the brace is 1, the quoted key 2 to 10, the colon 11, the opening quote
  // 12, then 'a', the backslash, and 'q' at 15.
  EXPECT_EQ(bad.error().Text(), "invalid character 'q' in string escape code at line 1, column 15");
  EXPECT_EQ(bad.error().Text(), Parse(broken).error().Text());
  // A NUL byte is a character of the text, not its end.
  const std::string nul("{\"Unknown\":\0}", 13);
  // The explicit length of 13 keeps the bytes from the NUL on, which a plain C string would drop.
  // The NUL is the twelfth byte, after the brace, nine bytes of quoted key and the colon.
  auto at_nul = DecodeRecord(std::string_view(nul), o);
  ASSERT_FALSE(at_nul);
  EXPECT_EQ(at_nul.error().Text(),
            "invalid character '\\x00' looking for beginning of value at line 1, column 12");
  EXPECT_EQ(at_nul.error().Text(), Parse(nul).error().Text());
}

// Server answers also write booleans as 1 and 0; host files and settings
// keep true and false only.
TEST(Record, AnswerBooleansAlsoReadOneAndZero) {
  // Only the numbers written exactly 1 and 0 count as booleans. 1.0 is refused although it equals
  // 1, and so is the string "1".
  static const struct {
    const char* in;
    bool ok;
    bool on;
  } kCases[] = {
      {R"({"On":1})", true, true},     {R"({"On":0})", true, false},
      {R"({"On":true})", true, true},  {R"({"On":false})", true, false},
      {R"({"On":2})", false, false},   {R"({"On":-1})", false, false},
      {R"({"On":1.0})", false, false}, {R"({"On":"1"})", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    Outer o;
    auto r = DecodeRecord(std::string_view(c.in), o, kAnswerRules);
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().Text());
    EXPECT_EQ(o.On, c.on);
  }
  Outer o;
  auto wrong = DecodeRecord(std::string_view(R"({"On":2})"), o, kAnswerRules);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(), "cannot unmarshal number into field On of type bool");
  // Without kAnswerRules even 1 is refused, with the same text that 2 gets under those rules.
  auto strict = DecodeRecord(std::string_view(R"({"On":1})"), o);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().Text(), "cannot unmarshal number into field On of type bool");
  // Inside lists too.
  std::vector<Outer> list;
  // The rules given for the outer list must reach the fields of its elements.
  ASSERT_TRUE(DecodeRecord(std::string_view(R"([{"On":1},{"On":0}])"), list, kAnswerRules));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].On);
  EXPECT_FALSE(list[1].On);
}

// The objects of a list each match their own keys, whatever the keys and
// order of the object before.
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
  // The zeros belong to the elements without a Count: "c" and "f" must show the default, not the
  // count of the element before them.
  const char* names[] = {"a", "b", "c", "d", "e", "f"};
  const int counts[] = {1, 2, 0, 4, 5, 0};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].Name, names[i]) << i;
    EXPECT_EQ(list[i].Count, counts[i]) << i;
  }
}

// Another spelling of a key, a longer key it begins, white space around it
// and a fault right after it read as in the tree reader.
TEST(Record, KeysInOtherSpellings) {
  std::vector<Outer> list;
  // The first element sets a plain pattern and the later ones depart from it: an escaped key,
  // space before a colon, "Names", which merely starts like "Name" and is skipped, and space
  // inside the brace.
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
  // In turn: a missing colon, text ending after a key, text ending inside a key, and a comma
  // before the closing brace. The fault sits in the second element, after one that reads well.
  for (std::string_view broken : {R"([{"Name":"a"},{"Name" "b"}])", R"([{"Name":"a"},{"Name")",
                                  R"([{"Name":"a"},{"Name)", R"([{"Name":"a"},{"Name":"b",}])"}) {
    SCOPED_TRACE(broken);
    std::vector<Outer> again;
    auto bad = DecodeRecord(broken, again);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Text(), Parse(broken).error().Text());
  }
}

// A member no field takes is skipped, and checked as the tree reader checks
// it: the same documents pass, the others fail with the same error.
TEST(Record, SkippedValuesCheckedAsReadOnes) {
  // Outer has no field "x", so these values are all skipped. The first four are valid, among them
  // a lone surrogate escape; the rest break off or are malformed. Expected results come from Parse
  // instead of being listed.
  static const char* const kUnknown[] = {
      R"({"x":{"a":[1,{"b":null}],"c":"d"}})",
      R"({"x":[]})",
      R"({"x":{}})",
      R"({"x":"a\u00e9\ud800\"z"})",
      R"({"x":[1,]})",
      R"({"x":{"a" 1}})",
      R"({"x":{"a":1,}})",
      R"({"x":[1 2]})",
      R"({"x":{"a":1]})",
      R"({"x":tru})",
      R"({"x":-})",
      R"({"x":"a\qb"})",
      R"({"x":[)",
      R"({"x":{"a")",
      R"({"x":"open)",
  };
  for (const char* in : kUnknown) {
    SCOPED_TRACE(in);
    Outer o;
    auto decoded = DecodeRecord(std::string_view(in), o);
    auto parsed = Parse(in);
    ASSERT_EQ(decoded.has_value(), parsed.has_value());
    if (!decoded) {
      EXPECT_EQ(decoded.error().Text(), parsed.error().Text());
    }
  }
  // The object around the kMaxDepth lists adds one level, which puts the document just past the
  // limit.
  const std::string deep =
      "{\"x\":" + std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']') + "}";
  Outer o;
  auto too_deep = DecodeRecord(std::string_view(deep), o);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().Text(), Parse(deep).error().Text());
}

}  // namespace
}  // namespace sdk::json

namespace sdk::json {
namespace {

// Optional fields tell a key the writer left out, or wrote null, from an
// empty or false value it wrote.
struct Said {
  std::optional<std::string> Text;
  std::optional<bool> Flag;
  std::optional<int> Number;
};
void VisitFields(Said& r, auto&& field) {
  field("text", r.Text);
  field("flag", r.Flag);
  field("number", r.Number);
}

TEST(Record, OptionalFieldsKeepWhatWasNotSaid) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Each input is decoded and written again. A missing key comes back as null, while "", false and
  // 0 survive as written. Keys return in the spelling given to VisitFields, so "TEXT" becomes
  // "text".
  const Case cases[] = {
      {R"({})", R"({"text":null,"flag":null,"number":null})"},
      {R"({"text":null,"flag":null,"number":null})", R"({"text":null,"flag":null,"number":null})"},
      {R"({"text":"","flag":false,"number":0})", R"({"text":"","flag":false,"number":0})"},
      {R"({"TEXT":"a","Flag":true,"number":7})", R"({"text":"a","flag":true,"number":7})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Said said;
    ASSERT_TRUE(DecodeRecord(c.in, said));
    EXPECT_EQ(EncodeRecord(said, false), c.out);
  }
  Said said;
  // The rule for 1 and 0 also holds for a boolean inside an optional.
  EXPECT_TRUE(DecodeRecord(R"({"flag":1})", said, kAnswerRules));
  EXPECT_EQ(said.Flag, true);
  auto wrong = DecodeRecord(R"({"flag":"yes"})", said);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Is(kTypeError));
}

}  // namespace
}  // namespace sdk::json
