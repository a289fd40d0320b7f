/*
 * Runs prompts against in-memory input and compares the stored value, the error and the exact
 * transcript. Most tests go through the fixture, which builds a UI over a StringInput and collects
 * what is written in out_; the conversion helpers and the question table build a Prompt directly
 * with their own streams. Since out_ keeps growing within a test, it is cleared before a later
 * transcript is compared. A looping prompt ends only on an accepted answer or a read error, so the
 * input needs a complete line for each question expected.
 */
#include "sdk/terminal/prompt.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/terminal/colors.h"
#include "sdk/terminal/ui.h"
#include "tests/support/temp_home.h"

namespace sdk::terminal {
namespace {

// Holds one UI at a time: a new call of Answer or MakePrompt replaces it, so a UI, a prompt or
// input_ from an earlier call must not be used afterwards.
class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetColorsForTesting(false); }  // plain text
  // One test turns colors on, so they are reset here as well and do not leak into whatever runs
  // next.
  void TearDown() override { ResetColorsForTesting(false); }

  // A UI answering from `input`, writing to out_.
  UI& Answer(std::string input) {
    auto in = std::make_unique<StringInput>(std::move(input));
    // Taken before the move, because the UI receives the input; the raw pointer lets a test look
    // at what was left unread.
    input_ = in.get();
    ui_ = NewUI(std::move(in), out_);
    return *ui_;
  }
  // An empty list of choices selects the free-text prompt. The prompt does not own its reader and
  // writer, so it relies on ui_ and out_ staying in place until it has been resolved.
  Prompt MakePrompt(std::string input, std::string message, PromptOptions options,
                    std::vector<std::string> choices = {}) {
    UI& ui = Answer(std::move(input));
    return choices.empty()
               ? ui.Prompt(std::move(message), std::move(options))
               : ui.ChoicesPrompt(std::move(message), std::move(choices), std::move(options));
  }

  // Declared before ui_ and so destroyed after it: the UI writes to this stream and must not
  // outlive it.
  std::ostringstream out_;
  StringInput* input_ = nullptr;
  std::unique_ptr<UI> ui_;
};

TEST_F(PromptTest, ConfirmAnswers) {
  struct Case {
    const char* input;
    bool want;
  };
  // The cases cover letter case, surrounding blanks and an empty line, which counts as no. The
  // last one wraps the word in a no-break space and an ideographic space in UTF-8, so trimming has
  // to know more than ASCII blanks.
  static const Case kCases[] = {
      {"Y\n", true},  {"yes\n", true}, {"YES\n", true}, {"  y \t\r\n", true},
      {"n\n", false}, {"NO\n", false}, {"\n", false},   {"\xC2\xA0yes\xE3\x80\x80\n", true},
  };
  for (const Case& c : kCases) {
    // PrintToString escapes the control characters, so a failing case with tabs or line feeds
    // stays readable in the trace.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
    out_.str("");
    auto answer = Answer(c.input).Confirm("Really delete broker 'b%s'? (yes/no) ");
    ASSERT_TRUE(answer) << answer.error().Text();
    EXPECT_EQ(*answer, c.want);
    // The message carries its own hint and is written verbatim.
    EXPECT_EQ(out_.str().rfind("Really delete broker 'b%s'? (yes/no) > ", 0), 0u) << out_.str();
  }
}

TEST_F(PromptTest, ConfirmShowsQuestionMarkAndEcho) {
  // The echo shows the answer after trimming: "  yes  " appears as "yes".
  auto answer = Answer("  yes  \n").Confirm("Delete? (yes/no) ");
  ASSERT_TRUE(answer);
  EXPECT_EQ(out_.str(), "Delete? (yes/no) > yes\n");
}

TEST_F(PromptTest, ConfirmRejectsOtherAnswersAtOnce) {
  // The second line would be a valid answer; it is there to show that Confirm does not go on to
  // it.
  auto answer = Answer("maybe\nyes\n").Confirm("Delete? (yes/no) ");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().Is(kInputNotBool));
  EXPECT_EQ(answer.error().Text(), "input must be 'y', 'n', 'yes' or 'no'");
  EXPECT_EQ(out_.str(), "Delete? (yes/no) > maybe\n") << "no retry message, no second question";
  EXPECT_EQ(input_->Rest(), "yes\n") << "nothing read past the answer's line feed";
}

