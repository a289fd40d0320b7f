/*
 * Sends requests to a platform service and settles what can go wrong on the way. A request gets
 * its address from the service's endpoint, passes the before handler, and goes out with the newest
 * token known; a 401 leads to one shared renewal and one repeat. Errors are then reworded: failed
 * renewals here, certificate errors with a hint, error answers by the service's handler. Workers
 * copy the service and headers but share the renewal object, whose mutex guards the state they
 * have in common.
 */
#include "plugin/client/client.h"

#include <cstdlib>

#include "plugin/helpers/endpoint.h"
#include "plugin/helpers/settings.h"
#include "plugin/i18n/i18n.h"
#include "sdk/authentication/token.h"
#include "sdk/common/settings.h"
#include "sdk/common/strings.h"
#include "sdk/common/utf8.h"
#include "sdk/http/sender.h"

namespace plugin::client {

std::string TokenRenewal::current() const {
  return token_ == Token::kUAA ? context_.UAAToken() : context_.IAMToken();
}

// The lock is held through the renewal itself, so clients refused at the same time queue here. Say
// two clients both sent T1 and got a 401: the first renews it to T2, and the second, once let in,
// finds that the current token is no longer T1 and returns T2 without asking the token service.
sdk::Result<std::string> TokenRenewal::Renew(const std::string& used, const Cancel& cancel) {
  std::lock_guard lock(mutex_);
  // The failure is remembered for one token only; a client refused with a different token passes
  // this check and may renew.
  if (failed_for_ && *failed_for_ == used) return sdk::Fail(*failure_);
  if (std::string now = current(); now != used) return now;
  auto renewed =
      token_ == Token::kUAA ? context_.RefreshUAAToken(cancel) : context_.RefreshIAMToken(cancel);
  if (renewed) {
    latest_ = *renewed;
  } else if (!cancel || !cancel->Abandoned()) {
    // The owner's client may still renew after its workers were stopped.
    failed_for_ = used;
    failure_ = renewed.error();
  }
  return renewed;
}

// Empty until a renewal made through this object succeeds; a changed token that Renew merely found
// in the context is not recorded here.
std::optional<std::string> TokenRenewal::Latest() {
  std::lock_guard lock(mutex_);
  return latest_;
}

// A sender set in the service wins even when `cancel` is given. Braced initializers are evaluated
// in order, so own_connections tests `cancel` before the later field moves it away. An unreadable
// retry budget falls back to the default here, since Send reports that error before any exchange.
std::shared_ptr<const sdk::http::Sender> NewSender(const Service& service, Cancel cancel) {
  if (service.sender) return service.sender;
  return sdk::http::NewTracedSender(
      {.skip_ssl_validation = service.skip_ssl_validation,
       .skip_ssl_validation_for = service.skip_ssl_validation_for,
       .timeout = service.timeout,
       .own_connections = cancel != nullptr,
       .abandoned_with = std::move(cancel)},
      {.budget = service.retries ? settings::RetryBudget().value_or(settings::kDefaultRetryBudget)
                                 : std::chrono::milliseconds(0),
       .service = service.name});
}

// service_ is declared first and so initialized first; the other members must read it and not the
// parameter, which has been moved from.
PlatformClient::PlatformClient(Service service, sdk::plugin::PluginContext& context)
    : service_(std::move(service)),
      rest_(NewSender(service_), service_.headers),
      renewal_(std::make_shared<TokenRenewal>(service_.token, context)) {}

// The parent's headers are copied as they are now, including a token it has already renewed. Later
// renewals reach the worker through the shared renewal object.
PlatformClient::PlatformClient(const PlatformClient& parent, Cancel cancel)
    : service_(parent.service_),
      rest_(cancel ? NewSender(service_, cancel) : parent.rest_.HTTPClient,
            parent.rest_.DefaultHeader),
      renewal_(parent.renewal_),
      cancel_(std::move(cancel)),
      may_fetch_ahead_(false) {}

// The constructor is private, so std::make_unique could not call it.
std::unique_ptr<PlatformClient> PlatformClient::Worker(Cancel cancel) const {
  return std::unique_ptr<PlatformClient>(new PlatformClient(*this, std::move(cancel)));
}

// The variable is read again for each address, and only when the service has an endpoint; set but
// empty, it counts as unset.
std::string PlatformClient::URL(std::string_view path) const {
  if (service_.endpoint.empty()) return std::string(path);
  std::string prefix = service_.endpoint;
  if (service_.endpoint_variable != nullptr) {
    const char* value = std::getenv(service_.endpoint_variable);
    if (value != nullptr && *value != '\0') prefix = value;
  }
  return prefix + helpers::cleanPath(path);
}

Outcome PlatformClient::Get(std::string_view path, const sdk::rest::ResultTarget& result) {
  auto request = sdk::rest::GetRequest(URL(path));
  return Send(request, result);
}

Outcome PlatformClient::Delete(std::string_view path) {
  auto request = sdk::rest::DeleteRequest(URL(path));
  return Send(request);
}

sdk::Error WithCertificateHint(const sdk::Error& error) {
  const auto* untrusted = error.Is(sdk::http::kUntrustedCertificate)
                              ? error.As<sdk::http::UntrustedCertificate>()
                              : nullptr;
  if (untrusted == nullptr) return error;
  return error.WithText(
      error.Text() + "\n" +
      i18n::T("The certificate of {{.Host}} is not trusted. A private certificate authority can "
              "be trusted with SSL_CERT_FILE or SSL_CERT_DIR; --skip-ssl-validation turns the "
              "checks off for the console endpoint only.",
              {{"Host", untrusted->host}}));
}

namespace {

// What went wrong with a renewal that was not refused, in a few words:
// the status the service answered with and what it said, or the transport's
// or reader's own text without the request it names (the address is said
// already).
std::string renewalCause(const sdk::authentication::RenewalFailure& failure) {
  // A status of 0 means no answer came, and the error's own text is used. Otherwise a 400 with
  // code "x" and description "y" gives "the server answered 400 Bad Request (x: y)"; the
  // parentheses are dropped when the answer said nothing.
  const sdk::Error& cause = failure.Cause;
  if (failure.StatusCode != 0) {
    std::string status = std::to_string(failure.StatusCode);
    if (auto text = sdk::http::StatusText(failure.StatusCode); !text.empty()) {
      status += " " + std::string(text);
    }
    std::string said;
    if (const auto* server = cause.As<sdk::authentication::ServerError>()) {
      said = server->ErrorCode;
      if (!sdk::IsBlank(server->Description)) said += ": " + server->Description;
    } else if (const auto* answer = cause.As<sdk::rest::ErrorResponse>()) {
      said = sdk::TrimSpace(answer->Message);
    }
    std::string text = i18n::T("the server answered {{.Status}}", {{"Status", status}});
    return said.empty() ? text : text + " (" + said + ")";
  }
  std::string text = cause.Text();
  const std::string named = sdk::http::RequestName("POST", failure.TokenURL) + ": ";
  if (text.starts_with(named)) text.erase(0, named.size());
  return text;
}

}  // namespace

// Tells apart a renewal that went wrong, where the cause matters to the user, from one that was
// refused or never reached a token service, where a new login is asked for.
sdk::Error PlatformClient::renewalFailed(const sdk::Error& failure) const {
  using sdk::authentication::Refusal;
  const auto* renewal = failure.Is(sdk::authentication::kRenewalFailure)
                            ? failure.As<sdk::authentication::RenewalFailure>()
                            : nullptr;
  if (renewal != nullptr && renewal->Refused == Refusal::kNone) {
    sdk::Error told(i18n::T("Could not renew the login at {{.URL}}: {{.Cause}}",
                            {{"URL", renewal->TokenURL}, {"Cause", renewalCause(*renewal)}}));
    // The text is put on the cause, not on a fresh error, because WithCertificateHint looks for
    // the certificate details in the error it is given and returns others unchanged.
    if (renewal->Cause.Is(sdk::http::kUntrustedCertificate)) {
      return WithCertificateHint(renewal->Cause.WithText(told.Text()));
    }
    return told;
  }
  // Refused: logging in again is what helps; so is it when there was no
  // token service to ask.
  if (service_.token == Token::kUAA) {
    return sdk::Error("Login expired. Use 'cv login' to relogin and try again.\n");
  }
  std::string text = i18n::T("Login expired. Use 'cv login' to relogin and try again.\n");
  // Logging in again cannot help a renewal that lacks the client secret, or
  // whose client IAM refused.
  if (sdk::settings::IAMClientSecret().empty()) {
    text += i18n::T(
        "OFFERWRIGHT_IAM_CLIENT_SECRET is not set: IAM token renewals need the IAM client "
        "secret issued for the CLI client.\n");
  } else if (renewal != nullptr && renewal->Refused == Refusal::kClient) {
    text += i18n::T(
        "The IAM token service refused the client: OFFERWRIGHT_IAM_CLIENT_SECRET must be the "
        "IAM client secret issued for the CLI client.\n");
  }
  return sdk::Error(std::move(text));
}

// Each early return before the exchange carries no response, so callers must not expect a status
// with every error. An error answer needs on_error to be set, as calling an empty std::function
// throws.
Outcome PlatformClient::Send(sdk::rest::Request& request, const sdk::rest::ResultTarget& result) {
  if (auto budget = settings::RetryBudget(); !budget) return {std::nullopt, budget.error()};
  if (service_.before) {
    if (auto r = service_.before(request); !r) return {std::nullopt, r.error()};
  }
  // A token another client of this renewal has renewed meanwhile.
  if (auto latest = renewal_->Latest();
      latest && *latest != rest_.DefaultHeader.Get("Authorization")) {
    rest_.DefaultHeader.Set("Authorization", *latest);
  }
  // Taken before the exchange, because Renew compares it with the current token to see whether
  // someone else has renewed already.
  std::string used = rest_.DefaultHeader.Get("Authorization");
  Outcome outcome = rest_.Do(request, result);
  // A 401 from an origin a redirect led to, which never saw the token, says
  // nothing of it: no renewal is spent on it.
  if (outcome.StatusCode() == 401 && !outcome.response->credentials_dropped) {
    auto token = renewal_->Renew(used, cancel_);
    if (!token) {
      // Only the error is replaced: the outcome still shows the 401, and returning here keeps the
      // login message from being rewritten by on_error.
      outcome.error = renewalFailed(token.error());
      return outcome;
    }
    rest_.DefaultHeader.Set("Authorization", *token);
    // The repeat's outcome is final. A second 401 is not renewed again but goes on to on_error
    // like other error answers.
    outcome = rest_.Do(request, result);
  }
  if (outcome.error && outcome.error->Is(sdk::http::kUntrustedCertificate)) {
    outcome.error = WithCertificateHint(*outcome.error);
  }
  if (outcome.error && outcome.error->Is(sdk::rest::kErrorResponse)) {
    const auto* answer = outcome.error->As<sdk::rest::ErrorResponse>();
    // Gives "HTTP 404 Not Found", or just "HTTP 404" when the status text is blank; it stays empty
    // without a response.
    std::string status;
    if (outcome.response) {
      status = "HTTP " + std::to_string(outcome.response->status_code);
      if (!sdk::IsBlank(outcome.response->status_text))
        status += " " + outcome.response->status_text;
    }
    // `answer` points into the error being replaced, so its fields are copied into the ErrorAnswer
    // before the assignment takes effect.
    outcome.error = service_.on_error(ErrorAnswer{answer->StatusCode, answer->Message, status});
  }
  return outcome;
}

}  // namespace plugin::client
