/*
 * Runs the REST client against a fake HTTP server and checks both directions. The first three
 * tests look at what comes back: how status, body and the chosen target together decide between
 * success, a decoded error object and an error text. The remaining ones look at what goes out, by
 * sending requests to a server that accepts whatever path it is asked for and then reading its
 * record of headers, bodies and query strings. Expected addresses are put together at run time
 * from the server's URL.
 */
#include "sdk/rest/client.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/support/fake_server.h"

namespace sdk::rest {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

// Each row pairs an answer with a target. The client first splits by status, 299 still being a
// success and 300 not, and only then looks at the body.
TEST(ClientTest, OutcomeByStatusAndTarget) {
  FakeServer server;
  enum class Target { kNone, kJson, kSink };
  // An error body must decode as a whole, so "denied" falls back to the status text, while a
  // success body needs only its first value: {"a":1} followed by other text passes. A blank body
  // is an error only when a JSON target waits for it.
  static const struct {
    const char* name;
    int status;
    const char* body;
    Target target;
    bool error_target;
    const char* want_error;  // nullptr: success; {url}: the address asked for
  } kCases[] = {
      {"204 with json target", 204, "", Target::kJson, false, "Get \"{url}\": empty response body"},
      {"204 without target", 204, "", Target::kNone, false, nullptr},
      {"200 blank body", 200, " \n", Target::kJson, false, "Get \"{url}\": empty response body"},
      {"500 empty body", 500, "", Target::kNone, false,
       "Error response from server. Status code: 500; message: "},
      {"401 decodes into error target", 401, R"({"error":"bad"})", Target::kJson, true, nullptr},
      {"401 plain text with error target", 401, "denied", Target::kJson, true,
       "Error response from server. Status code: 401; message: denied"},
      {"404 json without error target", 404, R"({"error":"x"})", Target::kJson, false,
       "Error response from server. Status code: 404; message: {\"error\":\"x\"}"},
      {"300 is an error", 300, "multiple", Target::kNone, false,
       "Error response from server. Status code: 300; message: multiple"},
      {"299 is a success", 299, R"({"a":2})", Target::kJson, false, nullptr},
      {"200 text after the value is not examined", 200, R"({"a":1} trailing {)", Target::kJson,
       false, nullptr},
      {"200 into a sink", 200, "raw bytes", Target::kSink, false, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same path is routed anew for each row, so the latest answer has to replace the one
    // before.
    server.Route("GET", "/r", {c.status, {}, c.body});
    Client client;
    // Fresh for each row, so that a value left by an earlier row cannot satisfy a later check. The
    // targets refer to these objects and fill them during Do, so they must outlive the call.
    json::Value result, error_object;
    std::ostringstream sink;
    ResultTarget target;
    if (c.target == Target::kJson) target = ResultTarget(result);
    if (c.target == Target::kSink) target = ResultTarget(sink);
    std::optional<JSONTarget> error_target;
    if (c.error_target) error_target = JSONTarget(error_object);
    auto request = GetRequest(server.URL() + "/r");
    auto outcome = client.Do(request, target, error_target);
    // The response must be there for the error rows too; only a failure to build or send leaves it
    // out.
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->status_code, c.status);
    if (c.want_error == nullptr) {
      // The streamed text is evaluated only when the expectation fails, which is when an error
      // exists to be read.
      EXPECT_TRUE(outcome) << outcome.error->Text();
    } else {
      ASSERT_FALSE(outcome);
      std::string want = c.want_error;
      // The 5 is the length of "{url}". Rows without the marker, such as the 500 one, are compared
      // as they stand.
      if (auto at = want.find("{url}"); at != std::string::npos) {
        want.replace(at, 5, server.URL() + "/r");
      }
      EXPECT_EQ(outcome.error->Text(), want);
    }
    // The name is made a std::string so that the text is compared, not the pointers.
    if (std::string(c.name) == "401 decodes into error target") {
      EXPECT_EQ(error_object.AsObject().Find("error")->AsString(), "bad");
    }
    if (std::string(c.name) == "299 is a success") {
      EXPECT_EQ(result.AsObject().Find("a")->AsNumber(), 2);
    }
    if (std::string(c.name) == "200 text after the value is not examined") {
      EXPECT_EQ(result.AsObject().Find("a")->AsNumber(), 1);
    }
    if (c.target == Target::kSink) {
      EXPECT_EQ(sink.str(), c.body);
    }
  }
}

TEST(ClientTest, ErrorKindsAndDecoderErrors) {
  FakeServer server;
  server.Route("GET", "/empty", {204, {}, ""});
  server.Route("GET", "/fail", {503, {}, "down"});
  server.Route("GET", "/text", {200, {}, "not json"});
  Client client;
  json::Value value;
  auto empty = GetRequest(server.URL() + "/empty");
  // The value turns into a JSON target by itself. Without one, the empty 204 would count as a
  // success.
  auto outcome = client.Do(empty, value);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error->Is(kEmptyResponseBody));

