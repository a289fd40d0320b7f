// No secret reaches the trace file. Every command family runs with tracing to
// a file against a loopback platform that first refuses the stored tokens, so
// that both token refreshes run too. Credentials travel in headers (bearer
// tokens, Basic client credentials), in cookies the server sets, in form
// bodies (refresh tokens, the UAA client secret) and in JSON bodies (the
// broker password, the token services' answers); each holds commas, quotes,
// backslashes, line breaks where the carrier allows them, and bytes that are
// not UTF-8. Each secret is made of distinct marker words between those
// characters, and the trace may hold none of the words: a secret cut short
// by a masking rule shows as well as a whole one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/binary.h"
#include "tests/e2e/logged_in.h"
#include "tests/e2e/received.h"
#include "tests/support/fake_server.h"

namespace e2e {
namespace {

using testsupport::FakeServer;
using testsupport::RecordedRequest;
using testsupport::Reply;

// A secret: its marker words (which never occur elsewhere) and its text with
// the awkward characters between them.
struct Secret {
  std::string name;
  std::vector<std::string> words;
  std::string raw;   // the secret's bytes
  std::string json;  // the same inside a JSON string
};

// What a secret may hold: anything, or only what a stored token may hold
// (a refresh token is visible ASCII, an access token of the token68 alphabet
// of bearer tokens); the token services' answers are checked for it.
enum class Alphabet { kAny, kVisibleASCII, kToken68 };

// Words zq<n>a, zq<n>b... joined by: comma, double quote, backslash, then a
// line feed (when `line_break`), a byte that is not UTF-8 (a character of two
// bytes when `utf8`, for a text the user writes, which must be UTF-8), an
// ampersand and an equals sign; for a token, only what its alphabet allows.
Secret MakeSecret(std::string name, int n, bool line_break, bool utf8 = false,
                  Alphabet alphabet = Alphabet::kAny) {
  Secret s{std::move(name), {}, {}, {}};
  const std::vector<std::pair<std::string, std::string>> separators = [&] {
    if (alphabet == Alphabet::kToken68) {
      return std::vector<std::pair<std::string, std::string>>{{"-", "-"}, {".", "."}, {"_", "_"},
                                                              {"~", "~"}, {"+", "+"}, {"/", "\\/"}};
    }
    std::vector<std::pair<std::string, std::string>> list{
        {",", ","}, {"\"", "\\\""}, {"\\", "\\\\"}};
    if (alphabet == Alphabet::kAny) {
      if (line_break) list.push_back({"\n", "\\n"});
      list.push_back(utf8 ? std::pair<std::string, std::string>{"\xc3\xbf", "\xc3\xbf"}
                          : std::pair<std::string, std::string>{"\xff", "\xff"});
    }
    list.push_back({"&", "&"});
    list.push_back({"=", "="});
    return list;
  }();
  for (size_t i = 0; i <= separators.size(); ++i) {
    std::string word = "zq" + std::to_string(n) + static_cast<char>('a' + i) + "qz";
    s.words.push_back(word);
    s.raw += word;
    s.json += word;
    if (i < separators.size()) {
      s.raw += separators[i].first;
      s.json += separators[i].second;
    }
  }
  return s;
}

std::string Base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
  }
  if (size_t rest = bytes.size() - i; rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

class Secrets : public testing::Test {
 protected:
  Secrets()
      : uaa_token_(MakeSecret("UAA access token", 1, false)),
        uaa_refresh_(MakeSecret("UAA refresh token", 2, true)),
        iam_token_(MakeSecret("IAM access token", 3, false)),
        iam_refresh_(MakeSecret("IAM refresh token", 4, true)),
        iam_client_secret_(MakeSecret("IAM client secret", 5, true)),
        uaa_client_secret_(MakeSecret("UAA client secret", 6, true)),
        new_uaa_token_(
            MakeSecret("refreshed UAA access token", 7, false, false, Alphabet::kToken68)),
        new_uaa_refresh_(
            MakeSecret("refreshed UAA refresh token", 8, true, false, Alphabet::kVisibleASCII)),
        new_iam_token_(
            MakeSecret("refreshed IAM access token", 9, false, false, Alphabet::kToken68)),
        new_iam_refresh_(
            MakeSecret("refreshed IAM refresh token", 10, true, false, Alphabet::kVisibleASCII)),
        iam_uaa_token_(
            MakeSecret("UAA token of the IAM answer", 11, true, false, Alphabet::kToken68)),
        iam_uaa_refresh_(MakeSecret("UAA refresh token of the IAM answer", 12, true, false,
                                    Alphabet::kVisibleASCII)),
        cookie_(MakeSecret("session cookie", 13, false)),
        broker_password_(MakeSecret("broker password", 14, true, true)) {
    server_.Fallback([this](const RecordedRequest& r) { return answer(r); });
    trace_ = (bin_.Home().Path() / "trace.log").string();
    bin_.SetEnv("CIRROVA_TRACE", trace_.c_str());
    bin_.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", iam_client_secret_.raw.c_str());
    bin_.SetEnv("OFFERWRIGHT_UAA_CLIENT_SECRET", uaa_client_secret_.raw.c_str());
  }

  std::vector<const Secret*> All() const {
    return {&uaa_token_,       &uaa_refresh_,       &iam_token_,
            &iam_refresh_,     &iam_client_secret_, &uaa_client_secret_,
            &new_uaa_token_,   &new_uaa_refresh_,   &new_iam_token_,
            &new_iam_refresh_, &iam_uaa_token_,     &iam_uaa_refresh_,
            &cookie_,          &broker_password_};
  }

  // Fresh host files holding the old tokens, so that every run refreshes.
  void LogInAgain() {
    LogIn(bin_, server_.URL(),
          {.uaa_token = "bearer " + uaa_token_.json,
           .uaa_refresh_token = uaa_refresh_.json,
           .iam_token = "Bearer " + iam_token_.json,
           .iam_refresh_token = iam_refresh_.json});
  }

  std::string description(const std::string& password_json) const {
    return R"({"name":"b","broker_url":"https://broker.example","auth_username":"admin",)"
           R"("auth_password":")" +
           password_json + R"(","visibilities":[{"organization_name":"o"}]})";
  }

  Reply answer(const RecordedRequest& r) {
    std::vector<std::pair<std::string, std::string>> headers{
        {"Set-Cookie", "session=" + cookie_.raw + "; Path=/; HttpOnly"},
        {"Content-Type", "application/json"}};
    auto reply = [&](int status, std::string body) { return Reply{status, headers, body}; };
    if (r.method == "POST" && r.path == "/oauth/token") {
      return reply(200, R"({"access_token":")" + new_uaa_token_.json +
                            R"(","token_type":"bearer","refresh_token":")" + new_uaa_refresh_.json +
                            R"(","expires_in":3600})");
    }
    if (r.method == "POST" && r.path == "/identity/token") {
      return reply(200, R"({"access_token":")" + new_iam_token_.json + R"(","refresh_token":")" +
                            new_iam_refresh_.json + R"(","uaa_token":")" + iam_uaa_token_.json +
                            R"(","uaa_refresh_token":")" + iam_uaa_refresh_.json +
                            R"(","token_type":"Bearer","expires_in":3600})");
    }
    // The stored tokens have expired; the console probe needs none.
    std::string authorization = r.Header("Authorization");
    if (r.path != "/" && (Contains(authorization, uaa_token_.words[0]) ||
                          Contains(authorization, iam_token_.words[0]))) {
      return reply(401, R"({"message":"token expired"})");
    }
    const std::string brokers = "/crv/provisioning/catalog/v2/serviceBrokers";
    if (r.path == brokers + "/echo") {
      // A failure that quotes the request in a body the error handler cannot
      // read: the error's text is the whole body.
      return reply(500, R"({"statusCode":"internal","request":)" + r.body + "}");
    }
    // A broker answer that echoes the password back, as some services do.
    const std::map<std::string, std::pair<int, std::string>> routes = {
        {"GET /", {200, "{}"}},
        {"GET /info", {200, R"({"supports":{"service_broker_cli":true}})"}},
        {"GET " + brokers + "/b",
         {200, R"({"name":"b","created_by":{"user_name":"u","user_id":"i"},"auth_password":")" +
                   broker_password_.json + R"("})"}},
        {"POST " + brokers, {201, R"({"warnings":[]})"}},
        {"PUT " + brokers + "/b", {200, R"({"warnings":[]})"}},
        {"DELETE " + brokers + "/b", {204, ""}},
        {"GET /rest/services/getServiceBrokerInfo/b",
         {200, R"({"name":"b","creatorId":"c","owningOrg":"o","broker_exists":true})"}},
        {"POST /rest/services/newServiceBroker", {201, R"({"warnings":[]})"}},
        {"PUT /rest/services/updateServiceBroker", {200, R"({"warnings":[]})"}},
        {"PUT /rest/services/deleteServiceBroker", {204, ""}},
        {"GET /rest/v2/services",
         {200, R"({"next_url":null,"resources":[{"metadata":{"guid":"g1"},)"
               R"("entity":{"label":"l","description":"an offering"}}]})"}},
        {"DELETE /rest/services/deleteServiceOffering/l", {204, ""}},
        {"GET /rest/templates/registry", {200, R"({"t":"https://templates.example/t.json"})"}},
        {"PUT /rest/templates/t", {201, ""}},
        {"DELETE /rest/templates/t", {204, ""}},
        {"GET /api/v1",
         {200, R"({"resources":[{"id":"svc","name":"svc","kind":"service"}],"next":""})"}},
        {"GET /api/v1/svc", {200, R"({"id":"svc","name":"svc","kind":"service"})"}},
        {"GET /api/v1/svc/*",
         {200, R"({"resources":[{"id":"svc:p","name":"p","kind":"plan"}],"next":""})"}},
        {"GET /api/v1/svc:p/deployment",
         {200, R"({"resources":[{"id":"svc:p:d","name":"d","kind":"deployment",)"
               R"("metadata":{"deployment":{"location":"here"}}}],"next":""})"}},
        {"POST /reload", {200, ""}},
    };
    auto route = routes.find(r.method + " " + r.path);
    if (route == routes.end()) return reply(404, R"({"message":"no route"})");
    return reply(route->second.first, route->second.second);
  }

  FakeServer server_;
  Binary bin_;
  std::string trace_;
  const std::string url_password_ = "zq15pa,zq15pb%22zq15pc;zq15pd@zq15pe";
  Secret uaa_token_, uaa_refresh_, iam_token_, iam_refresh_, iam_client_secret_, uaa_client_secret_,
      new_uaa_token_, new_uaa_refresh_, new_iam_token_, new_iam_refresh_, iam_uaa_token_,
      iam_uaa_refresh_, cookie_, broker_password_;
};

