// Claims read out of a stored access token without verifying it: the IAM
// id, e-mail and account ids of an IAM token, the user name, e-mail and user
// id of a UAA token. A token that cannot be read gives an empty record.
#pragma once

#include <string>
#include <string_view>

namespace sdk::configuration {

struct AccountsInfo {
  std::string AccountID;     // "bss"
  std::string IMSAccountID;  // "ims"
  friend bool operator==(const AccountsInfo&, const AccountsInfo&) = default;
};

struct IAMTokenInfo {
  std::string IAMID;      // "iam_id"
  std::string UserEmail;  // "email"
  AccountsInfo Accounts;  // "account"
  friend bool operator==(const IAMTokenInfo&, const IAMTokenInfo&) = default;
};

struct UAATokenInfo {
  std::string Username;  // "user_name"
  std::string Email;     // "email"
  std::string UserGUID;  // "user_id"
  friend bool operator==(const UAATokenInfo&, const UAATokenInfo&) = default;
};

// `token` is the stored form: a type word, one space, then header.payload.
// signature with a standard-base64 payload (padding optional). Never fail.
IAMTokenInfo NewIAMTokenInfo(std::string_view token);
UAATokenInfo NewUAATokenInfo(std::string_view token);

}  // namespace sdk::configuration
