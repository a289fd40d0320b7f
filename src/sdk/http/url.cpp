/*
 * Takes URLs apart, puts them together again, resolves references and handles percent and form
 * encoding. ParseUrl cuts the text from the outside in (fragment, scheme, query, authority) and
 * takes what is left as the path. The parts stay as written but for the lower-cased scheme and the
 * escaped path, and the has_ flags tell an empty part from an absent one. Resolution, origin
 * comparison and the text forms all work on the resulting Url and rely on what parsing has
 * checked.
 */
#include "sdk/http/url.h"

#include <algorithm>
#include <cctype>

#include "sdk/common/strings.h"

namespace sdk::http {
namespace {

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// past ASCII may have.
bool isUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Gives 0 to 15, or -1 for anything that is no hex digit; callers test for a negative result
// before using it.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first malformed %XX escape of `in` as it is reported (the "%" and up
// to two bytes after it); empty when every escape is well formed.
std::string_view badEscape(std::string_view in) {
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') continue;
    // An escape cut off by the end of the text is malformed too: for "%4" substr returns just the
    // two bytes there are.
    if (i + 2 >= in.size() || hexValue(in[i + 1]) < 0 || hexValue(in[i + 2]) < 0) {
      return in.substr(i, 3);
    }
    i += 2;
  }
  return {};
}

// "%XX" for the byte, with upper-case hexadecimal digits.
void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  // The high half of the byte comes first: a space, 0x20, gives "2" and then "0".
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// The bytes an escaped path carries as they are: the unreserved ones and
// $ & + , ; = : @ /; every other byte is escaped.
bool pathByteKept(unsigned char c) {
  return isUnreserved(c) ||
         std::string_view("$&+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

// The bytes a path may hold as written: those kept, the other
// sub-delimiters ! ' ( ) *, the brackets, and "%" (escapes).
bool pathByteStands(unsigned char c) {
  return pathByteKept(c) ||
         std::string_view("!'()*[]%").find(static_cast<char>(c)) != std::string_view::npos;
}

// A path whose escapes are well formed, in the form a request carries: the
// bytes that may not stand as written (a space, a byte past ASCII) escaped,
// everything else as written. Escapes already there are kept: decoding one
// could change what the path says ("%2F" would become a separator, "%3A" a
// scheme's colon).
std::string escapedPath(std::string_view raw) {
  std::string out;
  for (char c : raw) {
    if (pathByteStands(static_cast<unsigned char>(c))) {
      out.push_back(c);
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

// Quotes the complete text that was being parsed, not just the part at fault.
Error parseError(std::string_view text, std::string_view reason) {
  return Error("parse \"" + std::string(text) + "\": " + std::string(reason));
}

// Removes "." and ".." segments (RFC 3986, section 5.2.4).
std::string removeDotSegments(std::string_view in) {
  std::vector<std::string_view> out;
  bool absolute = !in.empty() && in.front() == '/';
  bool trailing_slash = false;
  size_t pos = absolute ? 1 : 0;
  // The end itself is a valid position: after a final "/" one empty segment is left, and pushing
  // it is what keeps that slash.
  while (pos <= in.size()) {
    size_t next = in.find('/', pos);
    std::string_view seg = in.substr(pos, next == std::string_view::npos ? in.npos : next - pos);
    bool last = next == std::string_view::npos;
    if (seg == ".") {
      trailing_slash = last;
    } else if (seg == "..") {
      // A ".." above the root is dropped: "/../x" gives "/x".
      if (!out.empty()) out.pop_back();
      // A dot segment at the end stands for a directory, so "/a/b/.." has to give "/a/", not "/a".
      trailing_slash = last;
    } else {
      out.push_back(seg);
      trailing_slash = false;
    }
    if (last) break;
    pos = next + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  // The root already ends in a slash: "/a/.." gives "/" and not "//".
  if (trailing_slash && !result.empty() && result.back() != '/') result += '/';
  return result;
}

// Replaces what follows the last slash of the base path: "/a/b" with "c" gives "/a/c". A base with
// a host but no path counts as "/", which keeps the reference from running into the host name.
std::string mergePaths(const Url& base, const std::string& ref_path) {
  if (base.has_authority && base.path.empty()) return "/" + ref_path;
  size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return ref_path;
  return base.path.substr(0, slash + 1) + ref_path;
}

}  // namespace

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (has_authority) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host;
  }
  out += path;
  if (has_query) out += "?" + raw_query;
  if (has_fragment) out += "#" + fragment;
  return out;
}

std::string Url::Hostname() const {
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    // For "[::1]:8080" the bracket closes at index 4, so three characters from index 1 are taken:
    // "::1".
    return host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  size_t colon = host.rfind(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

std::string Url::Port() const {
  size_t start = 0;
  if (!host.empty() && host.front() == '[') {
    // The search for the port starts at the closing bracket, since the colons of an IPv6 address
    // come before it.
    start = host.find(']');
    if (start == std::string::npos) return "";
  }
  size_t colon = host.find(':', start);
  // Takes all that follows the first colon, so "h:1:2" gives "1:2", which ParseUrl then rejects as
  // a port.
  return colon == std::string::npos ? "" : host.substr(colon + 1);
}

namespace {

// The port a URL reaches: the written one without leading zeros, else the
// scheme's default.
std::string effectivePort(const Url& url) {
  std::string port = url.Port();
  if (port.empty()) {
    if (url.scheme == "https") return "443";
    if (url.scheme == "http") return "80";
    return "";
  }
  size_t digits = port.find_first_not_of('0');
  // "0443" and "443" compare as the same port; a port of zeros alone becomes "0" rather than an
  // empty string.
  return digits == std::string::npos ? "0" : port.substr(digits);
}

}  // namespace

// Schemes can be compared directly because ParseUrl lower-cases them. Two URLs without a scheme
// never share an origin, even when all else is equal.
bool SameOrigin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && !a.scheme.empty() && EqualFold(a.Hostname(), b.Hostname()) &&
         effectivePort(a) == effectivePort(b);
}

std::string OriginText(const Url& url) {
  std::string host = url.Hostname();
  // Hostname strips the brackets of an IPv6 address; without them its colons would run into the
  // port's.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return url.scheme + "://" + host + ":" + effectivePort(url);
}

std::string RedactedString(const Url& url) {
  // The first colon ends the user name, so "me:a:b" is shown as "me:***".
  size_t colon = url.userinfo.find(':');
  if (colon == std::string::npos) return url.String();
  Url redacted = url;
  redacted.userinfo = url.userinfo.substr(0, colon) + ":***";
  return redacted.String();
}

std::string Url::RequestURI() const {
  std::string out = path.empty() ? "/" : path;
  if (has_query) out += "?" + raw_query;
  return out;
}

Result<Url> ParseUrl(std::string_view text) {
  // Covers the whole text before it is split, because the query, fragment and user information are
  // later taken over without a check of their characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f)
      return Fail(parseError(text, "net/url: invalid control character in URL"));
  }
  Url url;
  std::string_view rest = text;
  // Cut off first, so that a ":", "?" or "/" inside the fragment is not taken for a separator.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.has_fragment = true;
    url.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  // Scheme: letters first, then letters, digits, "+", "-", "." up to a colon.
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = rest[i];
    if (std::isalpha(c)) continue;
    // Not allowed in first place, so "1a:b" has no scheme and is read as a path.
    if (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':') {
      if (i == 0) return Fail(parseError(text, "missing protocol scheme"));
      for (size_t j = 0; j < i; ++j) {
        url.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(rest[j]))));
      }
      rest = rest.substr(i + 1);
    }
    // Reached at the first character that cannot belong to a scheme, such as the "/" of "a/b:c",
    // whose later colon is then plain path text.
    break;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.has_query = true;
    url.raw_query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    url.has_authority = true;
    // The last "@" separates, so user information may itself contain one: "a@b@h" has the host
    // "h".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      url.userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
    }
    for (unsigned char c : authority) {
      if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
          c == '\\' || c == '^' || c == '`') {
        return Fail(parseError(text, "invalid character \"" + std::string(1, static_cast<char>(c)) +
                                         "\" in host name"));
      }
    }
    // Has to come before the port check: Port returns "" for an unclosed bracket, which would pass
    // as no port.
    if (!authority.empty() && authority.front() == '[' &&
        authority.find(']') == std::string_view::npos) {
      return Fail(parseError(text, "missing ']' in host"));
    }
    // Stored before the check below, because Port reads the member. An empty port, as in "h:", is
    // accepted and later read as the scheme's default.
    url.host = authority;
    std::string port = url.Port();
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        return Fail(parseError(text, "invalid port \":" + port + "\" after host"));
      }
    }
  }
  // A malformed escape in the path makes no address; bytes a path cannot
  // carry as they are (a space, a byte past ASCII) are escaped.
  if (std::string_view bad = badEscape(rest); !bad.empty()) {
    return Fail(parseError(text, "invalid URL escape \"" + std::string(bad) + "\""));
  }
  url.path = escapedPath(rest);
  return url;
}

