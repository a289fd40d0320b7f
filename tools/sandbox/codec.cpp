/*
 * Turns bytes into Base64 text and back, and form-encoded text into key and value pairs and back.
 * The two Base64 directions share one alphabet: the encoder indexes it by six-bit value, and the
 * decoder inverts it into a lookup table on each call. Pairs are kept in a vector, so their order
 * and any repeated keys survive parsing and encoding, and a lookup takes the first match. Nothing
 * is kept between calls, and malformed input comes back as an empty optional.
 */
#include "tools/sandbox/codec.h"

#include <array>
#include <cstdint>

#include "sdk/http/url.h"

namespace sandbox {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string Base64Encode(std::string_view bytes, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Three bytes make 24 bits, written as four characters of six bits each: "Man" is 0x4D616E,
  // which gives 19, 22, 5, 46 and so "TWFu".
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                 uint32_t(uint8_t(bytes[i + 2]));
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    if (rest == 2) out += kAlphabet[(n >> 6) & 63];
    // One leftover byte made two characters and needs two signs; two bytes made three and need
    // one.
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single character left over carries six bits, too few for a byte, so no encoder output has
  // this length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::array<int, 256> value;
  value.fill(-1);
  for (size_t i = 0; i < kAlphabet.size(); ++i) value[uint8_t(kAlphabet[i])] = int(i);
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value[uint8_t(c)];
    if (v < 0) return std::nullopt;
    // Bits already written out drift off the top of the unsigned accumulator. At most 12 bits are
    // pending at a time, so none still needed are lost.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::optional<Params> ParseForm(std::string_view text) {
  Params params;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Empty pieces, as in "a=1&&b=2" or after a final "&", are skipped.
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Only the first "=" splits, so "a=b=c" gives the value "b=c"; a key without "=" gets an empty
    // value. Splitting before unescaping keeps an escaped "&" or "=" inside its key or value.
    auto key = sdk::http::Unescape(pair.substr(0, eq), true);
    auto value = sdk::http::Unescape(
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!key || !value) return std::nullopt;
    params.emplace_back(std::move(*key), std::move(*value));
  }
  return params;
}

std::optional<std::string> FindParam(const Params& params, std::string_view key) {
  for (const auto& [k, v] : params) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string EncodeForm(const Params& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out += '&';
    out += sdk::http::QueryEscape(k);
    out += '=';
    out += sdk::http::QueryEscape(v);
  }
  return out;
}

}  // namespace sandbox
