#include "plugin/api/client.h"

#include <chrono>
#include <set>

#include "plugin/api/endpoints.h"
#include "plugin/errors/errors.h"
#include "plugin/helpers/page_walk.h"
#include "plugin/i18n/i18n.h"
#include "plugin/version/version.h"
#include "sdk/common/fetch_chain.h"
#include "sdk/common/strings.h"
#include "sdk/http/client.h"
#include "sdk/i18n/detector.h"
#include "sdk/i18n/language.h"
#include "sdk/trace/logger.h"

namespace plugin::api {
namespace {

// The console's error body.
struct ConsoleError {
  int StatusCode = 0;
  std::string Message;
};
void VisitFields(ConsoleError& r, auto&& field) {
  field("statusCode", r.StatusCode);
  field("message", r.Message);
}
// The same body as the console handler reads it: a member of the wrong type
// is passed over and the other still counts (a message that is a number
// leaves the status code standing); text that is not JSON gives nothing.
struct LooseConsoleError {
  sdk::json::Captured<int> StatusCode;
  sdk::json::Captured<std::string> Message;
};
void VisitFields(LooseConsoleError& r, auto&& field) {
  field("statusCode", r.StatusCode);
  field("message", r.Message);
}

// How many pages a long walk holds fetched ahead of the one it reads: room
// enough that the fetching rarely stops for a page read slowly (pages of a
// hundred offerings are about 100 KB each).
constexpr size_t kPagesAhead = 6;

sdk::Error parsingError(const sdk::Error& cause) {
  return sdk::Error(i18n::T("Error parsing JSON") + ": " + cause.Text());
}

// An error answer without a description (an empty body from a proxy or a
// load balancer, or an error object without a message) would end in
// "Description: ." and leave the user guessing: the status line says what
// the server did.
sdk::Error describeSilence(sdk::Error error, const std::optional<sdk::http::Response>& response) {
  const auto* server = error.As<errors::ServerError>();
  if (!error.Is(errors::kServerError) || server == nullptr || !sdk::IsBlank(server->Message) ||
      !response) {
    return error;
  }
  std::string status = "HTTP " + std::to_string(response->status_code);
  if (!sdk::IsBlank(response->status_text)) status += " " + response->status_text;
  return errors::NewServerError(server->StatusCode, "the server gave none (" + status + ")");
}

}  // namespace

Client::Client(std::string endpoint, ErrorHandler on_error, sdk::plugin::PluginContext& context,
               BeforeHandler before)
    : endpoint_(std::move(endpoint)),
      on_error_(std::move(on_error)),
      context_(context),
      client_(httpClient(context, abandon_), defaultHeader(context)),
      before_(std::move(before)) {}

std::string Client::URL(std::string_view path) const {
  if (endpoint_.empty()) return std::string(path);
  return endpoint_ + cleanPath(path);
}

Outcome Client::Get(std::string_view path, const sdk::rest::ResultTarget& result) {
  auto request = sdk::rest::GetRequest(URL(path));
  return Send(request, result);
}

Outcome Client::Delete(std::string_view path) {
  auto request = sdk::rest::DeleteRequest(URL(path));
  return Send(request);
}

Outcome Client::Send(sdk::rest::Request& request, const sdk::rest::ResultTarget& result) {
  if (before_) {
    if (auto r = before_(request); !r) return {std::nullopt, r.error()};
  }
  Outcome outcome = client_.Do(request, result);
  if (outcome.StatusCode() == 401) {
    auto token = context_.RefreshUAAToken();
    if (!token) {
      outcome.error = sdk::Error("Login expired. Use 'cv login' to relogin and try again.\n");
      return outcome;
    }
    client_.DefaultHeader.Set("Authorization", *token);
    outcome = client_.Do(request, result);
  }
  if (outcome.error && outcome.error->Is(sdk::rest::kErrorResponse)) {
    const auto* answer = outcome.error->As<sdk::rest::ErrorResponse>();
    outcome.error = describeSilence(on_error_(ErrorResponse{answer->StatusCode, answer->Message}),
                                    outcome.response);
  }
  return outcome;
}

Outcome Client::walk(
    std::string_view path,
    const std::function<PageRead(const sdk::rest::Request&, const sdk::http::Response&)>& read,
    bool look_ahead) {
  if (path.empty()) return {};
  struct Fetched {
    sdk::rest::Request request;
    Outcome outcome;
  };
  auto fetch = [this](const std::string& url) {
    Fetched page{sdk::rest::GetRequest(url), {}};
    page.outcome = Send(page.request);  // no target: the body is kept, read below
    return page;
  };
  helpers::FetchedPages fetched;
  std::string url = URL(path);
  (void)fetched.Next(url);
  // A quick look at a page for the address of the one after it.
  auto guess = [this](const Fetched& page) {
    if (!page.outcome) return std::string();
    std::string next = sdk::json::FirstMemberString(page.outcome.response->body, "next_url");
    return next.empty() ? next : URL(next);
  };
  std::optional<sdk::FetchChain<Fetched>> chain;
  // The page the chain fetches after the one taken last.
  std::string chain_next;
  auto next_page = [&]() -> Fetched {
    if (!chain) return fetch(url);
    if (url != chain_next) chain->Start(url);  // drops the chain under way
    auto link = chain->Take();
    if (!link) {  // the chain stopped short of this page
      chain->Start(url);
      link = chain->Take();
    }
    chain_next = std::move(link->next);
    return std::move(link->item);
  };
  // The first page is fetched here. When it names a next page, the pages
  // after it are fetched on a thread of their own, each from the "next_url"
  // a quick look at the one before finds, while they are read here; the walk
  // checks each guess against the page as decoded. A list of one page starts
  // no thread, and nothing is fetched ahead of a first page whose exchange
  // failed. Every exchange shows in the trace, so with the trace on nothing
  // is fetched that the walk might not want.
  Fetched page = fetch(url);
  if (look_ahead && !sdk::trace::Tracing()) {
    if (std::string next = guess(page); !next.empty()) {
      chain.emplace(kPagesAhead, fetch, guess, [this](bool cancel) { abandon_->store(cancel); });
      chain->MarkFetched(url);
      chain->Start(next);
      chain_next = std::move(next);
    }
  }
  for (;;) {
    if (!page.outcome) return std::move(page.outcome);
    PageRead done = read(page.request, *page.outcome.response);
    // The page's text is not needed once read.
    std::string().swap(page.outcome.response->body);
    if (done.answer || !done.next) {
      page.outcome.error = done.answer ? std::move(*done.answer) : parsingError(done.next.error());
      return std::move(page.outcome);
    }
    if (done.next->empty()) return std::move(page.outcome);
    url = URL(*done.next);
    if (auto fresh = fetched.Next(url); !fresh) {
      page.outcome.error = fresh.error();
      return std::move(page.outcome);
    }
    page = next_page();
  }
}

std::vector<std::string> acceptLangs(std::string_view context_locale, std::string_view os_locale) {
  std::vector<std::string> tags;
  std::set<std::string> seen;
  for (std::string_view locale : {context_locale, os_locale, std::string_view("en_US")}) {
    if (locale.empty()) continue;
    for (const std::string& language : sdk::i18n::ParseLanguageTags(locale)) {
      std::vector<std::string> matching = sdk::i18n::MatchingTags(language);
      std::sort(matching.begin(), matching.end());
      for (auto it = matching.rbegin(); it != matching.rend(); ++it) {
        if (seen.insert(*it).second) tags.push_back(*it);
      }
    }
  }
  return tags;
}

std::vector<std::string> acceptLangs(sdk::plugin::PluginContext& context) {
  return acceptLangs(context.Locale(), sdk::i18n::OsDetector().DetectLocale());
}

sdk::rest::HeaderMap defaultHeader(sdk::plugin::PluginContext& context) {
  sdk::rest::HeaderMap header;
  header.Set("User-Agent", version::UserAgent());
  header.Set("Authorization", context.UAAToken());
  for (std::string& tag : acceptLangs(context)) header.Add("Accept-Language", std::move(tag));
  return header;
}

namespace {

std::shared_ptr<const sdk::http::Client> tracedClient(
    bool skip, sdk::plugin::PluginContext& context,
    std::shared_ptr<const std::atomic<bool>> abandon = nullptr, sdk::http::RetryPolicy retry = {}) {
  return sdk::http::NewTracedClient({.skip_ssl_validation = skip,
                                     .timeout = std::chrono::seconds(context.HTTPTimeout()),
                                     .cancelled = std::move(abandon)},
                                    std::move(retry));
}

bool skipSSL(sdk::plugin::PluginContext& context) {
  bool saved_skip = context.PluginConfig().GetBool("ConsoleApiSkipSSLValidation").value_or(false);
  return saved_skip || context.IsSSLDisabled();
}

}  // namespace

std::shared_ptr<const sdk::http::Client> httpClient(sdk::plugin::PluginContext& context) {
  return httpClient(context, nullptr);
}

std::shared_ptr<const sdk::http::Client> httpClient(
    sdk::plugin::PluginContext& context, std::shared_ptr<const std::atomic<bool>> abandon) {
  return tracedClient(skipSSL(context), context, std::move(abandon));
}

std::shared_ptr<const sdk::http::Client> singleAttemptHTTPClient(
    sdk::plugin::PluginContext& context) {
  return tracedClient(skipSSL(context), context, nullptr, {.attempts = 1});
}

sdk::Error BSSErrorHandler(const ErrorResponse& response) {
  ConsoleError body;  // the same two keys
  if (sdk::json::DecodeRecord(std::string_view(response.ResponseText), body,
                              sdk::json::kAnswerRules)) {
    return errors::NewServerError(body.StatusCode, body.Message);
  }
  return errors::NewServerError(response.StatusCode, response.ResponseText);
}

sdk::Error ConsoleErrorHandler(const ErrorResponse& response) {
  LooseConsoleError body;
  (void)sdk::json::DecodeRecord(std::string_view(response.ResponseText), body,
                                sdk::json::kAnswerRules);
  if (body.StatusCode.value != 0) {
    return errors::NewServerError(body.StatusCode.value, body.Message.value);
  }
  return errors::NewServerError(response.StatusCode, response.ResponseText);
}

std::unique_ptr<Client> NewBSSCatalogClient(sdk::plugin::PluginContext& context) {
  return std::make_unique<Client>(BSSCatalogEndpoint(context), BSSErrorHandler, context);
}

std::unique_ptr<Client> NewConsoleClient(sdk::plugin::PluginContext& context) {
  auto before = [&context](sdk::rest::Request& request) -> sdk::Result<> {
    std::string id = context.Region().ID;
    if (!id.empty()) request.Query("env_id", std::move(id));
    return {};
  };
  return std::make_unique<Client>(ConsoleEndpoint(context) + "/rest", ConsoleErrorHandler, context,
                                  before);
}

sdk::rest::Client NewConsoleProbeClient(bool skip, sdk::plugin::PluginContext& context) {
  return sdk::rest::Client(tracedClient(skip, context), defaultHeader(context));
}

}  // namespace plugin::api
