/*
 * Runs the UAA and IAM token repositories against a fake server and compares what they send and
 * how they sort what comes back. A test routes a canned answer to a path, calls a grant, then
 * inspects the returned token or error, the requests the server recorded, or both. The fixture
 * fixes the client credentials through the environment, so the expected headers and form bodies
 * can be written out exactly. An answer belongs to its path until it is routed again, which is why
 * the tables of cases set the route before each call.
 */
#include <gtest/gtest.h>

#include "sdk/authentication/iam_repository.h"
#include "sdk/authentication/uaa_repository.h"
#include "tests/support/empty_reader.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

namespace sdk::authentication {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

// A host configuration that only knows its authorization endpoint.
class EndpointReader final : public testsupport::EmptyReader {
 public:
  // Filled in by the fixture's SetUp with the address of the running fake server.
  std::string endpoint;
  std::string AuthenticationEndpoint() const override { return endpoint; }
};

// Both repositories reach the same server by different ways: UAA takes its address from the
// reader, while the IAM tests pass a full URL ending in /identity/token.
class TokenClientTest : public ::testing::Test {
 protected:
  void SetUp() override { reader_.endpoint = server_.URL(); }
  // Client credentials as shipped, whatever the machine's environment says.
  testsupport::ScopedEnv uaa_id_{"OFFERWRIGHT_UAA_CLIENT_ID", nullptr};
  testsupport::ScopedEnv uaa_secret_{"OFFERWRIGHT_UAA_CLIENT_SECRET", nullptr};
  testsupport::ScopedEnv iam_id_{"OFFERWRIGHT_IAM_CLIENT_ID", nullptr};
  // A non-empty secret makes the IAM header differ from the UAA one: "cv:zx" encodes to
  // "Y3Y6eng=", while "cf:" with no secret gives "Y2Y6".
  testsupport::ScopedEnv iam_secret_{"OFFERWRIGHT_IAM_CLIENT_SECRET", "zx"};
  FakeServer server_;
  EndpointReader reader_;
  rest::Client client_;
};

// An empty type leaves the bare token with no leading blank. The credentials are the id, a colon
// and the secret in base64, and the colon stays when the secret is empty.
TEST(TokenTest, FullFormAndBasicCredentials) {
  EXPECT_EQ((Token{"abc", "", "bearer"}).Full(), "bearer abc");
  EXPECT_EQ((Token{"abc", "", ""}).Full(), "abc");
  EXPECT_EQ((Token{"", "", ""}).Full(), "");
  EXPECT_EQ(BasicCredentials("cf", ""), "Basic Y2Y6");
  EXPECT_EQ(BasicCredentials("cv", "zx"), "Basic Y3Y6eng=");
}

// The expected bodies list the fields sorted by name, whatever order the repository sets them in,
// and keep an empty scope. Values are form-encoded, so the password "p&w" travels as "p%26w" and
// does not start a new field.
TEST_F(TokenClientTest, UAAGrantsSendTheirFormFields) {
  server_.Route("POST", "/oauth/token",
                {200, {}, R"({"access_token":"at","token_type":"bearer","refresh_token":"rt"})"});
  auto uaa = NewUAARepository(reader_, client_);
  static const struct {
    const char* name;
    std::function<Result<Token>(UAARepository&)> call;
    const char* body;
  } kCases[] = {
      {"refresh", [](UAARepository& r) { return r.RefreshToken("r1"); },
       "grant_type=refresh_token&refresh_token=r1&scope="},
      {"password", [](UAARepository& r) { return r.AuthenticatePassword("me", "p&w"); },
       "grant_type=password&password=p%26w&scope=&username=me"},
      {"password+iam",
       [](UAARepository& r) { return r.AuthenticatePasswordAndConnectIAM("me", "pw", "it"); },
       "connect_to_iam_token=it&grant_type=password&password=pw&scope=&username=me"},
      {"sso", [](UAARepository& r) { return r.AuthenticateSSO("pc"); },
       "grant_type=password&passcode=pc&scope="},
      {"sso+iam", [](UAARepository& r) { return r.AuthenticateSSOAndConnectIAM("pc", "it"); },
       "connect_to_iam_token=it&grant_type=password&passcode=pc&scope="},
      {"apikey", [](UAARepository& r) { return r.AuthenticateAPIKey("k"); },
       "grant_type=password&password=k&scope=&username=apikey"},
      {"iam token", [](UAARepository& r) { return r.AuthenticateWithIAMToken("it"); },
       "grant_type=iam_token&iam_token=it&scope="},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this the count below would include the requests of earlier cases.
    server_.ClearRequests();
    auto token = c.call(uaa);
    ASSERT_TRUE(token) << token.error().Text();
    EXPECT_EQ(token->Full(), "bearer at");
    EXPECT_EQ(token->RefreshToken, "rt");
    auto requests = server_.Requests();
    // One grant is one request: no retry and no second call.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/oauth/token");
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic Y2Y6");  // "cf:" and no secret
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  }
}

// The same refresh is answered in different ways to show what picks the error kind. A body with an
// error code gives an invalid token or a server error, a failed status without a code gives the
// raw body, and a 200 with nothing in it is an error of its own.
TEST_F(TokenClientTest, UAAErrorClasses) {
  auto uaa = NewUAARepository(reader_, client_);
  static const struct {
    int status;
    const char* body;
    const char* text;
    const ErrorKind* kind;
  } kCases[] = {
      {401, R"({"error":"invalid-token","error_description":"expired"})", "Invalid token: expired",
       &kInvalidTokenError},
      {400, R"({"error":"invalid_grant","error_description":"bad credentials"})",
       "Remote server error. Status code: 400, error code: invalid_grant, message: bad credentials",
       &kServerError},
      {502, "Bad Gateway", "Error response from server. Status code: 502; message: Bad Gateway",
       &rest::kErrorResponse},
      {500, "", "Error response from server. Status code: 500; message: ", &rest::kErrorResponse},
      // JSON without an error code on an error status: never tokens.
      {401, R"({"access_token":"stolen","token_type":"bearer"})",
       R"(Error response from server. Status code: 401; message: {"access_token":"stolen","token_type":"bearer"})",
       &rest::kErrorResponse},
      {403, "null", "Error response from server. Status code: 403; message: null",
       &rest::kErrorResponse},
      {200, "", "Post \"{url}/oauth/token\": empty response body", &rest::kEmptyResponseBody},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    server_.Route("POST", "/oauth/token", {c.status, {}, c.body});
    auto token = uaa.RefreshToken("r");
    ASSERT_FALSE(token);
    std::string text = c.text;
    // The server's address is known only at run time, so the expected text carries a
    // five-character placeholder that is replaced here. Rows without it are compared as they
    // stand.
    if (auto at = text.find("{url}"); at != std::string::npos) text.replace(at, 5, server_.URL());
    EXPECT_EQ(token.error().Text(), text);
    EXPECT_TRUE(token.error().Is(*c.kind));
  }
  // A number where the access token should be a string fails the grant, even with status 200.
  server_.Route("POST", "/oauth/token", {200, {}, R"({"access_token":5})"});
  EXPECT_FALSE(uaa.RefreshToken("r"));
}

// The caller's token goes into the header exactly as given, type included, and not the client
// credentials used by the grants. The empty 200 answer is a success here, while for a grant it is
// an error.
TEST_F(TokenClientTest, UAADisconnectIAM) {
  server_.Route("POST", "/oauth/token/disconnect", {200, {}, ""});
  auto uaa = NewUAARepository(reader_, client_);
  ASSERT_TRUE(uaa.DisconnectIAM("bearer abc"));
  auto request = server_.Requests().at(0);
  EXPECT_EQ(request.Header("Authorization"), "bearer abc");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.Header("Content-Length"), "0");

