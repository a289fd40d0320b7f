// Every command family against every fault the platform can show (an error
// status, a reset connection, a cut-off answer, no answer at all, an answer
// that is not JSON, an empty answer, a refused connection), each run against
// a sandbox of its own: one clear message after FAILED and exit status 1
// (or, where the fault leaves a complete success answer that the command does
// not read, the plain success), nothing on standard error, no hang, and the
// host's files as they were unless a token refresh rewrote their tokens.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sdk/json/value.h"
#include "tests/e2e/binary.h"
#include "tests/support/background.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A run may take one time limit (2 s) per request the fault stops, and the
// broker commands' probe before it; far more than that is a hang.
constexpr auto kTimeLimit = std::chrono::seconds(20);

// How the service the command talks to words an error answer.
enum class Service { kProbe, kConsole, kCatalog };

struct Family {
  std::string name;
  std::vector<std::string> args;
  std::string fault_path;  // prefix of the request paths that get the fault
  Service service;
  std::string progress;  // what the command says before the faulty request
  std::string request;   // that request, as errors name it
  bool reads_answer;     // its success answer is decoded
  bool answer_has_body;  // its success answer has a body to cut off
  std::string success;   // the output when the fault leaves a success answer it does not read
  // With nothing listening, the first request fails instead; for the broker
  // commands that is the console's, chosen once the BSS probe got no answer.
  std::string refused_progress;
  std::string refused_request;
  bool expired_variant;  // also run with expired access tokens (a refresh precedes the fault)
};

const std::string kEnv = "?env_id=sandbox%3Alocal%3Asandbox-local";
const std::string kBss = "http://provision-catalog.localhost:{port}/crv/provisioning/catalog/v2";
const std::string kConsole = "http://console.localhost:{port}/rest";
const std::string kCatalog = "http://resource-catalog.localhost:{port}";

