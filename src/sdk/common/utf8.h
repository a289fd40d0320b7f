// UTF-8 decoding as the terminal measures and trims text and the JSON and
// translation readers check it: one character at a
// time, every byte of an invalid sequence standing on its own. The width of
// text in terminal columns, as tables and the help's columns count it.
#pragma once

#include <cstddef>
#include <string>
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

// The offset of the first byte of `text` that is not part of valid UTF-8
// (as DecodeRune judges it), or std::string_view::npos when there is none.
size_t FirstInvalidByte(std::string_view text);

// `text` made safe to show on a terminal: every control character but tab and
// line feed (C0, DEL and C1) is written as a visible escape ("\x1b",
// "\u009b"), and so is every byte 0x80..0x9F outside a valid sequence, which
// an eight-bit terminal would take for a C1 control. So a text from a server
// or a file can neither move the cursor, clear the screen nor set the window
// title. The colour sequences this program writes itself, exactly (ESC
// "[0m", and ESC "[1;" then 31, 32, 33, 35, 36 or 39 and "m"), are kept as
// they are; all other bytes too.
std::string ShowControls(std::string_view text);

// The terminal columns a character takes: 2 for those Unicode gives the
// East Asian Width W (wide) or F (fullwidth): CJK ideographs, kana, Hangul
// syllables, full-width forms and the emoji shown wide; 1 for every other
// (accented letters, typographic quotes and dashes, "…", "€", combining
// marks and controls alike).
size_t RuneWidth(char32_t rune);

// The terminal columns `text` takes: RuneWidth of each character, 1 for each
// byte of an invalid sequence. Colour escapes count as their characters do:
// remove them first.
size_t TextWidth(std::string_view text);

// Unicode white space: blank, tab, line feed, vertical tab, form feed,
// carriage return, U+0085, U+00A0 and the space separators.
bool IsSpace(char32_t rune);

// `text` without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view text);

}  // namespace sdk
