// The REST client: sends a built request through an HTTP client with default
// headers, classifies the response by status and decodes a JSON success (or
// error) body into the caller's target.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <type_traits>

#include "sdk/common/error.h"
#include "sdk/http/sender.h"
#include "sdk/json/record.h"
#include "sdk/json/value.h"
#include "sdk/rest/request.h"

namespace sdk::rest {

// The error of a response outside 200..299: its kind is kErrorResponse and
// its detail an ErrorResponse (error.As<ErrorResponse>()). Text:
// "Error response from server. Status code: <code>; message: <body>", the
// body cut by http::CutServerText (Message keeps it whole).
struct ErrorResponse {
  int StatusCode = 0;
  std::string Message;
};
extern const ErrorKind kErrorResponse;
Error NewErrorResponse(int status_code, std::string message);

// `<request>: empty response body` (`Post "https://host/path": empty
// response body`, as transport errors name a request), of kind
// kEmptyResponseBody.
extern const ErrorKind kEmptyResponseBody;
Error ErrEmptyResponseBody(std::string_view request);

// Where a JSON body goes: a record (or list, map, Value) filled straight
// from the bytes by json::DecodeRecord, the reader of the host files with
// the rules of server answers (json::kAnswerRules), or a decoder of the
// caller's own given the document as a Value.
class JSONTarget {
 public:
  template <json::Decodable R>
  JSONTarget(R& record)
      : decode_([&record](std::string_view body, bool whole) {
          return whole ? json::DecodeRecord(body, record, json::kAnswerRules)
                       : json::DecodeRecordFirst(body, record, json::kAnswerRules);
        }) {}
  // The same, a value of the wrong type named as `record_name` ("json:
  // cannot unmarshal array into value of type IAMTokenResponse").
  template <json::Decodable R>
  JSONTarget(R& record, std::string_view record_name)
      : decode_([&record, record_name](std::string_view body, bool whole) -> Result<void> {
          auto r = whole ? json::DecodeRecord(body, record, json::kAnswerRules)
                         : json::DecodeRecordFirst(body, record, json::kAnswerRules);
          if (!r && r.error().Is(json::kTypeError)) {
            return Fail("json: " + json::detail::qualify(r.error().Text(), record_name));
          }
          return r;
        }) {}
  template <class F>
  requires(!json::Decodable<F> && std::is_invocable_r_v<Result<void>, F, const json::Value&>)
      JSONTarget(F decode)
      : decode_([decode = std::move(decode)](std::string_view body, bool whole) -> Result<void> {
          auto value = whole ? json::Parse(body) : json::ParseFirst(body);
          if (!value) return Fail(value.error());
          return decode(*value);
        }) {}

  // Decodes `body`; with `whole`, nothing but white space may follow the
  // value.
  Result<void> Decode(std::string_view body, bool whole) const { return decode_(body, whole); }

 private:
  std::function<Result<void>(std::string_view body, bool whole)> decode_;
};

// Where a success body goes: nowhere (the body is not read), a byte sink
// (copied as it is) or a JSON target (the first JSON value of the body
// decoded, text after it not examined).
class ResultTarget {
 public:
  ResultTarget() = default;
  ResultTarget(std::ostream& sink) : sink_(&sink) {}
  ResultTarget(JSONTarget target) : json_(std::move(target)) {}
  template <json::Decodable R>
  ResultTarget(R& record) : json_(JSONTarget(record)) {}
  template <class F>
  requires(!json::Decodable<F> && std::is_invocable_r_v<Result<void>, F, const json::Value&>)
      ResultTarget(F decode)
      : json_(JSONTarget(std::move(decode))) {}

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
  explicit Client(std::shared_ptr<const http::Sender> http_client, HeaderMap default_header = {})
      : HTTPClient(std::move(http_client)), DefaultHeader(std::move(default_header)) {}

  // Not owned; shared with other clients. Null: the default HTTP client.
  std::shared_ptr<const http::Sender> HTTPClient;
  // Added to every request that has no value under the same name.
  HeaderMap DefaultHeader;
  // Whether redirects are followed (within the sender's rules); when not, a
  // redirect answer is an answer like any other outside 200..299.
  bool FollowRedirects = true;

  // Builds the request, adds the default headers, Accept and Content-Type
  // ("application/json" each unless set), and sends it.
  //  - build or transport failure: no response and that error;
  //  - status outside 200..299: when the body is not empty and decodes as a
  //    whole into `error_target`, the response and no error; otherwise the
  //    response and an ErrorResponse with the status and body text;
  //  - success: the body goes to `result`; a JSON target with an empty body
  //    gives ErrEmptyResponseBody naming the request, a body that is not JSON of the right shape
  //    the reader's or decoder's error.
  // Bodies are read as files are: invalid UTF-8 in strings becomes U+FFFD.
  Outcome Do(Request& request, const ResultTarget& result = {},
             const std::optional<JSONTarget>& error_target = std::nullopt) const;
  Outcome Do(Request&& request, const ResultTarget& result = {},
             const std::optional<JSONTarget>& error_target = std::nullopt) const {
    return Do(request, result, error_target);
  }
};

Client NewClient();

// The process's default HTTP client (created on first use).
std::shared_ptr<const http::Sender> DefaultHTTPClient();

}  // namespace sdk::rest