std::vector<Family> Families() {
  const std::string broker = R"({"name":"fault-broker","broker_url":"https://broker.example.com",)"
                             R"("auth_username":"admin","auth_password":"pw",)"
                             R"("visibilities":[{"organization_name":"sandbox-org"}]})";
  const std::string show_broker = "Getting the info of service broker 'sandbox-cf-broker'...\n";
  const std::string create_broker = "Creating service broker 'fault-broker'...\n";
  const std::string delete_broker = "Deleting service broker 'sandbox-rc-broker'...\n";
  const std::string list_offerings = "Listing Cirrova public service offerings...\n";
  const std::string show_offering =
      "Getting the info of service offering 'sandbox-offering-002'...\n";
  const std::string delete_offering = "Deleting service offering 'sandbox-offering-003'...\n";
  const std::string list_templates = "Listing Cirrova template registry...\n";
  const std::string register_template = "Registering template 'fault-template'...\n";
  const std::string set_console =
      "Setting console api endpoint to http://console.localhost:{port}...\n";
  const std::string offerings = kConsole + "/v2/services" + kEnv + "&inline-relations-depth=1";
  return {
      {"console-api set",
       {"console-api", "http://console.localhost:{port}"},
       "/",
       Service::kProbe,
       set_console,
       R"(Get "http://console.localhost:{port}")",
       false,
       true,
       set_console + "OK\nConsole API endpoint: http://console.localhost:{port}\n",
       set_console,
       R"(Get "http://console.localhost:{port}")",
       false},
      {"broker show",
       {"service-broker", "sandbox-cf-broker"},
       "/crv",
       Service::kConsole,
       show_broker,
       R"(Get ")" + kBss + R"(/serviceBrokers/sandbox-cf-broker")",
       true,
       true,
       "",
       show_broker,
       R"(Get ")" + kConsole + "/services/getServiceBrokerInfo/sandbox-cf-broker" + kEnv + "\"",
       true},
      {"broker create",
       {"service-broker-create", broker},
       "/crv",
       Service::kConsole,
       create_broker,
       R"(Post ")" + kBss + R"(/serviceBrokers")",
       true,
       true,
       "",
       create_broker,
       R"(Post ")" + kConsole + "/services/newServiceBroker" + kEnv + "\"",
       false},
      {"broker delete",
       {"service-broker-delete", "sandbox-rc-broker", "-f"},
       "/crv",
       Service::kConsole,
       delete_broker,
       R"(Delete ")" + kBss + R"(/serviceBrokers/sandbox-rc-broker")",
       false,
       false,
       delete_broker + "OK\nService broker 'sandbox-rc-broker' was deleted.\n",
       delete_broker,
       R"(Put ")" + kConsole + "/services/deleteServiceBroker" + kEnv + "\"",
       true},
      {"offerings list",
       {"service-offerings"},
       "/rest/v2/services",
       Service::kConsole,
       list_offerings,
       "Get \"" + offerings + "\"",
       true,
       true,
       "",
       list_offerings,
       "Get \"" + offerings + "\"",
       false},
      {"offering show",
       {"service-offering", "sandbox-offering-002"},
       "/rest/v2/services",
       Service::kConsole,
       show_offering,
       "Get \"" + offerings + "&q=label%3Asandbox-offering-002\"",
       true,
       true,
       "",
       show_offering,
       "Get \"" + offerings + "&q=label%3Asandbox-offering-002\"",
       false},
      {"offering delete",
       {"service-offering-delete", "sandbox-offering-003", "-f"},
       "/rest/services/deleteServiceOffering",
       Service::kConsole,
       delete_offering,
       R"(Delete ")" + kConsole + "/services/deleteServiceOffering/sandbox-offering-003" + kEnv +
           "\"",
       false,
       false,
       delete_offering + "OK\nService offering 'sandbox-offering-003' was deleted.\n",
       delete_offering,
       R"(Delete ")" + kConsole + "/services/deleteServiceOffering/sandbox-offering-003" + kEnv +
           "\"",
       false},
      {"templates list",
       {"template-registry"},
       "/rest/templates/registry",
       Service::kConsole,
       list_templates,
       R"(Get ")" + kConsole + "/templates/registry" + kEnv + "\"",
       true,
       true,
       "",
       list_templates,
       R"(Get ")" + kConsole + "/templates/registry" + kEnv + "\"",
       false},
      {"template register",
       {"template-register", "fault-template", "https://templates.example.com/m.json"},
       "/rest/templates",
       Service::kConsole,
       register_template,
       R"(Put ")" + kConsole + "/templates/fault-template" + kEnv + "\"",
       false,
       true,
       register_template + "OK\nTemplate 'fault-template' was registered.\n",
       register_template,
       R"(Put ")" + kConsole + "/templates/fault-template" + kEnv + "\"",
       false},
      {"reload",
       {"reload-from-cf", "cf-mailer"},
       "/reload",
       Service::kCatalog,
       "Refreshing service details...\n",
       R"(Post ")" + kCatalog + R"(/reload")",
       false,
       true,
       "Refreshing service details...\nOK\nUpdate is successful\n",
       "",
       R"(Get ")" + kCatalog + R"(/api/v1/cf-mailer?depth=0&include=%2A")",
       true},
      {"verify one",
       {"service-metadata-verify", "--service", "consistent-db"},
       "/api/v1",
       Service::kCatalog,
       "Verifying service consistent-db...\n",
       R"(Get ")" + kCatalog + R"(/api/v1?include=%2A&q=consistent-db+kind%3Aservice+kind%3Aiaas")",
       true,
       true,
       "",
       "Verifying service consistent-db...\n",
       R"(Get ")" + kCatalog + R"(/api/v1?include=%2A&q=consistent-db+kind%3Aservice+kind%3Aiaas")",
       false},
      {"verify all",
       {"service-metadata-verify"},
       "/api/v1",
       Service::kCatalog,
       "Verifying all services...\n",
       R"(Get ")" + kCatalog + R"(/api/v1?include=%2A&q=kind%3Aservice+kind%3Aiaas")",
       true,
       true,
       "",
       "Verifying all services...\n",
       R"(Get ")" + kCatalog + R"(/api/v1?include=%2A&q=kind%3Aservice+kind%3Aiaas")",
       false},
  };
}

const char* const kKinds[] = {"status:500", "status:503", "reset", "truncate",
                              "stall",      "badjson",    "empty", "refused"};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What the run must print: the whole standard output, where "{n}" stands
// for any number (byte counts, milliseconds, positions).
struct Expectation {
  int status;
  std::string out;
};