// An empty line yields the default in both directions, while a typed answer overrides it.
TEST_F(PromptTest, ConfirmWithDefault) {
  EXPECT_EQ(Answer("\n").ConfirmWithDefault(true, "Go?"), true);
  EXPECT_EQ(Answer("\n").ConfirmWithDefault(false, "Go?"), false);
  EXPECT_EQ(Answer("n\n").ConfirmWithDefault(true, "Go?"), false);
}

// An answer counts only once its line feed has arrived, so "yes" at the end of the input confirms
// nothing.
TEST_F(PromptTest, InputEndingWithoutLineFeedIsAReadError) {
  auto confirmed = Answer("yes").Confirm("Delete? (yes/no) ");
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error().Text(), "Could not read from input: EOF");
  EXPECT_EQ(out_.str(), "Delete? (yes/no) > ") << "a partial line is dropped, not echoed";

  // A looping prompt stops at a read error too.
  int64_t number = 7;
  // "abc" is rejected as a number, and the second question then meets the end of the input.
  // Without the stop at a read error this loop would never finish.
  auto resolved = MakePrompt("abc\n", "Count", {}).Resolve(number);
  ASSERT_FALSE(resolved);
  // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
  // reason after it open.
  EXPECT_EQ(resolved.error().Text().rfind("Could not read from input: ", 0), 0u);
  EXPECT_EQ(number, 7);
}

TEST_F(PromptTest, AnswersAreReadOneLineAtATime) {
  // Both questions must go to the same UI, since another call of Answer would start over with
  // fresh input.
  UI& ui = Answer("first\n  second  \nrest");
  EXPECT_EQ(ui.Ask("One"), "first");
  EXPECT_EQ(ui.Ask("Two"), "second");
  EXPECT_EQ(input_->Rest(), "rest");
  EXPECT_EQ(out_.str(), "One> first\nTwo> second\n");
}

TEST_F(PromptTest, HiddenAnswerFromAPipeIsNotEchoed) {
  auto password = Answer("s3cr%et \n").AskForPassword("Password");
  ASSERT_TRUE(password);
  EXPECT_EQ(*password, "s3cr%et") << "a piped answer is trimmed like any other";
  // The line feed is still written for a hidden answer, so that later output starts on a new line.
  EXPECT_EQ(out_.str(), "Password> \n");
}

TEST_F(PromptTest, RequiredStringLoopsOnEmptyAnswer) {
  testsupport::ScopedEnv env("CIRROVA_COLOR", "true");
  // Has to follow the change of the environment, as the color setting is worked out again here.
  InitColorSupport();
  std::string name = "old";
  ASSERT_TRUE(MakePrompt("\n\nbob\n", "Name", {.Required = true}).Resolve(name));
  EXPECT_EQ(name, "bob");
  // Bold cyan for the prompt sign and, below, bold red for the retry message. The current value
  // "old" is missing from the question because a required answer has no default to offer.
  const std::string question = "Name\x1B[1;36m>\x1B[0m ";
  const std::string retry = "\x1B[1;31mPlease enter value.\x1B[0m\n";
  EXPECT_EQ(out_.str(), question + "\n" + retry + question + "\n" + retry + question + "bob\n");
}

TEST_F(PromptTest, IntegerPromptLoopsUntilANumber) {
  int32_t count = 5;
  ASSERT_TRUE(MakePrompt("abc\n12\n", "Count", {}).Resolve(count));
  EXPECT_EQ(count, 12);
  // The second question still shows 5: the rejected answer did not touch the destination from
  // which the default is taken.
  EXPECT_EQ(out_.str(), "Count (5)> abc\nPlease enter a valid number.\nCount (5)> 12\n");
}

// An empty answer is accepted when nothing is required, and nothing is converted or stored.
TEST_F(PromptTest, EmptyAnswerKeepsTheDefault) {
  double ratio = 0.5;
  ASSERT_TRUE(MakePrompt("\n", "Ratio", {}).Resolve(ratio));
  EXPECT_EQ(ratio, 0.5);
  std::string text = "keep";
  ASSERT_TRUE(MakePrompt("\n", "Text", {}).Resolve(text));
  EXPECT_EQ(text, "keep");
}

