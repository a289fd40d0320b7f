#include "sdk/terminal/table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "sdk/terminal/colors.h"
#include "tests/support/temp_home.h"

namespace sdk::terminal {
namespace {

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetColorsForTesting(false); }  // plain text
  void TearDown() override { ResetColorsForTesting(false); }

  std::ostringstream out_;
};

TEST_F(TableTest, HeaderAndRowWithColours) {
  testsupport::ScopedEnv env("CIRROVA_COLOR", "true");
  InitColorSupport();
  PrintableTable table(out_, {"Name", "ID"});
  table.Add({"broker-one", "1"});
  table.Print();
  EXPECT_EQ(out_.str(), "\x1B[1;39mName\x1B[0m" + std::string(6 + 3, ' ') +
                            "\x1B[1;39mID\x1B[0m   \n"
                            "\x1B[1;36mbroker-one\x1B[0m   1   \n");
}

TEST_F(TableTest, HeaderAndRowWithoutColours) {
  PrintableTable table(out_, {"Name", "ID"});
  table.Add({"broker-one", "1"});
  table.Print();
  EXPECT_EQ(out_.str(),
            "Name         ID   \n"
            "broker-one   1   \n");
}

TEST(DisplayWidthTest, CountsTerminalColumns) {
  struct Case {
    const char* text;
    size_t want;
  };
  static const Case kCases[] = {
      {"abc", 3},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6},  // three CJK ideographs
      {"\xF0\x9F\x98\x80", 2},                      // an emoji of East Asian Width W
      {"\xC3\xA9", 1},                              // one accented letter
      {"\xEF\xBD\x81", 2},                          // a full-width letter
      {"\xFF\xFE", 2},                              // invalid bytes count one each
      {"\xE6\x97", 2},                              // a truncated sequence too
      {"\xED\xA0\x80", 3},                          // an encoded surrogate is invalid
      {"\xE0\x80\x80", 3},                          // so is an overlong form
      {"\x1B[1;36m\xE6\x97\xA5\x1B[0m", 2},         // escapes take no room
      {"", 0},
      // Long texts, where plain ASCII is checked eight bytes at a time: the
      // one byte that is not plain is found wherever it sits.
      {"0123456789abcdefghij", 20},
      {"0123456789abcdefgh\xC3\xA9", 19},
      {"01234567\xE6\x97\xA5"
       "89abcdef",
       18},
      {"0123456\x1B[1m789abcdef\x1B[0m", 16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(DisplayWidth(c.text), c.want);
  }
}

