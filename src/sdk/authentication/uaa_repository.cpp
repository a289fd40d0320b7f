/*
 * Trades credentials, passcodes, API keys or older tokens for a new token at the configured UAA
 * endpoint. Each grant is a list of form fields that ends up in getToken, which adds the client's
 * Basic credentials, posts the form and passes the answer through CheckToken. sendRequest is the
 * one place where requests go out and where redirects, transport errors and UAA error objects
 * become failures. Renew builds on RefreshToken and sorts its failure into a Refusal, so it
 * depends on the error kinds sendRequest chooses.
 */
#include "sdk/authentication/uaa_repository.h"

#include <algorithm>

#include "sdk/common/settings.h"

namespace sdk::authentication {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields passwordTokenParams(const std::string& username, const std::string& password) {
  return {{"grant_type", "password"}, {"username", username}, {"password", password}};
}

Fields ssoTokenParams(const std::string& passcode) {
  return {{"grant_type", "password"}, {"passcode", passcode}};
}

Fields apiKeyTokenParams(const std::string& api_key) {
  // An API key travels as an ordinary password grant: the user name is the fixed word "apikey" and
  // the key takes the password's place.
  return {{"grant_type", "password"}, {"username", "apikey"}, {"password", api_key}};
}

Fields iamGrantTokenParams(const std::string& iam_token) {
  return {{"grant_type", "iam_token"}, {"iam_token", iam_token}};
}

}  // namespace

UAARepository::UAARepository(const configuration::Reader& config, rest::Client client)
    : config_(config), client_(std::move(client)) {
  // Credentials and grants go to the configured service alone.
  client_.FollowRedirects = false;
}

UAARepository NewUAARepository(const configuration::Reader& config, rest::Client client) {
  return UAARepository(config, std::move(client));
}

Result<Token> UAARepository::AuthenticatePassword(const std::string& username,
                                                  const std::string& password) {
  return getToken(passwordTokenParams(username, password));
}

Result<Token> UAARepository::AuthenticatePasswordAndConnectIAM(const std::string& username,
                                                               const std::string& password,
                                                               const std::string& iam_token) {
  return getTokenAndConnectIAM(passwordTokenParams(username, password), iam_token);
}

Result<Token> UAARepository::AuthenticateSSO(const std::string& passcode) {
  return getToken(ssoTokenParams(passcode));
}

Result<Token> UAARepository::AuthenticateSSOAndConnectIAM(const std::string& passcode,
                                                          const std::string& iam_token) {
  return getTokenAndConnectIAM(ssoTokenParams(passcode), iam_token);
}

Result<Token> UAARepository::AuthenticateAPIKey(const std::string& api_key) {
  return getToken(apiKeyTokenParams(api_key));
}

Result<Token> UAARepository::AuthenticateWithIAMToken(const std::string& iam_token) {
  return getToken(iamGrantTokenParams(iam_token));
}

Result<Token> UAARepository::RefreshToken(const std::string& refresh_token) {
  return getToken({{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}});
}

Result<Token> UAARepository::Renew(const std::string& refresh_token) {
  auto token = RefreshToken(refresh_token);
  if (token) return token;
  const Error& failure = token.error();
  Refusal refused = Refusal::kNone;
  const auto* server = failure.As<ServerError>();
  static constexpr std::string_view kRefusedGrant[] = {"invalid_grant", "invalid_token",
                                                       "invalid-token", "unauthorized"};
  // An InvalidTokenError carries no status, so it is tested by kind. A 400 with code
  // "invalid_grant" is found in the list and a 401 counts whatever its code, while a 503 with
  // another code stays kNone, as does an answer that CheckToken turned down.
  if (failure.Is(kInvalidTokenError) || AnswerStatus(failure) == 401 ||
      (server != nullptr &&
       std::ranges::find(kRefusedGrant, server->ErrorCode) != std::end(kRefusedGrant))) {
    refused = Refusal::kGrant;
  }
  // This address must stay the one getToken posts to, since the failure reports where the renewal
  // was sent.
  return Fail(
      NewRenewalFailure(config_.AuthenticationEndpoint() + "/oauth/token", refused, failure));
}

Result<void> UAARepository::DisconnectIAM(const std::string& token) {
  auto request = rest::PostRequest(config_.AuthenticationEndpoint() + "/oauth/token/disconnect");
  // The token goes out as given: no scheme is put in front, so the caller passes the whole header
  // value, as Token::Full builds it.
  request.Set("Authorization", token);
  return sendRequest(request, {});
}

// fields is taken by value because the IAM token is appended to it before the ordinary grant runs.
Result<Token> UAARepository::getTokenAndConnectIAM(Fields fields, const std::string& iam_token) {
  fields.emplace_back("connect_to_iam_token", iam_token);
  return getToken(fields);
}

Result<Token> UAARepository::getToken(const Fields& fields) {
  auto request = rest::PostRequest(config_.AuthenticationEndpoint() + "/oauth/token");
  request.Set("Authorization",
              BasicCredentials(settings::UAAClientID(), settings::UAAClientSecret()));
  request.Field("scope", "");
  for (const auto& [key, value] : fields) request.Field(key, value);

  UAATokenResponse answer;
  // answer is filled through the target while the request runs, so it has to be declared first and
  // read after the failure check.
  if (auto sent = sendRequest(request, AnswerTarget("UAATokenResponse", answer)); !sent) {
    return Fail(sent.error());
  }
  // The values follow the declaration order of Token: access, refresh, type. All three are
  // strings, so a swap would still compile.
  Token token{answer.AccessToken, answer.RefreshToken, answer.TokenType};
  // A 2xx answer without "access_token" leaves the field empty and is turned down here, not
  // returned as a blank token.
  if (auto checked = CheckToken(token); !checked) return Fail(checked.error());
  return token;
}

Result<void> UAARepository::sendRequest(rest::Request& request, const rest::ResultTarget& result) {
  UAAError error;
  auto outcome = client_.Do(request, result, AnswerTarget("UAAError", error));
  // This comes before the general error check, so a 3xx answer is reported as a redirect even when
  // the outcome also carries an error.
  if (auto refused = RedirectRefused(outcome)) return Fail(*refused);
  if (!outcome) return Fail(*outcome.error);
  int status = outcome.StatusCode();
  const std::string& code = error.Code;
  const std::string& description = error.Description;
  if (code.empty()) {
    // An error status whose body is JSON but names no error code is still a
    // failure: never a grant.
    if (status < 200 || status > 299) {
      return Fail(rest::NewErrorResponse(status, outcome.response->body));
    }
    return {};
  }
  // Just the hyphenated code gets its own kind. "invalid_token" with an underscore becomes a
  // ServerError, which Renew recognises through its list of codes.
  if (code == "invalid-token") return Fail(NewInvalidTokenError(description));
  return Fail(NewServerError(status, code, description));
}

}  // namespace sdk::authentication