TEST_F(Secrets, TheTraceFileHoldsNone) {
  std::string description_file =
      bin_.Home().Write("broker.json", description(broker_password_.json)).string();
  std::string echo_description = description(broker_password_.json);
  echo_description.replace(echo_description.find(R"("name":"b")"), 10, R"("name":"echo")");
  struct Run {
    std::vector<std::string> args;
    const char* broker_service;  // SERVICE_BROKER_ENDPOINT, or nullptr for the probe
    int status;
  };
  const std::vector<Run> runs = {
      {{"console-api", server_.URL()}, nullptr, 0},
      {{"service-broker", "b"}, nullptr, 0},
      {{"service-broker", "b"}, "ACE", 0},
      {{"service-broker-create", description_file}, nullptr, 0},
      {{"service-broker-create", description_file, "--no-billing"}, "ACE", 0},
      {{"service-broker-update", "b", description(broker_password_.json)}, "BSS", 0},
      {{"service-broker-update", "b", description(broker_password_.json)}, "ACE", 0},
      {{"service-broker-update", "echo", echo_description}, "BSS", 1},
      {{"service-broker-delete", "b", "-f"}, "BSS", 0},
      {{"service-broker-delete", "b", "-f"}, "ACE", 0},
      // A description that is not JSON: the failure is traced too.
      {{"service-broker-create",
        R"({"name":"b","auth_password":")" + broker_password_.json + R"(" "broker_url":"x"})"},
       "BSS",
       1},
      {{"service-offerings", "-d"}, nullptr, 0},
      {{"service-offering", "l"}, nullptr, 0},
      {{"service-offering-delete", "l", "-f"}, nullptr, 0},
      {{"template-registry"}, nullptr, 0},
      {{"template-register", "t", "https://templates.example/t.json"}, nullptr, 0},
      {{"template-deregister", "t", "-f"}, nullptr, 0},
      {{"reload-from-cf", "svc"}, nullptr, 0},
      {{"service-metadata-verify", "--service", "svc"}, nullptr, 0},
      {{"service-metadata-verify"}, nullptr, 0},
  };
  // An endpoint with a password in its URL, on a port where nothing
  // listens: the transport's failure quotes the URL.
  {
    SCOPED_TRACE("an endpoint URL with a password");
    LogInAgain();
    std::string endpoint = "http://zq15user:" + url_password_ + "@127.0.0.1:1";
    bin_.SetEnv("CONSOLE_API_ENDPOINT", endpoint.c_str());
    auto result = bin_.Run({"template-registry"});
    EXPECT_EQ(result.status, 1) << result.out;
    bin_.SetEnv("CONSOLE_API_ENDPOINT", server_.URL().c_str());
  }
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args[0] +
                 (run.broker_service ? std::string(" on ") + run.broker_service : ""));
    LogInAgain();
    bin_.SetEnv("SERVICE_BROKER_ENDPOINT", run.broker_service);
    auto result = bin_.Run(run.args);
    EXPECT_EQ(result.status, run.status) << result.out << result.err;
    // The trace goes to its file only.
    EXPECT_EQ(result.err, "");
  }

  // Each secret was really sent or received (else the test would prove
  // nothing): the server saw the ones that travel to it, and the answers
  // carried the others.
  std::string received = Received(server_);
  for (const Secret* s :
       {&uaa_token_, &uaa_refresh_, &iam_token_, &iam_refresh_, &uaa_client_secret_,
        &new_uaa_token_, &new_iam_token_, &broker_password_}) {
    EXPECT_TRUE(Contains(received, s->words[0])) << s->name << " was never sent";
  }
  EXPECT_TRUE(Contains(received, Base64("cv:" + iam_client_secret_.raw)));

  std::string trace = testsupport::ReadFile(trace_);
  ASSERT_TRUE(Contains(trace, "REQUEST:")) << trace;
  EXPECT_TRUE(Contains(trace, "FAILED"));
  EXPECT_TRUE(Contains(trace, "[PRIVATE DATA HIDDEN]"));
  for (const Secret* s : All()) {
    for (const std::string& word : s->words) {
      size_t at = trace.find(word);
      EXPECT_EQ(at, std::string::npos)
          << s->name << ": \"" << word << "\" is in the trace:\n"
          << trace.substr(at == std::string::npos ? 0 : (at > 300 ? at - 300 : 0), 600);
    }
  }
  EXPECT_FALSE(Contains(trace, "zq15p")) << "the endpoint's password is in the trace";
  // Basic credentials are secrets as well, in their encoded form.
  EXPECT_FALSE(Contains(trace, Base64("cv:" + iam_client_secret_.raw)));
  EXPECT_FALSE(Contains(trace, Base64("cf:" + uaa_client_secret_.raw)));
}

}  // namespace
}  // namespace e2e
