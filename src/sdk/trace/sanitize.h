// Credential masking of trace text: every credential that can appear in an
// HTTP request or response dump is replaced by "[PRIVATE DATA HIDDEN]".
#pragma once

#include <string>
#include <string_view>

namespace sdk::trace {

inline constexpr std::string_view kPrivateDataPlaceholder = "[PRIVATE DATA HIDDEN]";

// Masks, in this order:
//  - the values of the header lines Authorization, X-Auth-Token,
//    Proxy-Authorization, Cookie and Set-Cookie (names in any case; the
//    line, with any CR, becomes "Name: [PRIVATE DATA HIDDEN]");
//  - form parameters password, apikey, passcode, every name ending in
//    "token" (refresh_token, iam_token, ...) and every name from "secret" on
//    (client_secret, uaa_client_secret, secret_key, ...): the value up to
//    the next "&" or the end of the text;
//  - the whole string value of every JSON member whose key contains token,
//    password, apikey, passcode or secret (any case), whatever the value holds
//    (escapes, commas, quotes, line breaks; an unterminated value to the end
//    of the text). Values that are not strings are left as they are. The
//    same inside a JSON text carried as a string of the JSON around it
//    ("{\"access_token\":\"...\"}"), whose quotes and escapes come escaped;
//  - the password of every URL's user information ("scheme://user:" then the
//    replacement and "@"), as transport errors quote the URLs they failed on.
// The text is taken as bytes: a value is hidden whole whatever bytes it holds,
// valid UTF-8 or not. The regular expressions are compiled on first use.
std::string Sanitize(std::string_view text);

// The password of every URL's user information in `text` replaced by
// `replacement`, as in the last step of Sanitize: for texts the user is
// shown, such as a transport error that quotes the proxy it could not use.
std::string HideURLPasswords(std::string_view text, std::string_view replacement);

}  // namespace sdk::trace