TEST_F(TableTest, AlignsByDisplayWidth) {
  PrintableTable table(out_, {"Name", "Note"});
  table.Add({"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "cjk"});  // 6 columns
  table.Add({"\xF0\x9F\x98\x80", "emoji"});                    // 2 columns
  table.Add({"caf\xC3\xA9", "accent"});                        // 4 columns
  table.Add({EntityNameColor("coloured"), "pre-coloured"});    // 8 columns
  table.Print();
  EXPECT_EQ(out_.str(),
            "Name       Note   \n"
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E     cjk   \n"
            "\xF0\x9F\x98\x80         emoji   \n"
            "caf\xC3\xA9       accent   \n"
            "coloured   pre-coloured   \n");
}

// A typographic apostrophe, a dash or a euro sign is as wide as a letter:
// the column stays where it was.
TEST_F(TableTest, PunctuationThatIsNotWideTakesOneColumn) {
  PrintableTable table(out_, {"Name", "Note"});
  table.Add({"it\u2019s", "x"});
  table.Add({"5\u20ac\u2014\u2026", "y"});
  table.Add({"abcd", "z"});
  table.Print();
  EXPECT_EQ(out_.str(),
            "Name   Note   \n"
            "it\u2019s   x   \n"
            "5\u20ac\u2014\u2026   y   \n"
            "abcd   z   \n");
}

TEST_F(TableTest, PreColouredCellsAlignByVisibleText) {
  testsupport::ScopedEnv env("CIRROVA_COLOR", "true");
  InitColorSupport();
  PrintableTable table(out_, {"A", "B", "C"});
  table.Add({"x", EntityNameColor("name"), "z"});
  table.Add({"y", "longer", "z"});
  table.Print();
  const std::string h = "\x1B[1;39m", c = "\x1B[1;36m", e = "\x1B[0m";
  EXPECT_EQ(out_.str(), h + "A" + e + "   " + h + "B" + e + "        " + h + "C" + e + "   \n" + c +
                            "x" + e + "   " + c + "name" + e + "     z   \n" + c + "y" + e +
                            "   longer   z   \n");
  EXPECT_EQ(Decolorize(out_.str()),
            "A   B        C   \n"
            "x   name     z   \n"
            "y   longer   z   \n");
}

TEST_F(TableTest, MultiLineCellsSpreadOverLines) {
  PrintableTable table(out_, {"K", "V"});
  table.Add({"a\nbb", "x"});
  table.Add({"c", "one\ntwo\n"});
  table.Print();
  EXPECT_EQ(out_.str(),
            "K    V   \n"
            "a    x   \n"
            "bb      \n"
            "c    one   \n"
            "     two   \n"
            "        \n");
}

TEST_F(TableTest, EmptyAndShortRows) {
  PrintableTable table(out_, {"One", "Two", "Three"});
  table.Add({});        // nothing
  table.Add({"", ""});  // one row of empty cells
  table.Add({"only"});  // fewer cells than headers
  table.Print();
  EXPECT_EQ(out_.str(),
            "One    Two   Three   \n"
            "       "   // an empty cell filled to 4 columns, then three spaces
            "      \n"  // filled to 3, then three spaces; the last cell is empty
            "only   \n");
}

TEST_F(TableTest, PrintsInBatchesUnderOneHeader) {
  PrintableTable table(out_, {"Name", "ID"});
  table.Print();
  EXPECT_EQ(out_.str(), "Name   ID   \n") << "a fresh table prints its header alone";
  table.Print();
  EXPECT_EQ(out_.str(), "Name   ID   \n") << "nothing new, nothing written";

  table.Add({"a", "1"});
  table.Print();
  table.Add({"much-longer", "2"});
  table.Add({"b", "3"});
  table.Print();
  table.Add({"c", "4"});
  table.Print();
  EXPECT_EQ(out_.str(),
            "Name   ID   \n"
            "a      1   \n"
            "much-longer   2   \n"
            "b             3   \n"
            "c             4   \n");
}

// A table larger than one written piece prints every line whole.
TEST_F(TableTest, LongTablesPrintEveryLineWhole) {
  PrintableTable table(out_, {"N", "Text"});
  const std::string text(50, 'x');
  for (int n = 0; n < 20000; ++n) table.Add({std::to_string(n), text});
  table.Print();
  std::istringstream lines(out_.str());
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "N       Text   ");
  for (int n = 0; n < 20000; ++n) {
    ASSERT_TRUE(std::getline(lines, line));
    std::string want = std::to_string(n);
    want += std::string(8 - want.size(), ' ') + text + "   ";
    ASSERT_EQ(line, want);
  }
  EXPECT_FALSE(std::getline(lines, line));
}

// A line longer than a written piece is laid out whole, in order.
TEST_F(TableTest, LineLongerThanAPiece) {
  PrintableTable table(out_, {"N", "Text"});
  const std::string huge(200000, 'y');
  table.Add({"a", "short"});
  table.Add({"b", huge});
  table.Add({"c", "end"});
  table.Print();
  EXPECT_EQ(out_.str(), "N   Text   \na   short   \nb   " + huge + "   \nc   end   \n");
}

TEST_F(TableTest, CellsBeyondTheHeadersPrintUnfilled) {
  // Callers never pass more cells than headers; should one, the extra cells
  // print like last-column cells rather than break the table.
  PrintableTable table(out_, {"A", "B"});
  table.Add({"x", "y", "zzz", "w"});
  table.Add({"x", "yy"});
  table.Print();
  EXPECT_EQ(out_.str(),
            "A   B   \n"
            "x   y   zzz   w   \n"
            "x   yy   \n");
}

}  // namespace
}  // namespace sdk::terminal

