#include "sdk/terminal/ui.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/terminal/colors.h"
#include "sdk/trace/logger.h"
#include "tests/support/temp_home.h"

namespace sdk::terminal {
namespace {

// Records what the trace logger is given.
class RecordingPrinter final : public sdk::trace::Printer {
 public:
  explicit RecordingPrinter(std::string* log) : log_(log) {}
  void Print(std::string_view text) override { *log_ += "Print(" + std::string(text) + ")"; }
  void Println(std::string_view text) override { *log_ += "Println(" + std::string(text) + ")"; }

 private:
  std::string* log_;
};

class UITest : public ::testing::Test {
 protected:
  void SetUp() override { ResetColorsForTesting(false); }
  void TearDown() override {
    ResetColorsForTesting(false);
    sdk::trace::SetLogger(nullptr);
  }
  void ColoursOn() {
    env_.emplace("CIRROVA_COLOR", "true");
    InitColorSupport();
  }

  std::ostringstream out_;
  std::unique_ptr<UI> ui_ = NewUI(std::make_unique<StringInput>(""), out_);
  std::optional<testsupport::ScopedEnv> env_;
};

TEST_F(UITest, MessagesAreWrittenVerbatim) {
  ui_->Say("Deleting broker 'b%s%d' %v...");
  ui_->Say("");
  ui_->Warn("100% sure?");
  EXPECT_EQ(out_.str(), "Deleting broker 'b%s%d' %v...\n\n100% sure?\n");
}

TEST_F(UITest, ResultLinesInColour) {
  ColoursOn();
  ui_->Ok();
  ui_->Warn("careful");
  EXPECT_EQ(out_.str(), "\x1B[1;32mOK\x1B[0m\n\x1B[1;35mcareful\x1B[0m\n");
}

TEST_F(UITest, ResultLinesWithColoursOff) {
  testsupport::ScopedEnv env("CIRROVA_COLOR", "false");
  SetUserAskedForColors("true");
  InitColorSupport();
  ui_->Ok();
  ui_->Failed("boom");
  EXPECT_EQ(out_.str(), "OK\nFAILED\nboom\n\n");
}

TEST_F(UITest, FailedWritesThreeLinesAndTracesTheFailure) {
  std::string log;
  sdk::trace::SetLogger(std::make_unique<RecordingPrinter>(&log));
  ColoursOn();
  ui_->Failed("Server error, status code: 500 %s");
  EXPECT_EQ(out_.str(), "\x1B[1;31mFAILED\x1B[0m\nServer error, status code: 500 %s\n\n");
  EXPECT_EQ(log, "Print(FAILED)Print(Server error, status code: 500 %s\n)");
}

// A failure that quotes a server's answer: the screen shows it as it is, the
// trace masked.
TEST_F(UITest, TracedFailureIsMasked) {
  std::string log;
  sdk::trace::SetLogger(std::make_unique<RecordingPrinter>(&log));
  ui_->Failed(R"(Description: {"auth_password":"p,\"w","name":"b"}.)");
  EXPECT_EQ(out_.str(), "FAILED\nDescription: {\"auth_password\":\"p,\\\"w\",\"name\":\"b\"}.\n\n");
  EXPECT_EQ(
      log,
      R"(Print(FAILED)Print(Description: {"auth_password":"[PRIVATE DATA HIDDEN]","name":"b"}.)"
      "\n)");
}

TEST_F(UITest, TableWritesToTheOutput) {
  auto table = ui_->Table({"Name", "ID"});
  table->Add({"broker-one", "1"});
  table->Print();
  EXPECT_EQ(out_.str(), "Name         ID   \nbroker-one   1   \n");
}

TEST_F(UITest, WriterWritesToTheOutput) {
  ui_->Say("first");
  ui_->Writer() << "raw text\n";
  ui_->Ok();
  EXPECT_EQ(out_.str(), "first\nraw text\nOK\n");
}

// On a terminal, text from a server or a file is shown, never obeyed: every
// way out of the UI shows its control characters as escapes, while the UI's
// own colours stay. Elsewhere the bytes go out as they came.
TEST_F(UITest, OnATerminalControlCharactersAreShownNotObeyed) {
  ColoursOn();
  const std::string hostile = "a\x1B[2Jb\x1B]0;title\x07\tc\xC2\x9B";
  const std::string shown = "a\\x1b[2Jb\\x1b]0;title\\x07\tc\\u009b";
  auto write = [&](bool terminal) {
    std::ostringstream out;
    auto ui = NewUI(std::make_unique<StringInput>("no\n"), out, terminal);
    ui->Say("Deleting service offering '" + EntityNameColor(hostile) + "'...");
    ui->Failed(hostile);
    auto table = ui->Table({"Label", "Description"});
    table->Add({"x", hostile});
    table->Print();
    EXPECT_TRUE(ui->Confirm("Delete " + hostile + "?").has_value());
    ui->Writer() << hostile << '\n';
    return out.str();
  };
  std::string plain = write(false);
  std::string on_terminal = write(true);
  // Everything but the hostile text is the same, colours included.
  size_t count = 0;
  for (size_t at = plain.find(hostile); at != std::string::npos; at = plain.find(hostile, at)) {
    plain.replace(at, hostile.size(), shown);
    at += shown.size();
    ++count;
  }
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(on_terminal, plain);
  EXPECT_NE(on_terminal.find("'\x1B[1;36m" + shown + "\x1B[0m'"), std::string::npos);
  EXPECT_NE(on_terminal.find("\x1B[1;31mFAILED\x1B[0m"), std::string::npos);
}

}  // namespace
}  // namespace sdk::terminal