  // Routing the path again replaces the answer above. An error body is sorted as it is for the
  // grants.
  server_.Route("POST", "/oauth/token/disconnect",
                {401, {}, R"({"error":"invalid-token","error_description":"gone"})"});
  auto failed = uaa.DisconnectIAM("bearer abc");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "Invalid token: gone");
}

TEST_F(TokenClientTest, IAMGrantsSendTheirFormFields) {
  server_.Route("POST", "/identity/token",
                {200, {}, R"({"access_token":"iat","refresh_token":"irt","uaa_token":"uat",
                              "uaa_refresh_token":"urt","token_type":"Bearer","expires_in":1})"});
  auto iam = NewIAMAuthRepository({server_.URL() + "/identity/token"}, client_);
  // The part every IAM body shares. The comma in "cloud_iam,uaa" is encoded as %2C, and the secret
  // ends up empty because the fixture clears its variable.
  const std::string common = "response_type=cloud_iam%2Cuaa&uaa_client_id=cf&uaa_client_secret=";
  // Fields are sorted by name, so each grant's own fields fall on either side of the common part.
  // The password case, for example, has grant_type and password before it and username after it.
  static const struct {
    const char* name;
    std::function<Result<IAMTokens>(IAMAuthRepository&)> call;
    const char* before;  // fields sorted before response_type
    const char* after;   // fields sorted after uaa_client_secret
  } kCases[] = {
      {"refresh", [](IAMAuthRepository& r) { return r.RefreshToken("r1"); },
       "grant_type=refresh_token&refresh_token=r1&", ""},
      {"password", [](IAMAuthRepository& r) { return r.AuthenticatePassword("me", "pw"); },
       "grant_type=password&password=pw&", "&username=me"},
      {"apikey", [](IAMAuthRepository& r) { return r.AuthenticateAPIKey("k"); },
       "apikey=k&grant_type=urn%3Aorvane%3Aparams%3Aoauth%3Agrant-type%3Aapikey&", ""},
      {"sso", [](IAMAuthRepository& r) { return r.AuthenticateSSO("pc"); },
       "grant_type=urn%3Aorvane%3Aparams%3Aoauth%3Agrant-type%3Apasscode&passcode=pc&", ""},
      {"link",
       [](IAMAuthRepository& r) {
         // The values are given by position: the body shows the first sent as bss_account and the
         // second as ims_account, so swapping them would link the wrong pair.
         return r.LinkAccounts("r1", {"bss1", "ims1"});
       },
       "bss_account=bss1&grant_type=refresh_token&ims_account=ims1&refresh_token=r1&", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    auto tokens = c.call(iam);
    ASSERT_TRUE(tokens) << tokens.error().Text();
    // The answer has a single token_type, and both tokens are expected to carry it.
    EXPECT_EQ(tokens->IAM.Full(), "Bearer iat");
    EXPECT_EQ(tokens->IAM.RefreshToken, "irt");
    EXPECT_EQ(tokens->UAA.Full(), "Bearer uat");
    EXPECT_EQ(tokens->UAA.RefreshToken, "urt");
    auto request = server_.Requests().at(0);
    EXPECT_EQ(request.body, c.before + common + c.after);
    EXPECT_EQ(request.Header("Authorization"), "Basic Y3Y6eng=");  // "cv:zx"
  }
}

// The first two rows show which text is told: empty details fall back to the message, and details
// that are present win over it. The row with an access token but no error code on a 400 must fail
// with the body as its message.
TEST_F(TokenClientTest, IAMErrorClasses) {
  auto iam = NewIAMAuthRepository({server_.URL() + "/identity/token"}, client_);
  static const struct {
    int status;
    const char* body;
    const char* text;
    // Null where only the text is compared, as for the JSON array that cannot be read as a token
    // answer.
    const ErrorKind* kind;
  } kCases[] = {
      {400, R"({"errorCode":"CVNIM0407E","errorMessage":"expired","errorDetails":""})",
       "Invalid token: expired", &kInvalidTokenError},
      {400, R"({"errorCode":"CVNIM0407E","errorMessage":"m","errorDetails":"details"})",
       "Invalid token: details", &kInvalidTokenError},
      {409, R"({"errorCode":"CVNIM0001E","errorMessage":"conflict"})",
       "Remote server error. Status code: 409, error code: CVNIM0001E, message: conflict",
       &kServerError},
      {500, "oops", "Error response from server. Status code: 500; message: oops",
       &rest::kErrorResponse},
      {400, R"({"access_token":"x"})",
       R"(Error response from server. Status code: 400; message: {"access_token":"x"})",
       &rest::kErrorResponse},
      {200, "[1]", "json: cannot unmarshal array into value of type IAMTokenResponse", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    server_.Route("POST", "/identity/token", {c.status, {}, c.body});
    auto tokens = iam.RefreshToken("r");
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().Text(), c.text);
    if (c.kind != nullptr) {
      EXPECT_TRUE(tokens.error().Is(*c.kind));
    }
  }
}

// What a token service answers is stored and sent in headers: an answer
// that no token holds is a failed grant that names the cause.
TEST_F(TokenClientTest, AnswersNoTokenHoldsAreFailedGrants) {
  auto uaa = NewUAARepository(reader_, client_);
  auto iam = NewIAMAuthRepository({server_.URL() + "/identity/token"}, client_);
  // Also the answer for a token made of blanks and tabs alone, which counts as no token.
  const std::string no_token = "The token service's answer holds no access token.";
  const std::string bad_token =
      "The token service's access token holds characters a bearer token cannot hold.";
  // Each row breaks one rule of a storable answer. Padding may stand only at the end, so both
  // "=abc" and "ab=c" fail, and the long token has 65537 characters, one more than 64 KiB allows.
  // A missing token type is refused just like a wrong one.
  static const struct {
    std::string body;
    std::string text;
  } kCases[] = {
      {R"({"token_type":"bearer"})", no_token},
      {R"({"access_token":" \t ","token_type":"bearer"})", no_token},
      {R"({"access_token":"a\r\nX-Injected: 1","token_type":"bearer"})", bad_token},
      {R"({"access_token":"a\u0000b","token_type":"bearer"})", bad_token},
      {R"({"access_token":"a b","token_type":"bearer"})", bad_token},
      {R"({"access_token":"=abc","token_type":"bearer"})", bad_token},
      {R"({"access_token":"ab=c","token_type":"bearer"})", bad_token},
      {R"({"access_token":")" + std::string(64 * 1024 + 1, 'a') + R"(","token_type":"bearer"})",
       "The token service's access token is longer than 64 KiB."},
      {R"({"access_token":"abc","token_type":"mac"})",
       "The token service's token type is 'mac', not 'bearer'."},
      {R"({"access_token":"abc"})", "The token service's token type is '', not 'bearer'."},
      {R"({"access_token":"abc","token_type":"bearer","refresh_token":"r\nr"})",
       "The token service's refresh token holds characters other than visible ASCII."},
      {R"({"access_token":"abc","token_type":"bearer","refresh_token":"r\u00e9"})",
       "The token service's refresh token holds characters other than visible ASCII."},
  };
  for (const auto& c : kCases) {
    // Shortened so that a failure in the 64 KiB case does not print the whole token.
    SCOPED_TRACE(c.body.substr(0, 80));
    server_.Route("POST", "/oauth/token", {200, {}, c.body});
    auto token = uaa.RefreshToken("r");
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().Text(), c.text);
    // The same body goes to the IAM path and must give the same text. It holds no errorCode and
    // comes with a 200, so it gets as far as the token check.
    server_.Route("POST", "/identity/token", {200, {}, c.body});
    auto tokens = iam.RefreshToken("r");
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().Text(), c.text);
  }
  // Every letter case of "bearer", the whole token68 alphabet, padding.
  server_.Route("POST", "/oauth/token",
                {200,
                 {},
                 R"({"access_token":"aZ09-._~+/==","token_type":"BeArEr",)"
                 R"("refresh_token":"!~\"x"})"});
  // The counterpart of the rows above: two padding signs at the end pass, and so does a refresh
  // token with a quote, since the visible ASCII rule is wider than the one for access tokens.
  auto token = uaa.RefreshToken("r");
  ASSERT_TRUE(token) << token.error().Text();
  // The type keeps the letter case the service used, although it is compared without regard to
  // case.
  EXPECT_EQ(token->Full(), "BeArEr aZ09-._~+/==");
}