namespace sdk::terminal {
namespace {

// Every line's display width.
std::vector<size_t> lineWidths(const std::string& text) {
  std::vector<size_t> widths;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) widths.push_back(DisplayWidth(line));
  return widths;
}

TEST(FitTest, FreeTextColumnsAreCutWidestFirstAndNothingElse) {
  // Plain columns take "id" 2+3 and "state" 5+3: 13 columns.
  const std::string short_text = "a short one";                    // 11
  const std::string long_text = "a much longer description here";  // 30
  struct Case {
    size_t fit;
    std::string want;
  };
  // Unfitted, the widest line is 13 + 11+3 + 30+3 = 60 columns.
  const Case cases[] = {
      {0,
       "id   state   short         long   \n"
       "x    up      a short one   a much longer description here   \n"},
      {60,
       "id   state   short         long   \n"
       "x    up      a short one   a much longer description here   \n"},
      // 10 columns less: all from the widest. The ellipsis takes one.
      {50,
       "id   state   short         long   \n"
       "x    up      a short one   a much longer descr\xE2\x80\xA6   \n"},
      // Down to where both are as wide, then both in turn.
      {36,
       "id   state   short      long   \n"
       "x    up      a short\xE2\x80\xA6   a much l\xE2\x80\xA6   \n"},
      // Headers too, down to one character and the ellipsis; what still
      // does not fit wraps as it would.
      {10,
       "id   state   s\xE2\x80\xA6   l\xE2\x80\xA6   \n"
       "x    up      a\xE2\x80\xA6   a\xE2\x80\xA6   \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fit);
    std::ostringstream out;
    PrintableTable table(out, {"id", "state", "short", "long"}, c.fit);
    table.SetFreeText({2, 3});
    table.Add({"x", "up", short_text, long_text});
    table.Print();
    EXPECT_EQ(out.str(), c.want);
    if (c.fit >= 36) {
      for (size_t width : lineWidths(out.str())) EXPECT_LE(width, c.fit);
    }
  }
  // Without free-text columns nothing is cut.
  std::ostringstream out;
  PrintableTable table(out, {"id", "long"}, 10);
  table.Add({"x", long_text});
  table.Print();
  EXPECT_EQ(out.str(), "id   long   \nx    " + long_text + "   \n");
}

TEST(FitTest, CutToWidthMeasuresAsTheTableDoes) {
  const std::string ellipsis = "\xE2\x80\xA6";
  // The ellipsis takes what DisplayWidth says it takes.
  const size_t e = DisplayWidth(ellipsis);
  EXPECT_EQ(CutToWidth("abcdef", 6), "abcdef");
  EXPECT_EQ(CutToWidth("abcdef", 5), std::string("abcdef").substr(0, 5 - e) + ellipsis);
  // A wide character is never split, nor left out of the count.
  const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 6 columns
  for (size_t width = 0; width <= 6; ++width) {
    SCOPED_TRACE(width);
    EXPECT_LE(DisplayWidth(CutToWidth(cjk, width)), width);
  }
  EXPECT_EQ(CutToWidth("\x1B[1mabcdef\x1B[0m", 4), "abc" + ellipsis);
}

TEST(FitTest, TerminalWidthFallsBackToColumns) {
  // Tests do not run with a terminal on standard output.
  if (::isatty(1)) GTEST_SKIP();
  testsupport::ScopedEnv columns("COLUMNS", "97");
  EXPECT_EQ(TerminalWidth(), 97u);
  for (const char* bad : {"", "0", "-3", "abc"}) {
    testsupport::ScopedEnv env("COLUMNS", bad);
    EXPECT_EQ(TerminalWidth(), 0u) << bad;
  }
}

}  // namespace
}  // namespace sdk::terminal
