// Tests of offerwright-sandbox as a process, spoken to with curl: each test
// starts its own sandbox on 127.0.0.1 with a free port and reads its ready
// line, as scripts and end-to-end tests do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sdk/configuration/config_data.h"
#include "sdk/configuration/token_info.h"
#include "sdk/json/value.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using sdk::json::Value;

// A child process and the pipes to it. The holder has to reap pid and close both descriptors; -1
// marks a member that is not in use.
struct Spawned {
  pid_t pid = -1;
  int out = -1;  // read end of the child's standard output
  int err = -1;  // read end of its standard error
};

// Starts `argv` with only PATH in its environment, standard output and
// error on pipes.
Spawned spawn(const std::vector<std::string>& argv) {
  int out[2], err[2];
  // Close-on-exec keeps these descriptors out of other children: a curl started while a sandbox
  // runs would otherwise inherit the read ends of that sandbox's pipes. The copies that dup2 makes
  // as 1 and 2 do not carry the flag, so the child keeps those.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Standard input is empty, so a child that reads it sees the end at once instead of waiting on
  // the terminal of the test run.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which therefore must stay unchanged until the spawn
  // call has returned. The list has to end with a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const char* path = std::getenv("PATH");
  std::string path_var = std::string("PATH=") + (path ? path : "/usr/bin:/bin");
  // Proxy settings and SANDBOX_* variables of the calling shell do not reach the child. The tests
  // count on this when they log in with the default password and client secret.
  char* env[] = {path_var.data(), nullptr};
  Spawned s;
  // The value of pid is not defined after a failed spawn, so it is set back to -1. The read ends
  // are still handed over and still have to be closed.
  if (posix_spawnp(&s.pid, args[0], &actions, nullptr, args.data(), env) != 0) s.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the write ends. While one stays open, a reader never sees
  // the end of the output and readAll would block for good.
  close(out[1]);
  close(err[1]);
  s.out = out[0];
  s.err = err[0];
  return s;
}

// Reads until the end of the stream or an error, and closes fd itself, so the caller must not use
// or close it again. It blocks as long as some process holds the write end open.
std::string readAll(int fd) {
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(fd);
  return text;
}

// A running sandbox, stopped with SIGTERM when it goes out of scope.
class Sandbox {
 public:
  // Port 0 lets the system choose a free port, which the process then reports in its ready line.
  // If the spawn fails, or no such line comes, port_ stays 0; tests therefore check port() before
  // they send anything.
  explicit Sandbox(std::vector<std::string> args) {
    args.insert(args.begin(), {SANDBOX_BIN, "--port", "0"});
    proc_ = spawn(args);
    if (proc_.pid < 0) return;
    // The ready line, within ten seconds.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A read may bring only part of the line, so pieces are collected up to the newline. Each poll
    // waits 100 ms at most, which keeps the deadline checked even when the process prints nothing.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{proc_.out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = read(proc_.out, buf, sizeof buf);
      // End of stream means the process closed its output, as it does when it exits early; there
      // is no point in waiting out the ten seconds.
      if (n <= 0) break;
      line.append(buf, size_t(n));
    }
    constexpr std::string_view kReady = "sandbox ready on port ";
    // atoi stops at the newline: "sandbox ready on port 40123\n" gives 40123. Any other text
    // leaves port_ at 0.
    if (line.starts_with(kReady)) port_ = std::atoi(line.c_str() + kReady.size());
  }
  ~Sandbox() {
    // Stop sets pid to -1, so a process that has already been reaped is not signalled again.
    // waitpid returns once the process has ended, which means that files it writes are no longer
    // in use after this.
    if (proc_.pid > 0) {
      kill(proc_.pid, SIGTERM);
      int status;
      waitpid(proc_.pid, &status, 0);
    }
    if (proc_.out >= 0) close(proc_.out);
    if (proc_.err >= 0) close(proc_.err);
  }

  int port() const { return port_; }
  // The path is appended as it is, so it needs its leading slash and has to be percent-encoded
  // already.
  std::string Url(std::string_view path, std::string_view scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Stops the sandbox and returns its exit status and standard error.
  std::pair<int, std::string> Stop() {
    // Call this at most once, and only on a sandbox that was started. A process that has exited by
    // itself is still there to be reaped, so the signal changes nothing and its own exit status is
    // returned.
    kill(proc_.pid, SIGTERM);
    int status = 0;
    waitpid(proc_.pid, &status, 0);
    proc_.pid = -1;
    // Read after the process has ended, so the text includes what it wrote while shutting down.
    // readAll closes the descriptor; the -1 below keeps the destructor from closing it a second
    // time.
    std::string err = readAll(proc_.err);
    proc_.err = -1;
    // Death by a signal is reported the way shells do it: SIGTERM, number 15, gives 143, which
    // cannot be mistaken for a small exit status.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), err};
  }

 private:
  Spawned proc_;
  int port_ = 0;
};

// What one curl run brought back. status stays 0 when no HTTP answer arrived, as after a reset or
// a stall; curl_exit is -1 when curl was ended by a signal.
struct Answer {
  int curl_exit = -1;
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names, last answer
  std::string body;                            // of the last answer
  std::string raw;                             // everything curl wrote
};

