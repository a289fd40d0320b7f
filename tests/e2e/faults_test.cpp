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
  // What follows the failure text when that request's answer was cut off:
  // a request that changes something may have been carried out.
  std::string cut_off;
  bool reads_answer;     // its success answer is decoded
  bool answer_has_body;  // its success answer has a body to cut off
  std::string success;   // the output when the fault leaves a success answer it does not read
  // With nothing listening, the first request fails instead; for the broker
  // commands that is the console's, chosen once the BSS probe got no answer.
  std::string refused_progress;
  std::string refused_request;
  bool expired_variant;  // also run with expired access tokens (a refresh precedes the fault)
};

const std::string kMayHaveRun = " (the request may have been carried out)";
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
      {.name = "console-api set",
       .args = {"console-api", "http://console.localhost:{port}"},
       .fault_path = "/",
       .service = Service::kProbe,
       .progress = set_console,
       .request = R"(Get "http://console.localhost:{port}")",
       .cut_off = "",
       .reads_answer = false,
       .answer_has_body = true,
       .success = set_console + "OK\nConsole API endpoint: http://console.localhost:{port}\n",
       .refused_progress = set_console,
       .refused_request = R"(Get "http://console.localhost:{port}")",
       .expired_variant = false},
      {.name = "broker show",
       .args = {"service-broker", "sandbox-cf-broker"},
       .fault_path = "/crv",
       .service = Service::kConsole,
       .progress = show_broker,
       .request = R"(Get ")" + kBss + R"(/serviceBrokers/sandbox-cf-broker")",
       .cut_off = "",
       .reads_answer = true,
       .answer_has_body = true,
       .success = "",
       .refused_progress = show_broker,
       .refused_request =
           R"(Get ")" + kConsole + "/services/getServiceBrokerInfo/sandbox-cf-broker" + kEnv + "\"",
       .expired_variant = true},
      {.name = "broker create",
       .args = {"service-broker-create", broker},
       .fault_path = "/crv",
       .service = Service::kConsole,
       .progress = create_broker,
       .request = R"(Post ")" + kBss + R"(/serviceBrokers")",
       .cut_off = kMayHaveRun,
       .reads_answer = true,
       .answer_has_body = true,
       .success = "",
       .refused_progress = create_broker,
       .refused_request = R"(Post ")" + kConsole + "/services/newServiceBroker" + kEnv + "\"",
       .expired_variant = false},
      {.name = "broker delete",
       .args = {"service-broker-delete", "sandbox-rc-broker", "-f"},
       .fault_path = "/crv",
       .service = Service::kConsole,
       .progress = delete_broker,
       .request = R"(Delete ")" + kBss + R"(/serviceBrokers/sandbox-rc-broker")",
       .cut_off = kMayHaveRun,
       .reads_answer = false,
       .answer_has_body = false,
       .success = delete_broker + "OK\nService broker 'sandbox-rc-broker' was deleted.\n",
       .refused_progress = delete_broker,
       .refused_request = R"(Put ")" + kConsole + "/services/deleteServiceBroker" + kEnv + "\"",
       .expired_variant = true},
      {.name = "offerings list",
       .args = {"service-offerings"},
       .fault_path = "/rest/v2/services",
       .service = Service::kConsole,
       .progress = list_offerings,
       .request = "Get \"" + offerings + "\"",
       .cut_off = "",
       .reads_answer = true,
       .answer_has_body = true,
       .success = "",
       .refused_progress = list_offerings,
       .refused_request = "Get \"" + offerings + "\"",
       .expired_variant = false},
      {.name = "offering show",
       .args = {"service-offering", "sandbox-offering-002"},
       .fault_path = "/rest/v2/services",
       .service = Service::kConsole,
       .progress = show_offering,
       .request = "Get \"" + offerings + "&q=label%3Asandbox-offering-002\"",
       .cut_off = "",
       .reads_answer = true,
       .answer_has_body = true,
       .success = "",
       .refused_progress = show_offering,
       .refused_request = "Get \"" + offerings + "&q=label%3Asandbox-offering-002\"",
       .expired_variant = false},
      {.name = "offering delete",
       .args = {"service-offering-delete", "sandbox-offering-003", "-f"},
       .fault_path = "/rest/services/deleteServiceOffering",
       .service = Service::kConsole,
       .progress = delete_offering,
       .request = R"(Delete ")" + kConsole +
                  "/services/deleteServiceOffering/sandbox-offering-003" + kEnv + "\"",
       .cut_off = kMayHaveRun,
       .reads_answer = false,
       .answer_has_body = false,
       .success = delete_offering + "OK\nService offering 'sandbox-offering-003' was deleted.\n",
       .refused_progress = delete_offering,
       .refused_request = R"(Delete ")" + kConsole +
                          "/services/deleteServiceOffering/sandbox-offering-003" + kEnv + "\"",
       .expired_variant = false},
      {.name = "templates list",
       .args = {"template-registry"},
       .fault_path = "/rest/templates/registry",
       .service = Service::kConsole,
       .progress = list_templates,
       .request = R"(Get ")" + kConsole + "/templates/registry" + kEnv + "\"",
       .cut_off = "",
       .reads_answer = true,
       .answer_has_body = true,
       .success = "",
       .refused_progress = list_templates,
       .refused_request = R"(Get ")" + kConsole + "/templates/registry" + kEnv + "\"",
       .expired_variant = false},
      {.name = "template register",
       .args = {"template-register", "fault-template", "https://templates.example.com/m.json"},
       .fault_path = "/rest/templates",
       .service = Service::kConsole,
       .progress = register_template,
       .request = R"(Put ")" + kConsole + "/templates/fault-template" + kEnv + "\"",
       .cut_off = kMayHaveRun,
       .reads_answer = false,
       .answer_has_body = true,
       .success = register_template + "OK\nTemplate 'fault-template' was registered.\n",
       .refused_progress = register_template,
       .refused_request = R"(Put ")" + kConsole + "/templates/fault-template" + kEnv + "\"",
       .expired_variant = false},
      {.name = "reload",
       .args = {"reload-from-cf", "cf-mailer"},
       .fault_path = "/reload",
       .service = Service::kCatalog,
       .progress = "Refreshing service details...\n",
       .request = R"(Post ")" + kCatalog + R"(/reload")",
       .cut_off = kMayHaveRun,
       .reads_answer = false,
       .answer_has_body = true,
       .success = "Refreshing service details...\nOK\nUpdate is successful\n",
       .refused_progress = "",
       .refused_request = R"(Get ")" + kCatalog + R"(/api/v1/cf-mailer?depth=0&include=%2A")",
       .expired_variant = true},
      {.name = "verify one",
       .args = {"service-metadata-verify", "--service", "consistent-db"},
       .fault_path = "/api/v1",
       .service = Service::kCatalog,
       .progress = "Verifying service consistent-db...\n",
       .request = R"(Get ")" + kCatalog +
                  R"(/api/v1?include=%2A&q=consistent-db+kind%3Aservice+kind%3Aiaas")",
       .cut_off = "",
       .reads_answer = true,
       .answer_has_body = true,
       .success = "",
       .refused_progress = "Verifying service consistent-db...\n",
       .refused_request = R"(Get ")" + kCatalog +
                          R"(/api/v1?include=%2A&q=consistent-db+kind%3Aservice+kind%3Aiaas")",
       .expired_variant = false},
      {.name = "verify all",
       .args = {"service-metadata-verify"},
       .fault_path = "/api/v1",
       .service = Service::kCatalog,
       .progress = "Verifying all services...\n",
       .request = R"(Get ")" + kCatalog + R"(/api/v1?include=%2A&q=kind%3Aservice+kind%3Aiaas")",
       .cut_off = "",
       .reads_answer = true,
       .answer_has_body = true,
       .success = "",
       .refused_progress = "Verifying all services...\n",
       .refused_request =
           R"(Get ")" + kCatalog + R"(/api/v1?include=%2A&q=kind%3Aservice+kind%3Aiaas")",
       .expired_variant = false},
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
                  f.request + ": the server reset the connection without answering" + f.cut_off);
  }
  if (kind == "truncate") {
    if (!f.answer_has_body) return {0, f.success};
    return failed(f.progress, f.request +
                                  ": the answer broke off: the connection closed after {n} of "
                                  "its {n} bytes" +
                                  f.cut_off);
  }
  if (kind == "stall") {
    return failed(f.progress, f.request + ": no answer within the time limit of 2 s" + f.cut_off);
  }
  if (kind == "badjson") {
    if (!f.reads_answer) return {0, f.success};
    return failed(f.progress, f.request +
                                  ": the answer is not valid JSON: unexpected end of JSON input "
                                  "at line {n}, column {n}");
  }
  if (kind == "empty") {
    if (!f.reads_answer) return {0, f.success};
    return failed(f.progress, f.request + ": empty response body");
  }
  // refused: the host as the request names it.
  size_t host = f.refused_request.find("//") + 2;
  std::string name = f.refused_request.substr(host, f.refused_request.find(':', host) - host);
  return failed(f.refused_progress, f.refused_request + ": Failed to connect to " + name +
                                        " port {port} after {n} ms: Connection refused");
}

