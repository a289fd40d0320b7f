// Form-encoded pairs as the sandbox reads them from queries and bodies, kept
// in order, and writes them into the links it hands out. The percent escapes
// themselves are sdk/http/url.h's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox {

using Params = std::vector<std::pair<std::string, std::string>>;

// Pairs of a form-encoded text ("a=1&b=2"), in order. Nothing when an escape
// is malformed.
std::optional<Params> ParseForm(std::string_view text);
// The first value of `key`, or nothing.
std::optional<std::string> FindParam(const Params& params, std::string_view key);

// "k=v&k=v" in the given order, each key and value form-encoded
// (sdk::http::QueryEscape).
std::string EncodeForm(const Params& params);

}  // namespace sandbox