// Runs curl (no proxy, a time limit) with its answers' heads and bodies on
// standard output, and splits the last answer.
Answer curl(std::vector<std::string> args) {
  // The common options go in front, so a test can override them: curl takes the last value given,
  // and a later "--max-time 1" replaces the 10 seconds.
  args.insert(args.begin(), {"curl", "-sS", "-i", "--noproxy", "*", "--max-time", "10"});
  Spawned c = spawn(args);
  Answer a;
  // The output is drained before waitpid. Waiting first could hang, since curl blocks when the
  // pipe is full and would then never exit.
  a.raw = readAll(c.out);
  readAll(c.err);
  int status = 0;
  waitpid(c.pid, &status, 0);
  a.curl_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Several answers can be in the output, for example from a page range or after a "100 Continue";
  // searching from the end finds the last one. No match means there was no answer, and status
  // stays 0.
  size_t start = a.raw.rfind("HTTP/1.1 ");
  if (start == std::string::npos) return a;
  size_t head_end = a.raw.find("\r\n\r\n", start);
  std::string head = a.raw.substr(start, head_end - start);
  a.body = head_end == std::string::npos ? "" : a.raw.substr(head_end + 4);
  // "HTTP/1.1 " is nine characters long, so the number starts at offset 9: "HTTP/1.1 503 ..."
  // gives 503.
  a.status = std::atoi(head.c_str() + 9);
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  // The status line was taken off by the getline above. Splitting at '\n' leaves a '\r' on each
  // header line, which is removed below; a header sent twice keeps its last value.
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (!value.empty() && value.back() == '\r') value.pop_back();
    a.headers[name] = value;
  }
  return a;
}

// A text that does not parse fails the test but does not stop it. The null value returned makes
// field give "" and number give -1, so later checks fail too instead of crashing.
Value json(const std::string& text) {
  auto v = sdk::json::Parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Value();
}

// A missing key, a value that is not a string and an empty string all give "", so comparing with
// "" does not prove that the key is there.
std::string field(const Value& v, std::string_view key) {
  if (!v.IsObject()) return "";
  const Value* f = v.AsObject().Find(key);
  return f != nullptr && f->IsString() ? f->AsString() : "";
}

// -1 stands for a missing or non-numeric value; it is not among the statuses and counts that the
// tests expect.
double number(const Value& v, std::string_view key) {
  const Value* f = v.IsObject() ? v.AsObject().Find(key) : nullptr;
  return f != nullptr && f->IsNumber() ? f->AsNumber() : -1;
}

// The full Authorization value of a UAA login by the password grant.
std::string uaaLogin(const Sandbox& sb) {
  // The client "cf" has an empty secret, hence the bare colon. The login is not checked here: if
  // it fails, the result is a lone blank, and requests that need a token are refused later.
  Answer a =
      curl({"-u", "cf:", "-d", "grant_type=password", "-d", "username=sandbox.user@example.com",
            "-d", "password=sandbox", "-d", "scope=", sb.Url("/oauth/token")});
  Value v = json(a.body);
  return field(v, "token_type") + " " + field(v, "access_token");
}

// The full Authorization value of an IAM login by the password grant.
std::string iamLogin(const Sandbox& sb) {
  // Unlike the UAA client, this one has a secret. It is the default for SANDBOX_IAM_CLIENT_SECRET,
  // which holds because spawn passes no such variable on.
  Answer a = curl({"-u", "cv:sandbox-secret", "-d", "grant_type=password", "-d",
                   "username=sandbox.user@example.com", "-d", "password=sandbox",
                   sb.Url("/identity/token")});
  Value v = json(a.body);
  return field(v, "token_type") + " " + field(v, "access_token");
}

// A directory removed with all its content at the end of the scope. Declare it before the Sandbox
// that writes into it: locals are destroyed in reverse order, so the process is stopped before its
// files go.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable array and not a string
    // literal.
    char tmpl[] = "/tmp/sandbox-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The search goes on one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