Expectation Expect(const Family& f, const std::string& kind) {
  auto failed = [](const std::string& progress, const std::string& message) {
    return Expectation{1, progress + "FAILED\n" + message + "\n\n"};
  };
  // A request that changes something may have been carried out although
  // its answer never arrived whole.
  const std::string maybe_done =
      f.request.starts_with("Get ") ? "" : " (the request may have been carried out)";
  if (kind.starts_with("status:")) {
    std::string code = kind.substr(7);
    std::string said = "Fault injected by the sandbox: status " + code;
    switch (f.service) {
      case Service::kProbe:
        return failed(f.progress, "Error response from server. Status code: " + code +
                                      R"(; message: {"message":")" + said + R"(","statusCode":)" +
                                      code + "}");
      case Service::kConsole:
        return failed(f.progress, "Error response from server.\nStatus code: " + code +
                                      "\nDescription: " + said + ".");
      case Service::kCatalog:
        return failed(f.progress, "[" + code + "] " + said);
    }
  }
  if (kind == "reset") {
    return failed(f.progress,
                  f.request + ": the server reset the connection without answering" + maybe_done);
  }
  if (kind == "truncate") {
    if (!f.answer_has_body) return {0, f.success};
    return failed(f.progress, f.request +
                                  ": the answer broke off: the connection closed after {n} of "
                                  "its {n} bytes" +
                                  maybe_done);
  }
  if (kind == "stall") {
    return failed(f.progress, f.request + ": no answer within the time limit of 2 s" + maybe_done);
  }
  if (kind == "badjson") {
    if (!f.reads_answer) return {0, f.success};
    return failed(f.progress, f.request +
                                  ": the answer is not valid JSON: unexpected end of JSON input "
                                  "at line {n}, column {n}");
  }
  if (kind == "empty") {
    if (!f.reads_answer) return {0, f.success};
    return failed(f.progress, "empty response body");
  }
  // refused: the host as the request names it.
  size_t host = f.refused_request.find("//") + 2;
  std::string name = f.refused_request.substr(host, f.refused_request.find(':', host) - host);
  return failed(f.refused_progress, f.refused_request + ": Failed to connect to " + name +
                                        " port {port} after {n} ms: Connection refused");
}

bool Matches(const std::string& pattern, const std::string& text) {
  size_t t = 0;
  for (size_t p = 0; p < pattern.size();) {
    if (pattern.compare(p, 3, "{n}") == 0) {
      size_t digits = t;
      while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) ++t;
      if (t == digits) return false;
      p += 3;
    } else {
      if (t >= text.size() || text[t] != pattern[p]) return false;
      ++t;
      ++p;
    }
  }
  return t == text.size();
}

using Files = std::map<std::string, std::string>;

// Every file under the home, by its path relative to the home.
Files Snapshot(const std::filesystem::path& home) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), home).string()] =
          testsupport::ReadFile(entry.path());
    }
  }
  return files;
}

const char* const kHostFiles[] = {".cirrova/config.json", ".cirrova/.cf/config.json"};
const char* const kSettings = ".cirrova/plugins/offerwright/config.json";

// The file's JSON without its tokens; nothing when it is not JSON.
std::optional<sdk::json::Value> WithoutTokens(const std::string& text) {
  auto value = sdk::json::Parse(text);
  if (!value || !value->IsObject()) return std::nullopt;
  for (const char* key : {"AccessToken", "RefreshToken", "IAMToken", "IAMRefreshToken"}) {
    value->AsObject().Erase(key);
  }
  return *value;
}

struct Case {
  const Family* family;
  std::string kind;
  bool expired;
  std::string Name() const {
    return family->name + " / " + kind + (expired ? " / expired login" : "");
  }
};

struct CaseRun {
  std::string setup_error;  // the case could not be prepared
  std::string port;
  testsupport::ProcessResult result;
  Clock::duration took{};
  Files before, after;
};

// A port on 127.0.0.1 that is bound but never listens: connections to it
// are refused, and no other server can take it while the case runs.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

