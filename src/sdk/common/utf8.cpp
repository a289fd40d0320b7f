#include "sdk/common/utf8.h"

namespace sdk {
namespace {

constexpr DecodedRune kInvalid{U'\uFFFD', 1, false};

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

DecodedRune DecodeRune(std::string_view s) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = at(0);
  if (b0 < 0x80) return {b0, 1, true};
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (s.size() < 2 || !continuation(at(1))) return kInvalid;
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (at(1) & 0x3F)), 2, true};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // E0 needs a second byte of A0..BF (no overlong form), ED one of 80..9F
    // (no surrogate).
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (s.size() < 3 || at(1) < lo || at(1) > hi || !continuation(at(2))) return kInvalid;
    return {static_cast<char32_t>((b0 & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F)), 3,
            true};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // F0 needs 90..BF (no overlong form), F4 80..8F (nothing above U+10FFFF).
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (s.size() < 4 || at(1) < lo || at(1) > hi || !continuation(at(2)) || !continuation(at(3))) {
      return kInvalid;
    }
    return {static_cast<char32_t>((b0 & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 |
                                  (at(3) & 0x3F)),
            4, true};
  }
  return kInvalid;
}

DecodedRune DecodeLastRune(std::string_view s) {
  // A character is at most four bytes long: try each possible start, nearest
  // first, and take the one whose sequence ends exactly at the end.
  size_t end = s.size();
  for (size_t back = 1; back <= 4 && back <= end; ++back) {
    size_t start = end - back;
    unsigned char byte = static_cast<unsigned char>(s[start]);
    if (back < 4 && continuation(byte) && start > 0) continue;
    DecodedRune r = DecodeRune(s.substr(start));
    if (r.valid && r.size == back) return r;
    break;
  }
  return kInvalid;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
      return true;
    default:
      return r >= U'\u2000' && r <= U'\u200A';
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    DecodedRune r = DecodeRune(s);
    if (!r.valid || !IsSpace(r.rune)) break;
    s.remove_prefix(r.size);
  }
  while (!s.empty()) {
    DecodedRune r = DecodeLastRune(s);
    if (!r.valid || !IsSpace(r.rune)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

}  // namespace sdk
