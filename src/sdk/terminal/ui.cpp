/*
 * Implements the UI interface over one input source and one output stream. Questions become
 * prompts built on that pair, and their resolved answers come back as a Result that carries the
 * prompt's error on failure. Messages, tables and prompts share a single output reference, which
 * on a terminal leads through a filter applying ShowControls to each write and elsewhere straight
 * to the caller's stream. Failures are also written to the trace log.
 */
#include "sdk/terminal/ui.h"

#include <unistd.h>

#include "sdk/common/utf8.h"
#include "sdk/i18n/i18n.h"
#include "sdk/terminal/colors.h"
#include "sdk/terminal/std_streams.h"
#include "sdk/terminal/write_through.h"
#include "sdk/trace/logger.h"
#include "sdk/trace/sanitize.h"

namespace sdk::terminal {
namespace {

// A stream writing to another through sdk::ShowControls, each write on its
// own: the UI writes every colour sequence of its own whole, in one write.
class VisibleStream {
 public:
  explicit VisibleStream(std::ostream& target) : buf_(target), stream_(&buf_) {}
  std::ostream& stream() { return stream_; }

 private:
  class Buf final : public WriteThroughBuf {
   public:
    explicit Buf(std::ostream& target) : target_(target) {}

   protected:
    void Write(std::string_view bytes) override { target_ << sdk::ShowControls(bytes); }
    // Passes the flush on, so that flushing the wrapper also empties whatever the target itself
    // holds back.
    void Flush() override { target_.flush(); }

   private:
    std::ostream& target_;
  };
  // Declared before stream_, which is built on its address and must be destroyed first.
  Buf buf_;
  std::ostream stream_;
};

class TerminalUI final : public UI {
 public:
  TerminalUI(std::unique_ptr<Input> in, std::ostream& out, bool terminal)
      : in_(std::move(in)),
        visible_(terminal ? std::make_unique<VisibleStream>(out) : nullptr),
        out_(visible_ ? visible_->stream() : out) {}

  sdk::Result<std::string> Ask(std::string_view message) override {
    std::string answer;
    auto resolved =
        Prompt(std::string(message), {.HideDefault = true, .NoLoop = true}).Resolve(answer);
    if (!resolved) return sdk::Fail(resolved.error());
    return answer;
  }

  sdk::Result<std::string> AskForPassword(std::string_view message) override {
    std::string answer;
    auto resolved =
        Prompt(std::string(message), {.HideInput = true, .HideDefault = true, .NoLoop = true})
            .Resolve(answer);
    if (!resolved) return sdk::Fail(resolved.error());
    return answer;
  }

  terminal::Prompt ChoicesPrompt(std::string message, std::vector<std::string> choices,
                                 PromptOptions options) override {
    return terminal::Prompt(std::move(message), std::move(choices), std::move(options), *in_, out_);
  }

  sdk::Result<bool> Confirm(std::string_view message) override {
    return ConfirmWithDefault(false, message);
  }

  // The default reaches the prompt only as the starting value of answer; Confirm comes through
  // here with false.
  sdk::Result<bool> ConfirmWithDefault(bool default_value, std::string_view message) override {
    bool answer = default_value;
    auto resolved =
        Prompt(std::string(message), {.HideDefault = true, .NoLoop = true}).Resolve(answer);
    if (!resolved) return sdk::Fail(resolved.error());
    return answer;
  }

  void Failed(std::string_view text) override {
    Say(FailureColor(sdk::i18n::T("FAILED")));
    Say(text);
    Say("");
    // The trace gets the fixed English word, whatever language the screen shows.
    sdk::trace::Logger().Print("FAILED");
    // The text may quote a server's answer, which can hold credentials: the
    // trace gets it masked like the traffic it shows.
    std::string traced = sdk::trace::Sanitize(text);
    traced.push_back('\n');
    sdk::trace::Logger().Print(traced);
  }

  void Ok() override { Say(SuccessColor(sdk::i18n::T("OK"))); }

  // Inside this class the bare name Prompt means this method, so the type has to be written
  // terminal::Prompt.
  terminal::Prompt Prompt(std::string message, PromptOptions options) override {
    return terminal::Prompt(std::move(message), {}, std::move(options), *in_, out_);
  }

  void Say(std::string_view text) override {
    // A long text (a JSON document of a whole catalog) goes out without a
    // copy of it; a line in one piece.
    if (text.size() > 64 * 1024) {
      // Text and line feed are two writes here. A text of exactly 65536 bytes still takes the
      // copying path below.
      out_ << text << '\n';
      return;
    }
    std::string line(text);
    line.push_back('\n');
    out_ << line;
  }

  sdk::Result<int> SelectOne(const std::vector<std::string>& choices,
                             std::string_view message) override {
    std::string chosen;
    auto resolved =
        ChoicesPrompt(std::string(message), choices, {.HideDefault = true}).Resolve(chosen);
    if (!resolved) return sdk::Fail(resolved.error());
    // The prompt yields the chosen text, not its position, so equal choices give the first index:
    // picking "a" from a, b, a returns 0.
    for (size_t i = 0; i < choices.size(); ++i) {
      if (choices[i] == chosen) return static_cast<int>(i);
    }
    // No match, as with an empty list, is a successful result holding -1; check it before using it
    // as an index.
    return -1;
  }

  // The width is read once, when the table is created. The table keeps a reference to out_, so on
  // a terminal it must not outlive this UI.
  std::unique_ptr<terminal::Table> Table(std::vector<std::string> headers) override {
    // Only a table shown on a terminal is fitted to it.
    return std::make_unique<PrintableTable>(out_, std::move(headers),
                                            visible_ ? TerminalWidth() : 0);
  }

  void Warn(std::string_view text) override { Say(WarningColor(text)); }

  std::ostream& Writer() override { return out_; }

 private:
  std::unique_ptr<Input> in_;
  // Must stay declared before out_, whose initializer reads it and may bind to the stream it owns.
  std::unique_ptr<VisibleStream> visible_;  // on a terminal
  std::ostream& out_;
};

}  // namespace

// Takes ownership of the input but only refers to `out`, which must outlive the UI.
std::unique_ptr<UI> NewUI(std::unique_ptr<Input> in, std::ostream& out, bool terminal) {
  return std::make_unique<TerminalUI>(std::move(in), out, terminal);
}

// The colour check also decides whether output is filtered and tables are fitted.
std::unique_ptr<UI> NewStdUI() {
  return NewUI(std::make_unique<FdInput>(STDIN_FILENO), StdOut(), TerminalSupportsColors());
}

}  // namespace sdk::terminal
