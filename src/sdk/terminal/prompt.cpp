#include "sdk/terminal/prompt.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>

#include "sdk/common/utf8.h"
#include "sdk/i18n/i18n.h"
#include "sdk/terminal/colors.h"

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

// ---- Reading lines ----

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

// While a password is read with echo off, an interrupt or termination signal
// must not leave the terminal silent. The handler only writes the signal's
// number to a pipe; a watcher thread waits on the pipe, restores the saved
// terminal mode and ends the process with status 2.
std::atomic<int> g_signal_pipe{-1};

void onSignal(int signal_number) {
  int saved_errno = errno;
  int fd = g_signal_pipe.load();
  if (fd >= 0) {
    char byte = static_cast<char>(signal_number);
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

class SignalWatch {
 public:
  SignalWatch() = default;

  // Watches for the two signals until destroyed; on one, restores `saved` on
  // `tty` and ends the process.
  sdk::Result<void> Start(int tty, const termios& saved) {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) {
      pipe_[0] = pipe_[1] = -1;
      return sdk::Fail(std::strerror(errno));
    }
    try {
      watcher_ = std::thread([read_end = pipe_[0], tty, saved] {
        for (;;) {
          char byte = 0;
          ssize_t n = ::read(read_end, &byte, 1);
          if (n < 0 && errno == EINTR) continue;
          if (n == 1 && byte != kStop) {
            ::tcsetattr(tty, TCSANOW, &saved);
            ::_exit(2);
          }
          return;  // asked to stop, or the pipe failed
        }
      });
    } catch (const std::system_error& error) {
      ::close(pipe_[0]);
      ::close(pipe_[1]);
      pipe_[0] = pipe_[1] = -1;
      return sdk::Fail(error.what());
    }
    g_signal_pipe.store(pipe_[1]);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &old_int_);
    ::sigaction(SIGTERM, &action, &old_term_);
    return {};
  }

  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  ~SignalWatch() {
    if (pipe_[0] < 0) return;
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
    g_signal_pipe.store(-1);
    char stop = kStop;
    ssize_t ignored = ::write(pipe_[1], &stop, 1);
    (void)ignored;
    watcher_.join();
    // A signal that came after the read but before the old handlers were back
    // is still in the pipe: deliver it again, to its usual handling.
    int late = 0;
    ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    char byte = 0;
    while (::read(pipe_[0], &byte, 1) == 1) {
      if (byte != kStop) late = byte;
    }
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    if (late != 0) ::raise(late);
  }

 private:
  static constexpr char kStop = 0;
  int pipe_[2] = {-1, -1};
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  std::thread watcher_;
};

// One line from the terminal `tty` with echo off, untrimmed. An interrupt or
// termination signal during the read restores echo and ends the process with
// status 2.
sdk::Result<std::string> readHiddenLine(int tty) {
  termios saved{};
  if (::tcgetattr(tty, &saved) != 0) return sdk::Fail(std::strerror(errno));
  // Without the watch, a signal could leave the terminal silent: no read.
  SignalWatch watch;
  if (auto started = watch.Start(tty, saved); !started) return sdk::Fail(started.error());
  termios silent = saved;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  silent.c_lflag |= ICANON | ISIG;  // line editing by the terminal, Ctrl-C a signal
  silent.c_iflag |= ICRNL;          // Enter ends the line even when sent as CR
  if (::tcsetattr(tty, TCSANOW, &silent) != 0) return sdk::Fail(std::strerror(errno));
  FdInput input(tty);
  std::string line;
  sdk::Result<std::string> result;
  for (;;) {
    auto byte = input.ReadByte();
    if (!byte) {
      result = sdk::Fail(byte.error());
      break;
    }
    if (!*byte) {  // end of input: what was typed before it, if anything
      result = line.empty() ? sdk::Result<std::string>(sdk::Fail("EOF")) : line;
      break;
    }
    if (**byte == '\n') {
      result = line;
      break;
    }
    line.push_back(**byte);
  }
  ::tcsetattr(tty, TCSANOW, &saved);
  return result;
}

// ---- Converting answers ----

template <class T>
constexpr bool kSigned = std::is_integral_v<T>&& std::is_signed_v<T>;
template <class T>
constexpr bool kUnsigned =
    std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>;

// A decimal 64-bit integer with an optional sign.
std::optional<int64_t> parseSigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<uint64_t> parseUnsigned(std::string_view s) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