TEST_F(PromptTest, RetryMessagesPerError) {
  struct Case {
    const char* input;
    PromptOptions options;
    const char* retry;
  };
  // With an int8_t destination, 1.5 is no integer and 300 exceeds 127, which gives two different
  // messages. "bad" is no number either, so seeing the validator's own text shows that its verdict
  // comes before the conversion's.
  const Case kCases[] = {
      {"\nx\n", {.Required = true}, "Please enter value."},
      {"1.5\n2\n", {}, "Please enter a valid number."},
      {"300\n2\n", {}, "input is out of range"},
      {"bad\n2\n",
       {.ValidateFunc = [](const std::string& a) -> sdk::Result<void> {
         if (a == "bad") return sdk::Fail("no good: 100%");
         return {};
       }},
       "no good: 100%"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    out_.str("");
    std::string text;
    int8_t number = 0;
    // The first character picks the destination: the case starting with an empty line goes to the
    // string, the others to the int8_t.
    if (std::string(c.input).front() == '\n') {
      ASSERT_TRUE(MakePrompt(c.input, "Q", c.options).Resolve(text));
    } else {
      ASSERT_TRUE(MakePrompt(c.input, "Q", c.options).Resolve(number));
      EXPECT_EQ(number, 2);
    }
    // The line feed in front is the one ending the echoed answer, so the message must stand on a
    // line of its own.
    EXPECT_NE(out_.str().find(std::string("\n") + c.retry + "\n"), std::string::npos) << out_.str();
  }
  out_.str("");
  float f = 0;
  ASSERT_TRUE(MakePrompt("x\n2.5\n", "F", {}).Resolve(f));
  EXPECT_EQ(f, 2.5f);
  EXPECT_NE(out_.str().find("\nPlease enter a valid floating number.\n"), std::string::npos);
  out_.str("");
  bool b = false;
  ASSERT_TRUE(MakePrompt("maybe\ny\n", "B", {}).Resolve(b));
  EXPECT_TRUE(b);
  EXPECT_NE(out_.str().find("\nPlease enter 'y', 'n', 'yes' or 'no'.\n"), std::string::npos);
}

// With NoLoop the rejection itself is returned, with the validator's text unchanged and the
// destination untouched. An empty answer to a required question comes back as kInputEmpty in the
// same way.
TEST_F(PromptTest, NoLoopReturnsTheValidatorsError) {
  std::string text = "old";
  auto resolved =
      MakePrompt("bad\n", "Q",
                 {.NoLoop = true,
                  .ValidateFunc =
                      [](const std::string&) { return sdk::Result<void>(sdk::Fail("rejected")); }})
          .Resolve(text);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().Text(), "rejected");
  EXPECT_EQ(text, "old");
  EXPECT_TRUE(MakePrompt("\n", "Q", {.Required = true, .NoLoop = true})
                  .Resolve(text)
                  .error()
                  .Is(kInputEmpty));
}

// Checks that one answer is accepted and converted. NoLoop makes a rejection return its own error;
// a looping prompt would ask again and report the end of the input instead.
template <class T>
void ExpectConversion(const char* input, T want) {
  SCOPED_TRACE(input);
  std::ostringstream out;
  StringInput in(std::string(input) + "\n");
  T value{};
  auto resolved = Prompt("Q", {}, {.NoLoop = true}, in, out).Resolve(value);
  ASSERT_TRUE(resolved) << resolved.error().Text();
  EXPECT_EQ(value, want);
}

// T appears in no parameter, so callers must name it. The destination starts as T{} and is
// compared with T{} afterwards to show that a rejection stores nothing.
template <class T>
void ExpectRejection(const char* input, const ErrorKind& kind) {
  SCOPED_TRACE(input);
  std::ostringstream out;
  StringInput in(std::string(input) + "\n");
  T value{};
  auto resolved = Prompt("Q", {}, {.NoLoop = true}, in, out).Resolve(value);
  ASSERT_FALSE(resolved);
  EXPECT_TRUE(resolved.error().Is(kind)) << resolved.error().Text();
  EXPECT_EQ(value, T{}) << "the destination is written only when the answer is accepted";
}

