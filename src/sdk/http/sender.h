// The HTTP sender the REST layer sends through: a transport plus the
// redirect policy. Senders are cheap values around a shared transport.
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

  Transport& GetTransport() const { return *transport_; }

  // Sends `request` and follows redirects: 301, 302 and 303 are followed
  // with GET and no body (a HEAD stays HEAD); 307 and 308 repeat the method
  // and body. At most 10 redirects, then the error
  //   <Method> "<url>": stopped after 10 redirects
  // Authorization, Cookie and Proxy-Authorization are dropped when the
  // redirect leaves the original host (or goes from https to http). A
  // redirect answer without a Location header is returned as it is.
  Result<Response> Do(Request request) const;

 private:
  std::shared_ptr<Transport> transport_;
};

// The sender of a platform client: the network transport with `options`
// inside the trace transport, so that traffic is traced when tracing is on,
// inside the retrying transport, so that each attempt is traced.
//   rest::Client api(http::NewTracedSender({.skip_ssl_validation = skip,
//                                           .timeout = std::chrono::seconds(timeout)}));
// `retry` says how passing faults are retried (its cancel flag is the
// options'); `.budget = {}` for a caller that makes its own attempts.
std::shared_ptr<Sender> NewTracedSender(CurlOptions options, RetryPolicy retry = {});

}  // namespace sdk::http
