/*
 * Checks the request builder through its public interface: each test chains setters, calls Build
 * and compares the resulting method, URL, headers or body with exact expected text. Nothing is
 * sent, so the host names are placeholders. Since these builds go without default headers, a
 * header found in a result came from the test itself or from the body builder. Failures are
 * checked by their full error text, except for the invalid method.
 */
#include "sdk/rest/request.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_home.h"

namespace sdk::rest {
namespace {

std::string header(const http::Request& request, const std::string& name) {
  return http::HeaderValue(request.headers, name).value_or("<none>");
}

// NewRequest sets no method, so its row expects the GET that building falls back to.
TEST(RequestTest, MethodsHeadersAndCanonicalNames) {
  static const struct {
    Request (*make)(std::string);
    const char* method;
  } kCases[] = {
      {GetRequest, "GET"}, {PostRequest, "POST"}, {DeleteRequest, "DELETE"}, {NewRequest, "GET"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.method);
    auto built = c.make("http://h/x").Build();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->method, c.method);
  }
  // Both spellings of the custom name land under one canonical key, where Add keeps both values in
  // order, while the second Set replaces the first. The expected list is sorted by name, not by
  // order of calls.
  auto built = NewRequest("http://h/x")
                   .Method("PATCH")
                   .Add("x-custom-NAME", "1")
                   .Add("X-Custom-Name", "2")
                   .Set("content-type", "a")
                   .Set("Content-Type", "b")
                   .Build();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->method, "PATCH");
  EXPECT_EQ(built->headers,
            (http::Headers{{"Content-Type", "b"}, {"X-Custom-Name", "1"}, {"X-Custom-Name", "2"}}));
  // The space is not a valid method byte, so the build fails.
  EXPECT_FALSE(NewRequest("http://h/").Method("GE T").Build());
}

// Each row gives a URL, the parameters added to it and the URL expected. Without added parameters
// the query keeps its order and escapes; with them it is decoded, merged and encoded again, which
// sorts the keys, turns "%7e" into "~" and leaves the fragment at the end.
TEST(RequestTest, QueryMergeRule) {
  static const struct {
    const char* url;
    std::vector<std::pair<std::string, std::string>> add;
    const char* want;
  } kCases[] = {
      {"https://h/p?b=2&a=1&z=%7e", {}, "https://h/p?b=2&a=1&z=%7e"},  // unchanged, byte for byte
      {"https://h/a b/%C3%BC", {}, "https://h/a%20b/%C3%BC"},
      {"", {{"a", "1"}}, ""},
      {"https://h/p?b=2&a=1", {{"a", "3"}}, "https://h/p?a=1&a=3&b=2"},
      {"https://h/p?z=%7e#frag", {{"env_id", "a b&c"}}, "https://h/p?env_id=a+b%26c&z=~#frag"},
      {"https://h/p", {{"b", "1"}, {"a", "2"}, {"b", "0"}}, "https://h/p?a=2&b=1&b=0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    Request request = GetRequest(c.url);
    for (const auto& [k, v] : c.add) request.Query(k, v);
    auto built = request.Build();
    ASSERT_TRUE(built) << built.error().Text();
    EXPECT_EQ(built->url, c.want);
  }
  // URL errors surface from Build, not from the setters, so the chain with Query still runs before
  // the failure shows.
  auto bad = GetRequest("http://a b/").Query("a", "1").Build();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "parse \"http://a b/\": invalid character \" \" in host name");
  auto escape = GetRequest("https://h/not%zzencoded").Build();
  ASSERT_FALSE(escape);
  EXPECT_EQ(escape.error().Text(), R"(parse "https://h/not%zzencoded": invalid URL escape "%zz")");
  auto control = GetRequest("http://h/\x7f").Build();
  ASSERT_FALSE(control);
  EXPECT_EQ(control.error().Text(),
            "parse \"http://h/\x7f\": net/url: invalid control character in URL");
}

// The fields are deliberately not in alphabetical order, so that output in field order differs
// from output with sorted keys.
struct Ordered {
  double z = 0, a = 0, m = 0;
};
// Encoding visits the fields in the order of these calls, which the record case below relies on:
// z, a, m.
void VisitFields(Ordered& r, auto&& field) {
  field("z", r.z);
  field("a", r.a);
  field("m", r.m);
}

// Runs one row per kind of body, from none at all to a record, and expects the exact bytes of
// each.
TEST(RequestTest, CustomBodies) {
  json::Value map = json::Object{{"b", 1}, {"a", "<&>"}, {"c", json::Array{1.5, nullptr, true}}};
  static const struct {
    const char* name;
    std::function<void(Request&)> set;
    const char* want;
  } kCases[] = {
      {"absent", [](Request&) {}, ""},
      {"string as is", [](Request& r) { r.Body("\"plain\" text"); }, "\"plain\" text"},
      {"bytes",
       [](Request& r) {
         // Holds a zero byte and a byte that is not valid UTF-8, to show that raw bytes pass
         // through unchanged.
         r.Body(Bytes{{0x00, 0xff, 'a'}});
       },
       "\0\xff"
       "a"},
      {"stream", [](Request& r) { r.Body(std::make_shared<std::istringstream>("streamed")); },
       "streamed"},
      {"json map sorted", [&map](Request& r) { r.Body(map); },
       R"({"a":"\u003c\u0026\u003e","b":1,"c":[1.5,null,true]})"},
      {"record keeps field order",
       [](Request& r) {
         // The values also cover number formats: very large and very small ones come out with an
         // exponent, 0.1 without.
         r.Body(Ordered{1e21, 1e-7, 0.1});
       },
       R"({"z":1e+21,"a":1e-7,"m":0.1})"},
      {"numbers read from text keep their digits",
       [](Request& r) {
         // The id is above the signed 64-bit maximum of 9223372036854775807, and the ratio has
         // more digits than a double can carry, so passing either through a double would not
         // preserve its text.
         r.Body(*json::Parse(
             R"({"id":12345678901234567890,"ratio":0.1000000000000000055511151231257827})"));
       },
       R"({"id":12345678901234567890,"ratio":0.1000000000000000055511151231257827})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Request request = PostRequest("http://h/");
    c.set(request);
    auto built = request.Build();
    ASSERT_TRUE(built) << built.error().Text();
    // The expected bytes begin with a zero, at which a conversion from const char* would stop and
    // give an empty string, so this row passes the length 3. The literal is split because "\xffa"
    // would read as a single hex escape.
    std::string want = std::string(c.name) == "bytes" ? std::string(
                                                            "\0\xff"
                                                            "a",
                                                            3)
                                                      : c.want;
    EXPECT_EQ(built->body, want);
    // A custom body sets no Content-Type of its own, JSON included; that is left to the defaults.
    EXPECT_EQ(header(*built, "Content-Type"), "<none>");
  }
  // Body accepts the NaN; the failure comes when Build encodes the value.
  auto nan = PostRequest("http://h/").Body(json::Value(json::Object{{"x", NAN}})).Build();
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().Text(), "Invalid JSON request: json: unsupported value: NaN or Inf");

  // A JSON body is encoded again on every build, so a request can be re-sent.
  Request twice = PostRequest("http://h/").Body(json::Value(json::Object{{"k", "v"}}));
  EXPECT_EQ(twice.Build()->body, R"({"k":"v"})");
  EXPECT_EQ(twice.Build()->body, R"({"k":"v"})");
}

// Fields come out sorted by key rather than in order of calls, an empty value keeps its "scope=",
// and the custom body is passed over.
TEST(RequestTest, FormFields) {
  auto built = PostRequest("http://h/")
                   .Field("username", "me you")
                   .Field("password", "p&w=")
                   .Field("scope", "")
                   .Body("ignored while fields exist")
                   .Build();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->body, "password=p%26w%3D&scope=&username=me+you");
  EXPECT_EQ(header(*built, "Content-Type"), "application/x-www-form-urlencoded");
}

