/*
 * Puts a question to the user and stores the accepted answer in the caller's variable, whose value
 * beforehand serves as the default. Each public overload enters one template, which goes to a
 * plain question or, when choices were given, to a numbered list. Both build the question text and
 * a judge that checks, converts and stores an answer, then hand them to one shared loop. That loop
 * reads a line, runs the judge and, on a rejection, prints a message and asks again unless looping
 * is off. A rejected answer stores nothing, so the variable keeps its default.
 */
#include "sdk/terminal/prompt.h"

#include <unistd.h>

#include <optional>
#include <type_traits>

#include "sdk/common/parse.h"
#include "sdk/common/utf8.h"
#include "sdk/i18n/i18n.h"
#include "sdk/terminal/colors.h"
#include "sdk/terminal/hidden_read.h"
#include "sdk/terminal/prompt_destination.h"

namespace sdk::terminal {

const sdk::ErrorKind kInputEmpty{"InputEmpty"};
const sdk::ErrorKind kInputNotNumber{"InputNotNumber"};
const sdk::ErrorKind kInputNotFloatNumber{"InputNotFloatNumber"};
const sdk::ErrorKind kInputNotBool{"InputNotBool"};
const sdk::ErrorKind kInputOutOfRange{"InputOutOfRange"};

const sdk::Error& ErrInputEmpty() {
  static const sdk::Error error("input is empty", &kInputEmpty);
  return error;
}
const sdk::Error& ErrInputNotNumber() {
  static const sdk::Error error("input is not a number", &kInputNotNumber);
  return error;
}
const sdk::Error& ErrInputNotFloatNumber() {
  static const sdk::Error error("input is not a floating point number", &kInputNotFloatNumber);
  return error;
}
const sdk::Error& ErrInputNotBool() {
  static const sdk::Error error("input must be 'y', 'n', 'yes' or 'no'", &kInputNotBool);
  return error;
}
const sdk::Error& ErrInputOutOfRange() {
  static const sdk::Error error("input is out of range", &kInputOutOfRange);
  return error;
}

namespace {

// One line of visible input, read byte by byte up to the line feed (not
// kept) and trimmed. The end of the input before a line feed fails the line.
sdk::Result<std::string> readLine(Input& input) {
  std::string line;
  for (;;) {
    auto byte = input.ReadByte();
    if (!byte) return sdk::Fail(byte.error());
    if (!*byte) return sdk::Fail("EOF");
    if (**byte == '\n') return std::string(TrimSpace(line));
    line.push_back(**byte);
  }
}

// Picks the retry text by error kind; an error of another kind, such as one a ValidateFunc made up
// itself, shows its own text.
std::string retryMessage(const sdk::Error& error) {
  if (error.Is(kInputEmpty)) return sdk::i18n::T("Please enter value.");
  if (error.Is(kInputNotNumber)) return sdk::i18n::T("Please enter a valid number.");
  if (error.Is(kInputNotFloatNumber)) return sdk::i18n::T("Please enter a valid floating number.");
  if (error.Is(kInputNotBool)) return sdk::i18n::T("Please enter 'y', 'n', 'yes' or 'no'.");
  return error.Text();
}

sdk::Error readError(const sdk::Error& error) {
  return sdk::Error(sdk::i18n::T("Could not read from input: ") + error.Text());
}

}  // namespace

// Only the addresses of reader and writer are kept, so both must outlive the prompt.
Prompt::Prompt(std::string message, std::vector<std::string> choices, PromptOptions options,
               Input& reader, std::ostream& writer)
    : message_(std::move(message)),
      choices_(std::move(choices)),
      options_(std::move(options)),
      reader_(&reader),
      writer_(&writer) {}

sdk::Result<void> Prompt::Resolve(bool& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(int8_t& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(int16_t& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(int32_t& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(int64_t& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(uint8_t& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(uint16_t& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(uint32_t& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(uint64_t& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(float& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(double& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(std::string& d) { return resolve(d); }
sdk::Result<void> Prompt::Resolve(std::any& d) { return resolve(d); }

template <class T>
sdk::Result<void> Prompt::resolve(T& destination) {
  // A list works only with a plain std::string: a std::any fails before anything is asked, even
  // when it holds a string.
  if (choices_.empty()) return resolveSingle(destination);
  if constexpr (std::is_same_v<T, std::string>) {
    return resolveChoices(destination);
  } else {
    return sdk::Fail(message_ + " (unsupported destination type: " + destination::TypeName<T>() +
                     ")");
  }
}

sdk::Result<std::string> Prompt::read(std::string_view question) {
  std::string shown(question);
  shown += PromptColor(">");
  shown += ' ';
  *writer_ << shown;
  writer_->flush();
  int fd = reader_->Fd();
  bool console = fd >= 0 && ::isatty(fd);
  if (options_.HideInput) {
    // Echo can be turned off only on a terminal, so other input takes the ordinary path and is
    // trimmed, while a hidden line typed on a terminal keeps its spaces. The line feed written
    // next stands in for the unechoed Enter.
    auto line = console ? ReadHiddenLine(fd) : readLine(*reader_);
    *writer_ << '\n';
    writer_->flush();
    return line;
  }
  auto line = readLine(*reader_);
  if (line && !console) {
    // Piped answers appear in the output as if they had been typed.
    *writer_ << *line << '\n';
    writer_->flush();
  }
  return line;
}

sdk::Result<void> Prompt::askUntilAccepted(std::string_view question, const Judge& judge,
                                           const RetryText& retry_text) {
  for (;;) {
    auto answer = read(question);
    // A failed read ends the prompt even when looping is on; at the end of input, asking again
    // could fail for ever.
    if (!answer) return sdk::Fail(readError(answer.error()));
    // Starts as success, so an empty answer to an optional question returns at once without
    // calling the judge, and the destination keeps its value.
    sdk::Result<void> judged;
    if (!answer->empty()) {
      judged = judge(*answer);
    } else if (options_.Required) {
      judged = sdk::Fail(ErrInputEmpty());
    }
    if (judged) return {};
    // The judge's own error goes back unchanged, so the caller can still test its kind.
    if (options_.NoLoop) return judged;
    *writer_ << FailureColor(retry_text(judged.error())) << '\n';
  }
}

template <class T>
sdk::Result<std::string> Prompt::singleQuestion(const T& value) const {
  if constexpr (std::is_same_v<T, std::any>) {
    // The visit runs on a copy, as value is const here; the visitor calls this function again with
    // the type held inside.
    std::any copy = value;
    std::optional<sdk::Result<std::string>> question;
    bool supported =
        destination::VisitHeld(copy, [&](const auto& held) { question = singleQuestion(held); });
    if (!supported) {
      return sdk::Fail(message_ +
                       " (invalid destination: pointer to an interface of an unknown type " +
                       destination::HeldTypeName(value) + ")");
    }
    return *question;
  } else {
    if (options_.HideDefault) return message_;
    // For the message "Go", true gives "Go [Y/n]" and false "Go [y/N]"; a required answer gives
    // "Go [y/n]", as no default applies.
    if constexpr (std::is_same_v<T, bool>) {
      if (options_.Required) return message_ + " [y/n]";
      return message_ + (value ? " [Y/n]" : " [y/N]");
    } else {
      if (options_.Required) return message_;
      return message_ + " (" + destination::ValueText(value) + ")";
    }
  }
}

template <class T>
sdk::Result<void> Prompt::resolveSingle(T& target) {
  // Built once, before the first answer. An unsupported type inside a std::any fails here, which
  // is why the visit in judge below ignores its result.
  auto question = singleQuestion(target);
  if (!question) return sdk::Fail(question.error());
  // A non-empty answer passes the caller's check, then must convert.
  auto store = [&]<class V>(V& variable, const std::string& answer) -> sdk::Result<void> {
    auto value = destination::Convert<V>(answer);
    if (!value) return sdk::Fail(value.error());
    variable = std::move(*value);
    return {};
  };
  auto judge = [&](const std::string& answer) -> sdk::Result<void> {
    if (options_.ValidateFunc) {
      if (auto valid = options_.ValidateFunc(answer); !valid) return valid;
    }
    if constexpr (std::is_same_v<T, std::any>) {
      sdk::Result<void> stored;
      // The reference leads to the value inside the std::any, so storing replaces it there and the
      // type the caller put in stays the same.
      destination::VisitHeld(target, [&](auto& held) { stored = store(held, answer); });
      return stored;
    } else {
      return store(target, answer);
    }
  };
  return askUntilAccepted(*question, judge, retryMessage);
}

std::string Prompt::choicesQuestion(const std::string& current) const {
  std::string question = message_;
  for (size_t i = 0; i < choices_.size(); ++i) {
    question += "\n" + std::to_string(i + 1) + ". " + choices_[i];
  }
  question += sdk::i18n::T("\nEnter a number");
  if (options_.HideDefault || options_.Required) return question;
  // The default is shown by its number; the last equal choice wins.
  std::string shown;
  // With choices a, b, a and the current value a, this shows 3; when no choice equals the current
  // value, the parentheses stay empty.
  for (size_t i = 0; i < choices_.size(); ++i) {
    if (choices_[i] == current) shown = std::to_string(i + 1);
  }
  return question + " (" + shown + ")";
}

sdk::Result<void> Prompt::resolveChoices(std::string& target) {
  auto judge = [&](const std::string& answer) -> sdk::Result<void> {
    auto number = ParseDecimalInt64(answer);
    if (!number) return sdk::Fail(ErrInputNotNumber());
    // The lower bound is tested first, so the cast sees no negative number. With three choices, 0
    // and 4 are rejected and 3 takes index 2.
    if (*number < 1 || static_cast<uint64_t>(*number) > choices_.size()) {
      return sdk::Fail(ErrInputOutOfRange());
    }
    target = choices_[static_cast<size_t>(*number - 1)];
    return {};
  };
  // Every kind of rejection, an empty required answer included, gets the
  // range message.
  auto range = [&](const sdk::Error&) {
    return sdk::i18n::T("Please enter a number between 1 to {{.Count}}.",
                        {{"Count", choices_.size()}});
  };
  return askUntilAccepted(choicesQuestion(target), judge, range);
}

}  // namespace sdk::terminal
