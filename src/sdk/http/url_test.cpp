/*
 * Pins the exact texts that come out of URL parsing, printing, reference resolution, form encoding
 * and origin comparison. Tables of inputs drive most of the checks. ParseUrl supplies the parsed
 * addresses, and its result is either tested for an error or dereferenced at once where the input
 * has to parse. The expected strings hold to the byte, so a change in escaping, letter case or
 * error wording shows up here.
 */
#include "sdk/http/url.h"

#include <gtest/gtest.h>

namespace sdk::http {
namespace {

// The query order, the escaped slash in a%2Fb, the fragment and an explicit port 80 must survive,
// so String() must not normalise them away.
TEST(UrlTest, ParseKeepsEveryByteOfTheText) {
  static const char* const kCases[] = {
      "https://api.example.com",
      "https://user:pw@api.example.com:8443/v2/a%2Fb/?b=2&a=1#frag",
      "http://127.0.0.1:80/x?q=a+b%20c",
      "http://[::1]:8080/",
      "/relative/path?x",
      "HTTPS://Host/Path",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    auto url = ParseUrl(text);
    ASSERT_TRUE(url) << url.error().Text();
    std::string expected = text;
    if (expected.starts_with("HTTPS")) expected.replace(0, 5, "https");
    EXPECT_EQ(url->String(), expected);
  }
  auto url = ParseUrl("http://[::1]:8080/a?b");
  EXPECT_EQ(url->Hostname(), "::1");
  EXPECT_EQ(url->Port(), "8080");
  EXPECT_EQ(url->RequestURI(), "/a?b");
}

TEST(UrlTest, ParseFailures) {
  // The message quotes the input raw, even a line break, and names the first bad escape:
  // /p%4g?q=%zz reports %4g. An escape cut short by the end of the text is shown as far as it
  // goes, as %2.
  static const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"http://a b/", "parse \"http://a b/\": invalid character \" \" in host name"},
      {"://x", "parse \"://x\": missing protocol scheme"},
      {"http://x/\n", "parse \"http://x/\n\": net/url: invalid control character in URL"},
      {"http://x:8a/", "parse \"http://x:8a/\": invalid port \":8a\" after host"},
      {"/api/%zz", "parse \"/api/%zz\": invalid URL escape \"%zz\""},
      {"http://x/a%2", "parse \"http://x/a%2\": invalid URL escape \"%2\""},
      {"/p%4g?q=%zz", "parse \"/p%4g?q=%zz\": invalid URL escape \"%4g\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto url = ParseUrl(c.text);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().Text(), c.error);
  }
}

// Bytes a request cannot carry as they are get escaped; everything else,
// escapes included, stays as written, so that an escaped "/" or ":" keeps
// its meaning and the address prints back to itself.
TEST(UrlTest, PathsAreEscapedWhereTheyMustBe) {
  static const struct {
    const char* text;
    const char* path;
  } kCases[] = {
      {"/api/v1/p 2\xc3\xbc?x=a b", "/api/v1/p%202%C3%BC"},
      {"/a b/%41%2F!*", "/a%20b/%41%2F!*"},
      {"%3A%2A6A\xff", "%3A%2A6A%FF"},
      {"/a%20b/!$&'()*+,;=:@[]~", "/a%20b/!$&'()*+,;=:@[]~"},
      {"/\"q\"", "/%22q%22"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto url = ParseUrl(c.text);
    ASSERT_TRUE(url) << url.error().Text();
    EXPECT_EQ(url->path, c.path);
    // Parsing the printed form again must change nothing; escaping the percent sign of %20 a
    // second time would give %2520 and fail here.
    auto again = ParseUrl(url->String());
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_EQ(again->path, c.path);
  }
  EXPECT_EQ(ParseUrl("/p 2?x=a b")->RequestURI(), "/p%202?x=a b");
}

TEST(UrlTest, ResolveReference) {
  // A relative path replaces what follows the last slash of the base path, so c against /a/b gives
  // /a/c and ../c gives /c. A bare ?n keeps the base path and replaces only the query.
  static const struct {
    const char* base;
    const char* ref;
    const char* want;
  } kCases[] = {
      {"https://h/api/v1?offset=0", "/api/v1?offset=50", "https://h/api/v1?offset=50"},
      {"https://h/a/b", "c?x=1", "https://h/a/c?x=1"},
      {"https://h/a/b", "../c", "https://h/c"},
      {"https://h/a/b", "//other/p", "https://other/p"},
      {"https://h/a/b?q", "http://x/y", "http://x/y"},
      {"https://h/a/b?q", "?n", "https://h/a/b?n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
    EXPECT_EQ(ResolveReference(*ParseUrl(c.base), *ParseUrl(c.ref)).String(), c.want);
  }
}

TEST(UrlTest, FormEncodingSortsKeysAndEscapes) {
  Values values{{"b", {"2"}}, {"a", {"1", "x y"}}, {"k&=", {"~-_.*/é"}}};
  EXPECT_EQ(EncodeValues(values), "a=1&a=x+y&b=2&k%26%3D=~-_.%2A%2F%C3%A9");
  // A pair with a broken escape or a semicolon is dropped without failing the rest, and a key
  // without "=" gets one empty value.
  Values parsed = ParseQuery("b=2&a=1&a=x+y&bad=%zz&semi=1;2&empty");
  EXPECT_EQ(parsed, (Values{{"a", {"1", "x y"}}, {"b", {"2"}}, {"empty", {""}}}));
}

TEST(UrlTest, PercentEscapingAndDecoding) {
  EXPECT_EQ(PercentEscape("a b+c/d:e@f~"), "a%20b%2Bc%2Fd%3Ae%40f~");
  EXPECT_EQ(PercentEscape("a b:c@d", ":@"), "a%20b:c@d");
  struct Case {
    std::string_view text;
    bool plus_is_space;
    // nullopt means the whole text is rejected, which differs from the empty string that empty
    // input decodes to.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"a%20b+c", false, "a b+c"},
      {"a%20b+c", true, "a b c"},
      {"%2f%2F%C3%a9", false, "//\xc3\xa9"},
      {"", true, ""},
      {"%", false, std::nullopt},
      {"a%2", false, std::nullopt},
      {"%zz", true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.text, c.plus_is_space), c.want) << c.text;
}

TEST(SameOrigin, SchemeHostAndEffectivePort) {
  struct Case {
    const char* next;
    bool same;
  };
  // Host case and an explicit :443 make no difference for https, but the host must match in full:
  // rc.example.evil merely begins like the origin.
  const Case cases[] = {
      {"https://rc.example/api/v1?offset=50", true},
      {"https://RC.Example:443/x", true},
      {"HTTPS://rc.example/x", true},
      {"http://rc.example/x", false},
      {"https://rc.example:8443/x", false},
      {"https://rc.example.evil/x", false},
      {"https://evil.example/x", false},
  };
  auto origin = ParseUrl("https://rc.example/api/v1");
  ASSERT_TRUE(origin);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    auto next = ParseUrl(c.next);
    ASSERT_TRUE(next);
    EXPECT_EQ(SameOrigin(*origin, *next), c.same);
  }
}

TEST(OriginText, SchemeHostAndPortAlways) {
  EXPECT_EQ(OriginText(*ParseUrl("https://RC.example/x")), "https://RC.example:443");
  // The port prints as a number, so 0080 becomes 80; the host keeps its case here, although
  // SameOrigin ignores it.
  EXPECT_EQ(OriginText(*ParseUrl("http://[::1]:0080/x")), "http://[::1]:80");
  EXPECT_EQ(RedactedString(*ParseUrl("http://u:secret@h/p")), "http://u:***@h/p");
  EXPECT_EQ(RedactedString(*ParseUrl("http://u@h/p")), "http://u@h/p");
}

}  // namespace
}  // namespace sdk::http
