#include "sdk/trace/sanitize.h"

#include <gtest/gtest.h>

namespace sdk::trace {
namespace {

constexpr const char* kHidden = "[PRIVATE DATA HIDDEN]";

TEST(SanitizeTest, MaskingTable) {
  static const struct {
    const char* name;
    std::string in;
    std::string want;
  } kCases[] = {
      {"authorization header", "GET / HTTP/1.1\r\nAuthorization: bearer abc\r\nAccept: */*\r\n",
       "GET / HTTP/1.1\r\nAuthorization: [PRIVATE DATA HIDDEN]\nAccept: */*\r\n"},
      {"x-auth-token header", "X-Auth-Token: abc\r\n", "X-Auth-Token: [PRIVATE DATA HIDDEN]\n"},
      {"credential headers", "Cookie: a=1\r\nset-cookie: b=2\r\nProxy-Authorization: Basic x\r\n",
       "Cookie: [PRIVATE DATA HIDDEN]\nset-cookie: [PRIVATE DATA HIDDEN]\n"
       "Proxy-Authorization: [PRIVATE DATA HIDDEN]\n"},
      {"form password then username", "password=s3cr%26t&username=me",
       "password=[PRIVATE DATA HIDDEN]&username=me"},
      {"form refresh_token last", "grant_type=refresh_token&refresh_token=abc.def",
       "grant_type=refresh_token&refresh_token=[PRIVATE DATA HIDDEN]"},
      {"form apikey", "apikey=k1&x=2", "apikey=[PRIVATE DATA HIDDEN]&x=2"},
      {"form grant fields of the token client",
       "connect_to_iam_token=i1&iam_token=i2&passcode=p&uaa_client_secret=s&scope=",
       "connect_to_iam_token=[PRIVATE DATA HIDDEN]&iam_token=[PRIVATE DATA HIDDEN]&"
       "passcode=[PRIVATE DATA HIDDEN]&uaa_client_secret=[PRIVATE DATA HIDDEN]&scope="},
      {"form fields naming a secret", "client_secret=c1&secret=s2&secret_key=k3&name=secretary",
       "client_secret=[PRIVATE DATA HIDDEN]&secret=[PRIVATE DATA HIDDEN]&"
       "secret_key=[PRIVATE DATA HIDDEN]&name=secretary"},
      {"json keys naming a secret",
       R"({"client_secret":"c1","UAA_Client_Secret": "c2","secrets":["a"],"name":"secret"})",
       R"({"client_secret":"[PRIVATE DATA HIDDEN]","UAA_Client_Secret":"[PRIVATE DATA HIDDEN]",)"
       R"("secrets":["a"],"name":"secret"})"},
      {"json token with number beside", R"({"access_token":"abc","expires_in":3600})",
       R"({"access_token":"[PRIVATE DATA HIDDEN]","expires_in":3600})"},
      {"json keys containing the words",
       R"({"X-Token": "a", "new_password":"b", "APIKey_id" : "c", "Passcode":"d", "name":"e"})",
       R"({"X-Token":"[PRIVATE DATA HIDDEN]", "new_password":"[PRIVATE DATA HIDDEN]", )"
       R"("APIKey_id":"[PRIVATE DATA HIDDEN]", "Passcode":"[PRIVATE DATA HIDDEN]", "name":"e"})"},
      {"json non-string values stay", R"({"token":null,"tokens":["a"],"token_ttl":5})",
       R"({"token":null,"tokens":["a"],"token_ttl":5})"},
      {"url password in a transport error",
       "Get \"http://zu:p@ss,w:d@127.0.0.1:1/x?q=a@b\": refused",
       "Get \"http://zu:[PRIVATE DATA HIDDEN]@127.0.0.1:1/x?q=a@b\": refused"},
      {"urls without a password stay", "https://u@h/a https://h:8443/p@q http://h/x:y@z",
       "https://u@h/a https://h:8443/p@q http://h/x:y@z"},
      {"plain text untouched", "HTTP/1.1 200 OK\r\n\r\n{\"name\":\"tokenless\"}",
       "HTTP/1.1 200 OK\r\n\r\n{\"name\":\"tokenless\"}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sanitize(c.in), c.want);
  }
}

// Secret values that once slipped past a value pattern stopping at the first
// comma or quote: none may survive in any dump.
TEST(SanitizeTest, NoSecretSurvives) {
  static const char* const kSecrets[] = {
      "a,b",
      "x\\\"y,z",
      "back\\\\slash\\\\",
      "ünï©ødé-秘密",
      "\\u0022q\\u0022",
      "line\\nbreak",
      "raw\nline\r\nbreak",
      "tab\tand space ",
      "trailing\\\\",
      "{\\\"nested\\\":1}",
      "",
      "s3cr\xe9t",              // Latin-1
      "\xff\xfe",               // bytes never valid in UTF-8
      "trunc\xc3",              // a sequence cut short
      "surrogate\xed\xa0\x80",  // an encoded surrogate
  };
  static const char* const kKeys[] = {"password", "access_token", "refresh_token", "apikey",
                                      "passcode", "uaa_token",    "Password",      "client_secret"};
  static const char* const kFrames[] = {
      // request body, pretty printed with blanks around the colon
      "POST /x HTTP/1.1\r\nContent-Type: application/json\r\n\r\n{\n  \"%k\" : \"%s\",\n  \"n\": "
      "1\n}",
      // response body, compact, secret last
      "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{\"a\":\"b\",\"%k\":\"%s\"}",
      // truncated body: the value never ends
      "HTTP/1.1 200 OK\r\n\r\n{\"%k\":\"%s",
  };
  for (const char* frame : kFrames) {
    for (const char* key : kKeys) {
      for (const char* secret : kSecrets) {
        // a marker that only the secret carries
        std::string value = std::string("S3CR3T") + secret + "S3CR3T";
        std::string text = frame;
        text.replace(text.find("%k"), 2, key);
        text.replace(text.find("%s"), 2, value);
        SCOPED_TRACE(text);
        std::string out = Sanitize(text);
        EXPECT_EQ(out.find("S3CR3T"), std::string::npos) << out;
        EXPECT_NE(out.find(kHidden), std::string::npos);
      }
    }
  }
}

// A JSON text carried as a string inside the JSON around it: the same
// secrets, escaped once more, are masked there too, the text around them
// kept.
TEST(SanitizeTest, NoSecretSurvivesInJsonInsideAString) {
  static const char* const kSecrets[] = {
      "plain",        "a,b",      "x\\\"y",        "back\\\\slash\\\\",
      "line\\nbreak", "\\u0022q", "{\\\"n\\\":1}", ""};
  // Escaped as a string's content: a backslash or quote gets a backslash.
  auto escaped = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out;
  };
  for (const char* key : {"access_token", "Password", "apikey", "uaa_client_secret"}) {
    for (const char* secret : kSecrets) {
      std::string inner = std::string(R"({"a":"b",")") + key + R"(": ")" + "S3CR3T" + secret +
                          "S3CR3T" + R"(","n":1})";
      std::string text = R"({"data":")" + escaped(inner) + R"(","next":"x"})";
      SCOPED_TRACE(text);
      std::string out = Sanitize(text);
      EXPECT_EQ(out.find("S3CR3T"), std::string::npos) << out;
      EXPECT_EQ(out, R"({"data":"{\"a\":\"b\",\")" + std::string(key) + R"(\":\")" +
                         std::string(kHidden) + R"(\",\"n\":1}","next":"x"})");
    }
  }
  // Cut short inside the value: masked to the end.
  EXPECT_EQ(Sanitize(R"({"d":"{\"token\":\"S3CR3T\\)"),
            R"({"d":"{\"token\":\")" + std::string(kHidden) + R"(\")");
}

// Response bodies are not under this program's control: a byte that is not
// valid UTF-8 must neither stop a mask halfway nor keep it from matching.
TEST(SanitizeTest, BytesThatAreNotUtf8) {
  static const struct {
    const char* name;
    std::string in;
    std::string want;
  } kCases[] = {
      {"header value",
       "Authorization: Bearer ab\xff"
       "cdef\r\nAccept: */*\r\n",
       "Authorization: [PRIVATE DATA HIDDEN]\nAccept: */*\r\n"},
      {"json value in Latin-1", "{\"auth_password\":\"s3cr\xe9t\"}",
       "{\"auth_password\":\"[PRIVATE DATA HIDDEN]\"}"},
      {"json key", "{\"\xff_token\":\"abc\",\"n\":1}",
       "{\"\xff_token\":\"[PRIVATE DATA HIDDEN]\",\"n\":1}"},
      {"form value",
       "password=ab\xfe\xff"
       "cd&user=me",
       "password=[PRIVATE DATA HIDDEN]&user=me"},
      {"text without credentials", "caf\xe9 \xff\xc3\r\n", "caf\xe9 \xff\xc3\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sanitize(c.in), c.want);
  }
}

TEST(SanitizeTest, MaskedJsonStaysWellFormedAroundTheValue) {
  EXPECT_EQ(Sanitize(R"({"password":"a,\"b\\","user":"me"})"),
            R"({"password":"[PRIVATE DATA HIDDEN]","user":"me"})");
}

}  // namespace
}  // namespace sdk::trace