Url ResolveReference(const Url& base, const Url& ref) {
  Url target;
  // A reference with a scheme stands alone and takes nothing from the base.
  if (!ref.scheme.empty()) {
    target = ref;
    target.path = removeDotSegments(ref.path);
    return target;
  }
  target.scheme = base.scheme;
  if (ref.has_authority) {
    target.has_authority = true;
    target.userinfo = ref.userinfo;
    target.host = ref.host;
    target.path = removeDotSegments(ref.path);
    target.has_query = ref.has_query;
    target.raw_query = ref.raw_query;
  } else {
    target.has_authority = base.has_authority;
    // A reference without a host stays with the base's host and so keeps its user information too;
    // one with a host brings its own or has none.
    target.userinfo = base.userinfo;
    target.host = base.host;
    if (ref.path.empty()) {
      target.path = base.path;
      target.has_query = ref.has_query || base.has_query;
      target.raw_query = ref.has_query ? ref.raw_query : base.raw_query;
    } else {
      target.path = ref.path.front() == '/' ? removeDotSegments(ref.path)
                                            : removeDotSegments(mergePaths(base, ref.path));
      target.has_query = ref.has_query;
      target.raw_query = ref.raw_query;
    }
  }
  target.has_fragment = ref.has_fragment;
  target.fragment = ref.fragment;
  return target;
}

