// The API client of the console and BSS services: paths under the service's
// endpoint, the plug-in's default headers (User-Agent, Authorization,
// Accept-Language), one token refresh on 401, error answers turned into the
// service's ServerError, and the walk of paginated lists. Also the probe
// client that tests a console endpoint before it is saved.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/helpers/endpoint.h"
#include "sdk/common/error.h"
#include "sdk/json/record.h"
#include "sdk/json/value.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/client.h"
#include "sdk/rest/request.h"

namespace plugin::api {

// An error answer as the error handlers see it.
struct ErrorResponse {
  int StatusCode = 0;
  std::string ResponseText;
};
// Turns an error answer into the error the caller sees.
using ErrorHandler = std::function<sdk::Error(const ErrorResponse&)>;
// Called with each request before it is sent; may add query parameters or
// headers.
using BeforeHandler = std::function<sdk::Result<>(sdk::rest::Request&)>;

// What a request gives back: the response when one came (a transport failure
// counts as status 0) and the error, if any.
using Outcome = sdk::rest::Outcome;

class Client {
 public:
  // An API client over a fresh REST client with httpClient(context) and
  // defaultHeader(context). `context` must outlive the client.
  Client(std::string endpoint, ErrorHandler on_error, sdk::plugin::PluginContext& context,
         BeforeHandler before = {});

  // The path unchanged when the endpoint is empty, else the endpoint
  // followed by cleanPath(path).
  std::string URL(std::string_view path) const;

  Outcome Get(std::string_view path, const sdk::rest::ResultTarget& result = {});
  template <class Body>
  Outcome Put(std::string_view path, const Body& body, const sdk::rest::ResultTarget& result = {}) {
    return sendWithBody("PUT", path, body, result);
  }
  template <class Body>
  Outcome Patch(std::string_view path, const Body& body,
                const sdk::rest::ResultTarget& result = {}) {
    return sendWithBody("PATCH", path, body, result);
  }
  template <class Body>
  Outcome Post(std::string_view path, const Body& body,
               const sdk::rest::ResultTarget& result = {}) {
    return sendWithBody("POST", path, body, result);
  }
  Outcome Delete(std::string_view path);

  // Sends a request the caller built: the before handler, then the exchange;
  // a 401 answer refreshes the UAA token once and repeats the request with the
  // new Authorization (kept for later requests of this client); an error
  // answer becomes the handler's error; an expired login that cannot be
  // renewed gives "Login expired. Use 'cv login' to relogin and try again.\n".
  Outcome Send(sdk::rest::Request& request, const sdk::rest::ResultTarget& result = {});

  // GETs `path` and then each page's "next_url", decoding each page's
  // "resources" as a list of R and handing every resource to `callback` in
  // order; stops at once when the callback answers false. A page that cannot
  // be decoded (also one without "resources") fails with "Error parsing
  // JSON: " and the reader's message; a walk that comes back to an address it
  // already fetched fails instead of looping. An empty path sends nothing.
  // Each page's text is released once it is decoded.
  template <class R, class F>
  Outcome GetPaginated(std::string_view path, F&& callback) {
    return GetPaginated<R>(path, std::forward<F>(callback), [] {});
  }

  // As above; `page_done` is called after each page whose resources all went
  // to the callback (for a walk that reports its progress).
  template <class R, class F, class P>
  Outcome GetPaginated(std::string_view path, F&& callback, P&& page_done) {
    return walkPages<R>(path, callback, page_done, /*look_ahead=*/false);
  }

  // The same walk for a caller that takes every page, faster on long lists:
  // while a page is decoded, the following ones are already being fetched on
  // a thread of their own, each from the "next_url" a quick look at the page
  // before finds, at most six pages ahead (not with the trace on, where every
  // exchange shows). Should a decoded page name another next page, or fail,
  // the pages fetched ahead are dropped and the fetch under way abandoned;
  // only the server sees those requests.
  template <class R, class F, class P>
  Outcome GetAllPages(std::string_view path, F&& callback, P&& page_done) {
    auto take = [&callback](R&& resource) {
      callback(std::move(resource));
      return true;
    };
    return walkPages<R>(path, take, page_done, /*look_ahead=*/true);
  }

  // The REST client underneath (its default headers, its HTTP client).
  sdk::rest::Client& REST() { return client_; }

 private:
  template <class Body>
  Outcome sendWithBody(std::string method, std::string_view path, const Body& body,
                       const sdk::rest::ResultTarget& result) {
    auto request = sdk::rest::NewRequest(URL(path));
    request.Method(std::move(method));
    request.Body(body);
    return Send(request, result);
  }
  // One page of a paginated list: the next page's address and the page's
  // resources, decoded straight from the answer's bytes.
  template <class R>
  struct PaginatedPage {
    std::string NextURL;
    sdk::json::Captured<std::vector<R>> Resources;
  };
  template <class R>
  friend void VisitFields(PaginatedPage<R>& r, auto&& field) {
    field("next_url", r.NextURL);
    field("resources", r.Resources);
  }

