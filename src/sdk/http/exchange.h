// The value model of one HTTP exchange (request and response as plain values)
// and the Transport interface that performs it. Also the HTTP/1.1 wire form of
// both sides, shared by the network transport (what it sends) and the trace
// (what it shows), so that what is dumped is what is sent.
//
// Threads: a transport, and a Sender over it, is used by one thread at a
// time, the thread that sends through it; a thread that sends side by side
// with others (a worker that fetches ahead) has transports of its own. The
// one exception is Transport::Abandon, which any thread may call while
// another sends. What the transports of several threads share is guarded
// where it lives: the network transport's TLS sessions and name look-ups (a
// lock per kind of data, curl_transport.cpp), an Abandonment (its own
// lock), the retry watcher of the process (retry.h: called on the sending
// thread, so it locks for itself) and the trace logger (each message
// written whole). Above this room, the token renewal of a family of
// clients is shared by their threads and takes one at a time
// (plugin/client/client.h).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/error.h"

namespace sdk::http {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// Header lines in the order they are sent or were received.
using Headers = std::vector<Header>;

// The canonical form of a header name: first letter and every letter after a
// hyphen upper case, the others lower case ("content-type" -> "Content-Type").
// A name holding a space or another byte not allowed in a token is returned
// unchanged.
std::string CanonicalHeaderKey(std::string_view name);

// The first value of `name` (compared ignoring case), or nullopt.
std::optional<std::string> HeaderValue(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";  // an empty method is sent as GET
  std::string url;             // absolute http or https URL
  Headers headers;             // sent in this order, exactly these (plus Host, Content-Length)
  std::string body;            // bytes; empty means no body
};

struct Response {
  std::string protocol = "HTTP/1.1";
  int status_code = 0;
  std::string status_text;  // the reason phrase, e.g. "OK"
  Headers headers;          // as received, in order
  std::string body;         // the whole body, decoded from any transfer coding
  // Set by the Sender: a redirect led the request to another origin, which
  // got none of its credentials, so this answer says nothing of them.
  bool credentials_dropped = false;
};

// Kinds of transport errors that say how far the exchange got, for a caller
// that decides whether sending it again is safe: the connection was refused,
// so nothing was sent; the connection was reset or closed after the request
// went out and before any answer came.
extern const ErrorKind kConnectionRefused;
extern const ErrorKind kNoAnswer;

// The kind of a transport error whose server showed a certificate that no
// trusted authority vouches for; its detail names the server's host.
extern const ErrorKind kUntrustedCertificate;
struct UntrustedCertificate {
  std::string host;
};

// The reason phrase of a status code as the HTTP standard words it ("Service
// Unavailable" for 503); empty for a code it does not name.
std::string_view StatusText(int status_code);

// Performs one exchange: no redirects followed, no retries. A failure to
// reach the server, a TLS failure or a time-out is an error (of one of the
// kinds above where it is one of those cases); any response, whatever its
// status, is a success.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<Response> RoundTrip(const Request& request) = 0;

  // Ends at once the exchange under way, if any, and makes every later one
  // fail without being sent: for work whose result nobody waits for any
  // more. The one call that may come from another thread while RoundTrip
  // runs. A layer over another transport passes it on; the network
  // transport also shuts its connections down, so that a wait on a silent
  // server ends at once. This default only remembers it.
  virtual void Abandon() { abandoned_.store(true); }
  // Whether Abandon was called (on this transport, or on the one a layer
  // sends through): a layer that waits between attempts stops waiting.
  virtual bool Abandoned() const { return abandoned_.load(); }

 private:
  std::atomic<bool> abandoned_{false};
};

// Transports whose exchanges are abandoned together, once the work they do
// is no longer wanted: the workers of a fetch that stopped, each with
// transports of its own (CurlOptions::abandoned_with makes a network
// transport join). It keeps no transport alive. Safe to use from several
// threads.
class Abandonment {
 public:
  // `transport` joins; it is abandoned at once when the others already are.
  void Add(const std::shared_ptr<Transport>& transport);
  // Transport::Abandon on every transport that joined, and on every one
  // that joins later.
  void Abandon();
  bool Abandoned() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<Transport>> transports_;
  bool abandoned_ = false;
};

// Server text as an error shows it: at most `limit` bytes, cut before a
// character, and when that left something out, " [... N more bytes not
// shown]" (translated). An error page can be megabytes long.
inline constexpr size_t kServerTextLimit = 4096;
std::string CutServerText(std::string_view text, size_t limit = kServerTextLimit);

// The method as sent: upper-cased request method, GET when empty.
std::string WireMethod(const Request& request);

// A request as errors name it, before ": " and the reason: the method with
// every letter after the first in lower case (GET when empty) and the address
// in double quotes, `Get "https://host/path"`.
std::string RequestName(std::string_view method, std::string_view url);

// The header lines sent for `request`: Host first (from the URL unless the
// request carries its own), User-Agent when the request has one, then
// Content-Length when there is a body or the method is POST, PUT or PATCH
// (unless the request carries its own), then the request's other headers in
// their order. Fails when the URL cannot be parsed.
Result<Headers> WireHeaders(const Request& request);

// The request in HTTP/1.1 wire form: request line with the path and query of
// the URL, the wire headers, a blank line and, when `with_body`, the body.
// Lines end in CR LF.
Result<std::string> DumpRequest(const Request& request, bool with_body);

// The response in HTTP/1.1 wire form: status line, headers as received, a
// blank line and the body.
std::string DumpResponse(const Response& response);

}  // namespace sdk::http
