// Colour support of the terminal: the process-wide decision whether output
// carries ANSI colour escapes, the colour functions applied to single words,
// and Decolorize, which strips those escapes where widths are measured.
#pragma once

#include <string>
#include <string_view>

namespace sdk::terminal {

// An ANSI SGR foreground colour code.
enum class Color : int {
  kRed = 31,
  kGreen = 32,
  kYellow = 33,
  kMagenta = 35,
  kCyan = 36,
  kDefault = 39,
};

// Whether standard output is a terminal; measured once, on first use.
bool TerminalSupportsColors();

// The user's colour setting from the host configuration ("true", "false" or
// empty). Empty until start-up sets it.
const std::string& UserAskedForColors();
void SetUserAskedForColors(std::string value);

// The colour rule, with E the environment variable CIRROVA_COLOR and U the
// user's setting, compared exactly: E "false" turns colours off and E "true"
// on; else NO_COLOR set to any non-empty value turns them off; else U "false"
// turns them off and U "true" on; else colours follow TerminalSupportsColors.
bool ColorsEnabled();

// Makes the colour decision from ColorsEnabled as it stands now. Start-up calls
// it once before any text is produced and again after setting
// UserAskedForColors; the decision then holds until the next call. Until the
// first call, every colour function returns its text unchanged.
void InitColorSupport();

// The message in bold in `color` (ESC "[1;" code "m" message ESC "[0m") when
// colours are on; the message unchanged when they are off.
std::string ColorizeBold(std::string_view message, Color color);

// The message with every colour or erase-line escape (ESC "[", up to two
// numbers of one or two digits separated by ";", then "m", "|" or "K")
// removed.
std::string Decolorize(std::string_view message);

std::string HeaderColor(std::string_view message);              // default foreground
std::string CommandColor(std::string_view message);             // yellow
std::string CrashedColor(std::string_view message);             // red
std::string FailureColor(std::string_view message);             // red
std::string SuccessColor(std::string_view message);             // green
std::string EntityNameColor(std::string_view message);          // cyan
std::string PromptColor(std::string_view message);              // cyan
std::string TableContentHeaderColor(std::string_view message);  // cyan
std::string WarningColor(std::string_view message);             // magenta

// Test hook: returns the module to its state before start-up (no colour
// decision made, so colour functions return their text unchanged; empty
// UserAskedForColors) and makes TerminalSupportsColors answer `terminal`.
void ResetColorsForTesting(bool terminal);

}  // namespace sdk::terminal
