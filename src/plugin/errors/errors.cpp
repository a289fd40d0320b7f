#include "plugin/errors/errors.h"

#include "plugin/i18n/i18n.h"

namespace plugin::errors {

const sdk::ErrorKind kModelNotFoundError{"ModelNotFoundError"};
const sdk::ErrorKind kServerError{"ServerError"};
const sdk::ErrorKind kInvalidUsage{"ErrInvalidUsage"};

sdk::Error NewModelNotFoundError(std::string message) {
  return sdk::Error(std::move(message), &kModelNotFoundError);
}

sdk::Error NewServerError(int status_code, std::string message) {
  std::string text = i18n::T(
      "Error response from server.\nStatus code: {{.StatusCode}}\nDescription: {{.Message}}.",
      {{"StatusCode", status_code}, {"Message", message}});
  return sdk::Error(std::move(text), &kServerError, ServerError{status_code, std::move(message)});
}

sdk::Error NewInvalidUsage(std::string reason) {
  std::string text = reason;
  return sdk::Error(std::move(text), &kInvalidUsage, UsageProblem{std::move(reason)});
}

const sdk::Error& ErrInvalidUsage() {
  static const sdk::Error error("invalid usage", &kInvalidUsage);
  return error;
}

}  // namespace plugin::errors