locale_t cLocale() {
  static locale_t locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

// A decimal or scientific number (also "inf" and "nan") with an optional
// sign. Magnitudes beyond the double range fail; tiny ones become 0 or a
// subnormal number.
std::optional<double> parseDouble(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && body.front() == '+') {
    body.remove_prefix(1);
    if (!body.empty() && body.front() == '-') return std::nullopt;
  }
  double value = 0;
  auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Tell underflow from overflow; the text's syntax is already checked.
    value = ::strtod_l(std::string(body).c_str(), nullptr, cLocale());
    if (std::isinf(value)) return std::nullopt;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

template <class T>
sdk::Result<T> convert(const std::string& answer) {
  if constexpr (std::is_same_v<T, bool>) {
    std::string lower = answer;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "y" || lower == "yes") return true;
    if (lower == "n" || lower == "no") return false;
    return sdk::Fail(ErrInputNotBool());
  } else if constexpr (kSigned<T>) {
    auto value = parseSigned(answer);
    if (!value) return sdk::Fail(ErrInputNotNumber());
    // A number that does not fit the variable is refused, never wrapped.
    if (*value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max()) {
      return sdk::Fail(ErrInputOutOfRange());
    }
    return static_cast<T>(*value);
  } else if constexpr (kUnsigned<T>) {
    auto value = parseUnsigned(answer);
    if (!value) return sdk::Fail(ErrInputNotNumber());
    if (*value > std::numeric_limits<T>::max()) return sdk::Fail(ErrInputOutOfRange());
    return static_cast<T>(*value);
  } else if constexpr (std::is_same_v<T, double>) {
    auto value = parseDouble(answer);
    if (!value) return sdk::Fail(ErrInputNotFloatNumber());
    return *value;
  } else if constexpr (std::is_same_v<T, float>) {
    auto value = parseDouble(answer);
    if (!value) return sdk::Fail(ErrInputNotFloatNumber());
    // Rounded once, from the text; a finite number too large for a float is
    // refused instead of becoming infinite.
    std::string_view body = answer;
    if (body.front() == '+') body.remove_prefix(1);
    float narrow = ::strtof_l(std::string(body).c_str(), nullptr, cLocale());
    if (std::isinf(narrow) && !std::isinf(*value)) return sdk::Fail(ErrInputOutOfRange());
    return narrow;
  } else {
    static_assert(std::is_same_v<T, std::string>);
    return answer;
  }
}

// ---- Describing values ----

template <class F>
std::string formatFloat(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // The shortest text that reads back as the same number, in scientific
  // notation when the exponent is below -4 or at least 6, else positional.
  char buffer[64];
  auto sci = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(sci.ptr - buffer));
  int exponent = std::atoi(std::string(text.substr(text.find('e') + 1)).c_str());
  if (exponent < -4 || exponent >= 6) return std::string(text);
  auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, fixed.ptr);
}

template <class T>
std::string formatValue(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return formatFloat(value);
  } else {
    return value;
  }
}

template <class T>
const char* typeName() {
  if constexpr (std::is_same_v<T, bool>) return "bool";
  if constexpr (std::is_same_v<T, int8_t>) return "int8_t";
  if constexpr (std::is_same_v<T, int16_t>) return "int16_t";
  if constexpr (std::is_same_v<T, int32_t>) return "int32_t";
  if constexpr (std::is_same_v<T, int64_t>) return "int64_t";
  if constexpr (std::is_same_v<T, uint8_t>) return "uint8_t";
  if constexpr (std::is_same_v<T, uint16_t>) return "uint16_t";
  if constexpr (std::is_same_v<T, uint32_t>) return "uint32_t";
  if constexpr (std::is_same_v<T, uint64_t>) return "uint64_t";
  if constexpr (std::is_same_v<T, float>) return "float";
  if constexpr (std::is_same_v<T, double>) return "double";
  if constexpr (std::is_same_v<T, std::string>) return "std::string";
  if constexpr (std::is_same_v<T, std::any>) return "std::any";
  return "unknown";
}

