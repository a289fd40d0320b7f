// The token client's shared pieces: the Token a grant returns, its two error
// kinds (invalid token, remote server error), Basic credentials and the
// decoding of the services' JSON records.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "sdk/common/error.h"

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

// "Basic " and the standard Base64 of "id:secret".
std::string BasicCredentials(const std::string& id, const std::string& secret);
std::string Base64(std::string_view bytes);

// Reads string members of a JSON object into `fields` (key -> destination),
// keys matched exactly or else ignoring case, other keys ignored, null
// leaves the destination as it is. Fails when the value is neither an
// object nor null, or a listed member is not a string or null.
Result<void> DecodeStringFields(
    const nlohmann::json& value, std::string_view record,
    const std::vector<std::pair<std::string_view, std::string*>>& fields);

}  // namespace sdk::authentication
