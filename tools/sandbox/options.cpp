/*
 * Turns the command line into an Options value, or into a failure whose text names the problem.
 * ParseOptions walks the arguments once, splits each into a name and an optional inline value, and
 * hands fault and outage texts to their own parsers, which share prefixAndRest, integerArg and
 * parseKind. The first error ends parsing. Checks that involve several options wait until the walk
 * is over, so the order of options on the command line does not matter to them.
 */
#include "tools/sandbox/options.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace sandbox {
namespace {

// A decimal integer within [lo, hi], or a failure naming the option.
sdk::Result<int64_t> integerArg(std::string_view name, std::string_view text, int64_t lo,
                                int64_t hi) {
  int64_t value = 0;
  // from_chars takes no leading blanks or plus sign and reports overflow through ec. It stops at
  // the first character that is not a digit, so "12x" parses as 12 with end short of the text;
  // comparing end with the text's end is what rejects it.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lo ||
      value > hi) {
    return sdk::Fail("--" + std::string(name) + " needs a whole number from " + std::to_string(lo) +
                     " to " + std::to_string(hi) + ", not '" + std::string(text) + "'");
  }
  return value;
}

// KIND of a fault rule into `kind` and `status`.
sdk::Result<> parseKind(std::string_view text, FaultKind& kind, int& status) {
  if (text.starts_with("status:")) {
    // Only this kind writes `status`; the others leave the caller's value in place.
    auto code = integerArg("fault status", text.substr(7), 200, 599);
    if (!code) return std::unexpected(code.error());
    kind = FaultKind::kStatus;
    status = int(*code);
  } else if (text == "reset") {
    kind = FaultKind::kReset;
  } else if (text == "truncate") {
    kind = FaultKind::kTruncate;
  } else if (text == "stall") {
    kind = FaultKind::kStall;
  } else if (text == "badjson") {
    kind = FaultKind::kBadJson;
  } else if (text == "empty") {
    kind = FaultKind::kEmpty;
  } else {
    return sdk::Fail("unknown fault kind '" + std::string(text) +
                     "' (status:NNN, reset, truncate, stall, badjson or empty)");
  }
  return {};
}

// PATH-PREFIX and what follows the '=' of a rule, or a failure naming the option.
sdk::Result<std::pair<std::string, std::string_view>> prefixAndRest(std::string_view option,
                                                                    std::string_view what,
                                                                    std::string_view text) {
  // The last '=' splits the rule, so a prefix may contain one itself: "/a=b=reset" gives the
  // prefix "/a=b" and the rest "reset".
  size_t eq = text.rfind('=');
  if (eq == std::string_view::npos || eq == 0 || text[0] != '/') {
    return sdk::Fail("--" + std::string(option) + " needs PATH-PREFIX=" + std::string(what) +
                     " with a prefix starting with '/', not '" + std::string(text) + "'");
  }
  // The prefix is a copy, but the rest is a view into `text`, which must outlive its use.
  return std::pair{std::string(text.substr(0, eq)), text.substr(eq + 1)};
}

}  // namespace

// The defaults and the list of kinds are spelled out by hand here, so a change to Options or
// parseKind needs a matching change in this text.
const char* UsageText() {
  return R"(usage: offerwright-sandbox [options]

A stateful stand-in for the platform's console, BSS, resource catalog, UAA and
IAM services, on 127.0.0.1. Prints "sandbox ready on port N" when it serves.

  --port N             port to listen on (default 0: a free port)
  --home DIR           write host files under DIR for a user logged in here
  --token-ttl SECONDS  access tokens older than this are refused (default 3600;
                       0: each access token is accepted for one request only)
  --expired-login      the tokens written by --home are already expired
  --rotate-refresh-tokens
                       a refresh token works once; its second use is refused
  --request-log FILE   append "METHOD PATH STATUS" to FILE for every request
  --latency MS         delay every answer by MS milliseconds
  --offerings N        public service offerings (default 25)
  --page-size N        entries per page of every paged list (default 10)
  --services N         generated catalog services beside the fixed ones (default 0)
  --plans N            plans per generated service (default 5)
  --deployments N      deployments per generated plan (default 1)
  --no-bss             the BSS API says it does not serve the broker CLI
  --fault PREFIX=KIND[@N][%P]
                       fault for request paths starting with PREFIX; KIND is
                       status:NNN, reset, truncate, stall, badjson or empty;
                       with @N only the 1st, (N+1)th, (2N+1)th ... matching
                       request; with %P each of those with probability P
                       percent (repeatable; the first matching rule applies)
  --seed N             seed of the generator that --fault ...%P draws from
                       (default 1), so that a run can be repeated
  --outage PREFIX=N:MS[:KIND]
                       from the Nth request whose path starts with PREFIX on,
                       every such request meets KIND (default status:503) for
                       MS milliseconds; outages apply before --fault rules
                       (repeatable)
  --tls                serve HTTPS with a self-signed certificate made at start
  --cert-out FILE      with --tls: write that certificate (PEM) to FILE
  --help               show this text
  --version            show the version
)";
}

