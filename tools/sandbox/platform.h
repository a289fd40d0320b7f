// The sandbox platform: routes every request by path to the console, BSS,
// resource catalog, UAA or IAM side, checks credentials and tokens, keeps
// the state those services change, and applies the configured faults.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "sdk/json/value.h"
#include "tools/loopback/server.h"
#include "tools/sandbox/codec.h"
#include "tools/sandbox/options.h"
#include "tools/sandbox/store.h"
#include "tools/sandbox/tokens.h"

namespace sandbox {

using loopback::Delivery;
using loopback::Reply;
using loopback::Request;
using loopback::Response;

// Secrets the token services accept. Each is a setting read from the
// environment, with a default for a local sandbox.
struct Credentials {
  std::string password;           // SANDBOX_PASSWORD, default "sandbox"
  std::string api_key;            // SANDBOX_API_KEY, default "sandbox-apikey"
  std::string passcode;           // SANDBOX_PASSCODE, default "sandbox-passcode"
  std::string iam_client_secret;  // SANDBOX_IAM_CLIENT_SECRET, default "sandbox-secret"
};
Credentials CredentialsFromEnvironment();

// Which service a path belongs to; it decides the shape of error bodies.
enum class Service { kRoot, kConsole, kBss, kCatalog, kUaa, kIam };
Service ServiceOf(std::string_view path);

struct Login {
  std::string uaa_access;  // full form: type word, blank, token
  std::string uaa_refresh;
  std::string iam_access;
  std::string iam_refresh;
};

class Platform {
 public:
  Platform(const Options& options, Credentials credentials);

  Reply Handle(const Request& req);

  // Tokens of a fresh login; `expired` makes the access tokens already
  // older than their lifetime.
  Login MakeLogin(bool expired) const;

 private:
  struct Call {
    const Request& req;
    Service service;
    std::vector<std::string> segments;  // decoded path segments
    Params params;                      // decoded query
    sdk::json::Object claims;           // of the bearer token, once checked
  };

  Reply route(Call& call);
  std::optional<Reply> authorize(Call& call);

  Reply console(Call& call);
  Reply bss(Call& call);
  Reply catalog(Call& call);
  Reply uaa(Call& call);
  Reply iam(Call& call);

  // Brokers, shared by the BSS and the console side.
  Reply createBroker(Call& call, const sdk::json::Object& description);
  Reply updateBroker(Call& call, const std::string& current, sdk::json::Object description);
  Reply deleteBroker(Call& call, const std::string& name);

  Reply listOfferings(Call& call);
  Reply createOffering(Call& call);
  Reply deleteOffering(Call& call, const std::string& label);

  Reply search(Call& call);
  Reply drillDown(Call& call, const std::string& id);
  Reply children(Call& call, const std::string& id, const std::string& kind);
  Reply reload(Call& call);

  // The IAM and UAA token answers for the sandbox user.
  sdk::json::Object uaaTokens(int64_t now) const;
  sdk::json::Object iamTokens(int64_t now) const;

  struct Fault {
    FaultKind kind;
    int status;
  };
  // The fault `path` meets: an outage under way for it, else the first
  // --fault rule that matches and is due for it (and drawn, with a
  // probability); nullopt for none.
  std::optional<Fault> faultFor(std::string_view path);

  // Marks the token of `claims` used; false when it was used before. Tokens
  // that work once (access tokens under --token-ttl 0, refresh tokens under
  // --rotate-refresh-tokens) are spent this way.
  bool spend(const sdk::json::Object& claims);

  Options options_;
  // Matching requests met so far, one count per fault rule.
  std::unique_ptr<std::atomic<uint64_t>[]> fault_counts_;
  // The generator of probable faults, and per outage rule the matching
  // requests met so far and when it began.
  std::mutex draw_mu_;
  std::mt19937_64 draw_;
  struct Outage {
    int64_t seen = 0;
    std::optional<std::chrono::steady_clock::time_point> began;
  };
  std::vector<Outage> outages_;
  Credentials credentials_;
  TokenIssuer issuer_;
  int64_t started_;  // Unix seconds
  std::mutex spent_mu_;
  std::unordered_set<std::string> spent_;  // "jti" claims of tokens used once
  std::shared_mutex mu_;
  Store store_;
};

// Error answers in the shape of each service.
Reply ErrorReply(Service service, int status, std::string_view message);
Reply UaaError(int status, std::string_view code, std::string_view description);
Reply IamError(int status, std::string_view code, std::string_view message,
               std::string_view details = {});
Reply JsonReply(int status, const sdk::json::Value& body);
// 200 with `json`, a JSON text made by hand.
Reply JsonText(std::string json);
// 204 without a body.
Reply NoContent();

}  // namespace sandbox
