#include "sdk/configuration/token_info.h"

#include <array>
#include <optional>
#include <vector>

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

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t pos = s.find(sep);
    parts.push_back(s.substr(0, pos));
    if (pos == std::string_view::npos) return parts;
    s.remove_prefix(pos + 1);
  }
}

constexpr std::array<int8_t, 256> kDecodeTable = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}();

// One segment of standard base64 (RFC 4648, "+" and "/") after its padding
// is restored; nullopt when it does not decode.
std::optional<std::string> base64Decode(std::string_view text) {
  std::string padded(text);
  if (padded.size() % 4 == 2) padded += "==";
  if (padded.size() % 4 == 3) padded += "=";
  if (padded.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(padded.size() / 4 * 3);
  for (size_t i = 0; i < padded.size(); i += 4) {
    const bool last = i + 4 == padded.size();
    int pad = 0;
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(padded[i + k]);
      if (c == '=' && last && k >= 2) {
        // Padding only at the very end: "x=" must be followed by "=" or end.
        if (k == 2 && padded[i + 3] != '=') return std::nullopt;
        ++pad;
        group <<= 6;
        continue;
      }
      if (pad > 0 || kDecodeTable[c] < 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(kDecodeTable[c]);
    }
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

// The payload bytes of a stored token; nullopt when the payload does not
// decode, empty when the token has not the expected shape.
std::optional<std::string> decodeAccessToken(std::string_view token) {
  auto words = split(token, ' ');
  if (words.size() < 2) return std::string();
  auto segments = split(words[1], '.');
  if (segments.size() < 3) return std::string();
  return base64Decode(segments[1]);
}

template <class Info>
Info decodeClaims(std::string_view token) {
  Info info;
  auto payload = decodeAccessToken(token);
  if (!payload) return Info();
  if (!json::DecodeRecord(std::string_view(*payload), info)) return Info();
  return info;
}

}  // namespace

IAMTokenInfo NewIAMTokenInfo(std::string_view token) { return decodeClaims<IAMTokenInfo>(token); }

UAATokenInfo NewUAATokenInfo(std::string_view token) { return decodeClaims<UAATokenInfo>(token); }

}  // namespace sdk::configuration
