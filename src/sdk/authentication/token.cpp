#include "sdk/authentication/token.h"

#include <cctype>

#include "sdk/common/base64.h"
#include "sdk/common/strings.h"
#include "sdk/i18n/i18n.h"

namespace sdk::authentication {

const ErrorKind kInvalidTokenError{"InvalidTokenError"};
const ErrorKind kServerError{"ServerError"};
const ErrorKind kRenewalFailure{"RenewalFailure"};

std::string Token::Full() const {
  std::string text = TokenType + " " + AccessToken;
  size_t begin = text.find_first_not_of(" \t\r\n\v\f");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(begin, end - begin + 1);
}

Error NewInvalidTokenError(std::string description) {
  std::string text = i18n::T("Invalid token: ") + description;
  return Error(std::move(text), &kInvalidTokenError, InvalidTokenError{std::move(description)});
}

Error NewServerError(int status_code, std::string error_code, std::string description) {
  std::string text = i18n::T(
      "Remote server error. Status code: {{.StatusCode}}, error code: {{.ErrorCode}}, message: "
      "{{.Message}}",
      {{"StatusCode", status_code}, {"ErrorCode", error_code}, {"Message", description}});
  return Error(std::move(text), &kServerError,
               ServerError{status_code, std::move(error_code), std::move(description)});
}

int AnswerStatus(const Error& error) {
  if (const auto* server = error.As<ServerError>()) return server->StatusCode;
  if (const auto* answer = error.As<rest::ErrorResponse>()) return answer->StatusCode;
  return 0;
}

Error NewRenewalFailure(std::string token_url, Refusal refused, Error cause) {
  std::string text = cause.Text();
  int status = AnswerStatus(cause);
  return Error(std::move(text), &kRenewalFailure,
               RenewalFailure{std::move(token_url), refused, status, std::move(cause)});
}

std::string BasicCredentials(const std::string& id, const std::string& secret) {
  return "Basic " + Base64Encode(id + ":" + secret);
}

}  // namespace sdk::authentication
