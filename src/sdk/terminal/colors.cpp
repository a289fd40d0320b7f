#include "sdk/terminal/colors.h"

#include <re2/re2.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace sdk::terminal {
namespace {

// The colour state is written during start-up (and by the test hook) only;
// atomics keep reads from other threads well defined all the same.
std::atomic<bool> g_colorize{false};
std::atomic<int> g_terminal{-1};  // -1: not measured yet

std::string& userAskedForColors() {
  static std::string value;
  return value;
}

RE2::Options latin1() {
  // The pattern is ASCII only; Latin-1 matching keeps every other byte of the
  // message as it is, valid UTF-8 or not.
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

const RE2& decolorizerRegex() {
  static const RE2 re("\x1B\\[([0-9]{1,2}(;[0-9]{1,2})?)?[m|K]", latin1());
  return re;
}

}  // namespace

bool TerminalSupportsColors() {
  int value = g_terminal.load();
  if (value < 0) {
    value = ::isatty(STDOUT_FILENO) ? 1 : 0;
    g_terminal.store(value);
  }
  return value == 1;
}

const std::string& UserAskedForColors() { return userAskedForColors(); }

void SetUserAskedForColors(std::string value) { userAskedForColors() = std::move(value); }

bool ColorsEnabled() {
  std::string_view e = environment("CIRROVA_COLOR");
  const std::string& u = userAskedForColors();
  // This program's own variable is an explicit choice and wins in both
  // directions; NO_COLOR then counts as the user's "false".
  if (e == "false") return false;
  if (e == "true") return true;
  if (!environment("NO_COLOR").empty()) return false;
  if (u == "false") return false;
  if (u == "true") return true;
  return TerminalSupportsColors();
}

void InitColorSupport() { g_colorize.store(ColorsEnabled()); }

std::string ColorizeBold(std::string_view message, Color color) {
  if (!g_colorize.load()) return std::string(message);
  // ESC "[" style ";" colour "m", the message, ESC "[0m"; the style is 1 (bold).
  std::string out = "\x1B[1;" + std::to_string(static_cast<int>(color)) + "m";
  out.append(message);
  out.append("\x1B[0m");
  return out;
}

std::string Decolorize(std::string_view message) {
  std::string out(message);
  // Every escape starts with ESC: text without one needs no regex pass.
  if (message.find('\x1B') == std::string_view::npos) return out;
  RE2::GlobalReplace(&out, decolorizerRegex(), "");
  return out;
}

std::string HeaderColor(std::string_view m) { return ColorizeBold(m, Color::kDefault); }
std::string CommandColor(std::string_view m) { return ColorizeBold(m, Color::kYellow); }
std::string CrashedColor(std::string_view m) { return ColorizeBold(m, Color::kRed); }
std::string FailureColor(std::string_view m) { return ColorizeBold(m, Color::kRed); }
std::string SuccessColor(std::string_view m) { return ColorizeBold(m, Color::kGreen); }
std::string EntityNameColor(std::string_view m) { return ColorizeBold(m, Color::kCyan); }
std::string PromptColor(std::string_view m) { return ColorizeBold(m, Color::kCyan); }
std::string TableContentHeaderColor(std::string_view m) { return ColorizeBold(m, Color::kCyan); }
std::string WarningColor(std::string_view m) { return ColorizeBold(m, Color::kMagenta); }

void ResetColorsForTesting(bool terminal) {
  g_colorize.store(false);
  g_terminal.store(terminal ? 1 : 0);
  userAskedForColors().clear();
}

}  // namespace sdk::terminal
