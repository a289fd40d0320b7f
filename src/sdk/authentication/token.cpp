#include "sdk/authentication/token.h"

#include <cctype>

#include "sdk/common/strings.h"
#include "sdk/i18n/i18n.h"

namespace sdk::authentication {

const ErrorKind kInvalidTokenError{"InvalidTokenError"};
const ErrorKind kServerError{"ServerError"};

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

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
            kAlphabet[n & 63]};
  }
  if (size_t rest = bytes.size() - i; rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string BasicCredentials(const std::string& id, const std::string& secret) {
  return "Basic " + Base64(id + ":" + secret);
}

}  // namespace sdk::authentication
