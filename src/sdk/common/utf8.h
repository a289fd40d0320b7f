// UTF-8 decoding as the terminal measures and trims text and the JSON and
// translation readers check it: one character at a
// time, every byte of an invalid sequence standing on its own.
#pragma once

#include <cstddef>
#include <string_view>

namespace sdk {

struct DecodedRune {
  char32_t rune;  // the code point; U+FFFD for an invalid byte
  size_t size;    // bytes taken: the sequence's length, or 1 for an invalid byte
  bool valid;
};

// The first character of `text`, which must not be empty. Overlong forms,
// surrogates and code points above U+10FFFF are invalid.
DecodedRune DecodeRune(std::string_view text);

// The last character of `text`, which must not be empty.
DecodedRune DecodeLastRune(std::string_view text);

// Unicode white space: blank, tab, line feed, vertical tab, form feed,
// carriage return, U+0085, U+00A0 and the space separators.
bool IsSpace(char32_t rune);

// `text` without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view text);

}  // namespace sdk