  auto fail = GetRequest(server.URL() + "/fail");
  outcome = client.Do(fail);
  ASSERT_FALSE(outcome);
  // Stops here if the kind is wrong, because the next lines follow the pointer to the error's
  // detail.
  ASSERT_TRUE(outcome.error->Is(kErrorResponse));
  EXPECT_EQ(outcome.error->As<ErrorResponse>()->StatusCode, 503);
  EXPECT_EQ(outcome.error->As<ErrorResponse>()->Message, "down");

  // An answer that is no JSON at all names the request it answered; one of
  // the wrong shape keeps the message that names the field.
  auto text = GetRequest(server.URL() + "/text");
  // The reader takes the n of "not json" for the start of null and stops at the second character,
  // o, where it expects u: hence column 2.
  outcome = client.Do(text, value);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error->Text(),
            "Get \"" + server.URL() +
                "/text\": the answer is not valid JSON: invalid character 'o' in literal null "
                "(expecting 'u') at line 1, column 2");
  server.Route("POST", "/number", {200, {}, R"({"name":7})"});
  std::map<std::string, std::string> names;
  // {"name":7} is valid JSON of the wrong shape: decoding into a map of strings fails but a plain
  // parse succeeds, so the decoder's message comes back without the request's name.
  outcome = client.Do(PostRequest(server.URL() + "/number"), names);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error->Text(), "cannot unmarshal number into field name of type string");

  // A record decoder that refuses the shape: its error is returned.
  auto shaped = GetRequest(server.URL() + "/fail");
  server.Route("GET", "/list", {200, {}, "[1]"});
  auto list = GetRequest(server.URL() + "/list");
  // A function as the target is handed the parsed document. The list [1] parses, so the function's
  // own refusal comes back unchanged.
  outcome = client.Do(list, [](const json::Value& v) -> Result<void> {
    if (!v.IsObject()) return Fail("want an object");
    return {};
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error->Text(), "want an object");

  // Nothing listens: no response and the transport's error.
  int closed_port;
  {
    // The server lives only for this block. Its port was usable a moment ago and has no listener
    // once the server is gone.
    FakeServer gone;
    closed_port = gone.Port();
  }
  auto refused = GetRequest("http://127.0.0.1:" + std::to_string(closed_port) + "/");
  outcome = client.Do(refused);
  ASSERT_FALSE(outcome);
  EXPECT_FALSE(outcome.response);
  // Zero stands for no response, so it cannot be mistaken for a status that a server sent.
  EXPECT_EQ(outcome.StatusCode(), 0);

  // JSON has no form for infinity, so building the request fails and Do returns before sending.
  auto bad = PostRequest(server.URL() + "/").Body(json::Value(INFINITY));
  outcome = client.Do(bad);
  EXPECT_FALSE(outcome.response);
  EXPECT_EQ(outcome.error->Text(), "Invalid JSON request: json: unsupported value: NaN or Inf");
}

// A success answer that is empty, or no JSON at all, says so; the second
// names the request it answered.
TEST(ClientTest, AnswersThatAreNoJSON) {
  FakeServer server;
  // The body is one space, not zero bytes: white space alone counts as empty.
  server.Route("GET", "/empty", {200, {}, " "});
  server.Route("GET", "/text", {200, {}, "not json"});
  server.Route("GET", "/ok", {200, {}, R"({"name":"a"})"});
  Client client;
  std::map<std::string, std::string> names;
  // Sends to the given path with a query and hands back only the error. The query is there to show
  // that the error names the complete address, "?q=1" included.
  auto later = [&](const std::string& path) {
    auto request = GetRequest(server.URL() + path).Query("q", "1");
    auto outcome = client.Do(request, names);
    EXPECT_TRUE(outcome.response);
    return outcome.error;
  };
  auto empty = later("/empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Is(kEmptyResponseBody));
  auto text = later("/text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), "Get \"" + server.URL() +
                              "/text?q=1\": the answer is not valid JSON: invalid character 'o' "
                              "in literal null (expecting 'u') at line 1, column 2");
  // False here means that no error came back, so the name checked next was filled in by this
  // answer.
  EXPECT_FALSE(later("/ok"));
  EXPECT_EQ(names["name"], "a");
}

// A default header yields to the request's own value of the same name. Accept and Content-Type
// become "application/json" when the request leaves them unset, even for a GET without a body.
TEST(ClientTest, DefaultAndExplicitHeaders) {
  FakeServer server;
  server.Fallback([](const testsupport::RecordedRequest&) { return Reply{200, {}, "{}"}; });
  Client client(std::make_shared<http::Sender>());
  client.DefaultHeader.Set("Authorization", "bearer default");
  client.DefaultHeader.Set("User-Agent", "offerwright CLI plugin v 0.2.8 /linux");
  // Add keeps both values where Set would replace the first, and both must reach the server.
  client.DefaultHeader.Add("Accept-Language", "fr-fr");
  client.DefaultHeader.Add("Accept-Language", "fr");

  auto plain = GetRequest(server.URL() + "/a");
  ASSERT_TRUE(client.Do(plain));
  auto own = GetRequest(server.URL() + "/b")
                 .Set("Authorization", "bearer own")
                 .Set("Accept", "text/plain")
                 .Set("Content-Type", "text/csv");
  ASSERT_TRUE(client.Do(own));
  // Changing the defaults between two calls must affect the next request, which is how a renewed
  // token can be used without making a new client.
  client.DefaultHeader.Set("Authorization", "bearer refreshed");
  auto later = GetRequest(server.URL() + "/c");
  ASSERT_TRUE(client.Do(later));

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("Authorization"), "bearer default");
  EXPECT_EQ(requests[0].Header("User-Agent"), "offerwright CLI plugin v 0.2.8 /linux");
  EXPECT_EQ(requests[0].HeaderCount("Accept-Language"), 2u);
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].Header("Authorization"), "bearer own");
  // The count shows that the default was left out and not sent beside the request's own value.
  EXPECT_EQ(requests[1].HeaderCount("Authorization"), 1u);
  EXPECT_EQ(requests[1].Header("Accept"), "text/plain");
  EXPECT_EQ(requests[1].Header("Content-Type"), "text/csv");
  EXPECT_EQ(requests[2].Header("Authorization"), "bearer refreshed");
}