CaseRun RunCase(const Case& c) {
  CaseRun run;
  Binary bin;
  bin.SetEnv("OFFERWRIGHT_IAM_CLIENT_SECRET", "sandbox-secret");
  const std::string home = bin.Home().Path().string();
  std::vector<std::string> args{"--home", home};
  if (c.kind != "refused") {
    args.push_back("--fault");
    args.push_back(c.family->fault_path + "=" + c.kind);
  }
  if (c.expired) args.push_back("--expired-login");
  testsupport::BackgroundProcess sandbox(OFFERWRIGHT_SANDBOX_BIN, args);
  auto ready = sandbox.WaitForLine(
      [](const std::string& line) { return line.starts_with("sandbox ready on port "); },
      std::chrono::seconds(30));
  if (!ready) {
    run.setup_error = "the sandbox did not start: " + sandbox.Output();
    return run;
  }
  run.port = ready->substr(std::string("sandbox ready on port ").size());

  // Every exchange gets 2 s; the refused case points the files at a port
  // where nothing listens.
  RefusingPort refusing;
  for (const char* file : kHostFiles) {
    std::string text = bin.Home().Read(file);
    if (std::string(file) == ".cirrova/config.json") {
      text = Replace(text, "\"HTTPTimeout\": 0,", "\"HTTPTimeout\": 2,");
    }
    if (c.kind == "refused") {
      text = Replace(text, "localhost:" + run.port, "localhost:" + std::to_string(refusing.Port()));
    }
    bin.Home().Write(file, text);
  }
  // Settings saved by an earlier console-api; only a console-api that
  // succeeds may change them.
  bin.Home().Write(kSettings, "{\n  \"ConsoleApiSkipSSLValidation\": false\n}\n");
  if (c.kind == "refused") {
    sandbox.Stop();
    run.port = std::to_string(refusing.Port());
  }
  if (bin.Home().Read(".cirrova/config.json").find("\"HTTPTimeout\": 2,") == std::string::npos) {
    run.setup_error = "the sandbox's host file has no HTTPTimeout to set";
    return run;
  }

  std::vector<std::string> command;
  for (const std::string& arg : c.family->args) command.push_back(Replace(arg, "{port}", run.port));
  run.before = Snapshot(bin.Home().Path());
  auto start = Clock::now();
  run.result = bin.Run(command);
  run.took = Clock::now() - start;
  run.after = Snapshot(bin.Home().Path());
  return run;
}

void Check(const Case& c, const CaseRun& run) {
  ASSERT_EQ(run.setup_error, "");
  const Family& f = *c.family;
  Expectation want = Expect(f, c.kind);
  want.out = Replace(want.out, "{port}", run.port);

  EXPECT_LT(run.result.status, 128) << "killed by signal " << run.result.status - 128;
  EXPECT_EQ(run.result.status, want.status) << run.result.out;
  EXPECT_EQ(run.result.err, "") << "nothing on standard error (a sanitizer reports there)";
  EXPECT_TRUE(Matches(want.out, run.result.out)) << "got:\n"
                                                 << run.result.out << "want:\n"
                                                 << want.out;
  EXPECT_LT(run.took, kTimeLimit);

  // The files: the host's as they were (a refresh may renew the tokens and
  // nothing else); the plug-in's settings written only by a console-api
  // that succeeded; nothing else made or left behind.
  Files before = run.before, after = run.after;
  bool refreshed = false;
  for (const char* file : kHostFiles) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(before.contains(file));
    ASSERT_TRUE(after.contains(file)) << "host file gone";
    if (before[file] != after[file]) {
      ASSERT_TRUE(c.expired) << "host file changed:\n" << after[file];
      auto was = WithoutTokens(before[file]), is = WithoutTokens(after[file]);
      ASSERT_TRUE(is) << "host file damaged:\n" << after[file];
      EXPECT_TRUE(*was == *is) << "more than the tokens changed:\n" << after[file];
      refreshed = true;
    }
    before.erase(file);
    after.erase(file);
  }
  if (c.expired && c.kind != "refused") {
    EXPECT_TRUE(refreshed) << "the expired tokens were not renewed before the fault";
  }
  if (f.service == Service::kProbe && want.status == 0) {
    EXPECT_NE(after[kSettings].find("\"http://console.localhost:" + run.port + "\""),
              std::string::npos)
        << after[kSettings];
    before.erase(kSettings);
    after.erase(kSettings);
  }
  EXPECT_EQ(before, after);
}

TEST(Faults, EveryCommandFamilyAgainstEveryFaultKind) {
  const std::vector<Family> families = Families();
  std::vector<Case> cases;
  for (const Family& f : families) {
    for (const char* kind : kKinds) {
      cases.push_back({&f, kind, false});
      if (f.expired_variant) cases.push_back({&f, kind, true});
    }
  }
  // The stalled cases wait out their time limit: the cases run side by side.
  std::vector<CaseRun> runs(cases.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([&] {
      for (size_t k; (k = next++) < cases.size();) runs[k] = RunCase(cases[k]);
    });
  }
  for (auto& worker : workers) worker.join();

  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].Name());
    Check(cases[k], runs[k]);
  }
}

}  // namespace
}  // namespace e2e
