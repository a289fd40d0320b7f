/*
 * Decides whether a token service's answer counts as a usable token, and turns refusals into
 * errors that carry a readable text and a typed payload. RedirectRefused looks at the raw outcome,
 * while CheckToken is the gate for the token read from the body. The error builders pair a kind
 * constant with a payload struct, so a caller can test the kind or read the fields back through
 * As. AnswerStatus does such a read, and NewRenewalFailure uses it to lift the status out of the
 * error it wraps.
 */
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
  // With an empty TokenType the joining space comes first and is trimmed here, so "" and "xyz"
  // give "xyz"; with both fields empty just that space is left and the result is empty.
  size_t begin = text.find_first_not_of(" \t\r\n\v\f");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(begin, end - begin + 1);
}

Error NewInvalidTokenError(std::string description) {
  // The text is built before description is moved away. It shows the CutServerText form, while the
  // payload keeps the description as given.
  std::string text = i18n::T("Invalid token: ") + http::CutServerText(description);
  return Error(std::move(text), &kInvalidTokenError, InvalidTokenError{std::move(description)});
}

Error NewServerError(int status_code, std::string error_code, std::string description) {
  std::string text = i18n::T(
      "Remote server error. Status code: {{.StatusCode}}, error code: {{.ErrorCode}}, message: "
      "{{.Message}}",
      {{"StatusCode", status_code},
       {"ErrorCode", error_code},
       {"Message", http::CutServerText(description)}});
  return Error(std::move(text), &kServerError,
               ServerError{status_code, std::move(error_code), std::move(description)});
}

namespace {

constexpr size_t kMaxAccessToken = 64 * 1024;

bool isToken68(std::string_view text) {
  // Padding counts at the end alone: "ab==" has "ab" checked, "a=b" keeps its "=" inside the
  // checked part and fails, and "==" or an empty text fails here.
  size_t end = text.find_last_not_of('=');
  if (end == std::string_view::npos) return false;
  for (char c : text.substr(0, end + 1)) {
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
              c == '~' || c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

bool isVisibleASCII(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes above 0x7F are negative and fail the lower bound. An empty text
    // passes, so CheckToken accepts a token without a refresh token.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

Result<void> CheckToken(const Token& token) {
  if (IsBlank(token.AccessToken))
    return Fail(i18n::T("The token service's answer holds no access token."));
  if (token.AccessToken.size() > kMaxAccessToken) {
    return Fail(i18n::T("The token service's access token is longer than 64 KiB."));
  }
  if (!isToken68(token.AccessToken)) {
    return Fail(
        i18n::T("The token service's access token holds characters a bearer token cannot hold."));
  }
  if (!EqualFold(token.TokenType, "bearer")) {
    return Fail(i18n::T("The token service's token type is '{{.Type}}', not 'bearer'.",
                        {{"Type", http::CutServerText(token.TokenType, 64)}}));
  }
  if (!isVisibleASCII(token.RefreshToken)) {
    return Fail(
        i18n::T("The token service's refresh token holds characters other than visible ASCII."));
  }
  return {};
}

std::optional<Error> RedirectRefused(const rest::Outcome& outcome) {
  if (!outcome.response) return std::nullopt;
  int status = outcome.response->status_code;
  if (status < 300 || status > 399) return std::nullopt;
  std::string target = http::HeaderValue(outcome.response->headers, "Location").value_or("");
  return Error(i18n::T(
      "The token service answered {{.Status}} with a redirect to '{{.Target}}': token requests "
      "never follow redirects.",
      {{"Status", status}, {"Target", http::CutServerText(target)}}));
}

int AnswerStatus(const Error& error) {
  if (const auto* server = error.As<ServerError>()) return server->StatusCode;
  if (const auto* answer = error.As<rest::ErrorResponse>()) return answer->StatusCode;
  return 0;
}

Error NewRenewalFailure(std::string token_url, Refusal refused, Error cause) {
  // Text and status are taken out before cause is moved into the payload.
  std::string text = cause.Text();
  int status = AnswerStatus(cause);
  return Error(std::move(text), &kRenewalFailure,
               RenewalFailure{std::move(token_url), refused, status, std::move(cause)});
}

std::string BasicCredentials(const std::string& id, const std::string& secret) {
  return "Basic " + Base64Encode(id + ":" + secret);
}

}  // namespace sdk::authentication
