// Text codecs the sandbox speaks on the wire: standard Base64 (with and
// without padding), percent-decoding of paths and form-encoded queries and
// bodies, and form encoding for the links the sandbox hands out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox {

// Standard alphabet ("+" and "/"); `pad` adds "=" up to a multiple of four.
std::string Base64Encode(std::string_view bytes, bool pad);
// Standard alphabet; the padding may be missing. Nothing on bad input.
std::optional<std::string> Base64Decode(std::string_view text);

// "%XX" escapes decoded; `plus_is_space` also turns "+" into a blank (form
// encoding). Nothing when an escape is malformed.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);

using Params = std::vector<std::pair<std::string, std::string>>;

// Pairs of a form-encoded text ("a=1&b=2"), in order. Nothing when an escape
// is malformed.
std::optional<Params> ParseForm(std::string_view text);
// The first value of `key`, or nothing.
std::optional<std::string> FindParam(const Params& params, std::string_view key);

// Form encoding of one key or value: letters, digits and - _ . ~ stay,
// a blank becomes "+", every other byte "%XX".
std::string FormEscape(std::string_view text);
// "k=v&k=v" in the given order.
std::string EncodeForm(const Params& params);

}  // namespace sandbox
