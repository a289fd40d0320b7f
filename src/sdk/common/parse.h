// Reading numbers and boolean words out of text, as settings, command-line
// flags and prompt answers hold them: pure functions that give the value, or
// nothing when the whole text is not one.
#pragma once

#include <locale.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace sdk {

// The boolean words of settings and flags: "1", "t", "T", "TRUE", "true" and
// "True" are true; "0", "f", "F", "FALSE", "false" and "False" are false.
std::optional<bool> ParseBoolWord(std::string_view text);

// A yes-or-no answer, in any letter case: "y" and "yes" are true, "n" and
// "no" are false.
std::optional<bool> ParseYesNo(std::string_view text);

// A decimal integer with an optional "+" or "-" that fits in 64 bits.
std::optional<int64_t> ParseDecimalInt64(std::string_view text);

// A decimal integer without sign that fits in 64 bits.
std::optional<uint64_t> ParseDecimalUint64(std::string_view text);

// An integer with an optional sign whose base follows its prefix: "0x" or
// "0X" hexadecimal, a leading "0" octal, otherwise decimal; it must fit in 32
// bits.
std::optional<int32_t> ParsePrefixedInt32(std::string_view text);

// A floating-point number: an optional sign, then decimal digits with an
// optional fraction and exponent, or one of the words inf, infinity and nan in
// any letter case. A magnitude too small for a double becomes zero (or the
// nearest subnormal number); one beyond the double range gives nothing.
std::optional<double> ParseFloat64(std::string_view text);

// The same text rounded once to a float. Nothing when the text is not a
// number, or when a finite number is too large for a float.
std::optional<float> ParseFloat32(std::string_view text);

// The C locale, for the functions that take one (strtod_l, strptime_l): texts
// of a fixed form, numbers and dates, read the same way whatever the
// process's locale says.
locale_t CLocale();

}  // namespace sdk
