/*
 * Turns text into booleans, integers and floating-point numbers, giving nothing unless the whole
 * text is a valid value in range. The integer readers share wholeText, and the signed decimal and
 * floating-point ones first drop a leading plus, which std::from_chars does not accept. Where the
 * C library does the conversion, it runs under CLocale, so that the process's locale cannot change
 * the decimal point.
 */
#include "sdk/common/parse.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace sdk {
namespace {

// The number's text without a leading "+" ("-" is left to the digit reader);
// nothing when a second sign follows the first.
std::optional<std::string_view> withoutPlus(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this, "+-5" would lose its plus and be read as -5.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  return text;
}

template <class T>
std::optional<T> wholeText(std::string_view text, int base) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character it cannot use, so "12x" succeeds with the end short of
  // the text.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

locale_t CLocale() {
  // Created once, on first use, and kept for the life of the process.
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

std::optional<bool> ParseBoolWord(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

std::optional<bool> ParseYesNo(std::string_view text) {
  if (text.size() > 3) return std::nullopt;
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "y" || lower == "yes") return true;
  if (lower == "n" || lower == "no") return false;
  return std::nullopt;
}

std::optional<int64_t> ParseDecimalInt64(std::string_view text) {
  auto digits = withoutPlus(text);
  if (!digits) return std::nullopt;
  return wholeText<int64_t>(*digits, 10);
}

std::optional<uint64_t> ParseDecimalUint64(std::string_view text) {
  // No sign is accepted here: from_chars takes a minus only for signed types, and a plus is not
  // removed.
  return wholeText<uint64_t>(text, 10);
}

std::optional<int32_t> ParsePrefixedInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The prefix needs a digit after it: "0x" alone falls to the octal branch and fails on the "x".
  // A single "0" stays decimal, and "010" gives 8.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  auto magnitude = wholeText<uint64_t>(text, base);
  if (!magnitude) return std::nullopt;
  // The negative side reaches one further: "-0x80000000" has the magnitude 2147483648 and is
  // accepted, while the same text without the minus is refused.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (*magnitude > limit) return std::nullopt;
  // Negated in 64 bits, because 2147483648 does not fit an int32_t.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(*magnitude))
                  : static_cast<int32_t>(*magnitude);
}

std::optional<double> ParseFloat64(std::string_view text) {
  auto body = withoutPlus(text);
  // "nan" may not carry a payload in parentheses.
  if (!body || body->find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  auto [end, ec] =
      std::from_chars(body->data(), body->data() + body->size(), value, std::chars_format::general);
  if (end != body->data() + body->size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Tell a tiny magnitude from a huge one; the syntax is already checked.
    value = ::strtod_l(std::string(*body).c_str(), nullptr, CLocale());
    if (std::isinf(value)) return std::nullopt;
  } else if (ec != std::errc()) {
    // Empty text is refused here, since its end matches and only the error code tells.
    return std::nullopt;
  }
  return value;
}

std::optional<float> ParseFloat32(std::string_view text) {
  auto wide = ParseFloat64(text);
  if (!wide) return std::nullopt;
  // Rounded once, from the text, not from the double.
  std::string_view body = text;
  // The text is not empty, or ParseFloat64 would have refused it.
  if (body.front() == '+') body.remove_prefix(1);
  float narrow = ::strtof_l(std::string(body).c_str(), nullptr, CLocale());
  // "1e39" fits a double but not a float and is refused; a spelled-out "inf" is infinite in both
  // and passes.
  if (std::isinf(narrow) && !std::isinf(*wide)) return std::nullopt;
  return narrow;
}

}  // namespace sdk
