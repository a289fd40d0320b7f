// Interactive prompts: a question on the terminal, an answer read from the
// input (without echo for passwords) and converted to the type of the
// caller's variable, and retries on wrong answers.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/error.h"
#include "sdk/terminal/input.h"

namespace sdk::terminal {

// A caller's check of a non-empty answer; an error rejects the answer and its
// text becomes the retry message.
using ValidateFunc = std::function<sdk::Result<void>(const std::string& answer)>;

struct PromptOptions {
  bool Required = false;     // an empty answer is not accepted
  bool HideInput = false;    // the answer is read without echo (passwords)
  bool HideDefault = false;  // the variable's current value is not shown
  bool NoLoop = false;       // a wrong answer ends the prompt with its error
  ::sdk::terminal::ValidateFunc ValidateFunc = nullptr;  // may be empty
};

// Kinds of the input errors, for Error::Is.
extern const sdk::ErrorKind kInputEmpty;
extern const sdk::ErrorKind kInputNotNumber;
extern const sdk::ErrorKind kInputNotFloatNumber;
extern const sdk::ErrorKind kInputNotBool;
extern const sdk::ErrorKind kInputOutOfRange;

// The input errors, as prompts that do not loop return them.
const sdk::Error& ErrInputEmpty();           // "input is empty"
const sdk::Error& ErrInputNotNumber();       // "input is not a number"
const sdk::Error& ErrInputNotFloatNumber();  // "input is not a floating point number"
const sdk::Error& ErrInputNotBool();         // "input must be 'y', 'n', 'yes' or 'no'"
const sdk::Error& ErrInputOutOfRange();      // "input is out of range"

// A question with either free-text answers or numbered choices. Resolve asks
// it and stores the accepted answer, converted to the destination's type, in
// the destination; the destination's value before the call is the default,
// and it is written only when an answer is accepted.
//
// Free-text prompts accept every destination kind below. Answers: booleans
// "y", "yes", "n", "no" in any case; integers in decimal with an optional sign
// (none for unsigned), within the range of the destination's type; floating
// point numbers in decimal or scientific notation; strings as typed. A
// std::any destination must hold one of these kinds, and the answer is
// converted to the kind it holds.
//
// Choice prompts accept std::string destinations only and store the chosen
// entry; an empty answer that is not required stores nothing.
class Prompt {
 public:
  // `reader` and `writer` must outlive the prompt.
  Prompt(std::string message, std::vector<std::string> choices, PromptOptions options,
         Input& reader, std::ostream& writer);

  sdk::Result<void> Resolve(bool& destination);
  sdk::Result<void> Resolve(int8_t& destination);
  sdk::Result<void> Resolve(int16_t& destination);
  sdk::Result<void> Resolve(int32_t& destination);
  sdk::Result<void> Resolve(int64_t& destination);
  sdk::Result<void> Resolve(uint8_t& destination);
  sdk::Result<void> Resolve(uint16_t& destination);
  sdk::Result<void> Resolve(uint32_t& destination);
  sdk::Result<void> Resolve(uint64_t& destination);
  sdk::Result<void> Resolve(float& destination);
  sdk::Result<void> Resolve(double& destination);
  sdk::Result<void> Resolve(std::string& destination);
  sdk::Result<void> Resolve(std::any& destination);

 private:
  // Accepts a non-empty answer (storing it) or rejects it with its error.
  using Judge = std::function<sdk::Result<void>(const std::string& answer)>;
  // The retry message for a rejection.
  using RetryText = std::function<std::string(const sdk::Error& rejection)>;

  template <class T>
  sdk::Result<void> resolve(T& destination);
  template <class T>
  sdk::Result<void> resolveSingle(T& target);
  sdk::Result<void> resolveChoices(std::string& target);
  template <class T>
  sdk::Result<std::string> singleQuestion(const T& value) const;
  std::string choicesQuestion(const std::string& current) const;
  // Writes the question and reads one answer (without echo for HideInput on
  // a terminal; piped visible answers are echoed to the writer).
  sdk::Result<std::string> read(std::string_view question);
  // The one question loop: asks, judges a non-empty answer with `judge` (an
  // empty one is accepted unless Required), and on a rejection either
  // returns it (NoLoop) or writes its retry message in red and asks again.
  // A read error ends the loop at once.
  sdk::Result<void> askUntilAccepted(std::string_view question, const Judge& judge,
                                     const RetryText& retry_text);

  std::string message_;
  std::vector<std::string> choices_;
  PromptOptions options_;
  Input* reader_;
  std::ostream* writer_;
};

}  // namespace sdk::terminal