int count(const std::string& text, std::string_view what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison or a failed parse in the caller.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Sandbox, EachFaultKindProducesExactlyThatFault) {
  // One process serves all six kinds. The prefixes do not overlap, so each request below meets one
  // known rule, and none of them covers /oauth, which the UAA login needs.
  Sandbox sb({"--fault", "/rest/v2/services=status:503", "--fault", "/api/v1=status:429", "--fault",
              "/identity=status:500", "--fault", "/rest/templates=reset", "--fault",
              "/rest/services/getServiceBrokerInfo=truncate", "--fault", "/info=stall", "--fault",
              "/crv=badjson", "--fault", "/reload=empty"});
  ASSERT_GT(sb.port(), 0);
  std::string uaa = uaaLogin(sb);
  std::string iam = iamLogin(sb);
  auto with = [](const std::string& token, std::vector<std::string> args) {
    args.insert(args.begin(), {"-H", "Authorization: " + token});
    return args;
  };

  // status:NNN answers that status with an error body in the service's shape.
  Answer console = curl(with(uaa, {sb.Url("/rest/v2/services?inline-relations-depth=1")}));
  EXPECT_EQ(console.curl_exit, 0);
  EXPECT_EQ(console.status, 503);
  EXPECT_EQ(number(json(console.body), "statusCode"), 503);
  // Handle answers a status fault before route runs, so the 429 comes without a look at the token.
  // "code" is the key of the catalog's error shape, where the console uses "statusCode".
  Answer catalog = curl(with(iam, {sb.Url("/api/v1?include=*")}));
  EXPECT_EQ(catalog.status, 429);
  EXPECT_EQ(number(json(catalog.body), "code"), 429);
  Answer token = curl(
      {"-u", "cv:sandbox-secret", "-d", "grant_type=refresh_token", sb.Url("/identity/token")});
  EXPECT_EQ(token.status, 500);
  EXPECT_FALSE(field(json(token.body), "errorCode").empty());

  // reset: the connection goes before any answer.
  Answer reset = curl(with(uaa, {sb.Url("/rest/templates/registry")}));
  EXPECT_EQ(reset.curl_exit, 56) << reset.raw;  // failure receiving: connection reset
  EXPECT_TRUE(reset.raw.empty());

  // truncate: the whole head, half the announced body, then the end.
  Answer cut = curl(with(uaa, {sb.Url("/rest/services/getServiceBrokerInfo/sandbox-cf-broker")}));
  EXPECT_EQ(cut.curl_exit, 18) << cut.raw;  // partial transfer
  EXPECT_EQ(cut.status, 200);
  // The length comes from the head, which arrives whole. The division rounds down, so an announced
  // length of 101 would go with 50 bytes received.
  size_t announced = std::stoul(cut.headers["content-length"]);
  EXPECT_GT(announced, 0u);
  EXPECT_EQ(cut.body.size(), announced / 2);

  // stall: accepted, never answered.
  Answer stalled = curl(with(uaa, {"--max-time", "1", sb.Url("/info")}));
  EXPECT_EQ(stalled.curl_exit, 28) << stalled.raw;  // time limit reached
  EXPECT_TRUE(stalled.raw.empty());

  // badjson: a complete 2xx answer whose body is not JSON.
  Answer bad =
      curl(with(uaa, {sb.Url("/crv/provisioning/catalog/v2/serviceBrokers/sandbox-cf-broker")}));
  EXPECT_EQ(bad.curl_exit, 0);
  EXPECT_EQ(bad.status, 200);
  // The matching length shows that the body arrived complete. This tells bad JSON apart from an
  // answer that was cut off.
  EXPECT_EQ(bad.headers["content-length"], std::to_string(bad.body.size()));
  EXPECT_FALSE(bad.body.empty());
  EXPECT_FALSE(sdk::json::Parse(bad.body).has_value()) << bad.body;

  // empty: a 2xx answer without a body.
  Answer empty = curl(with(
      iam, {"-d", R"({"service_id":"cf-mailer","service_name":"mailer"})", sb.Url("/reload")}));
  EXPECT_EQ(empty.curl_exit, 0);
  EXPECT_EQ(empty.status / 100, 2);
  EXPECT_EQ(empty.headers["content-length"], "0");
  EXPECT_TRUE(empty.body.empty());

  // Paths without a rule are served as usual.
  EXPECT_EQ(curl({sb.Url("/")}).status, 200);
  // Fault prefixes are compared by characters and not by segments, so this path meets the truncate
  // rule as well. The head is still sent whole, which is why the router's 404 can be read.
  EXPECT_EQ(curl(with(uaa, {sb.Url("/rest/services/getServiceBrokerInfo2")})).status, 404);
  // A target that is not a path (a proxy's absolute URL) is refused.
  EXPECT_EQ(curl({"--request-target", "http://elsewhere/rest/templates", sb.Url("/")}).status, 400);
}

TEST(Sandbox, TokenGrantsCheckClientCredentialsAndTokens) {
  Sandbox sb({});
  ASSERT_GT(sb.port(), 0);
  std::string uaa_url = sb.Url("/oauth/token");
  std::string iam_url = sb.Url("/identity/token");

  Answer login = curl({"-u", "cf:", "-d", "grant_type=password", "-d",
                       "username=sandbox.user@example.com", "-d", "password=sandbox", uaa_url});
  // Both logins are asserted, since the table below builds its requests from the tokens they
  // return.
  ASSERT_EQ(login.status, 200) << login.body;
  Value uaa = json(login.body);
  EXPECT_EQ(field(uaa, "token_type"), "bearer");
  // The claims are readable by the CLI's own decoder.
  EXPECT_EQ(sdk::configuration::NewUAATokenInfo("bearer " + field(uaa, "access_token")).Username,
            "sandbox.user@example.com");

  // Naming both response types, along with the UAA client, asks for a UAA token in the same
  // answer; "uaa_token" is checked for that below.
  Answer iam_login = curl({"-u", "cv:sandbox-secret", "-d", "grant_type=password", "-d",
                           "username=sandbox.user@example.com", "-d", "password=sandbox", "-d",
                           "response_type=cloud_iam,uaa", "-d", "uaa_client_id=cf", "-d",
                           "uaa_client_secret=", iam_url});
  ASSERT_EQ(iam_login.status, 200) << iam_login.body;
  Value iam = json(iam_login.body);
  EXPECT_FALSE(field(iam, "uaa_token").empty());
  EXPECT_EQ(sdk::configuration::NewIAMTokenInfo("Bearer " + field(iam, "access_token"))
                .Accounts.AccountID,
            "sandboxaccount0001");

  // One token request and the answer it should get. For status 200 the error members are not
  // looked at; the loop checks for both tokens instead.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* error_key;
    const char* error_value;  // empty: any non-empty value
  };
  // Several rows send the same refresh token. That works because this sandbox runs without
  // --rotate-refresh-tokens, so using one does not spend it. --data-urlencode keeps characters
  // that have a meaning in a form from altering the token.
  const Case cases[] = {
      {"uaa refresh",
       {"-u", "cf:", "-d", "grant_type=refresh_token", "--data-urlencode",
        "refresh_token=" + field(uaa, "refresh_token"), "-d", "scope=", uaa_url},
       200,
       "",
       ""},
      {"uaa wrong client secret",
       {"-u", "cf:x", "-d", "grant_type=refresh_token", "--data-urlencode",
        "refresh_token=" + field(uaa, "refresh_token"), uaa_url},
       401,
       "error",
       "unauthorized"},
      {"uaa wrong client id",
       {"-u", "cv:", "-d", "grant_type=refresh_token", "--data-urlencode",
        "refresh_token=" + field(uaa, "refresh_token"), uaa_url},
       401,
       "error",
       "unauthorized"},
      {"uaa refresh with an IAM refresh token",
       {"-u", "cf:", "-d", "grant_type=refresh_token", "--data-urlencode",
        "refresh_token=" + field(iam, "refresh_token"), uaa_url},
       401,
       "error",
       "invalid-token"},
      {"uaa wrong password",
       {"-u", "cf:", "-d", "grant_type=password", "-d", "username=sandbox.user@example.com", "-d",
        "password=nope", uaa_url},
       401,
       "error",
       "unauthorized"},
      {"iam refresh",
       {"-u", "cv:sandbox-secret", "-d", "grant_type=refresh_token", "--data-urlencode",
        "refresh_token=" + field(iam, "refresh_token"), iam_url},
       200,
       "",
       ""},
      {"iam wrong client secret",
       {"-u", "cv:sandbox", "-d", "grant_type=refresh_token", "--data-urlencode",
        "refresh_token=" + field(iam, "refresh_token"), iam_url},
       401,
       "errorCode",
       ""},
      {"iam altered refresh token",
       {"-u", "cv:sandbox-secret", "-d", "grant_type=refresh_token", "--data-urlencode",
        "refresh_token=" + field(iam, "refresh_token") + "x", iam_url},
       400,
       "errorCode",
       "CVNIM0407E"},
      {"iam wrong uaa client",
       {"-u", "cv:sandbox-secret", "-d", "grant_type=refresh_token", "--data-urlencode",
        "refresh_token=" + field(iam, "refresh_token"), "-d", "response_type=cloud_iam,uaa", "-d",
        "uaa_client_id=cf", "-d", "uaa_client_secret=x", iam_url},
       400,
       "errorCode",
       ""},
  };
  for (const Case& c : cases) {
    // Puts the row's name into each failure message, as the checks below are the same lines for
    // all rows.
    SCOPED_TRACE(c.name);
    Answer a = curl(c.args);
    EXPECT_EQ(a.status, c.status) << a.body;
    Value v = json(a.body);
    if (c.status == 200) {
      EXPECT_FALSE(field(v, "access_token").empty());
      EXPECT_FALSE(field(v, "refresh_token").empty());
    } else if (*c.error_value != '\0') {
      EXPECT_EQ(field(v, c.error_key), c.error_value);
    } else {
      EXPECT_FALSE(field(v, c.error_key).empty());
    }
  }

  // Each service takes only its own kind of access token.
  std::string uaa_auth = "Authorization: bearer " + field(uaa, "access_token");
  std::string iam_auth = "Authorization: Bearer " + field(iam, "access_token");
  EXPECT_EQ(curl({"-H", uaa_auth, sb.Url("/rest/templates/registry")}).status, 200);
  // The token is valid in itself but of the wrong kind: authorize picks the expected use from the
  // service, so the console refuses an IAM token just as the catalog refuses a UAA one. A request
  // without a token gets the same 401.
  EXPECT_EQ(curl({"-H", iam_auth, sb.Url("/rest/templates/registry")}).status, 401);
  EXPECT_EQ(curl({"-H", iam_auth, sb.Url("/api/v1?include=*")}).status, 200);
  EXPECT_EQ(curl({"-H", uaa_auth, sb.Url("/api/v1?include=*")}).status, 401);
  EXPECT_EQ(curl({sb.Url("/rest/templates/registry")}).status, 401);
}