// A token request goes to the configured service alone: a redirect answer
// is a failed grant, and nothing reaches the address it names.
TEST_F(TokenClientTest, TokenRequestsFollowNoRedirect) {
  // Stands for the address a redirect names. It answers any request with a usable token, so a
  // client that followed the redirect would succeed and the test would notice.
  FakeServer other;
  other.Fallback([](const testsupport::RecordedRequest&) {
    return Reply{200, {}, R"({"access_token":"stolen","token_type":"bearer"})"};
  });
  auto uaa = NewUAARepository(reader_, client_);
  auto iam = NewIAMAuthRepository({server_.URL() + "/identity/token"}, client_);
  // The list holds both the statuses that keep a POST and its body when followed, 307 and 308, and
  // 303, which turns it into a GET.
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    const std::string target = other.URL() + "/token";
    const std::string text = "The token service answered " + std::to_string(status) +
                             " with a redirect to '" + target +
                             "': token requests never follow redirects.";
    server_.Route("POST", "/oauth/token", {status, {{"Location", target}}, ""});
    auto token = uaa.RefreshToken("r");
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().Text(), text);
    // This body also holds an error code, yet the expected text is the one about the redirect, so
    // the redirect has to be tested first.
    server_.Route("POST", "/identity/token",
                  {status, {{"Location", target}}, R"({"errorCode":"x"})"});
    auto tokens = iam.RefreshToken("r");
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().Text(), text);
  }
  // Checked once after the loop: none of the ten grants may have reached the second server.
  EXPECT_TRUE(other.Requests().empty());
}