// How many times the request the fault hits is sent: a read that met a
// passing fault (503, a reset before any answer), and any request whose
// connection was refused, three times in all; everything else once.
size_t Attempts(const Family& f, const std::string& kind) {
  const bool changes = !f.cut_off.empty();
  if (kind == "refused") return 3;
  if (kind == "status:503" || kind == "reset") return changes ? 1 : 3;
  return 1;
}

// The request line of `request` as the trace shows it: `Get "http://h:p/a?b"`
// gives "GET /a?b HTTP/1.1".
std::string RequestLine(const std::string& request) {
  std::string method = request.substr(0, request.find(' '));
  for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string url = request.substr(request.find('"') + 1);
  url.pop_back();
  size_t path = url.find('/', url.find("//") + 2);
  return method + " " + (path == std::string::npos ? "/" : url.substr(path)) + " HTTP/1.1";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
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
  std::string trace;  // every exchange of the run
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
  // Waits of about 0.6 s (0.45 to 0.75) and then the rest of a 1 s budget: three
  // attempts of a read that meets a lasting passing fault, always.
  bin.SetEnv("OFFERWRIGHT_RETRY_BACKOFF_MS", "600");
  bin.SetEnv("OFFERWRIGHT_RETRY_BUDGET_S", "1");
  // The trace goes to a file outside the home, whose files are compared.
  testsupport::TempDir trace_dir;
  const std::string trace_file = (trace_dir.Path() / "trace").string();
  bin.SetEnv("CIRROVA_TRACE", trace_file.c_str());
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
  run.trace = testsupport::ReadFile(trace_file);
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
  const std::string line =
      Replace(RequestLine(c.kind == "refused" ? f.refused_request : f.request), "{port}", run.port);
  EXPECT_EQ(Count(run.trace, "\n" + line + "\r\n"), Attempts(f, c.kind)) << line << "\n"
                                                                         << run.trace;

  // The files: the host's as they were (a refresh may renew the tokens and
  // nothing else); the plug-in's settings written only by a console-api
  // that succeeded; nothing else made or left behind but the empty lock
  // files that changes of those files are made under.
  Files before = run.before, after = run.after;
  for (const std::string& file :
       {std::string(kHostFiles[0]), std::string(kHostFiles[1]), std::string(kSettings)}) {
    if (!before.contains(file + ".lock") && after.contains(file + ".lock")) {
      EXPECT_EQ(after[file + ".lock"], "");
      after.erase(file + ".lock");
    }
  }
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
