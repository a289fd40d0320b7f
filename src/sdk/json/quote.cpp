/*
 * Turns arbitrary bytes into a JSON string literal in one pass from left to right. Stretches that
 * need no escape are copied whole; whatever stops a stretch is handled on its own, by escape,
 * replacement or plain copy, and the scan resumes after it. Quote runs the same writer over a
 * fresh string.
 */
#include "sdk/json/quote.h"

#include <cstdint>

#include "sdk/common/utf8.h"

namespace sdk::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, uint32_t cp) {
  out += "\\u";
  out += kHex[(cp >> 12) & 0xF];
  out += kHex[(cp >> 8) & 0xF];
  out += kHex[(cp >> 4) & 0xF];
  out += kHex[cp & 0xF];
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    // A run of printable ASCII that needs no escape goes out in one piece.
    size_t run = i;
    while (run < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') break;
      ++run;
    }
    if (run > i) {
      out.append(s.substr(i, run - i));
      i = run;
      continue;
    }
    unsigned char byte = static_cast<unsigned char>(s[i]);
    DecodedRune rune = byte < 0x80 ? DecodedRune{byte, 1, true} : DecodeRune(s.substr(i));
    uint32_t cp = rune.rune;
    size_t len = rune.size;
    if (!rune.valid) {
      out += "\\ufffd";
      // Only one byte is passed over, so decoding starts again at the very next one: FF FE yields
      // two replacements.
      ++i;
      continue;
    }
    if (len == 1) {
      char c = s[i];
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          appendUnicodeEscape(out, cp);
          break;
        default:
          if (cp < 0x20) {
            appendUnicodeEscape(out, cp);
          } else {
            out.push_back(c);
          }
      }
    } else if (cp == 0x2028 || cp == 0x2029) {
      // Legal in JSON, yet line terminators in older JavaScript string literals.
      appendUnicodeEscape(out, cp);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuoted(out, s);
  return out;
}

}  // namespace sdk::json
