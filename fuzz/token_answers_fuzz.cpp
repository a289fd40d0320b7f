// Hostile answers of the token services, read by the real token clients: UAA
// and IAM grants and refreshes, the UAA disconnect, and the error objects of
// both services. Whatever the answer holds: no crash, every failure has a
// text, and tokens come back only from a success status (an error status is
// never taken for a grant, whatever its body says).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/canned_answers.h"
#include "sdk/authentication/iam_repository.h"
#include "sdk/authentication/uaa_repository.h"
#include "sdk/configuration/core_config.h"
#include "sdk/rest/client.h"

namespace {

using fuzzing::expect;
namespace auth = sdk::authentication;

const std::vector<std::string_view> kOperations = {
    "uaa-refresh", "uaa-password", "uaa-connect-iam", "uaa-disconnect",
    "iam-refresh", "iam-apikey",   "iam-link",
};

// The UAA repository reads its endpoint from the host files.
const sdk::configuration::Reader& uaaConfig() {
  static std::unique_ptr<sdk::configuration::ReadWriter> config = [] {
    auto dir = fuzzing::MakeScratchDir();
    auto core = sdk::configuration::NewCoreConfigFromPath(
        (dir / "cf.json").string(), (dir / "cv.json").string(), [](const sdk::Error&) {});
    core->SetAuthenticationEndpoint("http://uaa.invalid");
    fuzzing::expect(core->AuthenticationEndpoint() == "http://uaa.invalid");
    std::filesystem::remove_all(dir);
    return core;
  }();
  return *config;
}

template <class T>
void check(const sdk::Result<T>& result, const fuzzing::CannedTransport& transport,
           const std::vector<fuzzing::Answer>& answers) {
  if (!result) {
    expect(!result.error().Text().empty());
    return;
  }
  // Success needs a success answer: the one exchange made, status 2xx.
  expect(transport.Served() == 1);
  int status = answers.front().status;
  expect(status >= 200 && status <= 299);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto script = fuzzing::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size),
                                     kOperations);
  std::vector<fuzzing::Answer> answers = script.answers;
  auto transport = std::make_shared<fuzzing::CannedTransport>(std::move(script.answers));
  sdk::rest::Client client(fuzzing::CannedClient(transport));
  std::string_view operation = kOperations[script.operation];

  if (operation.starts_with("uaa-")) {
    auto uaa = auth::NewUAARepository(uaaConfig(), client);
    if (operation == "uaa-refresh") {
      check(uaa.RefreshToken("refresh"), *transport, answers);
    } else if (operation == "uaa-password") {
      check(uaa.AuthenticatePassword("user", "password"), *transport, answers);
    } else if (operation == "uaa-connect-iam") {
      check(uaa.AuthenticateSSOAndConnectIAM("passcode", "iam"), *transport, answers);
    } else {
      check(uaa.DisconnectIAM("bearer token"), *transport, answers);
    }
  } else {
    auto iam =
        auth::NewIAMAuthRepository({.TokenEndpoint = "http://iam.invalid/identity/token"}, client);
    if (operation == "iam-refresh") {
      check(iam.RefreshToken("refresh"), *transport, answers);
    } else if (operation == "iam-apikey") {
      check(iam.AuthenticateAPIKey("key"), *transport, answers);
    } else {
      check(iam.LinkAccounts("refresh", {.AccountID = "a", .IMSAccountID = "i"}), *transport,
            answers);
    }
  }

  // The stored form of whatever token came back is computed without fault.
  auth::Token token{std::string(reinterpret_cast<const char*>(data), size), "r", " bearer\t"};
  (void)token.Full();
  return 0;
}
