/*
 * Converts between bytes and Base64 text, three bytes to four characters at a time, through a
 * 24-bit group held in an integer. Encoding indexes the alphabet directly, while decoding uses the
 * reverse table built from it at compile time, so the two directions cannot disagree.
 */
#include "sdk/common/base64.h"

#include <array>
#include <cstdint>

namespace sdk {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> kDecodeTable = [] {
  std::array<int8_t, 256> t{};
  // -1 marks a byte outside the alphabet; zero would not do, as it is the value of "A".
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}();

}  // namespace

std::string Base64Encode(std::string_view bytes, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = uint32_t(static_cast<unsigned char>(bytes[i])) << 16 |
                 uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 uint32_t(static_cast<unsigned char>(bytes[i + 2]));
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
            kAlphabet[n & 63]};
  }
  if (size_t rest = bytes.size() - i; rest > 0) {
    // One or two bytes are left. They keep their places at the top of the group, and the zero bits
    // below fill up the last character: "a" gives "YQ", "ab" gives "YWI".
    uint32_t n = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    if (rest == 2) out += kAlphabet[(n >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string padded(text);
  if (padded.size() % 4 == 2) padded += "==";
  if (padded.size() % 4 == 3) padded += "=";
  // What remains is a length of 4n + 1, whose single extra character carries 6 bits, too few for a
  // byte.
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
        // Shifting for "=" too keeps the real bits in place. "YWI=" has the values 24, 22, 8 and a
        // pad, which make 0x616200, and with one pad the first two bytes, "ab", are put out.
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

}  // namespace sdk