// A failed renewal keeps the failure's text and tells where it was sent,
// the status of the answer and whether the service refused the grant, the
// client, or neither.
TEST_F(TokenClientTest, RenewalFailuresSayHowTheServiceTurnedThemDown) {
  // The two services differ on a 401: for UAA the bare "Unauthorized" row counts as the grant
  // refused, for IAM the 401 row counts as the client refused. Server trouble and an empty answer
  // refuse neither, so the grant is not blamed for them.
  static const struct {
    bool iam;
    int status;
    const char* body;
    Refusal refused;
    // Zero where the failure carries no status, as with an invalid token or an empty body, even
    // though the server did send one.
    int answer_status;
  } kCases[] = {
      {false, 401, R"({"error":"invalid-token","error_description":"expired"})", Refusal::kGrant,
       0},
      {false, 400, R"({"error":"invalid_grant","error_description":"spent"})", Refusal::kGrant,
       400},
      {false, 401, "Unauthorized", Refusal::kGrant, 401},
      {false, 503, R"({"error":"server_error","error_description":"down"})", Refusal::kNone, 503},
      {false, 502, "Bad Gateway", Refusal::kNone, 502},
      {false, 200, "", Refusal::kNone, 0},
      {true, 401, R"({"errorCode":"CVNIM0401E","errorMessage":"bad client"})", Refusal::kClient,
       401},
      {true, 400, R"({"errorCode":"CVNIM0407E","errorMessage":"expired"})", Refusal::kGrant, 0},
      {true, 400, R"({"errorCode":"CVNIM0415E","errorMessage":"no such key"})", Refusal::kGrant,
       400},
      {true, 503, R"({"errorCode":"CVNIM9503E","errorMessage":"down"})", Refusal::kNone, 503},
      {true, 500, "oops", Refusal::kNone, 500},
  };
  auto uaa = NewUAARepository(reader_, client_);
  auto iam = NewIAMAuthRepository({server_.URL() + "/identity/token"}, client_);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    const std::string path = c.iam ? "/identity/token" : "/oauth/token";
    server_.Route("POST", path, {c.status, {}, c.body});
    // Both calls get the same answer, so the plain refresh supplies the text that the renewal has
    // to keep.
    std::optional<Error> refreshed, renewed;
    if (c.iam) {
      refreshed = iam.RefreshToken("r").error();
      renewed = iam.Renew("r").error();
    } else {
      refreshed = uaa.RefreshToken("r").error();
      renewed = uaa.Renew("r").error();
    }
    // Must hold before the cast below, whose result is used without a null check.
    ASSERT_TRUE(renewed->Is(kRenewalFailure));
    const auto* failure = renewed->As<RenewalFailure>();
    EXPECT_EQ(renewed->Text(), refreshed->Text());
    // The original failure is kept whole inside the renewal failure, and its text is also the text
    // of the outer error.
    EXPECT_EQ(failure->Cause.Text(), refreshed->Text());
    EXPECT_EQ(failure->TokenURL, server_.URL() + path);
    EXPECT_EQ(failure->Refused, c.refused);
    EXPECT_EQ(failure->StatusCode, c.answer_status);
  }
  // A renewal that succeeds passes the token through. The answer has no refresh token, which is no
  // reason to fail.
  server_.Route("POST", "/oauth/token", {200, {}, R"({"access_token":"a","token_type":"bearer"})"});
  EXPECT_TRUE(uaa.Renew("r"));
}

}  // namespace
}  // namespace sdk::authentication
