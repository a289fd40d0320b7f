#include "sdk/common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace sdk {
namespace {

constexpr size_t kNone = std::string_view::npos;

TEST(Utf8, FirstInvalidByte) {
  struct Case {
    std::string text;
    size_t at;
  };
  const Case cases[] = {
      {"", kNone},
      {"plain", kNone},
      {"gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD \xF0\x9F\x98\x80", kNone},
      {"\xFF", 0},
      {"ab\xC3", 2},              // cut short at the end
      {"ab\xC3(", 2},             // lead byte without its continuation
      {"\xC3\xBC\x80", 2},        // a continuation byte alone
      {"x\xC0\xAF", 1},           // overlong "/"
      {"x\xED\xA0\x80", 1},       // a surrogate
      {"x\xF4\x90\x80\x80", 1},   // above U+10FFFF
      {"\xEF\xBB\xBF{}", kNone},  // a byte-order mark is valid UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(FirstInvalidByte(c.text), c.at) << c.text;
}

TEST(Utf8, ShowControlsEscapesWhatWouldDriveATerminal) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text, gr\xC3\xBC\xC3\x9F\xE4\xB8\xAD", "plain text, gr\xC3\xBC\xC3\x9F\xE4\xB8\xAD"},
      {"tab\tand\nline feed stay", "tab\tand\nline feed stay"},
      {"\x1B[2Jcleared", "\\x1b[2Jcleared"},
      {"\x1B]0;title\x07", "\\x1b]0;title\\x07"},
      {std::string("nul\0cr\rbs\bdel\x7F", 14), "nul\\x00cr\\x0dbs\\x08del\\x7f"},
      // C1 controls as characters, and as lone bytes an 8-bit terminal reads
      {"csi\xC2\x9B"
       "2J",
       "csi\\u009b2J"},
      {"\x9B"
       "2J",
       "\\x9b2J"},
      {"\xC2\xA0 no-break space stays", "\xC2\xA0 no-break space stays"},
      // other bytes outside UTF-8 pass as they are
      {"\xFF\xC3", "\xFF\xC3"},
      // this program's own colours stay; look-alikes do not
      {"\x1B[1;36mname\x1B[0m", "\x1B[1;36mname\x1B[0m"},
      {"\x1B[31mred\x1B[0m", "\\x1b[31mred\x1B[0m"},
      {"\x1B[1;36", "\\x1b[1;36"},
      {"\x1B[1;8m", "\\x1b[1;8m"},
      // Bold and two digits, but no colour of ours: conceal, blink, reverse.
      {"\x1B[1;08mhidden\x1B[0m", "\\x1b[1;08mhidden\x1B[0m"},
      {"\x1B[1;05m\x1B[1;07m\x1B[1;34m", "\\x1b[1;05m\\x1b[1;07m\\x1b[1;34m"},
      {"\x1B[1;31m\x1B[1;32m\x1B[1;33m\x1B[1;35m\x1B[1;39m",
       "\x1B[1;31m\x1B[1;32m\x1B[1;33m\x1B[1;35m\x1B[1;39m"},
      {"\x1B", "\\x1b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowControls(c.text), c.shown) << c.text;
}

// Both sides of the width rule: East Asian Width W and F take two columns,
// everything else one, however many bytes its UTF-8 form has.
TEST(Utf8, WidthCountsEastAsianWideAndFullwidthDouble) {
  struct Case {
    const char* text;
    size_t want;
    const char* what;
  };
  const Case cases[] = {
      {"\u65e5\u672c\u8a9e", 6, "CJK ideographs"},
      {"\U00020000", 2, "a CJK ideograph beyond the first plane"},
      {"\u3072\u3089\u30ab\u30bf", 8, "hiragana and katakana"},
      {"\ud55c\uad6d", 4, "Hangul syllables"},
      {"\u1100", 2, "a Hangul leading consonant"},
      {"\uff21\uff42\uff11", 6, "full-width forms"},
      {"\u3000", 2, "the ideographic space (F)"},
      {"\U0001F600", 2, "an emoji of East Asian Width W"},
      {"\u231A", 2, "a three-byte emoji of width W"},
      {"\u2764", 1, "an emoji of width N"},
      {"\u2019", 1, "a typographic apostrophe"},
      {"\u2014", 1, "an em dash"},
      {"\u20ac", 1, "the euro sign"},
      {"\u2026", 1, "an ellipsis"},
      {"\u00e9", 1, "an accented letter"},
      {"e\u0301", 2, "a combining mark"},
      {"\uff76", 1, "a half-width katakana"},
      {"\u1160", 1, "the first code point past a wide range"},
      {"\uFFFD", 1, "the replacement character"},
      {"\xFF\xE6\x97", 3, "bytes of invalid sequences, one each"},
      {"a\tb", 3, "controls"},
      {"", 0, "nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextWidth(c.text), c.want) << c.what;
  }
  EXPECT_EQ(RuneWidth(U'\u4e00'), 2u);
  EXPECT_EQ(RuneWidth(U'\U0010FFFF'), 1u);
  EXPECT_EQ(RuneWidth(U'\U0003FFFD'), 2u);
  EXPECT_EQ(RuneWidth(U'\U0003FFFE'), 1u);
}

}  // namespace
}  // namespace sdk
