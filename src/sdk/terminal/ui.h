// The terminal UI every command writes through: messages, the "OK" and
// "FAILED" result lines, warnings, tables and prompts, over one input and one
// output stream (standard input and output in production).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/error.h"
#include "sdk/terminal/input.h"
#include "sdk/terminal/prompt.h"
#include "sdk/terminal/table.h"

namespace sdk::terminal {

// All operations take finished text: nothing they are given is ever read as a
// format, so names and server messages print exactly as they are. Write errors
// on the output are ignored.
class UI {
 public:
  virtual ~UI() = default;

  // A free-text question for a string, without default, answered once.
  virtual sdk::Result<std::string> Ask(std::string_view message) = 0;
  // As Ask, read without echo when the input is a terminal.
  virtual sdk::Result<std::string> AskForPassword(std::string_view message) = 0;
  // A prompt with numbered choices, resolved later by the caller. Prompts read
  // and write through this UI's streams and must not outlive it.
  virtual terminal::Prompt ChoicesPrompt(std::string message, std::vector<std::string> choices,
                                         PromptOptions options) = 0;
  // A yes or no question answered once; an empty answer means no. The message
  // carries its own hint, such as " (yes/no) ".
  virtual sdk::Result<bool> Confirm(std::string_view message) = 0;
  // As Confirm, with `default_value` for an empty answer.
  virtual sdk::Result<bool> ConfirmWithDefault(bool default_value, std::string_view message) = 0;
  // Writes "FAILED" in red, the text and an empty line, and repeats "FAILED"
  // and the text in the trace.
  virtual void Failed(std::string_view text) = 0;
  // Writes "OK" in green.
  virtual void Ok() = 0;
  // A free-text prompt, resolved later by the caller.
  virtual terminal::Prompt Prompt(std::string message, PromptOptions options) = 0;
  // Writes the text and a line feed.
  virtual void Say(std::string_view text) = 0;
  // Asks for one of `choices` until a valid number or an empty answer comes;
  // returns the chosen entry's index, or -1 when the answer was empty.
  virtual sdk::Result<int> SelectOne(const std::vector<std::string>& choices,
                                     std::string_view message) = 0;
  // A printable table with these headers, writing to the output.
  virtual std::unique_ptr<terminal::Table> Table(std::vector<std::string> headers) = 0;
  // Writes the text in magenta and a line feed.
  virtual void Warn(std::string_view text) = 0;
  // The output stream.
  virtual std::ostream& Writer() = 0;
};

// A UI reading `in` and writing `out`; `out` must outlive the UI. When `out`
// is a terminal, everything written passes through sdk::ShowControls: a text
// from a server or a file is shown there, its control sequences never
// obeyed, while the UI's own colours stay.
std::unique_ptr<UI> NewUI(std::unique_ptr<Input> in, std::ostream& out, bool terminal = false);

// The UI of the process: standard input, read one byte at a time, and
// standard output (StdOut) with plain ANSI colour escapes, a terminal when
// TerminalSupportsColors says so.
std::unique_ptr<UI> NewStdUI();

}  // namespace sdk::terminal
