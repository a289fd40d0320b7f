/*
 * Reads claims from a stored token by dropping its type word, base64-decoding the second of its
 * dot-separated segments and filling a record from the JSON found there. Both public functions run
 * the same template, and the VisitFields overloads pair JSON keys with record members. A payload
 * that fails to decode at either stage gives a default record.
 */
#include "sdk/configuration/token_info.h"

#include <optional>
#include <vector>

#include "sdk/common/base64.h"
#include "sdk/json/record.h"

namespace sdk::configuration {

void VisitFields(AccountsInfo& r, auto&& field) {
  field("bss", r.AccountID);
  field("ims", r.IMSAccountID);
}

void VisitFields(IAMTokenInfo& r, auto&& field) {
  field("iam_id", r.IAMID);
  field("email", r.UserEmail);
  field("account", r.Accounts);
}

void VisitFields(UAATokenInfo& r, auto&& field) {
  field("user_name", r.Username);
  field("email", r.Email);
  field("user_id", r.UserGUID);
}

namespace {

// Empty parts are kept, so "h..s" gives "h", "" and "s"; the parts are views into the caller's
// characters.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t pos = s.find(sep);
    parts.push_back(s.substr(0, pos));
    if (pos == std::string_view::npos) return parts;
    s.remove_prefix(pos + 1);
  }
}

// The payload bytes of a stored token; nullopt when the payload does not
// decode, empty when the token has not the expected shape.
std::optional<std::string> decodeAccessToken(std::string_view token) {
  auto words = split(token, ' ');
  if (words.size() < 2) return std::string();
  auto segments = split(words[1], '.');
  if (segments.size() < 3) return std::string();
  return Base64Decode(segments[1]);
}

template <class Info>
Info decodeClaims(std::string_view token) {
  Info info;
  auto payload = decodeAccessToken(token);
  if (!payload) return Info();
  // Decoding may fail with some fields of info already set, so a fresh record is returned instead.
  if (!json::DecodeRecord(std::string_view(*payload), info)) return Info();
  return info;
}

}  // namespace

IAMTokenInfo NewIAMTokenInfo(std::string_view token) { return decodeClaims<IAMTokenInfo>(token); }

UAATokenInfo NewUAATokenInfo(std::string_view token) { return decodeClaims<UAATokenInfo>(token); }

}  // namespace sdk::configuration
