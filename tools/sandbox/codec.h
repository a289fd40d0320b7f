// Text codecs the sandbox speaks on the wire: standard Base64 (with and
// without padding), form-encoded queries and bodies in the order written,
// and form encoding for the links the sandbox hands out (the escapes
// themselves are the HTTP layer's, sdk/http/url.h).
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

using Params = std::vector<std::pair<std::string, std::string>>;

// Pairs of a form-encoded text ("a=1&b=2"), in order. Nothing when an escape
// is malformed.
std::optional<Params> ParseForm(std::string_view text);
// The first value of `key`, or nothing.
std::optional<std::string> FindParam(const Params& params, std::string_view key);

// "k=v&k=v" in the given order, each escaped as sdk::http::QueryEscape does.
std::string EncodeForm(const Params& params);

}  // namespace sandbox
