// Standard Base64 (RFC 4648, the alphabet with "+" and "/"): HTTP Basic
// credentials, the payload of a JSON web token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sdk {

// The encoding of `bytes`; `pad` adds "=" up to a multiple of four.
std::string Base64Encode(std::string_view bytes, bool pad = true);

// The bytes `text` encodes, its padding optional ("YWI=" and "YWI" both give
// "ab"); nothing for a byte outside the alphabet, padding anywhere but at the
// end, or a length no encoding has.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace sdk
