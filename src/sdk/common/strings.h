// Small text helpers shared by every room.
#pragma once

#include <string>
#include <string_view>

namespace sdk {

// Equality that ignores the letter case of ASCII letters; other bytes must be
// equal. Header names, JSON keys and repository names compare this way.
bool EqualFold(std::string_view a, std::string_view b);

// Whether `text` holds nothing but spaces, tabs and line breaks (an empty
// text too): a body or a message that says nothing.
bool IsBlank(std::string_view text);

// The system's reason for an errno value, starting in lower case as the
// other parts of an error text do ("no such file or directory").
std::string SystemReason(int error);

}  // namespace sdk
