// The HTTP client of the resource catalog: request addresses under the
// catalog's endpoint, the plug-in's identity and the user's IAM token on every
// request, one IAM refresh when the catalog answers 401, error answers turned
// into the catalog's typed errors, and the walk of paginated lists, which
// follows "next" links only while they stay on the list's own origin.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/common/error.h"
#include "sdk/http/client.h"
#include "sdk/http/url.h"
#include "sdk/json/record.h"
#include "sdk/json/value.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/client.h"
#include "sdk/rest/request.h"

namespace plugin::api::client {

// The catalog's error body. Its error text is "[<code>] <message>".
struct APIError {
  int ErrorCode = 0;
  std::string ErrorMessage;
};
inline void VisitFields(APIError& r, auto&& field) {
  field("code", r.ErrorCode);
  field("message", r.ErrorMessage);
}

// An error answer whose body carries a code other than 404: the error's
// detail is the APIError.
extern const sdk::ErrorKind kAPIError;
// An error answer whose body carries the code 404 (whatever the HTTP
// status): the error's detail is the APIError.
extern const sdk::ErrorKind kResourceNotFoundError;

// "[<code>] <message>".
std::string APIErrorText(const APIError& error);
// The error of a failed answer: the body decoded as an APIError gives a
// kResourceNotFoundError (code 404) or a kAPIError (any other code); a body
// without a code gives a plain error "[<status>] <body>".
sdk::Error ErrorFromResponse(int status_code, const std::string& body);

// One page of a paginated list.
struct PaginatedResource {
  int64_t Offset = 0;             // read, not used
  sdk::json::Value RawResources;  // the page's elements, as read
  int64_t Limit = 0;              // read, not used
  std::string Next;               // the next page's address; empty on the last page
  int64_t ResourceCount = 0;      // read, not used

  // The page's elements decoded as R, in order (R = sdk::json::Value keeps
  // them as read). No "resources", or null, gives no element.
  template <class R>
  sdk::Result<std::vector<R>> Resources() const {
    std::vector<R> list;
    if (auto r = sdk::json::DecodeRecord(RawResources, list, sdk::json::kAnswerRules); !r)
      return std::unexpected(r.error());
    return list;
  }
};
inline void VisitFields(PaginatedResource& r, auto&& field) {
  field("offset", r.Offset);
  field("resources", r.RawResources);
  field("limit", r.Limit);
  field("next", r.Next);
  field("resource_count", r.ResourceCount);
}

using Outcome = sdk::rest::Outcome;

class ResourceCatalogClient {
 public:
  // A client for the catalog at `endpoint`; `context` (which must outlive
  // the client) gives the IAM token, its refresh, the SSL and time-out
  // settings.
  // `own_connections`: for a client that sends from a thread of its own
  // while others send too; `cancelled`: set to abandon its exchanges (see
  // http::CurlOptions).
  ResourceCatalogClient(std::string endpoint, sdk::plugin::PluginContext& context,
                        bool own_connections = false,
                        std::shared_ptr<const std::atomic<bool>> cancelled = {});

  // The path unchanged when the endpoint is empty; otherwise the prefix
  // (RESOURCE_CATALOG_ENDPOINT when set and not empty, else the endpoint)
  // followed by the cleaned path (query included in the cleaning).
  std::string URL(std::string_view path) const;

  Outcome Get(std::string_view url, const sdk::rest::ResultTarget& result = {});
  template <class Body>
  Outcome Put(std::string_view url, const Body& body, const sdk::rest::ResultTarget& result = {}) {
    return sendWithBody("PUT", url, body, result);
  }
  template <class Body>
  Outcome Patch(std::string_view url, const Body& body,
                const sdk::rest::ResultTarget& result = {}) {
    return sendWithBody("PATCH", url, body, result);
  }
  template <class Body>
  Outcome Post(std::string_view url, const Body& body, const sdk::rest::ResultTarget& result = {}) {
    return sendWithBody("POST", url, body, result);
  }
  Outcome Delete(std::string_view url);

  // Sends the request; a 401 answer refreshes the IAM token once (the new
  // token is kept for later requests) and sends the request again; a refused
  // refresh gives the translated "Login expired" error (followed, when the
  // IAM client secret is not set, by a line saying that renewals need it);
  // an error answer becomes ErrorFromResponse's error.
  Outcome Send(sdk::rest::Request& request, const sdk::rest::ResultTarget& result = {});

  // Walks the list that starts at the absolute `url`: each page's elements
  // are decoded as R and handed to `callback` in order until it answers
  // false, a page has no element, or a page has no "next". "next" is
  // resolved against the page's address; a link that leaves the scheme, host
  // and port of `url` is refused before anything is sent there (the requests
  // carry the user's token), and so is a page already fetched (the walk
  // would never end). Each page's text is released once it is decoded.
  template <class R, class F>
  Outcome GetPaginated(std::string_view url, F&& callback) {
    return walk(url, [&](const PaginatedResource& page) -> sdk::Result<bool> {
      auto list = page.Resources<R>();
      if (!list) return std::unexpected(list.error());
      if (list->empty()) return false;
      for (R& element : *list) {
        if (!callback(std::move(element))) return false;
      }
      return true;
    });
  }

  // The REST client underneath (its default headers, its HTTP client).
  sdk::rest::Client& REST() { return client_; }

  // Renews the IAM token after a 401 answer to a request sent with `used`
  // (its Authorization value) and gives the token to send instead. The
  // default refreshes through the context; clients working side by side
  // share one that refreshes once for all of them.
  using TokenRefresher = std::function<sdk::Result<std::string>(const std::string& used)>;
  void SetTokenRefresher(TokenRefresher refresher) { refresh_ = std::move(refresher); }

 private:
  template <class Body>
  Outcome sendWithBody(std::string method, std::string_view url, const Body& body,
                       const sdk::rest::ResultTarget& result) {
    auto request = sdk::rest::NewRequest(URL(url));
    request.Method(std::move(method));
    request.Body(body);
    return Send(request, result);
  }
  // Walks the pages; `page` gets each decoded page and answers whether to go
  // on (or an error).
  Outcome walk(std::string_view url,
               const std::function<sdk::Result<bool>(const PaginatedResource&)>& page);

  std::string endpoint_;
  sdk::plugin::PluginContext& context_;
  sdk::rest::Client client_;
  TokenRefresher refresh_;
};

// User-Agent, the context's IAM token as Authorization, "Accept-Language: *".
sdk::rest::HeaderMap DefaultHeader(sdk::plugin::PluginContext& context);

// The HTTP client of a catalog client: proxies from the environment, no
// compression asked for, certificates checked unless the host's SSL setting
// turns that off, traced, HTTPTimeout seconds per exchange (0: no limit).
std::shared_ptr<const sdk::http::Client> HTTPClient(
    sdk::plugin::PluginContext& context, bool own_connections = false,
    std::shared_ptr<const std::atomic<bool>> cancelled = {});

std::unique_ptr<ResourceCatalogClient> NewResourceCatalogClient(
    std::string endpoint, sdk::plugin::PluginContext& context, bool own_connections = false,
    std::shared_ptr<const std::atomic<bool>> cancelled = {});

// Whether `next` is on the same scheme, host and port as `origin` (host
// names compared without regard to case, a missing port read as the
// scheme's default).
bool SameOrigin(const sdk::http::Url& origin, const sdk::http::Url& next);

}  // namespace plugin::api::client
