#include "sdk/common/utf8.h"

#include <algorithm>
#include <iterator>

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

namespace {

struct RuneRange {
  char32_t first;
  char32_t last;
};

// The characters of East Asian Width W and F.
constexpr RuneRange kWide[] = {
#include "sdk/common/east_asian_width.inc"
};

}  // namespace

size_t RuneWidth(char32_t rune) {
  // The first range that does not end before `rune`.
  const RuneRange* range =
      std::lower_bound(std::begin(kWide), std::end(kWide), rune,
                       [](const RuneRange& r, char32_t value) { return r.last < value; });
  return range != std::end(kWide) && range->first <= rune ? 2 : 1;
}

size_t TextWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++width;
      ++i;
      continue;
    }
    DecodedRune r = DecodeRune(text.substr(i));
    width += r.valid ? RuneWidth(r.rune) : 1;
    i += r.size;
  }
  return width;
}

size_t FirstInvalidByte(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    DecodedRune r = DecodeRune(text.substr(i));
    if (!r.valid) return i;
    i += r.size;
  }
  return std::string_view::npos;
}

namespace {

// The length of the colour sequence of this program's own at the start of
// `s`, or 0: ESC "[0m", or ESC "[1;" and one of the colours it writes (31
// red, 32 green, 33 yellow, 35 magenta, 36 cyan, 39 default) and "m". Any
// other sequence (a style such as 8, conceal) is shown, never obeyed.
size_t ownColourSequence(std::string_view s) {
  if (s.starts_with("\x1B[0m")) return 4;
  if (s.size() < 7 || !s.starts_with("\x1B[1;3") || s[6] != 'm') return 0;
  switch (s[5]) {
    case '1':
    case '2':
    case '3':
    case '5':
    case '6':
    case '9':
      return 7;
    default:
      return 0;
  }
}

void appendEscape(std::string& out, std::string_view prefix, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append(prefix);
  out.push_back(kHex[(value >> 4) & 15]);
  out.push_back(kHex[value & 15]);
}

}  // namespace

std::string ShowControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n') {
      out.push_back(static_cast<char>(b));
      ++i;
    } else if (size_t n = b == 0x1B ? ownColourSequence(text.substr(i)) : 0; n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else if (b < 0x80) {  // C0 or DEL
      appendEscape(out, "\\x", b);
      ++i;
    } else if (DecodedRune r = DecodeRune(text.substr(i)); r.valid) {
      if (r.rune <= 0x9F) {
        appendEscape(out, "\\u00", static_cast<unsigned>(r.rune));
      } else {
        out.append(text.substr(i, r.size));
      }
      i += r.size;
    } else {
      if (b <= 0x9F) {
        appendEscape(out, "\\x", b);
      } else {
        out.push_back(static_cast<char>(b));
      }
      ++i;
    }
  }
  return out;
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
