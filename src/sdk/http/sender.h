// The HTTP sender the REST layer sends through: a transport plus the
// redirect policy. Senders are cheap values around a shared transport, and
// are used by one thread at a time as their transport is (exchange.h).
#pragma once

#include <memory>

#include "sdk/http/curl_transport.h"
#include "sdk/http/exchange.h"
#include "sdk/http/retry.h"

namespace sdk::http {

class Sender {
 public:
  // Over the network transport with default options (certificates checked,
  // no overall time limit, proxies from the environment), passing faults
  // retried (RetryingTransport), three attempts at most.
  Sender();
  explicit Sender(std::shared_ptr<Transport> transport);

  // Whether Do follows redirects.
  enum class Redirects { kFollow, kNone };

  // Sends `request` and, with kFollow, follows redirects within these rules:
  //  - 301, 302 and 303 are followed with GET and no body (a HEAD stays
  //    HEAD); 307 and 308 repeat the method and body;
  //  - a request that changes something (any method but GET and HEAD) is
  //    never turned into another one: answered 301, 302 or 303 it fails
  //    ("the change was not confirmed"), and a 307 or 308 is followed only
  //    within the request's origin (scheme, host and port);
  //  - a redirect to another origin drops Authorization, Cookie and
  //    Proxy-Authorization, for the rest of the redirects; the answer then
  //    says so (Response::credentials_dropped);
  //  - a redirect from https to http fails;
  //  - at most 10 redirects, then the error
  //      <Method> "<url>": stopped after 10 redirects
  // A redirect answer without a Location header, and with kNone every
  // answer, is returned as it is.
  Result<Response> Do(Request request, Redirects redirects = Redirects::kFollow) const;

 private:
  std::shared_ptr<Transport> transport_;
};

// The sender of a platform client: the network transport with `options`
// inside the trace transport, so that traffic is traced when tracing is on,
// inside the retrying transport, so that each attempt is traced.
//   rest::Client api(http::NewTracedSender({.skip_ssl_validation = skip,
//                                           .timeout = std::chrono::seconds(timeout)}));
// `retry` says how passing faults are retried; `.budget = {}` for a caller
// that makes its own attempts.
std::shared_ptr<Sender> NewTracedSender(CurlOptions options, RetryPolicy retry = {});

}  // namespace sdk::http
