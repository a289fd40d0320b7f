// URLs as the HTTP layer needs them: split into parts without re-encoding,
// put back together byte for byte, resolved against a base, and the
// form encoding of query strings and form bodies.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/error.h"

namespace sdk::http {

// Values under each key in order of addition; keys iterate in ascending byte
// order, which is the order of the form encoding.
using Values = std::map<std::string, std::vector<std::string>>;

struct Url {
  std::string scheme;  // lower-cased, e.g. "https"; empty for a relative reference
  bool has_authority = false;
  std::string userinfo;  // without the "@"
  std::string host;      // host and optional ":port" as written ("[::1]:8080")
  std::string path;      // as written, escapes kept (see ParseUrl)
  bool has_query = false;
  std::string raw_query;  // without the "?"
  bool has_fragment = false;
  std::string fragment;  // without the "#"

  // The URL as text: what was parsed, byte for byte, except that the
  // scheme is in lower case and the path escaped (see ParseUrl).
  std::string String() const;
  // The host name without port and brackets ("::1", "example.com").
  std::string Hostname() const;
  // The port as written, or "" when none.
  std::string Port() const;
  // The request target of an origin-form request line: path ("/" when
  // empty) and "?query" when there is one.
  std::string RequestURI() const;
};

// Splits `text` into a URL or relative reference. Fails with the text
// `parse "<text>": <reason>` for control characters, a missing scheme before
// a colon, an invalid host, or a malformed %XX escape in the path
// (`invalid URL escape "%zz"`). A path holding bytes that cannot stand in a
// request as they are (a space, a byte past ASCII, a quote) is kept decoded
// and escaped again ("/a b" gives "/a%20b"); any other path as written.
Result<Url> ParseUrl(std::string_view text);

// Resolves `reference` against `base` (RFC 3986, section 5.2).
Url ResolveReference(const Url& base, const Url& reference);

// Whether `a` and `b` have one origin: the same scheme, host and port (host
// names compared without regard to case, a missing port read as the
// scheme's default). Credentials and bodies are for their origin alone.
bool SameOrigin(const Url& a, const Url& b);
// "scheme://host:port", the origin as messages name it.
std::string OriginText(const Url& url);
// The URL as text with the password of its user information, if any,
// replaced by "***", for messages.
std::string RedactedString(const Url& url);

// Form encoding: keys in ascending byte order, values of a key in order,
// "key=value" pairs joined by "&"; letters, digits and -_.~ stay, a space
// becomes "+", every other byte %XX with upper-case hex digits.
std::string EncodeValues(const Values& values);
std::string QueryEscape(std::string_view text);

// Percent-encoding of one piece of a URL, such as a path element: letters,
// digits, -_.~ and the bytes of `kept` stay, every other byte (a space too)
// becomes %XX with upper-case hex digits.
std::string PercentEscape(std::string_view text, std::string_view kept = {});

// %XX escapes decoded (either case of hex digit), and "+" as a space when
// `plus_is_space` (form encoding); nothing when an escape is malformed.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);

// Parses a query string; pairs holding ";" or a bad percent escape are
// dropped, as are their values ("+" decodes to a space).
Values ParseQuery(std::string_view query);

}  // namespace sdk::http