// Compares a whole multipart body byte for byte, with quotes and backslashes in the names and one
// real file among the contents.
TEST(RequestTest, MultipartWithEscapedNamesAndClosedFiles) {
  testsupport::TempDir dir;
  auto path = dir.Write("a.json", "{\"file\":1}");
  // The test keeps its own share of the stream so that it can see after the build that the file
  // was closed.
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  auto built =
      PostRequest("http://h/upload")
          .File("up\"load", {"we\"ird\\name.json", file, ""})
          .File("other", {"b.txt", std::make_shared<std::istringstream>("bee"), "text/plain"})
          .Field("note", "n1")
          .Build();
  ASSERT_TRUE(built) << built.error().Text();
  EXPECT_FALSE(file->is_open());
  std::string content_type = header(*built, "Content-Type");
  ASSERT_TRUE(content_type.starts_with("multipart/form-data; boundary=")) << content_type;
  std::string boundary = content_type.substr(std::string("multipart/form-data; boundary=").size());
  // Thirty random bytes, two hex digits each.
  EXPECT_EQ(boundary.size(), 60u);
  // The files are ordered by field name, so "other" precedes the field added first; the form field
  // follows all files. The empty type of the JSON file becomes application/octet-stream.
  EXPECT_EQ(built->body,
            "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"other\"; filename=\"b.txt\"\r\n"
                "Content-Type: text/plain\r\n\r\nbee\r\n--" +
                boundary +
                "\r\nContent-Disposition: form-data; name=\"up\\\"load\"; "
                "filename=\"we\\\"ird\\\\name.json\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n{\"file\":1}\r\n--" +
                boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nn1\r\n--" +
                boundary + "--\r\n");
  // Boundaries are random per body.
  auto again = PostRequest("http://h/")
                   .File("f", {"x", std::make_shared<std::istringstream>("x"), ""})
                   .Build();
  EXPECT_NE(header(*again, "Content-Type"), content_type);
}

}  // namespace
}  // namespace sdk::rest