// The readable name of the type an any-value holds ("<nil>" when empty).
std::string heldTypeName(const std::any& value) {
  if (!value.has_value()) return "<nil>";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(value.type().name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? name.get() : value.type().name();
}

// Calls `f` with a reference to the value `any` holds when that value is of a
// kind prompts support; returns false, without calling, otherwise.
template <class F>
bool visitHeld(std::any& any, F&& f) {
  auto attempt = [&]<class T>() {
    if (T* held = std::any_cast<T>(&any)) {
      f(*held);
      return true;
    }
    return false;
  };
  return attempt.template operator()<bool>() || attempt.template operator()<int8_t>() ||
         attempt.template operator()<int16_t>() || attempt.template operator()<int32_t>() ||
         attempt.template operator()<int64_t>() || attempt.template operator()<uint8_t>() ||
         attempt.template operator()<uint16_t>() || attempt.template operator()<uint32_t>() ||
         attempt.template operator()<uint64_t>() || attempt.template operator()<float>() ||
         attempt.template operator()<double>() || attempt.template operator()<std::string>();
}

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
  if (choices_.empty()) return resolveSingle(destination);
  if constexpr (std::is_same_v<T, std::string>) {
    return resolveChoices(destination);
  } else {
    return sdk::Fail(message_ + " (unsupported destination type: " + typeName<T>() + ")");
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
    auto line = console ? readHiddenLine(fd) : readLine(*reader_);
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

template <class T>
sdk::Result<std::string> Prompt::singleQuestion(const T& destination) const {
  if constexpr (std::is_same_v<T, std::any>) {
    std::any copy = destination;
    std::optional<sdk::Result<std::string>> question;
    bool supported = visitHeld(copy, [&](const auto& held) { question = singleQuestion(held); });
    if (!supported) {
      return sdk::Fail(message_ +
                       " (invalid destination: pointer to an interface of an unknown type " +
                       heldTypeName(destination) + ")");
    }
    return *question;
  } else {
    if (options_.HideDefault) return message_;
    if constexpr (std::is_same_v<T, bool>) {
      if (options_.Required) return message_ + " [y/n]";
      return message_ + (destination ? " [Y/n]" : " [y/N]");
    } else {
      if (options_.Required) return message_;
      return message_ + " (" + formatValue(destination) + ")";
    }
  }
}

template <class T>
sdk::Result<void> Prompt::resolveSingle(T& destination) {
  auto question = singleQuestion(destination);
  if (!question) return sdk::Fail(question.error());
  for (;;) {
    auto answer = read(*question);
    if (!answer) return sdk::Fail(readError(answer.error()));
    sdk::Result<void> judged;
    if (!answer->empty()) {
      if (options_.ValidateFunc) judged = options_.ValidateFunc(*answer);
      if (judged) {
        if constexpr (std::is_same_v<T, std::any>) {
          visitHeld(destination, [&]<class H>(H& held) {
            auto value = convert<H>(*answer);
            if (value) {
              held = std::move(*value);
            } else {
              judged = sdk::Fail(value.error());
            }
          });
        } else {
          auto value = convert<T>(*answer);
          if (value) {
            destination = std::move(*value);
          } else {
            judged = sdk::Fail(value.error());
          }
        }
      }
    } else if (options_.Required) {
      judged = sdk::Fail(ErrInputEmpty());
    }
    if (judged) return {};
    if (options_.NoLoop) return judged;
    *writer_ << FailureColor(retryMessage(judged.error())) << '\n';
  }
}

std::string Prompt::choicesQuestion(const std::string& destination) const {
  std::string question = message_;
  for (size_t i = 0; i < choices_.size(); ++i) {
    question += "\n" + std::to_string(i + 1) + ". " + choices_[i];
  }
  question += sdk::i18n::T("\nEnter a number");
  if (options_.HideDefault || options_.Required) return question;
  // The default is shown by its number; the last equal choice wins.
  std::string shown;
  for (size_t i = 0; i < choices_.size(); ++i) {
    if (choices_[i] == destination) shown = std::to_string(i + 1);
  }
  return question + " (" + shown + ")";
}

sdk::Result<void> Prompt::resolveChoices(std::string& destination) {
  std::string question = choicesQuestion(destination);
  for (;;) {
    auto answer = read(question);
    if (!answer) return sdk::Fail(readError(answer.error()));
    sdk::Result<void> judged;
    if (!answer->empty()) {
      auto number = parseSigned(*answer);
      if (!number) {
        judged = sdk::Fail(ErrInputNotNumber());
      } else if (*number < 1 || static_cast<uint64_t>(*number) > choices_.size()) {
        judged = sdk::Fail(ErrInputOutOfRange());
      } else {
        destination = choices_[static_cast<size_t>(*number - 1)];
        return {};
      }
    } else if (options_.Required) {
      judged = sdk::Fail(ErrInputEmpty());
    }
    if (judged) return {};
    if (options_.NoLoop) return judged;
    *writer_ << FailureColor(sdk::i18n::T("Please enter a number between 1 to {{.Count}}.",
                                          {{"Count", choices_.size()}}))
             << '\n';
  }
}

}  // namespace sdk::terminal