sdk::Result<FaultRule> ParseFaultRule(std::string_view text) {
  auto parts = prefixAndRest("fault", "KIND", text);
  if (!parts) return std::unexpected(parts.error());
  FaultRule rule;
  rule.prefix = std::move(parts->first);
  std::string_view kind = parts->second;
  // Suffixes are peeled off from the right, so '%' must go before '@'. For "status:503@3%50" this
  // step takes 50 and leaves "status:503@3", the next takes 3 and leaves "status:503" for
  // parseKind. In the reverse order, "%50@3", the number after '%' would be "50@3" and fail.
  if (size_t at = kind.find('%'); at != std::string_view::npos) {
    auto percent = integerArg("fault probability", kind.substr(at + 1), 0, 100);
    if (!percent) return std::unexpected(percent.error());
    rule.percent = int(*percent);
    kind = kind.substr(0, at);
  }
  // Without a suffix the rule keeps the defaults of FaultRule for that field.
  if (size_t at = kind.find('@'); at != std::string_view::npos) {
    auto every = integerArg("fault period", kind.substr(at + 1), 1, 1000000);
    if (!every) return std::unexpected(every.error());
    rule.every = int(*every);
    kind = kind.substr(0, at);
  }
  if (auto ok = parseKind(kind, rule.kind, rule.status); !ok) return std::unexpected(ok.error());
  return rule;
}

