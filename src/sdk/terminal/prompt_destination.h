// The variables a prompt can store an answer into: the kinds it supports,
// their names in error texts, the text of their current value (the default a
// question shows), and the conversion of an answer into each kind.
#pragma once

#include <any>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "sdk/common/error.h"
#include "sdk/common/parse.h"
#include "sdk/terminal/prompt.h"

namespace sdk::terminal::destination {

template <class T>
constexpr bool kSigned = std::is_integral_v<T>&& std::is_signed_v<T>;
template <class T>
constexpr bool kUnsigned =
    std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>;

// The kind's name in error texts ("int32_t", "std::string").
template <class T>
const char* TypeName() {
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
std::string HeldTypeName(const std::any& value);

// The shortest text that reads back as the same number: scientific notation
// when the exponent is below -4 or at least 6 (for example 1e+06), else
// positional; "NaN", "+Inf" and "-Inf" for the special values.
std::string FloatText(double value);
std::string FloatText(float value);

// The value as a question shows it as the default.
template <class T>
std::string ValueText(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return FloatText(value);
  } else {
    return value;
  }
}

// The answer converted to the kind T: a yes-or-no word for booleans, a
// decimal integer within T's range, a floating-point number, or the text
// itself for strings. Fails with the input error a wrong answer gives.
template <class T>
sdk::Result<T> Convert(const std::string& answer) {
  if constexpr (std::is_same_v<T, bool>) {
    auto value = ParseYesNo(answer);
    if (!value) return sdk::Fail(ErrInputNotBool());
    return *value;
  } else if constexpr (kSigned<T>) {
    auto value = ParseDecimalInt64(answer);
    if (!value) return sdk::Fail(ErrInputNotNumber());
    // A number that does not fit the variable is refused, never wrapped.
    if (*value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max()) {
      return sdk::Fail(ErrInputOutOfRange());
    }
    return static_cast<T>(*value);
  } else if constexpr (kUnsigned<T>) {
    auto value = ParseDecimalUint64(answer);
    if (!value) return sdk::Fail(ErrInputNotNumber());
    if (*value > std::numeric_limits<T>::max()) return sdk::Fail(ErrInputOutOfRange());
    return static_cast<T>(*value);
  } else if constexpr (std::is_same_v<T, double>) {
    auto value = ParseFloat64(answer);
    if (!value) return sdk::Fail(ErrInputNotFloatNumber());
    return *value;
  } else if constexpr (std::is_same_v<T, float>) {
    if (!ParseFloat64(answer)) return sdk::Fail(ErrInputNotFloatNumber());
    // A finite number too large for a float is refused instead of becoming
    // infinite.
    auto value = ParseFloat32(answer);
    if (!value) return sdk::Fail(ErrInputOutOfRange());
    return *value;
  } else {
    static_assert(std::is_same_v<T, std::string>);
    return answer;
  }
}

// Calls `f` with a reference to the value `any` holds when that value is of a
// kind prompts support; returns false, without calling, otherwise.
template <class F>
bool VisitHeld(std::any& any, F&& f) {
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

}  // namespace sdk::terminal::destination
