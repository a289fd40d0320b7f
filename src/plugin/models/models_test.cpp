/*
 * Checks the JSON field tables in both directions, by decoding a user's broker description and by
 * encoding a service identification.
 */
#include "plugin/models/models.h"

#include <gtest/gtest.h>

#include "sdk/json/record.h"

namespace plugin::models {
namespace {

// Broker_URL differs in letter case from the table's broker_url and extra has no field at all, yet
// the decode succeeds and fills URL.
TEST(ServiceBrokerParams, ReadsTheUsersJsonWithItsKeys) {
  ServiceBrokerParams params;
  auto r = sdk::json::DecodeRecord(
      std::string_view(
          R"({"name":"b1","Broker_URL":"https://b.example","auth_username":"u","auth_password":"p",
          "owningOrganization":"org","ignoreVisibilities":true,
          "visibilities":[{"organization_name":"o1"},{"organization_name":"o2"}],"extra":1})"),
      params);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(params.Name, "b1");
  EXPECT_EQ(params.URL, "https://b.example");
  EXPECT_EQ(params.AuthPassword, "p");
  EXPECT_EQ(params.Organization, "org");
  EXPECT_TRUE(params.IgnoreVisibilities);
  ASSERT_EQ(params.Visibilities.size(), 2u);
  EXPECT_EQ(params.Visibilities[1].Orgnization, "o2");

  // A number where the field is a string fails the decode; it is not turned into text.
  ServiceBrokerParams wrong;
  EXPECT_FALSE(sdk::json::DecodeRecord(std::string_view(R"({"name": 5})"), wrong));
}

TEST(ServiceIdentification, WritesItsJsonKeys) {
  EXPECT_EQ(sdk::json::EncodeRecord(ServiceIdentification{"svc", "id-1"}, false),
            R"({"service_name":"svc","service_id":"id-1"})");
}

}  // namespace
}  // namespace plugin::models
