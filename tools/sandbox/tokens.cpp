/*
 * Issues and checks the signed tokens that the token routes hand out. A token is three base64
 * parts joined by dots: a fixed header, the claims and an HMAC-SHA256 over the first two. Issue
 * stamps the claims with the time and the intended use, and Check accepts a token only from the
 * same issuer and for the same use. The issuer keeps no list of tokens, so a verdict depends only
 * on the token, the key, the configured lifetime and the time passed in.
 */
#include "tools/sandbox/tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

#include "sdk/common/base64.h"
#include "sdk/common/strings.h"

namespace sandbox {
namespace {

constexpr int64_t kRefreshLifetime = 30 * 24 * 3600;

// Issue writes these names into the claims and Check compares them, so two uses must never share
// one, or a refresh token would pass as an access token.
std::string_view useName(TokenUse use) {
  switch (use) {
    case TokenUse::kUaaAccess:
      return "uaa_access";
    case TokenUse::kUaaRefresh:
      return "uaa_refresh";
    case TokenUse::kIamAccess:
      return "iam_access";
    case TokenUse::kIamRefresh:
      return "iam_refresh";
  }
  return "";
}

std::optional<int64_t> integerClaim(const sdk::json::Object& claims, std::string_view key) {
  const sdk::json::Value* v = claims.Find(key);
  if (v == nullptr || !v->IsNumber()) return std::nullopt;
  double d = v->AsNumber();
  // Rejects fractions such as 1.5 as well as infinities and NaN, which have no integer value.
  if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
  return static_cast<int64_t>(d);
}

}  // namespace

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The key is random for each issuer, so tokens from an earlier run fail the signature check.
TokenIssuer::TokenIssuer(int64_t access_ttl_seconds) : access_ttl_(access_ttl_seconds) {
  key_.resize(32);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key_.data()), int(key_.size())) != 1) {
    throw std::runtime_error("no random bytes for the token key");
  }
}

int64_t TokenIssuer::Lifetime(TokenUse use) const {
  return use == TokenUse::kUaaRefresh || use == TokenUse::kIamRefresh ? kRefreshLifetime
                                                                      : access_ttl_;
}

std::string TokenIssuer::sign(std::string_view text) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key_.data(), int(key_.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len);
  return sdk::Base64Encode(std::string_view(reinterpret_cast<const char*>(mac), len), false);
}

std::string TokenIssuer::Issue(TokenUse use, sdk::json::Object claims, int64_t issued_at) const {
  claims.Set("iat", sdk::json::Value(double(issued_at)));
  claims.Set("exp", sdk::json::Value(double(issued_at + Lifetime(use))));
  claims.Set("sandbox_use", sdk::json::Value(useName(use)));
  static const std::string header =
      sdk::Base64Encode(R"({"alg":"HS256","kid":"sandbox","typ":"JWT"})", false);
  // Encoding fails only for non-finite numbers, which the claims never hold.
  std::string payload = sdk::Base64Encode(
      sdk::json::Encode(sdk::json::Value(std::move(claims)), false).value_or("{}"), false);
  std::string text = header + "." + payload;
  return text + "." + sign(text);
}

CheckedToken TokenIssuer::Check(std::string_view token, TokenUse use, int64_t now) const {
  CheckedToken result;
  size_t first = token.find('.');
  size_t last = token.rfind('.');
  // Equal positions mean a single dot, and a token needs at least two.
  if (first == std::string_view::npos || first == last) return result;
  // The signature covers everything before the last dot and is compared before anything is
  // decoded, so only text signed with this key reaches the parser.
  std::string expected = sign(token.substr(0, last));
  std::string_view given = token.substr(last + 1);
  if (given.size() != expected.size() ||
      CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    return result;
  }
  auto payload = sdk::Base64Decode(token.substr(first + 1, last - first - 1));
  if (!payload) return result;
  auto parsed = sdk::json::Parse(*payload);
  if (!parsed || !parsed->IsObject()) return result;
  const sdk::json::Value* kind = parsed->AsObject().Find("sandbox_use");
  if (kind == nullptr || !kind->IsString() || kind->AsString() != useName(use)) return result;
  auto issued = integerClaim(parsed->AsObject(), "iat");
  if (!issued) return result;
  // Claims are filled in for expired tokens too, so callers must look at the status first.
  result.claims = parsed->AsObject();
  // A lifetime of 0 leaves the token valid here: the platform accepts such
  // an access token for one request only.
  int64_t lifetime = Lifetime(use);
  // Age is counted from iat, and exp is not read. With a lifetime of 3600 and iat 1000, the token
  // is valid at 4599 and expired at 4600.
  result.status =
      lifetime > 0 && now - *issued >= lifetime ? TokenCheck::kExpired : TokenCheck::kValid;
  return result;
}

CheckedToken TokenIssuer::CheckHeader(std::string_view authorization, TokenUse use,
                                      int64_t now) const {
  size_t space = authorization.find(' ');
  if (space == std::string_view::npos ||
      !sdk::EqualFold(authorization.substr(0, space), "bearer")) {
    return {};
  }
  return Check(authorization.substr(space + 1), use, now);
}

}  // namespace sandbox