TEST(Sandbox, PagedListsFollowTheirLinksOverOneConnection) {
  // The sizes are chosen so that the last page is not full: 25 offerings in pages of 10 make 10,
  // 10 and 5, which is three pages.
  Sandbox sb({"--offerings", "25", "--page-size", "10", "--services", "3", "--plans", "2"});
  ASSERT_GT(sb.port(), 0);
  std::string auth = "Authorization: " + uaaLogin(sb);

  // The console's offering list: "next_url" is relative to the REST base.
  std::vector<std::string> labels;
  std::string next = "/v2/services?inline-relations-depth=1";
  int pages = 0;
  // The bound on pages ends the loop if the links should ever lead in a circle; the count of 3
  // below then fails.
  while (!next.empty() && pages < 10) {
    // "/rest" has to be put in front because the link leaves it out. The catalog's links further
    // down are used as they come.
    Answer a = curl({"-H", auth, sb.Url("/rest" + next)});
    ASSERT_EQ(a.status, 200) << a.body;
    Value page = json(a.body);
    EXPECT_EQ(number(page, "total_results"), 25);
    for (const Value& r : page.AsObject().Find("resources")->AsArray()) {
      labels.push_back(field(*r.AsObject().Find("entity"), "label"));
    }
    next = field(page, "next_url");
    ++pages;
  }
  EXPECT_EQ(pages, 3);
  ASSERT_EQ(labels.size(), 25u);
  EXPECT_EQ(labels.front(), "sandbox-offering-001");
  EXPECT_EQ(labels.back(), "sandbox-offering-025");

  // Three pages in one curl run share one connection (keep-alive).
  Answer all = curl({"-H", auth, "-w", "[%{num_connects}]",
                     sb.Url("/rest/v2/services?inline-relations-depth=1&page=[1-3]")});
  EXPECT_EQ(all.curl_exit, 0);
  EXPECT_EQ(count(all.raw, "[1]"), 1) << "a connection for the first page";
  EXPECT_EQ(count(all.raw, "[0]"), 2) << "no new connection for the others";
  EXPECT_EQ(all.headers["connection"], "keep-alive");
  // curl() finds an answer by its "HTTP/1.1 " status line, so the 200 also shows that the server
  // answers a 1.0 client with that version.
  Answer old_client = curl({"--http1.0", "-H", auth, sb.Url("/rest/templates/registry")});
  EXPECT_EQ(old_client.status, 200);
  EXPECT_EQ(old_client.headers["connection"], "close") << "HTTP/1.0 without keep-alive";

  // The resource catalog's search: "next" is a path with a query.
  std::string iam_auth = "Authorization: " + iamLogin(sb);
  std::vector<std::string> ids;
  // The limit of 4 overrides --page-size for this search: ten services come as 4, 4 and 2, again
  // three pages.
  next = "/api/v1?include=*&q=kind:service&limit=4";
  pages = 0;
  while (!next.empty() && pages < 10) {
    Answer a = curl({"-H", iam_auth, sb.Url(next)});
    ASSERT_EQ(a.status, 200) << a.body;
    Value page = json(a.body);
    EXPECT_EQ(number(page, "resource_count"), 10);
    for (const Value& r : page.AsObject().Find("resources")->AsArray())
      ids.push_back(field(r, "id"));
    next = field(page, "next");
    ++pages;
  }
  EXPECT_EQ(pages, 3);
  // Seven fixed services (the eighth fixed one is of kind iaas), then the generated ones.
  ASSERT_EQ(ids.size(), 10u);
  EXPECT_EQ(ids.front(), "consistent-db");
  EXPECT_EQ(ids.back(), "gen-service-003");
}