  // What reading one page gives: the answer's own fault (as Do reports it),
  // else the page's fault or the next address (empty: the walk ends).
  struct PageRead {
    std::optional<sdk::Error> answer;
    sdk::Result<std::string> next;
  };
  // The walks of GetPaginated and GetAllPages: each page decodes into one
  // page record kept for the whole walk, then its resources go to the
  // callback. The page's list keeps its resources from one page to the
  // next: each page is read into those of the page before (see the
  // decoding of lists), so that their strings keep their room; a page whose
  // list is null has none.
  template <class R, class F, class P>
  Outcome walkPages(std::string_view path, F& callback, P& page_done, bool look_ahead) {
    PaginatedPage<R> page;
    auto target = sdk::rest::JSONTarget::FromBytes([&page](std::string_view body, bool) {
      page.NextURL.clear();
      page.Resources.seen = false;
      page.Resources.null = false;
      page.Resources.error.reset();
      auto decoded = sdk::json::DecodeRecordFirstInPlace(body, page, sdk::json::kAnswerRules);
      if (page.Resources.null) page.Resources.value.clear();
      return decoded;
    });
    auto read = [&](const sdk::rest::Request& request,
                    const sdk::http::Response& response) -> PageRead {
      if (auto failed = client_.DecodeAnswer(request, response, target)) {
        return {std::move(failed), ""};
      }
      if (!page.Resources.seen) return {std::nullopt, sdk::Fail("unexpected end of JSON input")};
      if (page.Resources.error) return {std::nullopt, sdk::Fail(*page.Resources.error)};
      for (R& resource : page.Resources.value) {
        if (!callback(std::move(resource))) return {std::nullopt, ""};
      }
      page_done();
      return {std::nullopt, std::move(page.NextURL)};
    };
    return walk(path, read, look_ahead);
  }
  // Walks the pages from `path`: `read` decodes each page and hands its
  // resources on; with `look_ahead` (and the trace off) the next page is
  // fetched while one is read.
  Outcome walk(
      std::string_view path,
      const std::function<PageRead(const sdk::rest::Request&, const sdk::http::Response&)>& read,
      bool look_ahead);
  // Cancels the exchange under way on another thread, if any.
  std::shared_ptr<std::atomic<bool>> abandon_ = std::make_shared<std::atomic<bool>>(false);

  std::string endpoint_;
  ErrorHandler on_error_;
  sdk::plugin::PluginContext& context_;
  sdk::rest::Client client_;
  BeforeHandler before_;
};

// "/" for an empty path; otherwise the path with a leading "/", cleaned
// lexically (repeated slashes, "." and ".." elements, a trailing slash),
// query string included. Shared with the resource catalog client.
using helpers::cleanPath;

// The Accept-Language tags: from the context's locale, the operating
// system's and "en_US", each language from most to least specific, without
// repeats (fr_FR then de-DE give fr-fr, fr, de-de, de, en-us, en).
std::vector<std::string> acceptLangs(sdk::plugin::PluginContext& context);
// The same from given locale texts (the operating system's detected by the
// caller).
std::vector<std::string> acceptLangs(std::string_view context_locale, std::string_view os_locale);

// User-Agent, Authorization as stored, one Accept-Language per tag.
sdk::rest::HeaderMap defaultHeader(sdk::plugin::PluginContext& context);

// The HTTP client of an API client: proxies from the environment, no
// compression asked for, certificates checked unless the saved
// "ConsoleApiSkipSSLValidation" or the host's SSL setting turns that off,
// traced, and HTTPTimeout seconds for one exchange (0: no limit).
std::shared_ptr<const sdk::http::Client> httpClient(sdk::plugin::PluginContext& context);
// The same with an exchange under way abandoned once `abandon` turns true.
std::shared_ptr<const sdk::http::Client> httpClient(
    sdk::plugin::PluginContext& context, std::shared_ptr<const std::atomic<bool>> abandon);
// The same sending each request once, passing faults included, for a caller
// that makes attempts of its own.
std::shared_ptr<const sdk::http::Client> singleAttemptHTTPClient(
    sdk::plugin::PluginContext& context);

// The error handlers of the two services.
sdk::Error BSSErrorHandler(const ErrorResponse& response);
sdk::Error ConsoleErrorHandler(const ErrorResponse& response);

std::unique_ptr<Client> NewBSSCatalogClient(sdk::plugin::PluginContext& context);
// The console endpoint followed by "/rest"; every request also carries
// "env_id" when the region has an ID.
std::unique_ptr<Client> NewConsoleClient(sdk::plugin::PluginContext& context);
// A plain REST client for testing a console endpoint: built like an API
// client's, except that certificates are checked exactly when `skip` is false.
sdk::rest::Client NewConsoleProbeClient(bool skip, sdk::plugin::PluginContext& context);

}  // namespace plugin::api
