/*
 * Sends a request through a shared transport and follows the redirects that answer it, one round
 * trip per pass of a loop. Each Location is parsed and resolved against the URL just asked, held
 * against the rules that refuse a redirect, and only then written into the request for the next
 * pass. That request, taken by value, carries the state between passes, so what is removed from it
 * stays removed.
 */
#include "sdk/http/sender.h"

#include "sdk/common/strings.h"
#include "sdk/http/trace_transport.h"
#include "sdk/http/url.h"
#include "sdk/i18n/i18n.h"

namespace sdk::http {
namespace {

// Counts redirects followed, not requests: up to eleven requests go out. The error text in Do
// spells the number out, so the two change together.
constexpr int kMaxRedirects = 10;

// Erases every header of that name, whatever its case and however often it occurs; an absent name
// changes nothing.
void removeHeader(Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const Header& h) { return sdk::EqualFold(h.name, name); });
}

}  // namespace

std::shared_ptr<Sender> NewTracedSender(CurlOptions options, RetryPolicy retry) {
  // Retries outside the trace, so that every attempt shows there.
  return std::make_shared<Sender>(std::make_shared<RetryingTransport>(
      std::make_shared<TraceLoggingTransport>(NewCurlTransport(std::move(options))),
      std::move(retry)));
}

// The token services' requests keep three attempts in all.
Sender::Sender()
    : transport_(
          std::make_shared<RetryingTransport>(NewCurlTransport(), RetryPolicy{.attempts = 3})) {}

Sender::Sender(std::shared_ptr<Transport> transport) : transport_(std::move(transport)) {}

Result<Response> Sender::Do(Request request, Redirects redirects) const {
  // Kept from the URL the caller gave, because later hops are compared with this origin and not
  // with the hop before.
  const auto first = ParseUrl(request.url);
  bool dropped = false;
  for (int count = 0;; ++count) {
    auto response = transport_->RoundTrip(request);
    if (!response) return response;
    // Set ahead of every return of an answer, so the caller also learns of it when the last answer
    // is no redirect.
    response->credentials_dropped = dropped;
    int status = response->status_code;
    if (redirects == Redirects::kNone ||
        (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)) {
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
    const i18n::Values shown{{"Status", status}, {"Target", RedactedString(next)}};
    auto refuse = [&](const std::string& why) {
      return Fail(RequestName(method, RedactedString(*base)) + ": " + why);
    };
    // count is 0 for the first request, so here ten redirects were followed and the eleventh
    // answer asks for one more.
    if (count == kMaxRedirects) {
      return Fail(RequestName(method, next.String()) + ": stopped after 10 redirects");
    }
    const bool same_origin = first && SameOrigin(*first, next);
    // Changing methods are refused below for 301 to 303, so no branch ever has to rewrite
    // request.method.
    const bool changes = method != "GET" && method != "HEAD";
    if (base->scheme == "https" && next.scheme == "http") {
      return refuse(i18n::T(
          "the server answered {{.Status}} with a redirect to \"{{.Target}}\", from https to plain "
          "http: not followed",
          shown));
    }
    // A change is never sent on as another request, nor to another origin:
    // had it been done, the answer would not be a redirect.
    if (changes && status <= 303) {
      return refuse(i18n::T(
          "the server answered {{.Status}} with a redirect to \"{{.Target}}\": the change was not "
          "confirmed",
          shown));
    }
    if (changes && !same_origin) {
      return refuse(i18n::T(
          "the server answered {{.Status}} with a redirect to \"{{.Target}}\", on another origin: "
          "not followed, the change was not confirmed",
          shown));
    }
    if (!same_origin) {
      // Credentials and bodies are for their origin alone.
      for (auto name : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2",
                        "Proxy-Authorization", "Content-Type", "Content-Length"}) {
        removeHeader(request.headers, name);
      }
      request.body.clear();
      // Never set back: on a way from A to B and back to A, the second visit to A still goes
      // without credentials.
      dropped = true;
    }
    // A Host header set for the old URL would name the wrong host at the new one.
    removeHeader(request.headers, "Host");
    request.url = next.String();
  }
}

}  // namespace sdk::http