TEST_F(PromptTest, ConvertsAnswersToTheDestinationType) {
  // The values sit on the limits of their types. "007" is read as decimal, not octal, and
  // "1e-400", too small for a double, is accepted as zero.
  ExpectConversion<int64_t>("-9223372036854775808", INT64_MIN);
  ExpectConversion<int64_t>("+42", 42);
  ExpectConversion<int8_t>("-128", -128);
  ExpectConversion<int8_t>("127", 127);
  ExpectConversion<uint8_t>("255", 255);
  ExpectConversion<uint64_t>("18446744073709551615", UINT64_MAX);
  ExpectConversion<int16_t>("007", 7);
  ExpectConversion<double>("2.5e3", 2500.0);
  ExpectConversion<double>("+.5", 0.5);
  ExpectConversion<double>("1e-400", 0.0);
  ExpectConversion<float>("0.1", 0.1f);
  ExpectConversion<bool>("Yes", true);
  ExpectConversion<bool>("N", false);
  ExpectConversion<std::string>("any text %d", std::string("any text %d"));

  // One above the int64_t maximum: the 64-bit parse itself fails, so the error is "not a number"
  // rather than "out of range". The range error needs a value that parses first, such as 300 for
  // an int8_t.
  ExpectRejection<int64_t>("9223372036854775808", kInputNotNumber);
  ExpectRejection<int64_t>("12abc", kInputNotNumber);
  ExpectRejection<int64_t>("+-1", kInputNotNumber);
  ExpectRejection<int64_t>("0x10", kInputNotNumber);
  ExpectRejection<int64_t>("1 000", kInputNotNumber);
  // Unsigned destinations take no sign at all, so "+1" is refused just like "-1".
  ExpectRejection<uint32_t>("-1", kInputNotNumber);
  ExpectRejection<uint32_t>("+1", kInputNotNumber);
  ExpectRejection<double>("1e400", kInputNotFloatNumber);
  ExpectRejection<double>("one", kInputNotFloatNumber);
  ExpectRejection<double>("1.5.2", kInputNotFloatNumber);
  ExpectRejection<double>("nan(1)", kInputNotFloatNumber);
  ExpectRejection<bool>("true", kInputNotBool);
  // Numbers that fit 64 bits but not the variable are refused, not wrapped.
  ExpectRejection<int8_t>("300", kInputOutOfRange);
  // Each of these integers is one step outside its type: -128, 65535 and 2147483647 are the
  // limits. 1e39 is a valid double but exceeds the largest float, about 3.4e38.
  ExpectRejection<int8_t>("-129", kInputOutOfRange);
  ExpectRejection<uint16_t>("65536", kInputOutOfRange);
  ExpectRejection<int32_t>("2147483648", kInputOutOfRange);
  ExpectRejection<float>("1e39", kInputOutOfRange);
}

TEST_F(PromptTest, FreeTextQuestions) {
  // Each question is answered once with an empty line.
  auto ask = [](PromptOptions options, auto value) {
    std::ostringstream out;
    StringInput in("\n");
    // Keeps the required cases to one question; a loop would add a retry message and a second
    // question to the text.
    options.NoLoop = true;
    (void)Prompt("Q", {}, options, in, out).Resolve(value);
    return out.str();
  };
  // Paired with kWant by position, so a new case needs its expected text at the same index. The
  // int8_t case holds 65 to show that it prints as a number and not as the letter 'A'.
  const std::pair<const char*, std::string> kCases[] = {
      {"bool true", ask({}, true)},
      {"bool false", ask({}, false)},
      {"bool required", ask({.Required = true}, true)},
      {"bool hidden default", ask({.HideDefault = true}, true)},
      {"int", ask({}, int32_t{-5})},
      {"int8 shows a number", ask({}, int8_t{65})},
      {"uint", ask({}, uint64_t{18446744073709551615u})},
      {"required int", ask({.Required = true}, int32_t{5})},
      {"empty string", ask({}, std::string())},
      {"string", ask({}, std::string("a%sb"))},
      {"double", ask({}, 0.5)},
      {"double large", ask({}, 1e6)},
      {"double 100000", ask({}, 100000.0)},
      {"double long", ask({}, 123456789.0)},
      {"double small", ask({}, 0.00001)},
      {"double 0.0001", ask({}, 0.0001)},
      {"float", ask({}, 0.1f)},
  };
  // For booleans the capital letter marks the default, and a required one has none. The
  // floating-point cases straddle the switch of notation: 100000 has exponent 5 and is written in
  // full, 1e6 has 6 and is not; 0.0001 has -4 and 0.00001 has -5. The float prints as 0.1, without
  // the extra digits that widening it to double would bring.
  static const char* kWant[] = {
      "Q [Y/n]> \n",
      "Q [y/N]> \n",
      "Q [y/n]> \n",
      "Q> \n",
      "Q (-5)> \n",
      "Q (65)> \n",
      "Q (18446744073709551615)> \n",
      "Q> \n",
      "Q ()> \n",
      "Q (a%sb)> \n",
      "Q (0.5)> \n",
      "Q (1e+06)> \n",
      "Q (100000)> \n",
      "Q (1.23456789e+08)> \n",
      "Q (1e-05)> \n",
      "Q (0.0001)> \n",
      "Q (0.1)> \n",
  };
  // Catches a case added to only one table; the order within them is not checked.
  static_assert(std::size(kCases) == std::size(kWant));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].first);
    EXPECT_EQ(kCases[i].second, kWant[i]);
  }
}

