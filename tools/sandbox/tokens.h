// The sandbox's token minting and checking: compact three-part tokens whose
// payload is Base64 JSON claims (readable by any client without a key) and
// whose signature is an HMAC-SHA256 under a key made at start, so tokens of
// another sandbox run, or altered ones, are rejected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/json/value.h"

namespace sandbox {

// What a token is for; carried in the claims and checked on use.
enum class TokenUse { kUaaAccess, kUaaRefresh, kIamAccess, kIamRefresh };

enum class TokenCheck { kValid, kExpired, kInvalid };

struct CheckedToken {
  TokenCheck status = TokenCheck::kInvalid;
  sdk::json::Object claims;  // filled when the signature and use are right
};

class TokenIssuer {
 public:
  // `access_ttl_seconds`: access tokens issued at least this long ago are
  // expired; 0 makes no access token expire by age (the platform spends each
  // on its first use). Refresh tokens live 30 days.
  explicit TokenIssuer(int64_t access_ttl_seconds);

  // A compact token (no type word) for `use` with `claims` plus the issue
  // and expiry times ("iat", "exp"), issued at `issued_at` (Unix seconds).
  std::string Issue(TokenUse use, sdk::json::Object claims, int64_t issued_at) const;

  // Checks a compact token: signature, intended use, and age at `now`.
  CheckedToken Check(std::string_view token, TokenUse use, int64_t now) const;
  // Checks an Authorization header value: "bearer" (any letter case), one
  // blank, and a compact token.
  CheckedToken CheckHeader(std::string_view authorization, TokenUse use, int64_t now) const;

  int64_t access_ttl() const { return access_ttl_; }
  int64_t Lifetime(TokenUse use) const;

 private:
  std::string sign(std::string_view text) const;

  std::string key_;
  int64_t access_ttl_;
};

int64_t NowSeconds();

}  // namespace sandbox
