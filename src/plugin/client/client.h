// The one client of the platform services (console, BSS, resource catalog):
// addresses under the service's endpoint, its default headers, one token
// renewal on 401, error answers turned into the service's own errors. What
// differs between the services is a Service value (plugin/api/services.h
// makes them); their paginated lists are walked by WalkPages (pages.h).
//
// Threads: a client is used by one thread at a time, as its sender is
// (sdk/http/exchange.h). Worker() makes a client for another thread, with
// senders of its own; the token renewal the two share is the one thing they
// touch together, and it is safe to use from several threads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/common/error.h"
#include "sdk/http/sender.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/client.h"
#include "sdk/rest/request.h"

namespace plugin::client {

// An error answer of a platform service (a status outside 200-299) as the
// error handlers see it.
struct ErrorAnswer {
  int StatusCode = 0;
  std::string ResponseText;
  // The status line, "HTTP 500 Internal Server Error", for a handler whose
  // answer says nothing of its own.
  std::string Status;
};
// Turns an error answer into the error the caller sees.
using ErrorHandler = std::function<sdk::Error(const ErrorAnswer&)>;
// Called with each request before it is sent; may add query parameters or
// headers. Must not touch the plug-in context: workers call it on their own
// threads.
using BeforeHandler = std::function<sdk::Result<>(sdk::rest::Request&)>;

// Which token the Authorization header carries, and how a 401 renews it.
// A renewal that failed for another reason than a refusal (the token
// service failed, could not be reached, or gave an answer that cannot be
// read) gives "Could not renew the login at <token service>: <cause>",
// translated, whichever the token.
enum class Token {
  // The UAA token, renewed through the context; a renewal refused gives
  // "Login expired. Use 'cv login' to relogin and try again.\n" as it
  // stands.
  kUAA,
  // The IAM token, renewed through the context; a renewal refused gives the
  // same text translated, followed by a line about the IAM client secret
  // when it is not set or when IAM refused the client.
  kIAM,
};

// How the service's lists come in pages: the page shapes of pages.h.
enum class Pages {
  kConsole,  // ConsolePages
  kCatalog,  // CatalogPages
};

// Everything that makes a client one service's.
struct Service {
  // The base every path is appended to; empty: paths are full addresses.
  std::string endpoint;
  // An environment variable whose value, when it is set and not empty,
  // replaces the endpoint in every address (null: none).
  const char* endpoint_variable = nullptr;
  // Sent with every request that has no value of its own under the name.
  sdk::rest::HeaderMap headers;
  Token token = Token::kUAA;
  ErrorHandler on_error;
  BeforeHandler before;
  Pages pages = Pages::kConsole;
  // Transport: certificates (checked unless skipped for every host, or for
  // the host and port of the `skip_ssl_validation_for` address), the limit
  // of one exchange (zero: none), and whether a passing fault is met with
  // more attempts (sdk/http/retry.h, within OFFERWRIGHT_RETRY_BUDGET_S).
  bool skip_ssl_validation = false;
  std::string skip_ssl_validation_for{};
  std::chrono::seconds timeout{0};
  bool retries = true;
  // The service's name in what the user is told while a request waits to
  // be sent again ("The resource catalog").
  std::string name = {};
  // When set, every request goes through it instead, workers' too (fuzz
  // targets give one that answers from a script).
  std::shared_ptr<const sdk::http::Sender> sender;
};

using Outcome = sdk::rest::Outcome;
// What the network transports of the worker clients on other threads join,
// to be abandoned together once their work is no longer wanted; null for a
// worker on its owner's thread.
using Cancel = std::shared_ptr<sdk::http::Abandonment>;

// One token renewal for a client and its workers: a client whose request
// was refused with a token another one has renewed meanwhile gets the new
// token without a second renewal, and a renewal that failed is not tried
// again for the same token. Safe to use from several threads.
class TokenRenewal {
 public:
  TokenRenewal(Token token, sdk::plugin::PluginContext& context)
      : token_(token), context_(context) {}

