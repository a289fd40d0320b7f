/*
 * Makes the text prompts show for a held type's name and for a floating-point default; both
 * FloatText overloads share one template, so a float keeps its own shortest digits.
 */
#include "sdk/terminal/prompt_destination.h"

#include <cxxabi.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace sdk::terminal::destination {
namespace {

template <class F>
std::string floatText(F value) {
  // These have no exponent to read, so they must return before the search for 'e' below.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[64];
  auto sci = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(sci.ptr - buffer));
  int exponent = std::atoi(std::string(text.substr(text.find('e') + 1)).c_str());
  // 1e6 has exponent 6 and stays "1e+06"; 100000 has 5 and is written again positionally.
  if (exponent < -4 || exponent >= 6) return std::string(text);
  auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, fixed.ptr);
}

}  // namespace

std::string HeldTypeName(const std::any& value) {
  if (!value.has_value()) return "<nil>";
  int status = 0;
  // The demangler allocates its result with malloc, so it is released with free.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(value.type().name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? name.get() : value.type().name();
}

std::string FloatText(double value) { return floatText(value); }
std::string FloatText(float value) { return floatText(value); }

}  // namespace sdk::terminal::destination
