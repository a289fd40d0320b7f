/*
 * Turns each kind of login or renewal into a list of form fields and hands it to getToken, which
 * adds the client credentials, posts to the configured endpoint and sorts the answer. A redirect,
 * a failed exchange, an IAM error code and a bad status are tested in that order, and what passes
 * them all is read as tokens and checked. Renew runs the plain refresh and adds to a failure who
 * was refused.
 */
#include "sdk/authentication/iam_repository.h"

#include <algorithm>

#include "sdk/common/settings.h"

namespace sdk::authentication {

IAMAuthRepository::IAMAuthRepository(IAMConfig config, rest::Client client)
    : config_(std::move(config)), client_(std::move(client)) {
  // Credentials and grants go to the configured service alone.
  client_.FollowRedirects = false;
}

IAMAuthRepository NewIAMAuthRepository(IAMConfig config, rest::Client client) {
  return IAMAuthRepository(std::move(config), std::move(client));
}

Result<IAMTokens> IAMAuthRepository::AuthenticatePassword(const std::string& username,
                                                          const std::string& password) {
  return getToken({{"grant_type", "password"}, {"username", username}, {"password", password}});
}

Result<IAMTokens> IAMAuthRepository::AuthenticateAPIKey(const std::string& api_key) {
  return getToken(
      {{"grant_type", "urn:orvane:params:oauth:grant-type:apikey"}, {"apikey", api_key}});
}

Result<IAMTokens> IAMAuthRepository::AuthenticateSSO(const std::string& passcode) {
  return getToken(
      {{"grant_type", "urn:orvane:params:oauth:grant-type:passcode"}, {"passcode", passcode}});
}

Result<IAMTokens> IAMAuthRepository::RefreshToken(const std::string& refresh_token) {
  return getToken({{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}});
}

Result<IAMTokens> IAMAuthRepository::Renew(const std::string& refresh_token) {
  auto tokens = RefreshToken(refresh_token);
  if (tokens) return tokens;
  const Error& failure = tokens.error();
  // The codes of a refused refresh token, passcode, API key, password or
  // account; an invalid token comes as kInvalidTokenError.
  static constexpr std::string_view kRefusedGrant[] = {"CVNIM0405E", "CVNIM0408E", "CVNIM0415E",
                                                       "CVNIM0602E"};
  // Null when the failure is of another kind, such as a redirect or an error status without a
  // code, so the code lookup below must test it first.
  const auto* server = failure.As<ServerError>();
  Refusal refused = Refusal::kNone;
  // The status is tested before the codes, so a 401 that carries CVNIM0405E counts as the client
  // refused and not the grant.
  if (AnswerStatus(failure) == 401) {
    refused = Refusal::kClient;
  } else if (failure.Is(kInvalidTokenError) ||
             (server != nullptr &&
              std::ranges::find(kRefusedGrant, server->ErrorCode) != std::end(kRefusedGrant))) {
    refused = Refusal::kGrant;
  }
  return Fail(NewRenewalFailure(config_.TokenEndpoint, refused, failure));
}

Result<IAMTokens> IAMAuthRepository::LinkAccounts(const std::string& refresh_token,
                                                  const configuration::AccountsInfo& accounts) {
  return getToken({{"grant_type", "refresh_token"},
                   {"refresh_token", refresh_token},
                   {"bss_account", accounts.AccountID},
                   {"ims_account", accounts.IMSAccountID}});
}

Result<IAMTokens> IAMAuthRepository::getToken(const Fields& fields) {
  auto request = rest::PostRequest(config_.TokenEndpoint);
  request.Set("Authorization",
              BasicCredentials(settings::IAMClientID(), settings::IAMClientSecret()));
  request.Field("response_type", "cloud_iam,uaa");
  request.Field("uaa_client_id", settings::UAAClientID());
  request.Field("uaa_client_secret", settings::UAAClientSecret());
  for (const auto& [key, value] : fields) request.Field(key, value);

  IAMTokenResponse answer;
  IAMError error;
  auto outcome = client_.Do(request, AnswerTarget("IAMTokenResponse", answer),
                            AnswerTarget("IAMError", error));
  // Must come before the error code: a redirect whose body also holds an errorCode is reported as
  // a redirect.
  if (auto refused = RedirectRefused(outcome)) return Fail(*refused);
  if (!outcome) return Fail(*outcome.error);
  int status = outcome.StatusCode();
  const std::string& code = error.Code;
  // The code decides before the status does, so an error object sent with status 200 still fails.
  if (!code.empty()) {
    std::string description = error.Details.empty() ? error.Message : error.Details;
    if (code == "CVNIM0407E") return Fail(NewInvalidTokenError(description));
    return Fail(NewServerError(status, code, description));
  }
  if (status < 200 || status > 299) {
    // JSON without an error code on an error status: a failure, never a grant.
    return Fail(rest::NewErrorResponse(status, outcome.response->body));
  }
  IAMTokens tokens;
  // The answer names one token type, which serves both tokens.
  tokens.IAM = Token{answer.AccessToken, answer.RefreshToken, answer.TokenType};
  tokens.UAA = Token{answer.UAAToken, answer.UAARefreshToken, answer.TokenType};
  if (auto checked = CheckToken(tokens.IAM); !checked) return Fail(checked.error());
  // The UAA token comes along when the service issues one.
  if (!tokens.UAA.AccessToken.empty()) {
    // A UAA token that is present but malformed fails the whole grant, even though the IAM token
    // has already passed.
    if (auto checked = CheckToken(tokens.UAA); !checked) return Fail(checked.error());
  }
  return tokens;
}

}  // namespace sdk::authentication