  // The token to send instead of `used`, which a 401 refused. A worker on
  // a thread of its own gives its `cancel`: the renewal is sent over
  // connections of its own and is not begun once `cancel` is abandoned (a
  // renewal begun is carried to its end: its request may have spent the
  // refresh token). A renewal not begun so is not taken for a failure of
  // the token.
  sdk::Result<std::string> Renew(const std::string& used, const Cancel& cancel);
  // The token renewed last, if any.
  std::optional<std::string> Latest();

 private:
  std::string current() const;

  const Token token_;
  sdk::plugin::PluginContext& context_;
  std::mutex mutex_;
  std::optional<std::string> latest_;
  std::optional<std::string> failed_for_;
  std::optional<sdk::Error> failure_;
};

class PlatformClient {
 public:
  // A client of `service`; `context` (which must outlive the client and its
  // workers) renews its token.
  PlatformClient(Service service, sdk::plugin::PluginContext& context);

  // The path unchanged when the endpoint is empty, else the endpoint (or the
  // value of its variable) followed by cleanPath(path).
  std::string URL(std::string_view path) const;

  Outcome Get(std::string_view path, const sdk::rest::ResultTarget& result = {});
  template <class Body>
  Outcome Put(std::string_view path, const Body& body, const sdk::rest::ResultTarget& result = {}) {
    return sendWithBody("PUT", path, body, result);
  }
  template <class Body>
  Outcome Post(std::string_view path, const Body& body,
               const sdk::rest::ResultTarget& result = {}) {
    return sendWithBody("POST", path, body, result);
  }
  Outcome Delete(std::string_view path);

  // Sends a request the caller built: the before handler, then the exchange;
  // a 401 answer renews the token once and repeats the request with the new
  // Authorization (kept for later requests), unless it came from another
  // origin a redirect led to, which never got the token; an error answer
  // becomes the service's error. The before handler is not run again for the repeat.
  Outcome Send(sdk::rest::Request& request, const sdk::rest::ResultTarget& result = {});

  // A client of the same service for a worker, this client's token renewal
  // shared. Its walks never fetch ahead (the worker is itself the fetching
  // ahead). On a thread of its own, `cancel` is set: the worker has
  // connections of its own, renewals included, and every exchange of it but
  // a token renewal under way is abandoned with `cancel`. Null: the worker
  // runs on this client's thread and sends through this client's sender.
  std::unique_ptr<PlatformClient> Worker(Cancel cancel) const;

  const Service& GetService() const { return service_; }
  // Whether this client's walks may fetch pages ahead.
  bool MayFetchAhead() const { return may_fetch_ahead_; }

 private:
  PlatformClient(const PlatformClient& parent, Cancel cancel);
  template <class Body>
  Outcome sendWithBody(std::string method, std::string_view path, const Body& body,
                       const sdk::rest::ResultTarget& result) {
    auto request = sdk::rest::NewRequest(URL(path));
    request.Method(std::move(method));
    request.Body(body);
    return Send(request, result);
  }
  // The error of a renewal that failed with `failure`.
  sdk::Error renewalFailed(const sdk::Error& failure) const;

  Service service_;
  sdk::rest::Client rest_;
  std::shared_ptr<TokenRenewal> renewal_;
  Cancel cancel_;  // a worker's on a thread of its own
  bool may_fetch_ahead_ = true;
};

// `error`, told with one more line when a server's certificate was not
// trusted: the host, and how to trust a private certificate authority.
sdk::Error WithCertificateHint(const sdk::Error& error);

// The sender of a client of `service`: its own when it has one, else the
// network (proxies from the environment, no compression asked for), traced,
// passing faults retried. With `cancel`, for a worker on a thread of its
// own: connections of its own, and the network transport joins `cancel`.
std::shared_ptr<const sdk::http::Sender> NewSender(const Service& service, Cancel cancel = nullptr);

}  // namespace plugin::client
