#include "sdk/http/sender.h"

#include <algorithm>
#include <cctype>

#include "sdk/http/trace_transport.h"
#include "sdk/http/url.h"

namespace sdk::http {
namespace {

constexpr int kMaxRedirects = 10;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void removeHeader(Headers& headers, std::string_view name) {
  std::erase_if(headers,
                [&](const Header& h) { return lower(h.name) == lower(std::string(name)); });
}

}  // namespace

std::shared_ptr<Sender> NewTracedSender(CurlOptions options, RetryPolicy retry) {
  // Retries outside the trace, so that every attempt shows there.
  retry.cancelled = options.cancelled;
  return std::make_shared<Sender>(std::make_shared<RetryingTransport>(
      std::make_shared<TraceLoggingTransport>(NewCurlTransport(std::move(options))),
      std::move(retry)));
}

// The token services' requests keep three attempts in all.
Sender::Sender()
    : transport_(std::make_shared<RetryingTransport>(NewCurlTransport(),
                                                     RetryPolicy{.attempts = 3})) {}

Sender::Sender(std::shared_ptr<Transport> transport) : transport_(std::move(transport)) {}

Result<Response> Sender::Do(Request request) const {
  const std::string first_host = [&] {
    auto url = ParseUrl(request.url);
    return url ? lower(url->Hostname()) : std::string();
  }();
  for (int redirects = 0;; ++redirects) {
    auto response = transport_->RoundTrip(request);
    if (!response) return response;
    int status = response->status_code;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
      return response;
    }
    auto location = HeaderValue(response->headers, "Location");
    if (!location) return response;
    std::string method = WireMethod(request);
    auto base = ParseUrl(request.url);
    auto ref = ParseUrl(*location);
    if (!base || !ref) {
      return Fail("failed to parse Location header \"" + *location +
                  "\": " + (ref ? base.error().Text() : ref.error().Text()));
    }
    Url next = ResolveReference(*base, *ref);
    next.has_fragment = false;
    next.fragment.clear();
    if (redirects == kMaxRedirects) {
      std::string word = method;
      std::transform(word.begin() + 1, word.end(), word.begin() + 1,
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return Fail(word + " \"" + next.String() + "\": stopped after 10 redirects");
    }
    if (status <= 303 && method != "GET" && method != "HEAD") {
      request.method = "GET";
      request.body.clear();
      removeHeader(request.headers, "Content-Type");
      removeHeader(request.headers, "Content-Length");
    }
    bool leaves_host = lower(next.Hostname()) != first_host;
    bool downgrades = base->scheme == "https" && next.scheme == "http";
    if (leaves_host || downgrades) {
      for (auto name :
           {"Authorization", "Www-Authenticate", "Cookie", "Cookie2", "Proxy-Authorization"}) {
        removeHeader(request.headers, name);
      }
    }
    removeHeader(request.headers, "Host");
    request.url = next.String();
  }
}

}  // namespace sdk::http
