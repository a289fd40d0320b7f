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

}  // namespace
}  // namespace sdk
