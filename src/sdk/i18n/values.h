// Named values for message templates: T(id, {{"Name", value}}) fills each
// {{.Name}} of the translated text with the value's text.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sdk::i18n {

// One value in its default text form: strings as they are, numbers in decimal.
struct Value {
  std::string text;
  Value(std::string_view s) : text(s) {}
  Value(const char* s) : text(s) {}
  Value(const std::string& s) : text(s) {}
  Value(std::string&& s) : text(std::move(s)) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I n) : text(std::to_string(n)) {}
};

using Values = std::vector<std::pair<std::string, Value>>;

// Fills {{.Name}} placeholders of `text` from `values`; a name without a value
// prints as "<no value>". Text without "{{" is returned unchanged.
std::string Fill(std::string_view text, const Values& values);

}  // namespace sdk::i18n