TEST(Sandbox, BrokersTemplatesAndOfferingsChangeForTheLifeOfTheProcess) {
  // A small number of offerings makes the count at the end easy to follow: three, less the one
  // deleted, leaves two.
  Sandbox sb({"--offerings", "3"});
  ASSERT_GT(sb.port(), 0);
  std::string auth = "Authorization: " + uaaLogin(sb);
  std::string bss = sb.Url("/crv/provisioning/catalog/v2/serviceBrokers");
  // The address is plain HTTP on purpose, as that accounts for one of the two warnings expected
  // from the creation.
  std::string broker = R"({"name":"my broker","broker_url":"http://broker.example.com",)"
                       R"("visibilities":[{"organization_name":"sandbox-org"}]})";

  // Created through BSS with a chunked body; seen through both APIs.
  Answer created =
      curl({"-H", auth, "-H", "Content-Type: application/json", "-H", "Transfer-Encoding: chunked",
            "--data-binary", broker, bss + "?noBSSProxy=true"});
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(json(created.body).AsObject().Find("warnings")->AsArray().size(), 2u)
      << "plain HTTP and billing off";
  // The name contains a blank, so it is escaped in the URL; route decodes each segment before a
  // handler sees it.
  Answer shown = curl({"-H", auth, bss + "/my%20broker"});
  ASSERT_EQ(shown.status, 200) << shown.body;
  Value shown_broker = json(shown.body);
  EXPECT_EQ(field(*shown_broker.AsObject().Find("created_by"), "user_name"),
            "sandbox.user@example.com");
  // field gives "" for a missing key too, so this accepts both an absent and an empty
  // organization.
  EXPECT_EQ(field(shown_broker, "owningOrganization"), "");
  Answer console = curl({"-H", auth, sb.Url("/rest/services/getServiceBrokerInfo/my%20broker")});
  EXPECT_EQ(console.status, 200);
  EXPECT_EQ(json(console.body).AsObject().Find("broker_exists")->AsBool(), true);
  // The name is taken by now, so creating the same broker again is a conflict and not an update.
  EXPECT_EQ(curl({"-H", auth, "--data-binary", broker, bss}).status, 409);

  // Renamed through the console: only with allowRename.
  std::string renamed = R"({"name":"our broker","broker_url":"https://broker.example.com",)"
                        R"("ignoreVisibilities":true,"originalName":"my broker"})";
  std::string update = sb.Url("/rest/services/updateServiceBroker");
  // The refused attempt must leave the broker under its old name, because the next request renames
  // it from there.
  EXPECT_EQ(curl({"-H", auth, "-X", "PUT", "--data-binary", renamed, update}).status, 400);
  EXPECT_EQ(curl({"-H", auth, "-X", "PUT", "--data-binary", renamed, update + "?allowRename=true"})
                .status,
            200);
  // Asked through BSS after a change made through the console: both sides work on the same
  // brokers, and the old name is gone.
  EXPECT_EQ(curl({"-H", auth, bss + "/my%20broker"}).status, 404);
  EXPECT_EQ(curl({"-H", auth, bss + "/our%20broker"}).status, 200);

  // Deleted through BSS, with the name in a JSON body.
  EXPECT_EQ(curl({"-H", auth, "-X", "DELETE", "--data-binary", R"({"name":"our broker"})",
                  bss + "/our%20broker"})
                .status,
            204);
  Answer gone = curl({"-H", auth, bss + "/our%20broker"});
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(number(json(gone.body), "statusCode"), 404);

  // Templates and offerings.
  std::string tmpl = sb.Url("/rest/templates/my-template");
  EXPECT_EQ(curl({"-H", auth, "-X", "PUT", "--data-binary",
                  R"({"templateMetadataUrl":"https://example.com/t.json"})", tmpl})
                .status,
            201);
  Answer registry = curl({"-H", auth, sb.Url("/rest/templates/registry")});
  EXPECT_EQ(field(json(registry.body), "my-template"), "https://example.com/t.json");
  EXPECT_EQ(curl({"-H", auth, "-X", "DELETE", tmpl}).status, 204);
  // The second deletion finds nothing, which shows that the first one took effect.
  EXPECT_EQ(curl({"-H", auth, "-X", "DELETE", tmpl}).status, 404);
  EXPECT_EQ(curl({"-H", auth, "-X", "DELETE",
                  sb.Url("/rest/services/deleteServiceOffering/sandbox-offering-002")})
                .status,
            204);
  Answer list = curl({"-H", auth, sb.Url("/rest/v2/services?inline-relations-depth=1")});
  EXPECT_EQ(number(json(list.body), "total_results"), 2);
}

TEST(Sandbox, HomeFilesHoldALoginTheCliCanRead) {
  TempDir home;
  Sandbox sb({"--home", home.path()});
  ASSERT_GT(sb.port(), 0);
  std::string port = std::to_string(sb.port());
  std::string cf_path = home.path() + "/.cirrova/.cf/config.json";
  std::string cv_path = home.path() + "/.cirrova/config.json";

  sdk::configuration::CFConfigData cf;
  // The file is read with the SDK's own configuration class, so a layout it cannot parse fails
  // here before the single members are compared.
  ASSERT_TRUE(cf.Unmarshal(slurp(cf_path)).has_value());
  EXPECT_EQ(cf.ConfigVersion, 3);
  EXPECT_EQ(cf.Target, "http://api.localhost:" + port);
  EXPECT_FALSE(cf.APIVersion.empty());
  EXPECT_EQ(cf.AuthorizationEndpoint, "http://uaa.localhost:" + port);
  EXPECT_FALSE(cf.SSLDisabled);
  EXPECT_EQ(cf.Locale, "");
  EXPECT_EQ(sdk::configuration::NewUAATokenInfo(cf.AccessToken).Username,
            "sandbox.user@example.com");

  sdk::configuration::CVConfigData cv;
  ASSERT_TRUE(cv.Unmarshal(slurp(cv_path)).has_value());
  EXPECT_EQ(cv.IAMEndpoint, "http://iam.localhost:" + port);
  EXPECT_EQ(cv.ConsoleEndpoint, "");
  EXPECT_EQ(cv.RegionType, "public");
  // The region id has three parts with two colons between them; this takes the first part. Without
  // a colon the whole id would be compared, and the count below would fail.
  std::string cloud = cv.RegionID.substr(0, cv.RegionID.find(':'));
  EXPECT_NE(cloud, "orvane");
  EXPECT_EQ(std::count(cv.RegionID.begin(), cv.RegionID.end(), ':'), 2);
  EXPECT_EQ(cv.Locale, "");
  EXPECT_EQ(sdk::configuration::NewIAMTokenInfo(cv.IAMToken).IAMID, "iam-sandbox-0001");
  for (const std::string& path : {cf_path, cv_path}) {
    // The mask leaves only the permission bits. The mode must be exactly 0600, since the files
    // hold tokens that nobody but the owner should read.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }

  // The stored tokens are accepted by the services they are for.
  EXPECT_EQ(curl({"-H", "Authorization: " + cf.AccessToken,
                  sb.Url("/rest/v2/services?inline-relations-depth=1")})
                .status,
            200);
  EXPECT_EQ(curl({"-H", "Authorization: " + cv.IAMToken, sb.Url("/api/v1?include=*")}).status, 200);
}

TEST(Sandbox, ExpiredLoginIsRefusedUntilRefreshed) {
  TempDir home;
  // With a lifetime of 600 the access tokens count as issued 660 seconds ago, so the first request
  // is refused without any waiting in the test.
  Sandbox sb({"--home", home.path(), "--expired-login", "--token-ttl", "600"});
  ASSERT_GT(sb.port(), 0);
  sdk::configuration::CFConfigData cf;
  ASSERT_TRUE(cf.Unmarshal(slurp(home.path() + "/.cirrova/.cf/config.json")).has_value());
  std::string url = sb.Url("/rest/templates/registry");
  Answer refused = curl({"-H", "Authorization: " + cf.AccessToken, url});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(number(json(refused.body), "statusCode"), 401);

  // MakeLogin issues the refresh tokens at the current time even for an expired login, so this
  // grant succeeds and its access token is accepted.
  Answer renewed =
      curl({"-u", "cf:", "-d", "grant_type=refresh_token", "--data-urlencode",
            "refresh_token=" + cf.RefreshToken, "-d", "scope=", sb.Url("/oauth/token")});
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  Value tokens = json(renewed.body);
  EXPECT_EQ(curl({"-H", "Authorization: bearer " + field(tokens, "access_token"), url}).status,
            200);
}

TEST(Sandbox, ZeroTokenLifetimeAcceptsEachAccessTokenOnce) {
  TempDir home;
  Sandbox sb({"--home", home.path(), "--token-ttl", "0"});
  ASSERT_GT(sb.port(), 0);
  sdk::configuration::CFConfigData cf;
  ASSERT_TRUE(cf.Unmarshal(slurp(home.path() + "/.cirrova/.cf/config.json")).has_value());
  std::string url = sb.Url("/rest/templates/registry");
  // The login's token works once, then every request needs a refresh.
  EXPECT_EQ(curl({"-H", "Authorization: " + cf.AccessToken, url}).status, 200);
  // The first request put the token's "jti" into spent_, so the same token now counts as expired.
  EXPECT_EQ(curl({"-H", "Authorization: " + cf.AccessToken, url}).status, 401);
  // Two rounds with the same refresh token show that it is not used up here; only access tokens
  // work once. Each round has to yield a new access token, as the one before is spent.
  for (int i = 0; i < 2; ++i) {
    Answer renewed = curl({"-u", "cf:", "-d", "grant_type=refresh_token", "--data-urlencode",
                           "refresh_token=" + cf.RefreshToken, sb.Url("/oauth/token")});
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    std::string token = "Authorization: bearer " + field(json(renewed.body), "access_token");
    EXPECT_EQ(curl({"-H", token, url}).status, 200);
    EXPECT_EQ(curl({"-H", token, url}).status, 401);
  }
}

TEST(Sandbox, ZeroTokenLifetimeWithAnExpiredLoginRefusesItsFirstToken) {
  TempDir home;
  Sandbox sb({"--home", home.path(), "--token-ttl", "0", "--expired-login"});
  ASSERT_GT(sb.port(), 0);
  sdk::configuration::CFConfigData cf;
  ASSERT_TRUE(cf.Unmarshal(slurp(home.path() + "/.cirrova/.cf/config.json")).has_value());
  // The token has not been used yet, but its issue time lies before the start of the sandbox.
  // authorize refuses it for that reason, so it does not get even the single request that a zero
  // lifetime allows.
  EXPECT_EQ(
      curl({"-H", "Authorization: " + cf.AccessToken, sb.Url("/rest/templates/registry")}).status,
      401);
}

// Each refresh token works once; every request is logged with its answer's
// status, the path without its query.
TEST(Sandbox, RotatedRefreshTokensAndTheRequestLog) {
  TempDir home;
  std::string log = home.path() + "/requests.log";
  Sandbox sb({"--home", home.path(), "--rotate-refresh-tokens", "--request-log", log});
  ASSERT_GT(sb.port(), 0);
  sdk::configuration::CFConfigData cf;
  ASSERT_TRUE(cf.Unmarshal(slurp(home.path() + "/.cirrova/.cf/config.json")).has_value());
  sdk::configuration::CVConfigData cv;
  ASSERT_TRUE(cv.Unmarshal(slurp(home.path() + "/.cirrova/config.json")).has_value());

  // The query does nothing for the grant; it is there so that the log comparison at the end can
  // show that queries are left out.
  auto uaa = [&](const std::string& refresh) {
    return curl({"-u", "cf:", "-d", "grant_type=refresh_token", "--data-urlencode",
                 "refresh_token=" + refresh, sb.Url("/oauth/token?x=1")});
  };
  Answer first = uaa(cf.RefreshToken);
  ASSERT_EQ(first.status, 200) << first.body;
  Answer again = uaa(cf.RefreshToken);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(field(json(again.body), "error"), "invalid_grant");
  // Rotation hands out a new refresh token with each grant. The one from the first answer is
  // unused, so it works although its predecessor is spent.
  EXPECT_EQ(uaa(field(json(first.body), "refresh_token")).status, 200);

  auto iam = [&](const std::string& refresh) {
    return curl({"-u", "cv:sandbox-secret", "-d", "grant_type=refresh_token", "--data-urlencode",
                 "refresh_token=" + refresh, sb.Url("/identity/token")});
  };
  EXPECT_EQ(iam(cv.IAMRefreshToken).status, 200);
  Answer spent = iam(cv.IAMRefreshToken);
  EXPECT_EQ(spent.status, 400);
  EXPECT_EQ(field(json(spent.body), "errorCode"), "CVNIM0407E");

  // The whole file is compared, so a missing, extra or reordered line fails. The sandbox is still
  // running at this point, which means that lines must reach the file without waiting for its
  // exit.
  EXPECT_EQ(slurp(log),
            "POST /oauth/token 200\n"
            "POST /oauth/token 400\n"
            "POST /oauth/token 200\n"
            "POST /identity/token 200\n"
            "POST /identity/token 400\n");
}

TEST(Sandbox, NoBssSendsBrokersToTheConsole) {
  Sandbox sb({"--no-bss"});
  ASSERT_GT(sb.port(), 0);
  std::string auth = "Authorization: " + uaaLogin(sb);
  Answer info = curl({"-H", auth, sb.Url("/info")});
  ASSERT_EQ(info.status, 200);
  // /info itself is still served under --no-bss, and that is how a client learns that brokers have
  // to go through the console.
  Value supports = *json(info.body).AsObject().Find("supports");
  EXPECT_FALSE(supports.AsObject().Find("service_broker_cli")->AsBool());
  // The broker exists, so the 501 means that this interface is off; a 404 would mean an unknown
  // name. The console finds the same broker just below.
  EXPECT_EQ(
      curl({"-H", auth, sb.Url("/crv/provisioning/catalog/v2/serviceBrokers/sandbox-cf-broker")})
          .status,
      501);
  EXPECT_EQ(
      curl({"-H", auth, sb.Url("/rest/services/getServiceBrokerInfo/sandbox-cf-broker")}).status,
      200);
}

TEST(Sandbox, HomeWithALoginElsewhereIsLeftAlone) {
  TempDir home;
  fs::create_directories(home.path() + "/.cirrova/.cf");
  std::string cf_path = home.path() + "/.cirrova/.cf/config.json";
  // The target points at another host, which marks the file as a login that does not belong to
  // this sandbox.
  std::string original = R"({"ConfigVersion": 3, "Target": "https://api.example.com"})";
  std::ofstream(cf_path) << original;
  Sandbox sb({"--home", home.path()});
  EXPECT_EQ(sb.port(), 0) << "no ready line";
  auto [status, err] = sb.Stop();
  // 1 is the status for a start that was refused; a bad command line ends with 2, as the last test
  // checks.
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("https://api.example.com"), std::string::npos) << err;
  EXPECT_EQ(slurp(cf_path), original);
  // The second file must not appear either: the refusal has to come before anything is written, or
  // the home would hold a mix of two logins.
  EXPECT_FALSE(fs::exists(home.path() + "/.cirrova/config.json"));
}

TEST(Sandbox, TlsServesWithASelfSignedCertificate) {
  TempDir home;
  std::string cert = home.path() + "/sandbox.pem";
  Sandbox sb({"--tls", "--cert-out", cert, "--home", home.path()});
  ASSERT_GT(sb.port(), 0);
  // 60 is curl's exit status for a certificate that it cannot verify against its known
  // authorities.
  Answer untrusted = curl({sb.Url("/", "https")});
  EXPECT_EQ(untrusted.curl_exit, 60) << "the certificate is not trusted by default";
  // Trusted, it names the service hosts (resolved here to 127.0.0.1 only).
  std::string port = std::to_string(sb.port());
  Answer trusted = curl({"--cacert", cert, "--resolve", "console.localhost:" + port + ":127.0.0.1",
                         "https://console.localhost:" + port + "/"});
  EXPECT_EQ(trusted.status, 200) << trusted.raw;
  sdk::configuration::CFConfigData cf;
  ASSERT_TRUE(cf.Unmarshal(slurp(home.path() + "/.cirrova/.cf/config.json")).has_value());
  // Without --tls this setting is false, as the test of the home files checks.
  EXPECT_TRUE(cf.SSLDisabled);
  EXPECT_EQ(cf.Target, "https://api.localhost:" + port);
}

TEST(Sandbox, LatencyDelaysEachAnswerWithoutQueueing) {
  Sandbox sb({"--latency", "400"});
  ASSERT_GT(sb.port(), 0);
  std::string url = sb.Url("/");
  auto start = std::chrono::steady_clock::now();
  // Each transfer opens its own connection at once. The four outputs may be mixed, so only their
  // status lines are counted and the parsed members are left aside.
  Answer a = curl({"-Z", "--parallel-immediate", "--parallel-max", "4", url, url, url, url});
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(a.curl_exit, 0);
  EXPECT_EQ(count(a.raw, "HTTP/1.1 200"), 4);
  EXPECT_GE(elapsed, std::chrono::milliseconds(400));
  // Served one after another, four answers would take 1.6 s at least.
  EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
}

TEST(Sandbox, FaultWithAPeriodHitsOnlyEveryNthMatchingRequest) {
  // The rule counts 0 to 6 for the seven requests, and 0, 3 and 6 are divisible by 3, so the 1st,
  // 4th and 7th fail. The login goes to /identity and does not count.
  Sandbox sb({"--fault", "/api/v1=status:503@3"});
  ASSERT_GT(sb.port(), 0);
  std::string iam = iamLogin(sb);
  std::vector<int> statuses;
  for (int i = 0; i < 7; ++i) {
    statuses.push_back(curl({"-H", "Authorization: " + iam, sb.Url("/api/v1?include=*")}).status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{503, 200, 200, 503, 200, 200, 503}));
}

// With a probability, a fault hits about that share of the matching
// requests, the same ones again for the same seed.
TEST(Sandbox, AProbableFaultIsRepeatableWithItsSeed) {
  // Each call starts a new process, so the generator begins again from the seed. The requests are
  // sent one after another, which ties each draw to the same request in every run.
  auto statuses = [](const std::string& seed) {
    Sandbox sb({"--fault", "/api/v1=status:503%30", "--seed", seed});
    std::string iam = iamLogin(sb);
    std::string pattern;
    for (int i = 0; i < 40; ++i) {
      int status = curl({"-H", "Authorization: " + iam, sb.Url("/api/v1?include=*")}).status;
      // '?' marks an answer that is neither the fault nor a success, such as a failed login, so
      // that it cannot pass for part of the pattern.
      pattern.push_back(status == 503 ? 'x' : status == 200 ? '.' : '?');
    }
    return pattern;
  };
  std::string first = statuses("7");
  EXPECT_EQ(first.find('?'), std::string::npos) << first;
  auto faults = std::count(first.begin(), first.end(), 'x');
  // 30 percent of 40 requests is 12 on average. The bounds are wide because they only need to rule
  // out a fault that hits almost never or almost every time.
  EXPECT_GE(faults, 3) << first;
  EXPECT_LE(faults, 24) << first;
  EXPECT_EQ(statuses("7"), first);
  EXPECT_NE(statuses("8"), first);
}

// From the Nth matching request on, every matching request fails for the
// outage's time; the others pass all along.
TEST(Sandbox, AnOutageBeginsAtTheNthRequestAndEnds) {
  // The first rule names no kind and so uses status 503. The login touches neither prefix, so the
  // first request to /api/v1 is number 1.
  Sandbox sb({"--outage", "/api/v1=3:600", "--outage", "/rest/v2/services=1:60000:reset"});
  std::string iam = iamLogin(sb);
  auto get = [&] { return curl({"-H", "Authorization: " + iam, sb.Url("/api/v1?include=*")}); };
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) statuses.push_back(get().status);
  // Requests 1 and 2 pass, the third starts the outage and is hit by it, and the fourth still
  // falls within its 600 ms.
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 503, 503}));
  // 700 ms is longer than the outage, which runs from the third request and is not prolonged by
  // the fourth.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(get().status, 200);
  // Another prefix, another outage, another kind.
  EXPECT_EQ(curl({sb.Url("/rest/v2/services")}).status, 0);
}

