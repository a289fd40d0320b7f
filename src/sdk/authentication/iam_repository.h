// The IAM token client: one form-encoded POST per grant to the configured
// IAM token endpoint, asking for a UAA token along with the IAM token, and
// the IAM error object turned into an invalid-token or remote server error.
#pragma once

#include <string>

#include "sdk/authentication/token.h"
#include "sdk/configuration/token_info.h"
#include "sdk/rest/client.h"

namespace sdk::authentication {

struct IAMConfig {
  std::string TokenEndpoint;  // full URL of the token service
};

// What an IAM grant returns: the IAM token and the UAA token issued with it.
struct IAMTokens {
  Token IAM;
  Token UAA;
};

class IAMAuthRepository {
 public:
  IAMAuthRepository(IAMConfig config, rest::Client client);

  Result<IAMTokens> AuthenticatePassword(const std::string& username, const std::string& password);
  Result<IAMTokens> AuthenticateAPIKey(const std::string& api_key);
  Result<IAMTokens> AuthenticateSSO(const std::string& passcode);
  Result<IAMTokens> RefreshToken(const std::string& refresh_token);
  // RefreshToken, a failure told as a RenewalFailure: IAM refused the client
  // when it answered 401, the grant when it called the token invalid or
  // refused the grant's own credentials.
  Result<IAMTokens> Renew(const std::string& refresh_token);
  Result<IAMTokens> LinkAccounts(const std::string& refresh_token,
                                 const configuration::AccountsInfo& accounts);

 private:
  using Fields = std::vector<std::pair<std::string, std::string>>;
  Result<IAMTokens> getToken(const Fields& fields);

  IAMConfig config_;
  rest::Client client_;
};

IAMAuthRepository NewIAMAuthRepository(IAMConfig config, rest::Client client);

}  // namespace sdk::authentication
