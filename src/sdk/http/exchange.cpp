/*
 * Turns request and response values into HTTP/1.1 text, and passes a stop signal to a group of
 * transports. On the request side, DumpRequest builds on WireMethod and WireHeaders, and a URL
 * that fails to parse comes back as an error before any text is built. Header look-ups go through
 * HeaderValue, which ignores case, so a caller's own Host or Content-Length is honoured however it
 * is spelled. Only Abandonment holds state between calls, guarded by its mutex; the other
 * functions work from their arguments alone.
 */
#include "sdk/http/exchange.h"

#include <cctype>

#include "sdk/common/strings.h"
#include "sdk/http/url.h"
#include "sdk/i18n/i18n.h"

namespace sdk::http {
namespace {

bool isTokenByte(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

void appendLine(std::string& out, std::string_view name, std::string_view value) {
  out.append(name);
  out.append(": ");
  out.append(value);
  out.append("\r\n");
}

}  // namespace

const ErrorKind kConnectionRefused{"ConnectionRefused"};
const ErrorKind kNoAnswer{"NoAnswer"};
const ErrorKind kUntrustedCertificate{"UntrustedCertificate"};

// The flag is tested and the transport stored under one lock, so a transport joining while Abandon
// runs is either in the list that Abandon takes or sees the flag and is abandoned here.
void Abandonment::Add(const std::shared_ptr<Transport>& transport) {
  {
    std::lock_guard lock(mutex_);
    if (!abandoned_) {
      // Entries of destroyed transports go at each join, so the list doesn't grow with every
      // transport that ever existed.
      std::erase_if(transports_, [](const auto& joined) { return joined.expired(); });
      transports_.push_back(transport);
      return;
    }
  }
  transport->Abandon();
}

void Abandonment::Abandon() {
  // The list is moved out and walked after the lock is released, so a slow Transport::Abandon
  // blocks neither Add nor Abandoned. A second call finds the list empty.
  std::vector<std::weak_ptr<Transport>> joined;
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    joined.swap(transports_);
  }
  for (const auto& weak : joined) {
    // The shared pointer from lock() keeps the transport alive during the call; one already
    // destroyed is skipped.
    if (auto transport = weak.lock()) transport->Abandon();
  }
}

bool Abandonment::Abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

std::string_view StatusText(int status_code) {
  switch (status_code) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

std::string CanonicalHeaderKey(std::string_view name) {
  // The whole name is checked before any letter changes, so a bad byte at the end still leaves the
  // start untouched.
  for (unsigned char c : name) {
    if (!isTokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    c = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
    upper = c == '-';
  }
  return out;
}

std::optional<std::string> HeaderValue(const Headers& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (sdk::EqualFold(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::string WireMethod(const Request& request) {
  if (request.method.empty()) return "GET";
  std::string method = request.method;
  for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return method;
}

std::string RequestName(std::string_view method, std::string_view url) {
  std::string name(method.empty() ? "GET" : method);
  // Starts at 1, so the first letter keeps the case it came in: "POST" gives "Post", "get" stays
  // "get".
  for (size_t i = 1; i < name.size(); ++i) {
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  name += " \"";
  name += url;
  name += '"';
  return name;
}

Result<Headers> WireHeaders(const Request& request) {
  auto url = ParseUrl(request.url);
  if (!url) return Fail(url.error());
  Headers out;
  auto host = HeaderValue(request.headers, "Host");
  // A Host header that is present but empty still wins over the URL's host.
  out.push_back({"Host", host.value_or(url->host)});
  auto agent = HeaderValue(request.headers, "User-Agent");
  if (agent) out.push_back({"User-Agent", *agent});
  std::string method = WireMethod(request);
  // WireMethod has already upper-cased the method, so "post" counts too. A POST without a body
  // gets "Content-Length: 0".
  bool wants_length =
      !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (wants_length && !HeaderValue(request.headers, "Content-Length")) {
    out.push_back({"Content-Length", std::to_string(request.body.size())});
  }
  // Every Host and User-Agent line is skipped here, so repeats after the first are dropped. The
  // request's own Content-Length is copied in its original place.
  for (const auto& header : request.headers) {
    if (sdk::EqualFold(header.name, "Host") || sdk::EqualFold(header.name, "User-Agent")) {
      continue;
    }
    out.push_back(header);
  }
  return out;
}

Result<std::string> DumpRequest(const Request& request, bool with_body) {
  auto url = ParseUrl(request.url);
  if (!url) return Fail(url.error());
  auto headers = WireHeaders(request);
  if (!headers) return Fail(headers.error());
  std::string out = WireMethod(request) + " " + url->RequestURI() + " HTTP/1.1\r\n";
  for (const auto& header : *headers) appendLine(out, header.name, header.value);
  out.append("\r\n");
  if (with_body) out.append(request.body);
  return out;
}

std::string CutServerText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // With limit 4 and "abc€" (6 bytes), text[4] is a continuation byte, so end drops to 3, the
  // start of "€"; the result is "abc" and a count of 3. Three steps suffice, as a UTF-8 character
  // has at most three such bytes.
  size_t end = limit;
  // Not inside a UTF-8 sequence: back over its continuation bytes.
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
       ++back) {
    --end;
  }
  // The note is added on top of the limit, so the returned string can be longer than `limit`.
  return std::string(text.substr(0, end)) + " " +
         i18n::T("[... {{.Count}} more bytes not shown]", {{"Count", text.size() - end}});
}

std::string DumpResponse(const Response& response) {
  std::string out = response.protocol + " " + std::to_string(response.status_code);
  if (!response.status_text.empty()) out += " " + response.status_text;
  out.append("\r\n");
  for (const auto& header : response.headers) appendLine(out, header.name, header.value);
  out.append("\r\n");
  out.append(response.body);
  return out;
}

}  // namespace sdk::http