TEST(Sandbox, BadCommandLinesAreRefused) {
  // Only the first list needs its type spelled out, as the type of the others follows from it.
  // args is a copy, so the program name can be inserted below.
  for (std::vector<std::string> args : {std::vector<std::string>{"--fault", "/x=explode"},
                                        {"--fault", "/x=reset@0"},
                                        {"--fault", "/x=reset@"},
                                        {"--fault", "/x=reset@two"},
                                        {"--fault", "x=reset"},
                                        {"--fault", "/x=status:99"},
                                        {"--fault", "/x=reset%101"},
                                        {"--fault", "/x=reset%"},
                                        {"--seed", "-1"},
                                        {"--outage", "/x=3"},
                                        {"--outage", "/x=0:100"},
                                        {"--outage", "/x=3:100:explode"},
                                        {"--outage", "x=3:100"},
                                        {"--page-size", "0"},
                                        {"--latency"},
                                        {"--cert-out", "/tmp/x.pem"},
                                        {"--bogus"}}) {
    args.insert(args.begin(), SANDBOX_BIN);
    // spawn is used directly, since no ready line is expected here. The reads return when the
    // process has ended by itself, which a refused command line must cause.
    Spawned p = spawn(args);
    readAll(p.out);
    std::string err = readAll(p.err);
    int status = 0;
    waitpid(p.pid, &status, 0);
    // 2 is the status for a usage error. args[0] is now the program, so args[1] names the option
    // at fault in the message.
    EXPECT_EQ(WEXITSTATUS(status), 2) << args[1];
    EXPECT_NE(err.find("usage:"), std::string::npos) << err;
  }
}

}  // namespace
