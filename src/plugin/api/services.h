// The platform services as the one client speaks to them: for the console,
// BSS and the resource catalog, the endpoint, the default headers, the token,
// the error handler and the shape of the pages (client::Service), and the
// factories of their clients. Also the probe client that tests a console
// endpoint before it is saved.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/client/client.h"
#include "sdk/common/error.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/client.h"

namespace plugin::api {

using client::ErrorAnswer;
using client::Outcome;
using client::PlatformClient;

// The error handlers of the three services.
//  - BSS: the body decoded as a whole into {"statusCode","message"} is the
//    ServerError (even an empty object); else the HTTP status and the body.
//  - Console: {"statusCode","message"} read loosely (a member of the wrong
//    type passed over); a status code other than 0 gives that ServerError,
//    else the HTTP status and the body.
//  - Catalog: see CatalogErrorHandler below.
// An answer that says nothing (a ServerError without a message) has "the
// server gave none (<status line>)" as its description.
sdk::Error BSSErrorHandler(const ErrorAnswer& response);
sdk::Error ConsoleErrorHandler(const ErrorAnswer& response);

// The resource catalog's error body. Its error text is "[<code>] <message>".
struct APIError {
  int ErrorCode = 0;
  std::string ErrorMessage;
};
inline void VisitFields(APIError& r, auto&& field) {
  field("code", r.ErrorCode);
  field("message", r.ErrorMessage);
}
// An error answer whose body carries a code other than 404: the error's
// detail is the APIError.
extern const sdk::ErrorKind kAPIError;
// An error answer whose body carries the code 404 (whatever the HTTP
// status): the error's detail is the APIError.
extern const sdk::ErrorKind kResourceNotFoundError;
// "[<code>] <message>".
std::string APIErrorText(const APIError& error);
// The error of a failed catalog answer: the body decoded as an APIError
// gives a kResourceNotFoundError (code 404) or a kAPIError (any other code);
// a body without a code gives a plain error "[<status>] <body>".
sdk::Error ErrorFromResponse(int status_code, const std::string& body);
// ErrorFromResponse, with "the server gave no message (<status line>)" for
// an answer that says nothing (a coded error without a message, or a blank
// body).
sdk::Error CatalogErrorHandler(const ErrorAnswer& response);

// The Accept-Language tags: from the context's locale, the operating
// system's and "en_US", each language from most to least specific, without
// repeats (fr_FR then de-DE give fr-fr, fr, de-de, de, en-us, en).
std::vector<std::string> acceptLangs(sdk::plugin::PluginContext& context);
// The same from given locale texts (the operating system's detected by the
// caller).
std::vector<std::string> acceptLangs(std::string_view context_locale, std::string_view os_locale);
// User-Agent, Authorization (the UAA token as stored), one Accept-Language
// per tag: the headers of the console and BSS.
sdk::rest::HeaderMap defaultHeader(sdk::plugin::PluginContext& context);

// The services. Console and BSS: the UAA token, certificates checked unless
// the saved "ConsoleApiSkipSSLValidation" or the host's SSL setting turns
// that off. The console's endpoint is ConsoleEndpoint followed by "/rest",
// and every request carries "env_id" when the region has an ID. The
// catalog: the IAM token, "Accept-Language: *", certificates checked unless
// the host's SSL setting turns that off, RESOURCE_CATALOG_ENDPOINT (when set
// and not empty) in front of every path. All: HTTPTimeout seconds for one
// exchange (0: no limit).
client::Service ConsoleService(sdk::plugin::PluginContext& context);
client::Service BSSService(sdk::plugin::PluginContext& context);
client::Service CatalogService(std::string endpoint, sdk::plugin::PluginContext& context);

std::unique_ptr<PlatformClient> NewConsoleClient(sdk::plugin::PluginContext& context);
std::unique_ptr<PlatformClient> NewBSSCatalogClient(sdk::plugin::PluginContext& context);
std::unique_ptr<PlatformClient> NewResourceCatalogClient(std::string endpoint,
                                                         sdk::plugin::PluginContext& context);

// A plain REST client for testing the console endpoint `endpoint`: built
// like the console's, except that certificates are checked, whatever the
// settings say, unless `skip`, which turns the checks off for the host and
// port of `endpoint` alone.
sdk::rest::Client NewConsoleProbeClient(const std::string& endpoint, bool skip,
                                        sdk::plugin::PluginContext& context);

}  // namespace plugin::api