// The held kind decides how the question looks and how the answer is converted, and the answer is
// stored as that same kind.
TEST_F(PromptTest, AnyValueDestination) {
  std::any value = int32_t{3};
  ASSERT_TRUE(MakePrompt("41\n", "N", {}).Resolve(value));
  ASSERT_EQ(value.type(), typeid(int32_t));
  EXPECT_EQ(std::any_cast<int32_t>(value), 41);
  EXPECT_EQ(out_.str(), "N (3)> 41\n");

  // Assigning a bool changes the held kind, so the same variable now gets the yes-or-no question.
  value = true;
  out_.str("");
  ASSERT_TRUE(MakePrompt("x\nn\n", "B", {}).Resolve(value));
  EXPECT_EQ(std::any_cast<bool>(value), false);
  EXPECT_EQ(out_.str(), "B [Y/n]> x\nPlease enter 'y', 'n', 'yes' or 'no'.\nB [Y/n]> n\n");

  value = std::string("s");
  ASSERT_TRUE(MakePrompt("\n", "S", {}).Resolve(value));
  EXPECT_EQ(std::any_cast<std::string>(value), "s");

  value = "text";  // a const char*, not a kind prompts support
  out_.str("");
  auto resolved = MakePrompt("x\n", "S", {}).Resolve(value);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().Text(),
            "S (invalid destination: pointer to an interface of an unknown type char const*)");
  EXPECT_EQ(out_.str(), "") << "a destination error asks nothing";

  // An any without a value has no kind to convert to and is refused too, with <nil> as its type
  // name.
  std::any empty;
  EXPECT_EQ(MakePrompt("x\n", "E", {}).Resolve(empty).error().Text(),
            "E (invalid destination: pointer to an interface of an unknown type <nil>)");
}

TEST_F(PromptTest, ChoicePromptRetriesOutOfRange) {
  std::string chosen;
  // 0 and 4 lie just outside the three entries and "x" is no number, yet all three get the same
  // message. The whole list is written again before each new attempt.
  ASSERT_TRUE(
      MakePrompt("0\n4\nx\n2\n", "Pick", {.HideDefault = true}, {"a", "b", "c"}).Resolve(chosen));
  EXPECT_EQ(chosen, "b");
  const std::string question = "Pick\n1. a\n2. b\n3. c\nEnter a number> ";
  const std::string retry = "Please enter a number between 1 to 3.\n";
  EXPECT_EQ(out_.str(), question + "0\n" + retry + question + "4\n" + retry + question + "x\n" +
                            retry + question + "2\n");
}

TEST_F(PromptTest, ChoicePromptRequiredEmptyRetriesWithRangeMessage) {
  std::string chosen = "keep";
  // An empty answer to a required choice gets the range message, not the "Please enter value." of
  // free-text prompts. "+3" shows that a sign is allowed in front of the number.
  ASSERT_TRUE(MakePrompt("\n+3\n", "Pick", {.Required = true}, {"a", "b", "c"}).Resolve(chosen));
  EXPECT_EQ(chosen, "c");
  EXPECT_NE(out_.str().find("\nPlease enter a number between 1 to 3.\n"), std::string::npos);
  EXPECT_EQ(out_.str().find(" ("), std::string::npos) << "required: no default shown";
}

