/*
 * Answers each request to the sandbox platform: it picks the service from the raw path, works out
 * whether a configured fault hits, and then either sends the fault or routes the request. Handle
 * drives this: a status, reset or stall fault ends the request before route runs, while the other
 * kinds let route finish and change only how its reply is delivered. route decodes the path and
 * query into a Call and passes that to the service's handler; authorize adds the token's claims to
 * it. Fault counters, outages and spent token ids are shared between requests, so they are atomic
 * or guarded by a mutex.
 */
#include "tools/sandbox/platform.h"

#include <cstdlib>

#include "sdk/http/url.h"

namespace sandbox {

using sdk::json::Object;
using sdk::json::Value;

namespace {

// Matches whole path segments: "/rest" and "/rest/templates" are under "/rest", "/restful" is not.
// The index stays in range because a path that starts with the prefix without being equal to it
// must be longer.
bool under(std::string_view path, std::string_view prefix) {
  return path == prefix || (path.starts_with(prefix) && path[prefix.size()] == '/');
}

// A variable that is set but empty counts as unset, so an empty setting cannot blank out a
// default.
std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

std::string_view uaaCode(int status) {
  switch (status) {
    case 400:
      return "invalid_request";
    case 401:
      return "unauthorized";
    case 403:
      return "access_denied";
    case 404:
      return "not_found";
    case 405:
      return "method_not_allowed";
    case 409:
      return "conflict";
    case 429:
      return "too_many_requests";
    // Statuses without a name of their own end here: 503 gives "server_error", 418 gives
    // "sandbox_error".
    default:
      return status >= 500 ? "server_error" : "sandbox_error";
  }
}

}  // namespace

Credentials CredentialsFromEnvironment() {
  return {envOr("SANDBOX_PASSWORD", "sandbox"), envOr("SANDBOX_API_KEY", "sandbox-apikey"),
          envOr("SANDBOX_PASSCODE", "sandbox-passcode"),
          envOr("SANDBOX_IAM_CLIENT_SECRET", "sandbox-secret")};
}

Service ServiceOf(std::string_view path) {
  // The path is compared as sent, before percent-decoding, so "/%72est" does not count as "/rest".
  // Whatever matches no prefix, a target without a leading slash included, falls to kRoot.
  if (under(path, "/rest")) return Service::kConsole;
  if (under(path, "/info") || under(path, "/crv")) return Service::kBss;
  if (under(path, "/api") || under(path, "/reload")) return Service::kCatalog;
  if (under(path, "/oauth")) return Service::kUaa;
  if (under(path, "/identity")) return Service::kIam;
  return Service::kRoot;
}

Reply JsonReply(int status, const Value& body) {
  // A body that cannot be encoded goes out as "null", still with the caller's status, which
  // replaces the 200 set by JsonText.
  Reply r = JsonText(sdk::json::Encode(body, false).value_or("null"));
  r.response.status = status;
  return r;
}

Reply JsonText(std::string json) {
  return Reply{{200, {{"Content-Type", "application/json"}}, std::move(json)}};
}

Reply NoContent() { return Reply{{204, {}, {}}}; }

Reply UaaError(int status, std::string_view code, std::string_view description) {
  return JsonReply(status, Object{{"error", code}, {"error_description", description}});
}

Reply IamError(int status, std::string_view code, std::string_view message,
               std::string_view details) {
  Object body{{"errorCode", code}, {"errorMessage", message}};
  if (!details.empty()) body.Set("errorDetails", details);
  return JsonReply(status, body);
}

Reply ErrorReply(Service service, int status, std::string_view message) {
  switch (service) {
    case Service::kCatalog:
      return JsonReply(status, Object{{"code", status}, {"message", message}});
    case Service::kUaa:
      return UaaError(status, uaaCode(status), message);
    case Service::kIam:
      // The status becomes part of the code: 500 gives "CVNIM9500E".
      return IamError(status, "CVNIM9" + std::to_string(status) + "E", message);
    default:
      // The CLI shows this message followed by a full stop of its own.
      if (message.ends_with('.')) message.remove_suffix(1);
      return JsonReply(status, Object{{"statusCode", status}, {"message", message}});
  }
}

// fault_counts_ and outages_ run parallel to the rules in options_, one zeroed entry for each, and
// are indexed together with them. started_ is taken here, before any request is handled, because
// authorize compares token issue times with it.
Platform::Platform(const Options& options, Credentials credentials)
    : options_(options),
      fault_counts_(std::make_unique<std::atomic<uint64_t>[]>(options.faults.size())),
      draw_(options.seed),
      outages_(options.outages.size()),
      credentials_(std::move(credentials)),
      issuer_(options.token_ttl),
      started_(NowSeconds()),
      store_(BuildStore(options)) {}

// Lookup and insertion are one step under the lock, so of two simultaneous requests with the same
// token just one gets true. A token without a string "jti" cannot be tracked and is treated as
// used.
bool Platform::spend(const Object& claims) {
  const Value* jti = claims.Find("jti");
  if (jti == nullptr || !jti->IsString()) return false;
  std::lock_guard lock(spent_mu_);
  return spent_.insert(jti->AsString()).second;
}

std::optional<Platform::Fault> Platform::faultFor(std::string_view path) {
  if (!options_.outages.empty()) {
    std::lock_guard lock(draw_mu_);
    const auto now = std::chrono::steady_clock::now();
    std::optional<Fault> met;
    // Every matching rule is counted, even after one has supplied the fault, so overlapping
    // outages keep their own request numbers. The first active one in option order wins.
    for (size_t i = 0; i < options_.outages.size(); ++i) {
      const OutageRule& rule = options_.outages[i];
      if (!path.starts_with(rule.prefix)) continue;
      Outage& outage = outages_[i];
      // seen only grows, so it equals from once and an outage does not restart. With from 3 and ms
      // 600, the third match sets began and is hit itself, as are matches less than 600 ms after
      // it.
      if (++outage.seen == rule.from) outage.began = now;
      if (!met && outage.began && now - *outage.began < std::chrono::milliseconds(rule.ms)) {
        met = Fault{rule.kind, rule.status};
      }
    }
    // Returning here leaves fault_counts_ alone: a request met by an outage does not count toward
    // the period of a --fault rule.
    if (met) return met;
  }
  for (size_t i = 0; i < options_.faults.size(); ++i) {
    const FaultRule& rule = options_.faults[i];
    if (!path.starts_with(rule.prefix)) continue;
    // The first matching rule decides, also for a request it lets through.
    uint64_t seen = fault_counts_[i]++;
    // seen is the count before this request. With every at 3, the values 0, 3 and 6 are hits,
    // which are the 1st, 4th and 7th matches.
    if (seen % uint64_t(rule.every) != 0) return std::nullopt;
    if (rule.percent < 100) {
      // The generator is shared, so drawing needs the lock. With percent at 30, draws 0 to 29 are
      // hits and 30 to 99 pass. Requests already let through by the period use up no draw.
      std::lock_guard lock(draw_mu_);
      if (std::uniform_int_distribution<int>(0, 99)(draw_) >= rule.percent) return std::nullopt;
    }
    return Fault{rule.kind, rule.status};
  }
  return std::nullopt;
}

Reply Platform::Handle(const Request& req) {
  Service service = ServiceOf(req.path);
  // Ask once per request: faultFor advances the counters, so a second call would count the request
  // twice.
  const std::optional<Fault> fault = faultFor(req.path);
  // Faults that stand for a service that never got to the request.
  if (fault) {
    switch (fault->kind) {
      case FaultKind::kStatus:
        return ErrorReply(service, fault->status,
                          "Fault injected by the sandbox: status " + std::to_string(fault->status));
      case FaultKind::kReset:
        return Reply{{}, Delivery::kReset};
      case FaultKind::kStall:
        return Reply{{}, Delivery::kStall};
      default:
        break;
    }
  }
  Call call{req, service, {}, {}, {}};
  Reply reply = route(call);
  // Faults that spoil the answer of a request that was carried out.
  if (fault) {
    switch (fault->kind) {
      case FaultKind::kTruncate:
        reply.delivery = Delivery::kTruncate;
        break;
      case FaultKind::kBadJson:
        reply.delivery = Delivery::kBadJson;
        break;
      case FaultKind::kEmpty:
        reply.delivery = Delivery::kEmpty;
        break;
      default:
        break;
    }
  }
  return reply;
}

Reply Platform::route(Call& call) {
  // The server hands over any target as sent (a proxy's absolute URL too);
  // the platform's services are addressed by path alone.
  if (!call.req.path.starts_with('/')) {
    return ErrorReply(call.service, 400, "The request target is not a path.");
  }
  std::string_view path = call.req.path;
  // Each turn drops the leading slash and takes the text up to the next one. Empty pieces are
  // skipped, so "/rest//templates/" gives "rest" and "templates". Splitting before decoding keeps
  // an escaped slash, "%2F", inside its segment.
  while (!path.empty()) {
    path.remove_prefix(1);
    size_t slash = path.find('/');
    std::string_view raw = path.substr(0, slash);
    if (!raw.empty()) {
      auto segment = sdk::http::PercentDecode(raw, false);
      if (!segment)
        return ErrorReply(call.service, 400, "The request path has a malformed escape.");
      call.segments.push_back(std::move(*segment));
    }
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  auto params = ParseForm(call.req.query);
  if (!params) return ErrorReply(call.service, 400, "The query has a malformed escape.");
  call.params = std::move(*params);

  switch (call.service) {
    case Service::kConsole:
      return console(call);
    case Service::kBss:
      return bss(call);
    case Service::kCatalog:
      return catalog(call);
    case Service::kUaa:
      return uaa(call);
    case Service::kIam:
      return iam(call);
    case Service::kRoot:
      break;
  }
  // Unknown paths arrive here as kRoot too; a path made only of slashes is the one that leaves no
  // segments.
  if (!call.segments.empty()) {
    return ErrorReply(Service::kRoot, 404, "No such resource: " + call.req.path);
  }
  if (call.req.method != "GET" && call.req.method != "HEAD") {
    Reply r = ErrorReply(Service::kRoot, 405, "Only GET is served here.");
    r.response.headers.push_back({"Allow", "GET, HEAD"});
    return r;
  }
  // What a console answers at its root: a probe of the endpoint succeeds.
  return JsonReply(200, Object{{"name", "offerwright sandbox"},
                               {"services", sdk::json::Array{Value("console"), Value("bss"),
                                                             Value("resource-catalog"),
                                                             Value("uaa"), Value("iam")}}});
}

// Returns nullopt when the request may go on, with call.claims filled, and otherwise the 401 to
// send back. The catalog takes IAM access tokens, the other services UAA ones.
std::optional<Reply> Platform::authorize(Call& call) {
  TokenUse use = call.service == Service::kCatalog ? TokenUse::kIamAccess : TokenUse::kUaaAccess;
  const std::string* header = call.req.Find("Authorization");
  std::string_view problem;
  if (header == nullptr || header->empty()) {
    problem = "No access token was given.";
  } else {
    CheckedToken token = issuer_.CheckHeader(*header, use, NowSeconds());
    if (token.status == TokenCheck::kValid && options_.token_ttl == 0) {
      // Each access token works for one request; those of an expired login
      // (issued before the sandbox started) for none.
      const Value* issued = token.claims.Find("iat");
      bool fresh =
          issued != nullptr && issued->IsNumber() && issued->AsNumber() >= double(started_);
      // fresh is tested first, so a token from before the start is refused without being recorded
      // in spent_.
      if (!fresh || !spend(token.claims)) token.status = TokenCheck::kExpired;
    }
    if (token.status == TokenCheck::kValid) {
      call.claims = std::move(token.claims);
      return std::nullopt;
    }
    problem = token.status == TokenCheck::kExpired ? "The access token has expired."
                                                   : "The access token is not valid here.";
  }
  Reply r = ErrorReply(call.service, 401, problem);
  r.response.headers.push_back(
      {"WWW-Authenticate", R"(Bearer realm="sandbox", error="invalid_token")"});
  return r;
}

Login Platform::MakeLogin(bool expired) const {
  int64_t now = NowSeconds();
  // With a lifetime of 600 the issue time lies 660 seconds back, which leaves the access tokens 60
  // seconds past their end.
  int64_t issued = expired ? now - issuer_.access_ttl() - 60 : now;
  Object uaa = uaaTokens(issued);
  Object iam = iamTokens(issued);
  // The result of Find is used unchecked, so uaaTokens and iamTokens must both supply
  // "access_token" and "refresh_token" as strings.
  auto str = [](const Object& o, std::string_view key) { return o.Find(key)->AsString(); };
  Login login;
  login.uaa_access = "bearer " + str(uaa, "access_token");
  login.iam_access = "Bearer " + str(iam, "access_token");
  // Refresh tokens are fresh either way, so that an expired login renews.
  login.uaa_refresh = str(uaaTokens(now), "refresh_token");
  login.iam_refresh = str(iamTokens(now), "refresh_token");
  return login;
}

}  // namespace sandbox
