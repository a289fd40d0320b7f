// The sandbox's command line: what it serves, how much generated content it
// holds, which faults it injects, and where it writes a logged-in home.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/common/error.h"

namespace sandbox {

enum class FaultKind { kStatus, kReset, kTruncate, kStall, kBadJson, kEmpty };

// One --fault rule: requests whose path starts with `prefix` get the fault;
// with `every` N above 1, only the 1st, (N+1)th, (2N+1)th ... of them; with
// `percent` below 100, each of those with that probability (drawn from the
// generator seeded by --seed).
struct FaultRule {
  std::string prefix;
  FaultKind kind = FaultKind::kStatus;
  int status = 0;  // for kStatus
  int every = 1;
  int percent = 100;
};

// One --outage rule: from the `from`th request whose path starts with
// `prefix` on, every such request meets the fault for `ms` milliseconds (a
// service restarting); then they pass again.
struct OutageRule {
  std::string prefix;
  FaultKind kind = FaultKind::kStatus;
  int status = 503;  // for kStatus
  int64_t from = 1;
  int64_t ms = 0;
};

struct Options {
  uint16_t port = 0;
  std::optional<std::string> home;
  // Seconds an access token is accepted; 0: each is accepted for one
  // request only.
  int64_t token_ttl = 3600;
  bool expired_login = false;
  bool rotate_refresh_tokens = false;      // a refresh token works once
  std::optional<std::string> request_log;  // one line per request answered
  int latency_ms = 0;
  int offerings = 25;
  int page_size = 10;
  int services = 0;
  int plans = 5;
  int deployments = 1;
  bool no_bss = false;
  std::vector<FaultRule> faults;
  std::vector<OutageRule> outages;
  uint64_t seed = 1;
  bool tls = false;
  std::optional<std::string> cert_out;  // where --tls writes its certificate
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. Every option takes the forms
// "--name value" and "--name=value".
sdk::Result<Options> ParseOptions(const std::vector<std::string>& args);

// "PATH-PREFIX=KIND", optionally followed by "@N" and then "%P", KIND one of
// status:NNN, reset, truncate, stall, badjson, empty.
sdk::Result<FaultRule> ParseFaultRule(std::string_view text);
// "PATH-PREFIX=N:MS" or "PATH-PREFIX=N:MS:KIND" (default KIND status:503).
sdk::Result<OutageRule> ParseOutageRule(std::string_view text);

// The usage text printed by --help and after a usage error.
const char* UsageText();

}  // namespace sandbox