TEST_F(PromptTest, ChoicePromptNoLoopErrors) {
  struct Case {
    const char* input;
    const ErrorKind* kind;
  };
  // -1 parses as a number and therefore fails on the range, while "two" fails as a number. Looping
  // prompts show one message for both; here the kinds stay distinct.
  static const Case kCases[] = {
      {"4\n", &kInputOutOfRange},
      {"-1\n", &kInputOutOfRange},
      {"two\n", &kInputNotNumber},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::string chosen = "keep";
    auto resolved = MakePrompt(c.input, "Pick", {.NoLoop = true}, {"a", "b", "c"}).Resolve(chosen);
    ASSERT_FALSE(resolved);
    EXPECT_TRUE(resolved.error().Is(*c.kind)) << resolved.error().Text();
    EXPECT_EQ(chosen, "keep");
  }
}

TEST_F(PromptTest, ChoicePromptShowsDefaultByNumber) {
  std::string chosen = "b";
  // The default is shown as the number of the matching entry. "b" stands at 2 and 4, and the later
  // one wins.
  ASSERT_TRUE(MakePrompt("\n", "Pick", {}, {"a", "b", "c", "b"}).Resolve(chosen));
  EXPECT_EQ(chosen, "b");
  EXPECT_EQ(out_.str(), "Pick\n1. a\n2. b\n3. c\n4. b\nEnter a number (4)> \n")
      << "the last equal choice is shown";

  // A current value that is not among the entries leaves the parentheses empty.
  chosen = "zzz";
  out_.str("");
  ASSERT_TRUE(MakePrompt("\n", "Pick", {}, {"a", "b"}).Resolve(chosen));
  EXPECT_EQ(out_.str(), "Pick\n1. a\n2. b\nEnter a number ()> \n");

  chosen = "b";
  out_.str("");
  ASSERT_TRUE(MakePrompt("\n", "Pick", {}, {"a", "b", "c"}).Resolve(chosen));
  EXPECT_EQ(out_.str(), "Pick\n1. a\n2. b\n3. c\nEnter a number (2)> \n");
}

TEST_F(PromptTest, ChoicePromptNeedsAStringDestination) {
  int32_t number = 0;
  auto resolved = MakePrompt("1\n", "Pick", {}, {"a"}).Resolve(number);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().Text(), "Pick (unsupported destination type: int32_t)");
  // Holding a string does not help: a choice prompt goes by the type of the destination itself,
  // and that is std::any.
  std::any any = std::string("a");
  EXPECT_EQ(MakePrompt("1\n", "Pick", {}, {"a"}).Resolve(any).error().Text(),
            "Pick (unsupported destination type: std::any)");
}

TEST_F(PromptTest, SelectOne) {
  // The list counts from 1 and the returned index from 0, so answer 2 gives 1.
  auto index = Answer("2\n").SelectOne({"a", "b"}, "Choose");
  ASSERT_TRUE(index);
  EXPECT_EQ(*index, 1);
  EXPECT_EQ(out_.str(), "Choose\n1. a\n2. b\nEnter a number> 2\n");

  EXPECT_EQ(Answer("\n").SelectOne({"a", "b", "c"}, "Choose"), -1) << "empty: nothing chosen";
  // Answer 3 picks the text "x", and the index is then found by that text, which gives 0 instead
  // of 2 when entries repeat.
  EXPECT_EQ(Answer("3\n").SelectOne({"x", "y", "x"}, "Choose"), 0)
      << "the first entry equal to the chosen text";

  // The two calls above also wrote their questions to out_, so it is emptied before the full
  // transcript is compared.
  out_.str("");
  EXPECT_EQ(Answer("0\n4\n2\n").SelectOne({"a", "b", "c"}, "Choose"), 1);
  EXPECT_EQ(out_.str(),
            "Choose\n1. a\n2. b\n3. c\nEnter a number> 0\n"
            "Please enter a number between 1 to 3.\n"
            "Choose\n1. a\n2. b\n3. c\nEnter a number> 4\n"
            "Please enter a number between 1 to 3.\n"
            "Choose\n1. a\n2. b\n3. c\nEnter a number> 2\n");

  // Without a line feed the 1 is no answer; the read error is passed on and not turned into -1.
  auto failed = Answer("1").SelectOne({"a"}, "Choose");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "Could not read from input: EOF");
}

}  // namespace
}  // namespace sdk::terminal