sdk::Result<OutageRule> ParseOutageRule(std::string_view text) {
  auto parts = prefixAndRest("outage", "N:MS[:KIND]", text);
  if (!parts) return std::unexpected(parts.error());
  OutageRule rule;
  rule.prefix = std::move(parts->first);
  std::string_view rest = parts->second;
  // Fields are cut from the left, because KIND may hold a colon of its own. "5:2000:status:503"
  // gives the start 5, then the length 2000, and all of "status:503" remains as the kind.
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) {
    return sdk::Fail("--outage needs PATH-PREFIX=N:MS[:KIND], not '" + std::string(text) + "'");
  }
  auto from = integerArg("outage start", rest.substr(0, colon), 1, int64_t(1) << 40);
  if (!from) return std::unexpected(from.error());
  rule.from = *from;
  rest = rest.substr(colon + 1);
  size_t kind_at = rest.find(':');
  // When there is no second colon, kind_at is npos and substr yields the whole rest, so "5:2000"
  // still gives 2000. The upper limit is one day in milliseconds.
  auto ms = integerArg("outage length", rest.substr(0, kind_at), 0, 86'400'000);
  if (!ms) return std::unexpected(ms.error());
  rule.ms = *ms;
  // Left out, the kind and status stay as OutageRule sets them; a colon with nothing after it is
  // an error from parseKind.
  if (kind_at != std::string_view::npos) {
    if (auto ok = parseKind(rest.substr(kind_at + 1), rule.kind, rule.status); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return rule;
}

// When a single-valued option is repeated the last one wins, while fault and outage rules add up.
// Every argument is parsed even after --help or --version, so a mistake elsewhere on the line is
// still reported.
sdk::Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with("--")) return sdk::Fail("unexpected argument '" + std::string(arg) + "'");
    std::string name(arg.substr(2));
    std::optional<std::string> inline_value;
    // The first '=' separates name and value, so "--fault=/v2=reset" yields the name "fault" and
    // the value "/v2=reset". The value is copied out before resize cuts it off.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    auto flag = [&]() -> sdk::Result<> {
      // Even an empty inline value, as in "--tls=", is refused.
      if (inline_value) return sdk::Fail("--" + name + " takes no value");
      return {};
    };
    auto value = [&]() -> sdk::Result<std::string> {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) return sdk::Fail("--" + name + " needs a value");
      // Advancing the loop's own index makes the walk skip the argument used as a value, so this
      // lambda must run at most once per option.
      return args[++i];
    };
    auto number = [&](int64_t lo, int64_t hi) -> sdk::Result<int64_t> {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      return integerArg(name, *text, lo, hi);
    };
    // Flags report through `ok`, numbers through `n` further down; for options with a value `ok`
    // keeps its initial success.
    sdk::Result<> ok;
    if (name == "help") {
      ok = flag();
      o.help = true;
    } else if (name == "version") {
      ok = flag();
      o.version = true;
    } else if (name == "expired-login") {
      ok = flag();
      o.expired_login = true;
    } else if (name == "rotate-refresh-tokens") {
      ok = flag();
      o.rotate_refresh_tokens = true;
    } else if (name == "no-bss") {
      ok = flag();
      o.no_bss = true;
    } else if (name == "tls") {
      ok = flag();
      o.tls = true;
    } else if (name == "home") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      if (v->empty()) return sdk::Fail("--home needs a directory");
      o.home = *v;
    } else if (name == "cert-out") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      if (v->empty()) return sdk::Fail("--cert-out needs a file");
      o.cert_out = *v;
    } else if (name == "request-log") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      if (v->empty()) return sdk::Fail("--request-log needs a file");
      o.request_log = *v;
    } else if (name == "fault") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      auto rule = ParseFaultRule(*v);
      if (!rule) return std::unexpected(rule.error());
      // Command-line order is kept, and it matters: the first matching fault rule is the one that
      // applies.
      o.faults.push_back(*rule);
    } else if (name == "outage") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      auto rule = ParseOutageRule(*v);
      if (!rule) return std::unexpected(rule.error());
      o.outages.push_back(*rule);
    } else {
      // Each branch sets its field only when the number passed its range check, so the narrowing
      // casts below lose nothing. The shared test after the chain returns the failure.
      sdk::Result<int64_t> n;
      if (name == "port") {
        n = number(0, 65535);
        if (n) o.port = uint16_t(*n);
      } else if (name == "token-ttl") {
        n = number(0, int64_t(10) * 365 * 24 * 3600);
        if (n) o.token_ttl = *n;
      } else if (name == "latency") {
        n = number(0, 600000);
        if (n) o.latency_ms = int(*n);
      } else if (name == "offerings") {
        n = number(0, 200000);
        if (n) o.offerings = int(*n);
      } else if (name == "page-size") {
        n = number(1, 10000);
        if (n) o.page_size = int(*n);
      } else if (name == "services") {
        n = number(0, 100000);
        if (n) o.services = int(*n);
      } else if (name == "plans") {
        n = number(0, 1000);
        if (n) o.plans = int(*n);
      } else if (name == "seed") {
        // integerArg works in signed 64-bit numbers, so seeds stop at INT64_MAX although the field
        // is unsigned.
        n = number(0, INT64_MAX);
        if (n) o.seed = uint64_t(*n);
      } else if (name == "deployments") {
        n = number(0, 1000);
        if (n) o.deployments = int(*n);
      } else {
        return sdk::Fail("unknown option '--" + name + "'");
      }
      if (!n) return std::unexpected(n.error());
    }
    if (!ok) return std::unexpected(ok.error());
  }
  // Generated catalog entries are held in memory (about 1.6 KB each): keep
  // them within reason.
  if (int64_t(o.services) * (1 + o.plans + int64_t(o.plans) * o.deployments) > 300000) {
    return sdk::Fail("--services, --plans and --deployments make more than 300000 catalog entries");
  }
  // Tested after the loop because --tls may follow --cert-out on the command line.
  if (o.cert_out && !o.tls) return sdk::Fail("--cert-out needs --tls");
  return o;
}

}  // namespace sandbox
