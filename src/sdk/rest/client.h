// The REST client: sends a built request through an HTTP client with default
// headers, classifies the response by status and decodes a JSON success (or
// error) body into the caller's target.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <type_traits>

#include "sdk/common/error.h"
#include "sdk/http/client.h"
#include "sdk/rest/request.h"

namespace sdk::rest {

// The error of a response outside 200..299: its kind is kErrorResponse and
// its detail an ErrorResponse (error.As<ErrorResponse>()). Text:
// "Error response from server. Status code: <code>; message: <body>".
struct ErrorResponse {
  int StatusCode = 0;
  std::string Message;
};
extern const ErrorKind kErrorResponse;
Error NewErrorResponse(int status_code, std::string message);

// "empty response body", of kind kEmptyResponseBody.
extern const ErrorKind kEmptyResponseBody;
Error ErrEmptyResponseBody();

// Receives a decoded JSON value and stores it in the caller's record; fails
// when the value has the wrong shape.
using JSONDecoder = std::function<Result<void>(const nlohmann::json&)>;

// Where a JSON body goes: a JSON value to fill, or a decoder into a record.
class JSONTarget {
 public:
  JSONTarget(nlohmann::json& value)
      : decode_([&value](const nlohmann::json& v) -> Result<void> {
          value = v;
          return {};
        }) {}
  template <class F>
  requires std::is_invocable_r_v < Result<void>, F,
  const nlohmann::json& > JSONTarget(F decode) : decode_(std::move(decode)) {}
  Result<void> Decode(const nlohmann::json& value) const { return decode_(value); }

 private:
  JSONDecoder decode_;
};

// Where a success body goes: nowhere (the body is not read), a byte sink
// (copied as it is) or a JSON target (one JSON value decoded, text after it
// not examined).
class ResultTarget {
 public:
  ResultTarget() = default;
  ResultTarget(std::ostream& sink) : sink_(&sink) {}
  ResultTarget(nlohmann::json& value) : json_(JSONTarget(value)) {}
  ResultTarget(JSONTarget target) : json_(std::move(target)) {}
  template <class F>
  requires std::is_invocable_r_v < Result<void>, F,
  const nlohmann::json& > ResultTarget(F decode) : json_(JSONTarget(std::move(decode))) {}

  std::ostream* Sink() const { return sink_; }
  const std::optional<JSONTarget>& JSON() const { return json_; }

 private:
  std::ostream* sink_ = nullptr;
  std::optional<JSONTarget> json_;
};

// What Do gives back: the response when one was received (also with most
// errors), and the error when the exchange failed.
struct Outcome {
  std::optional<http::Response> response;
  std::optional<Error> error;
  explicit operator bool() const { return !error.has_value(); }
  int StatusCode() const { return response ? response->status_code : 0; }
};

class Client {
 public:
  // NewClient: the default HTTP client (network transport, certificates
  // checked, proxies from the environment, no time limit), no default headers.
  Client() = default;
  explicit Client(std::shared_ptr<const http::Client> http_client, HeaderMap default_header = {})
      : HTTPClient(std::move(http_client)), DefaultHeader(std::move(default_header)) {}

  // Not owned; shared with other clients. Null: the default HTTP client.
  std::shared_ptr<const http::Client> HTTPClient;
  // Added to every request that has no value under the same name.
  HeaderMap DefaultHeader;

  // Builds the request, adds the default headers, Accept and Content-Type
  // ("application/json" each unless set), and sends it.
  //  - build or transport failure: no response and that error;
  //  - status outside 200..299: when the body is not empty and decodes as a
  //    whole into `error_target`, the response and no error; otherwise the
  //    response and an ErrorResponse with the status and body text;
  //  - success: the body goes to `result`; a JSON target with an empty body
  //    gives ErrEmptyResponseBody, a body that is not JSON of the right shape
  //    the decoder's error.
  Outcome Do(Request& request, const ResultTarget& result = {},
             const std::optional<JSONTarget>& error_target = std::nullopt) const;
  Outcome Do(Request&& request, const ResultTarget& result = {},
             const std::optional<JSONTarget>& error_target = std::nullopt) const {
    return Do(request, result, error_target);
  }
};

Client NewClient();

// The process's default HTTP client (created on first use).
std::shared_ptr<const http::Client> DefaultHTTPClient();

}  // namespace sdk::rest
