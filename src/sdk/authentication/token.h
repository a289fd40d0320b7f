// The token client's shared pieces: the Token a grant returns, its two error
// kinds (invalid token, remote server error), Basic credentials and the
// decoding of the services' JSON records.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/common/error.h"
#include "sdk/json/record.h"
#include "sdk/rest/client.h"

namespace sdk::authentication {

struct Token {
  std::string AccessToken;
  std::string RefreshToken;
  std::string TokenType;

  // The form stored and sent in Authorization headers: type, one space,
  // access token, white space trimmed at both ends ("bearer xyz"; the access
  // token alone when the type is empty).
  std::string Full() const;
};

// Error of kind kInvalidTokenError; text: T("Invalid token: ") + description.
struct InvalidTokenError {
  std::string Description;
};
extern const ErrorKind kInvalidTokenError;
Error NewInvalidTokenError(std::string description);

// Error of kind kServerError; text: T("Remote server error. Status code:
// {{.StatusCode}}, error code: {{.ErrorCode}}, message: {{.Message}}").
struct ServerError {
  int StatusCode = 0;
  std::string ErrorCode;
  std::string Description;
};
extern const ErrorKind kServerError;
Error NewServerError(int status_code, std::string error_code, std::string description);

// Whether a grant's answer may be stored and sent: the access token is not
// blank, at most 64 KiB, and of the token68 alphabet of bearer tokens
// (letters, digits, "-._~+/", then "=" padding); the type is "bearer" in any
// letter case; the refresh token, when there is one, is visible ASCII. The
// error names the cause.
Result<void> CheckToken(const Token& token);

// A token request is never sent on to another address: a redirect answer
// (3xx) is a failed grant, whose error names the status and the Location.
std::optional<Error> RedirectRefused(const rest::Outcome& outcome);
// How a token service turned a grant down, for a caller that tells the user
// what to do about it:
//  - kGrant: it refused the grant itself (a refresh token that is invalid or
//    expired, wrong user credentials): logging in again helps;
//  - kClient: it refused the client's own credentials;
//  - kNone: anything else: the service failed or was not reached, or its
//    answer could not be read. Logging in again changes nothing.
enum class Refusal { kNone, kGrant, kClient };

// Error of kind kRenewalFailure: a token renewal that failed, with the
// address it was sent to, how the service turned it down, the status of the
// service's answer (0 without one) and the failure itself, whose text it
// keeps.
struct RenewalFailure {
  std::string TokenURL;
  Refusal Refused = Refusal::kNone;
  int StatusCode = 0;
  Error Cause;
};
extern const ErrorKind kRenewalFailure;
Error NewRenewalFailure(std::string token_url, Refusal refused, Error cause);
// The status of the service's answer that an error carries (a ServerError
// or an ErrorResponse); 0 when it carries none.
int AnswerStatus(const Error& error);

// "Basic " and the standard Base64 of "id:secret".
std::string BasicCredentials(const std::string& id, const std::string& secret);

// The services' answers, read through the JSON field tables (keys matched
// exactly or else ignoring case, null leaves a field empty).
struct UAATokenResponse {
  std::string AccessToken, TokenType, RefreshToken;
};
inline void VisitFields(UAATokenResponse& r, auto&& field) {
  field("access_token", r.AccessToken);
  field("token_type", r.TokenType);
  field("refresh_token", r.RefreshToken);
}
struct UAAError {
  std::string Code, Description;
};
inline void VisitFields(UAAError& r, auto&& field) {
  field("error", r.Code);
  field("error_description", r.Description);
}
struct IAMTokenResponse {
  std::string AccessToken, RefreshToken, UAAToken, UAARefreshToken, TokenType;
};
inline void VisitFields(IAMTokenResponse& r, auto&& field) {
  field("access_token", r.AccessToken);
  field("refresh_token", r.RefreshToken);
  field("uaa_token", r.UAAToken);
  field("uaa_refresh_token", r.UAARefreshToken);
  field("token_type", r.TokenType);
}
struct IAMError {
  std::string Code, Message, Details;
};
inline void VisitFields(IAMError& r, auto&& field) {
  field("errorCode", r.Code);
  field("errorMessage", r.Message);
  field("errorDetails", r.Details);
}

// Where an answer goes: `record`, named `record_name` in errors about a
// value of the wrong type ("json: cannot unmarshal array into value of type
// IAMTokenResponse"); text that is not JSON gives the reader's error.
template <class R>
rest::JSONTarget AnswerTarget(std::string_view record_name, R& record) {
  return rest::JSONTarget(record, record_name);
}

}  // namespace sdk::authentication
