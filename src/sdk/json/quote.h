// JSON string quoting with the escapes every file and peer of ours expects.
#pragma once

#include <string>
#include <string_view>

namespace sdk::json {

// Appends `s` to `out` as a JSON string literal: quote, backslash, \n, \r and
// \t escaped by name; other control characters, '<', '>', '&', U+2028 and
// U+2029 as \u00XX-style sequences with lower-case hex; invalid UTF-8 bytes
// become \ufffd.
void AppendQuoted(std::string& out, std::string_view s);

// The JSON string literal for `s`, as AppendQuoted writes it.
std::string Quote(std::string_view s);

}  // namespace sdk::json
