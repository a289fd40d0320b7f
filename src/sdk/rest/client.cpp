#include "sdk/rest/client.h"

#include "sdk/common/strings.h"

namespace sdk::rest {

const ErrorKind kErrorResponse{"ErrorResponse"};
const ErrorKind kEmptyResponseBody{"ErrEmptyResponseBody"};

Error NewErrorResponse(int status_code, std::string message) {
  std::string text = "Error response from server. Status code: " + std::to_string(status_code) +
                     "; message: " + http::CutServerText(message);
  return Error(std::move(text), &kErrorResponse, ErrorResponse{status_code, std::move(message)});
}

Error ErrEmptyResponseBody(std::string_view request) {
  return Error(std::string(request) + ": empty response body", &kEmptyResponseBody);
}

Client NewClient() { return Client(); }

std::shared_ptr<const http::Sender> DefaultHTTPClient() {
  static const std::shared_ptr<const http::Sender> client = std::make_shared<http::Sender>();
  return client;
}

namespace {

// The first JSON value of a success body; what follows it is not examined.
std::optional<Error> decodeSuccess(std::string_view method, std::string_view url,
                                   const std::string& body, const JSONTarget& target) {
  if (IsBlank(body)) return ErrEmptyResponseBody(http::RequestName(method, url));
  auto decoded = target.Decode(body, /*whole=*/false);
  if (decoded) return std::nullopt;
  // The reader's message alone ("unexpected end of JSON input at ...") does
  // not say whose text it read: an answer that is no JSON at all is named.
  // One of the wrong shape keeps the message that names the field.
  if (!json::ParseFirst(body)) {
    return Error(http::RequestName(method, url) +
                 ": the answer is not valid JSON: " + decoded.error().Text());
  }
  return decoded.error();
}

}  // namespace

Outcome Client::Do(Request& request, const ResultTarget& result,
                   const std::optional<JSONTarget>& error_target) const {
  auto built = request.build(&DefaultHeader);
  if (!built) return {std::nullopt, built.error()};
  const auto& http_client = HTTPClient ? HTTPClient : DefaultHTTPClient();
  std::string method = built->method, url = built->url;
  auto response =
      http_client->Do(std::move(*built), FollowRedirects ? http::Sender::Redirects::kFollow
                                                         : http::Sender::Redirects::kNone);
  if (!response) return {std::nullopt, response.error()};

  Outcome outcome{std::move(*response), std::nullopt};
  const http::Response& r = *outcome.response;
  if (r.status_code < 200 || r.status_code > 299) {
    // A body that is not the service's error object is reported as an
    // ErrorResponse.
    if (!r.body.empty() && error_target && error_target->Decode(r.body, /*whole=*/true)) {
      return outcome;
    }
    outcome.error = NewErrorResponse(r.status_code, r.body);
    return outcome;
  }
  if (result.Sink() != nullptr) {
    result.Sink()->write(r.body.data(), static_cast<std::streamsize>(r.body.size()));
    if (!*result.Sink()) outcome.error = Error("write error: cannot copy the response body");
    return outcome;
  }
  if (result.JSON()) outcome.error = decodeSuccess(method, url, r.body, *result.JSON());
  return outcome;
}

}  // namespace sdk::rest