TEST(ClientTest, BodiesOnTheWire) {
  FakeServer server;
  // The 201 has an empty body. That is a success here because the calls below pass no JSON target.
  server.Fallback([](const testsupport::RecordedRequest&) { return Reply{201, {}, ""}; });
  Client client;
  auto text = PostRequest(server.URL() + "/s").Body("just text");
  auto map =
      NewRequest(server.URL() + "/m").Method("PUT").Body(json::Value(json::Object{{"name", "b"}}));
  auto form = PostRequest(server.URL() + "/f").Field("grant_type", "password").Field("scope", "");
  // The quote in the file name tests the escaping in the part's header, and the type left empty is
  // expected on the wire as application/octet-stream.
  auto multi = PostRequest(server.URL() + "/u")
                   .File("file", {"q\"uote.txt", std::make_shared<std::istringstream>("data"), ""})
                   .Field("k", "v");
  // Pointers are used so that the requests themselves are sent, not copies; the map request is
  // needed again afterwards.
  for (Request* request : {&text, &map, &form, &multi}) {
    auto outcome = client.Do(*request);
    ASSERT_TRUE(outcome) << outcome.error->Text();
  }
  // The same JSON request sent again carries the same body.
  ASSERT_TRUE(client.Do(map));

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].body, "just text");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].body, R"({"name":"b"})");
  EXPECT_EQ(requests[2].body, "grant_type=password&scope=");
  EXPECT_EQ(requests[2].Header("Content-Type"), "application/x-www-form-urlencoded");
  std::string content_type = requests[3].Header("Content-Type");
  ASSERT_TRUE(content_type.starts_with("multipart/form-data; boundary=")) << content_type;
  // "multipart/form-data; boundary=" is 30 characters long, so the rest of the header is the
  // boundary, which the test cannot know beforehand.
  std::string boundary = content_type.substr(30);
  EXPECT_NE(requests[3].body.find("Content-Disposition: form-data; name=\"file\"; "
                                  "filename=\"q\\\"uote.txt\"\r\nContent-Type: "
                                  "application/octet-stream\r\n\r\ndata\r\n--" +
                                  boundary),
            std::string::npos)
      << requests[3].body;
  // The last part must be followed by the boundary with two more dashes, the mark that ends a
  // multipart body.
  EXPECT_NE(requests[3].body.find("name=\"k\"\r\n\r\nv\r\n--" + boundary + "--\r\n"),
            std::string::npos);
  // Do takes the request by reference, so this shows that the first sending did not use up its
  // body.
  EXPECT_EQ(requests[4].body, requests[1].body);
}

TEST(ClientTest, QueryOnTheWire) {
  FakeServer server;
  server.Fallback([](const testsupport::RecordedRequest&) { return Reply{200, {}, ""}; });
  Client client;
  // With nothing to add, the query must go out exactly as written: not sorted, and %7e not
  // rewritten.
  auto unchanged = GetRequest(server.URL() + "/q?b=2&a=1&c=%7e");
  // Adding a parameter rebuilds the query sorted by name, with the value from the address ahead of
  // the added one: b=2&a=1 plus a=3 becomes a=1&a=3&b=2.
  auto merged = GetRequest(server.URL() + "/q?b=2&a=1").Query("a", "3");
  ASSERT_TRUE(client.Do(unchanged));
  ASSERT_TRUE(client.Do(merged));
  auto requests = server.Requests();
  EXPECT_EQ(requests[0].target, "/q?b=2&a=1&c=%7e");
  EXPECT_EQ(requests[1].target, "/q?a=1&a=3&b=2");
}

}  // namespace
}  // namespace sdk::rest
