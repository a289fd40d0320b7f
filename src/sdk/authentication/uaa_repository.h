// The UAA token client: one form-encoded POST per grant to the host's
// authorization endpoint, with the UAA client's Basic credentials, and the
// UAA error object turned into an invalid-token or remote server error.
#pragma once

#include <string>

#include "sdk/authentication/token.h"
#include "sdk/configuration/core_config.h"
#include "sdk/rest/client.h"

namespace sdk::authentication {

class UAARepository {
 public:
  // `config` must outlive the repository; its AuthenticationEndpoint is read
  // for every request. The client is shared, not owned.
  UAARepository(const configuration::Reader& config, rest::Client client);

  Result<Token> AuthenticatePassword(const std::string& username, const std::string& password);
  Result<Token> AuthenticatePasswordAndConnectIAM(const std::string& username,
                                                  const std::string& password,
                                                  const std::string& iam_token);
  Result<Token> AuthenticateSSO(const std::string& passcode);
  Result<Token> AuthenticateSSOAndConnectIAM(const std::string& passcode,
                                             const std::string& iam_token);
  Result<Token> AuthenticateAPIKey(const std::string& api_key);
  Result<Token> AuthenticateWithIAMToken(const std::string& iam_token);
  Result<Token> RefreshToken(const std::string& refresh_token);
  // RefreshToken, a failure told as a RenewalFailure: UAA refused the grant
  // when it called the token invalid or the grant invalid, or answered 401.
  Result<Token> Renew(const std::string& refresh_token);
  // POST <endpoint>/oauth/token/disconnect, no body, Authorization = `token`.
  Result<void> DisconnectIAM(const std::string& token);

 private:
  using Fields = std::vector<std::pair<std::string, std::string>>;
  Result<Token> getToken(const Fields& fields);
  Result<Token> getTokenAndConnectIAM(Fields fields, const std::string& iam_token);
  Result<void> sendRequest(rest::Request& request, const rest::ResultTarget& result);

  const configuration::Reader& config_;
  rest::Client client_;
};

UAARepository NewUAARepository(const configuration::Reader& config, rest::Client client);

}  // namespace sdk::authentication