// "a b&c" becomes "a+b%26c"; a "+" in the text becomes "%2B", so it cannot be mistaken for a space
// on decoding.
std::string QueryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::string PercentEscape(std::string_view text, std::string_view kept) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Passing "/" as `kept` leaves "a/b" whole; without it the slash becomes "%2F" and the text
    // stays one path element.
    if (isUnreserved(c) || kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2B" gives 2 * 16 + 11 = 43, a "+". It is added as it is and not looked at again, so it
      // stays a plus even when plus_is_space is set.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string EncodeValues(const Values& values) {
  std::string out;
  for (const auto& [key, list] : values) {
    std::string escaped_key = QueryEscape(key);
    for (const auto& value : list) {
      // Each pair writes at least its "=", so `out` is empty only before the first one. A key with
      // an empty list writes nothing.
      if (!out.empty()) out.push_back('&');
      out += escaped_key;
      out.push_back('=');
      out += QueryEscape(value);
    }
  }
  return out;
}

// Splits first and decodes after, so that an escaped "%26" or "%3D" stays part of its value.
// "a=1&&b&c=%zz" gives a with "1" and b with an empty value; the empty pair and the malformed one
// are passed over.
Values ParseQuery(std::string_view query) {
  Values values;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    // Only the first "=" separates: "x=1=2" has the value "1=2".
    size_t eq = pair.find('=');
    auto key = PercentDecode(pair.substr(0, eq), true);
    auto value = PercentDecode(
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (!key || !value) continue;
    values[*key].push_back(std::move(*value));
  }
  return values;
}

}  // namespace sdk::http
