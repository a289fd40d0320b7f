// The error kinds the catalog commands and the dispatcher tell apart: a missing
// broker, offering or template; an error answer of the console or BSS API; and
// the usage sentinel.
#pragma once

#include <string>

#include "sdk/common/error.h"

namespace plugin::errors {

extern const sdk::ErrorKind kModelNotFoundError;
extern const sdk::ErrorKind kServerError;
extern const sdk::ErrorKind kInvalidUsage;

// Detail of a kServerError error.
struct ServerError {
  int StatusCode = 0;
  std::string Message;
};

// The named broker, offering or template does not exist; the text is `message`.
sdk::Error NewModelNotFoundError(std::string message);

// An error answer of the console or BSS API. Its text is the translated
// "Error response from server." heading with the status code and description.
sdk::Error NewServerError(int status_code, std::string message);

// The one usage error: a command returns exactly this value when its
// positional arguments are wrong. Recognised by kind, never by its text
// "invalid usage".
const sdk::Error& ErrInvalidUsage();
// The same with what was wrong, told after "Incorrect Usage." (the error's
// detail is a UsageProblem).
struct UsageProblem {
  std::string Reason;
};
sdk::Error NewInvalidUsage(std::string reason);

}  // namespace plugin::errors
