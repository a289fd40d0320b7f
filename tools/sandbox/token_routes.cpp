// The UAA and IAM token services of the sandbox: client authentication,
// the password, API key, passcode, IAM token and refresh grants, and the
// disconnect call.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "sdk/common/base64.h"
#include "sdk/common/strings.h"
#include "tools/sandbox/platform.h"

namespace sandbox {

using sdk::json::Object;
using sdk::json::Value;

namespace {

// The client this UAA side accepts in uaa(). The same id goes into the claims of UAA tokens, and
// iam() compares it again when a caller asks for UAA tokens there.
constexpr std::string_view kUaaClient = "cf";
constexpr std::string_view kUaaSecret = "";
constexpr std::string_view kIamClient = "cv";
// The IAM side compares these grant types whole. The UAA side has no counterpart for them: it
// takes an API key or a passcode as variants of its password grant.
constexpr std::string_view kApiKeyGrant = "urn:orvane:params:oauth:grant-type:apikey";
constexpr std::string_view kPasscodeGrant = "urn:orvane:params:oauth:grant-type:passcode";

// The size test comes first because CRYPTO_memcmp reads the same number of bytes from both
// buffers. Its running time does not depend on where they differ, which a plain == would not
// promise.
bool secretEquals(std::string_view given, std::string_view expected) {
  return given.size() == expected.size() &&
         CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

// The client id and secret of "Basic" credentials, or nothing.
std::optional<std::pair<std::string, std::string>> basicCredentials(const Request& req) {
  const std::string* header = req.Find("Authorization");
  if (header == nullptr) return std::nullopt;
  std::string_view h = *header;
  // The first space ends the scheme, which is matched without regard to case: "basic Y3Y6YWJj"
  // leaves "Y3Y6YWJj", which decodes to "cv:abc".
  size_t space = h.find(' ');
  if (space == std::string_view::npos || !sdk::EqualFold(h.substr(0, space), "basic")) {
    return std::nullopt;
  }
  auto decoded = sdk::Base64Decode(h.substr(space + 1));
  if (!decoded) return std::nullopt;
  // Only the first colon separates, so a secret may itself contain colons: "cv:a:b" gives the id
  // "cv" and the secret "a:b".
  size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::make_pair(decoded->substr(0, colon), decoded->substr(colon + 1));
}

// Turns 16 random bytes into 32 lowercase hex digits, high half of each byte first, so the byte
// 0xA3 becomes "a3". The result is used as the jti of a token.
std::string randomId() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

Reply methodNotAllowed(Service service) {
  Reply r = ErrorReply(service, 405, "Only POST is served here.");
  // HTTP requires a 405 answer to name the methods the resource does support.
  r.response.headers.push_back({"Allow", "POST"});
  return r;
}

}  // namespace

// Builds the answer shared by every accepted UAA grant and by IAM grants that also ask for UAA
// tokens. The caller passes in the time it used for its checks, so both tokens carry the same
// issue time.
Object Platform::uaaTokens(int64_t now) const {
  const Identity& u = SandboxUser();
  Object claims{{"jti", randomId()},
                {"sub", u.user_id},
                {"user_id", u.user_id},
                {"user_name", u.user_name},
                {"email", u.email},
                {"origin", "sandbox"},
                {"client_id", kUaaClient},
                {"cid", kUaaClient},
                {"zid", "uaa"},
                {"iss", "offerwright-sandbox/uaa"},
                {"scope", sdk::json::Array{Value("cloud_controller.read"),
                                           Value("cloud_controller.write"), Value("openid")}}};
  // The refresh token gets a jti of its own, apart from that of the access token. When rotation is
  // on, these claims are what uaa() hands to spend().
  Object refresh_claims{{"jti", randomId()},
                        {"sub", u.user_id},
                        {"user_id", u.user_id},
                        {"user_name", u.user_name},
                        {"client_id", kUaaClient}};
  // Issue works on its own copy of the claims, so the jti can still be read from them for the last
  // field. That field repeats the jti of the access token, not the one of the refresh token.
  return Object{{"access_token", issuer_.Issue(TokenUse::kUaaAccess, claims, now)},
                {"token_type", "bearer"},
                {"refresh_token", issuer_.Issue(TokenUse::kUaaRefresh, refresh_claims, now)},
                {"expires_in", double(issuer_.access_ttl())},
                {"scope", "cloud_controller.read cloud_controller.write openid"},
                {"jti", claims.Find("jti")->AsString()}};
}

Object Platform::iamTokens(int64_t now) const {
  const Identity& u = SandboxUser();
  Object account{{"bss", u.account_id}, {"ims", u.ims_account_id}, {"valid", true}};
  Object claims{{"jti", randomId()},    {"iam_id", u.iam_id},
                {"id", u.iam_id},       {"sub", u.email},
                {"email", u.email},     {"realmid", "sandbox"},
                {"account", account},   {"client_id", kIamClient},
                {"scope", "cv openid"}, {"iss", "offerwright-sandbox/iam"}};
  // The account goes into the refresh token as well, but iam() compares requested accounts with
  // SandboxUser() and not with this claim.
  Object refresh_claims{{"jti", randomId()}, {"iam_id", u.iam_id}, {"account", account}};
  int64_t ttl = issuer_.access_ttl();
  // The lifetime is given twice, once relative and once absolute: with now at 1000 and a ttl of
  // 3600, expires_in is 3600 and expiration is 4600.
  return Object{{"access_token", issuer_.Issue(TokenUse::kIamAccess, claims, now)},
                {"refresh_token", issuer_.Issue(TokenUse::kIamRefresh, refresh_claims, now)},
                {"token_type", "Bearer"},
                {"expires_in", double(ttl)},
                {"expiration", double(now + ttl)},
                {"scope", "cv openid"}};
}

// Checks run from the outside in: path, method, client credentials, form, then grant. A wrong path
// therefore answers 404 whatever its method, and a grant is looked at only for an authenticated
// client.
Reply Platform::uaa(Call& call) {
  const auto& s = call.segments;
  bool token = s.size() == 2 && s[0] == "oauth" && s[1] == "token";
  bool disconnect = s.size() == 3 && s[0] == "oauth" && s[1] == "token" && s[2] == "disconnect";
  if (!token && !disconnect)
    return ErrorReply(Service::kUaa, 404, "No such resource: " + call.req.path);
  if (call.req.method != "POST") return methodNotAllowed(Service::kUaa);
  int64_t now = NowSeconds();

  // Disconnect has to branch off before the client check, because its Authorization header carries
  // a bearer token where the token call expects Basic credentials. Only a UAA access token passes;
  // a refresh token or an IAM token fails the use check.
  if (disconnect) {
    const std::string* header = call.req.Find("Authorization");
    if (header == nullptr ||
        issuer_.CheckHeader(*header, TokenUse::kUaaAccess, now).status != TokenCheck::kValid) {
      return UaaError(401, "invalid-token", "The access token is not valid or has expired.");
    }
    return JsonReply(200, Object{{"disconnected", true}});
  }

  auto client = basicCredentials(call.req);
  if (!client || client->first != kUaaClient || !secretEquals(client->second, kUaaSecret)) {
    Reply r = UaaError(401, "unauthorized", "Bad client credentials");
    r.response.headers.push_back({"WWW-Authenticate", R"(Basic realm="UAA/client")"});
    return r;
  }
  auto form = ParseForm(call.req.body);
  if (!form) return UaaError(400, "invalid_request", "The form body has a malformed escape.");
  // A missing parameter reads as an empty string, so the two cases look alike here. Where presence
  // itself matters, the code calls FindParam directly.
  auto field = [&](std::string_view key) { return FindParam(*form, key).value_or(""); };
  std::string grant = field("grant_type");
  if (grant.empty()) return UaaError(400, "invalid_request", "A grant type is required.");
  const Identity& u = SandboxUser();

  if (grant == "password") {
    bool ok;
    // The mere presence of a passcode parameter decides the case, so a form with both passcode and
    // password is judged by the passcode alone. After that, the user name "apikey" means that the
    // password field holds the API key.
    if (auto passcode = FindParam(*form, "passcode")) {
      ok = secretEquals(*passcode, credentials_.passcode);
    } else if (field("username") == "apikey") {
      ok = secretEquals(field("password"), credentials_.api_key);
    } else {
      std::string user = field("username");
      ok = (user == u.user_name || user == u.email) &&
           secretEquals(field("password"), credentials_.password);
    }
    if (!ok) return UaaError(401, "unauthorized", "Bad credentials");
    if (auto iam = FindParam(*form, "connect_to_iam_token")) {
      // The token may come with or without its "Bearer " prefix. A bare token contains no space,
      // so CheckHeader turns it down and the plain Check decides.
      if (issuer_.CheckHeader(*iam, TokenUse::kIamAccess, now).status != TokenCheck::kValid &&
          issuer_.Check(*iam, TokenUse::kIamAccess, now).status != TokenCheck::kValid) {
        return UaaError(401, "invalid-token", "The IAM token to connect is not valid.");
      }
    }
  } else if (grant == "iam_token") {
    std::string iam = field("iam_token");
    if (issuer_.CheckHeader(iam, TokenUse::kIamAccess, now).status != TokenCheck::kValid &&
        issuer_.Check(iam, TokenUse::kIamAccess, now).status != TokenCheck::kValid) {
      return UaaError(401, "invalid-token", "The IAM token is not valid or has expired.");
    }
  } else if (grant == "refresh_token") {
    CheckedToken refresh = issuer_.Check(field("refresh_token"), TokenUse::kUaaRefresh, now);
    if (refresh.status != TokenCheck::kValid) {
      return UaaError(401, "invalid-token", "The refresh token is not valid or has expired.");
    }
    // Spending comes after the validity check, so that only a genuine, unexpired token is recorded
    // as used. Without rotation, spend() is never reached and the same refresh token works until
    // it expires.
    if (options_.rotate_refresh_tokens && !spend(refresh.claims)) {
      return UaaError(400, "invalid_grant", "Invalid refresh token: it has been used already.");
    }
  } else {
    return UaaError(400, "unsupported_grant_type", "Unsupported grant type: " + grant);
  }
  // Every accepted grant ends here with a fresh pair of tokens. They describe SandboxUser(), not
  // the claims of the token that was presented.
  return JsonReply(200, uaaTokens(now));
}

// Follows the same order of checks as uaa(), but with its own client. Bad user credentials and bad
// refresh tokens answer 400 here, where uaa() answers 401; only failed client authentication gives
// 401.
Reply Platform::iam(Call& call) {
  const auto& s = call.segments;
  if (!(s.size() == 2 && s[0] == "identity" && s[1] == "token")) {
    return ErrorReply(Service::kIam, 404, "No such resource: " + call.req.path);
  }
  if (call.req.method != "POST") return methodNotAllowed(Service::kIam);
  int64_t now = NowSeconds();

  auto client = basicCredentials(call.req);
  if (!client || client->first != kIamClient ||
      !secretEquals(client->second, credentials_.iam_client_secret)) {
    Reply r = IamError(401, "CVNIM0401E", "Client authentication failed.",
                       "The client id or secret of the Basic credentials is wrong.");
    r.response.headers.push_back({"WWW-Authenticate", R"(Basic realm="IAM")"});
    return r;
  }
  auto form = ParseForm(call.req.body);
  if (!form) return IamError(400, "CVNIM0400E", "The form body has a malformed escape.");
  auto field = [&](std::string_view key) { return FindParam(*form, key).value_or(""); };
  std::string grant = field("grant_type");
  const Identity& u = SandboxUser();

  if (grant == "password") {
    std::string user = field("username");
    if (!((user == u.user_name || user == u.email) &&
          secretEquals(field("password"), credentials_.password))) {
      return IamError(400, "CVNIM0602E", "The credentials you entered for the user are incorrect.");
    }
  } else if (grant == kApiKeyGrant) {
    if (!secretEquals(field("apikey"), credentials_.api_key)) {
      return IamError(400, "CVNIM0415E", "Provided API key could not be found.");
    }
  } else if (grant == kPasscodeGrant) {
    if (!secretEquals(field("passcode"), credentials_.passcode)) {
      return IamError(400, "CVNIM0405E", "The passcode is not valid or has expired.");
    }
  } else if (grant == "refresh_token") {
    CheckedToken refresh = issuer_.Check(field("refresh_token"), TokenUse::kIamRefresh, now);
    if (refresh.status != TokenCheck::kValid) {
      return IamError(400, "CVNIM0407E", "Provided refresh token is not valid or has expired.");
    }
    // Both account parameters are optional: an absent one passes, a present one must match the
    // user's account. This runs before spend(), so a request naming the wrong account does not use
    // up the refresh token.
    for (auto [key, expected] :
         {std::pair{"bss_account", u.account_id}, std::pair{"ims_account", u.ims_account_id}}) {
      if (auto account = FindParam(*form, key); account && *account != expected) {
        return IamError(400, "CVNIM0408E", "The user is not a member of account " + *account + ".");
      }
    }
    if (options_.rotate_refresh_tokens && !spend(refresh.claims)) {
      return IamError(400, "CVNIM0407E", "Provided refresh token is not valid or has expired.",
                      "The refresh token has been used already.");
    }
  } else if (grant.empty()) {
    return IamError(400, "CVNIM0400E", "A grant_type is required.");
  } else {
    return IamError(400, "CVNIM0400E", "Unsupported grant_type '" + grant + "'.");
  }

  Object answer = iamTokens(now);
  bool wants_uaa = false;
  std::string response_type = field("response_type");
  std::string_view types = response_type;
  // Walks a comma-separated list: "cloud_iam,uaa" yields "cloud_iam", then "uaa". Without a comma,
  // substr(0, npos) takes the whole rest. The npos case must then empty the view explicitly, since
  // npos + 1 wraps to 0 and the loop would never end. Items must match exactly, so " uaa" with a
  // space does not count.
  while (!types.empty()) {
    size_t comma = types.find(',');
    if (types.substr(0, comma) == "uaa") wants_uaa = true;
    types = comma == std::string_view::npos ? std::string_view() : types.substr(comma + 1);
  }
  if (wants_uaa) {
    // The Basic credentials only proved the IAM client. UAA tokens belong to another client, so
    // its id and secret must come in the form too.
    if (field("uaa_client_id") != kUaaClient ||
        !secretEquals(field("uaa_client_secret"), kUaaSecret)) {
      return IamError(400, "CVNIM0409E", "The UAA client credentials are not valid.");
    }
    Object uaa = uaaTokens(now);
    // Only the two tokens are taken over; the answer's own expiry, type and scope stay those of
    // the IAM tokens. Both lookups are dereferenced unchecked and rely on uaaTokens() setting
    // these keys.
    answer.Set("uaa_token", *uaa.Find("access_token"));
    answer.Set("uaa_refresh_token", *uaa.Find("refresh_token"));
  }
  return JsonReply(200, answer);
}

}  // namespace sandbox
