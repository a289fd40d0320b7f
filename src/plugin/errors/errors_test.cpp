#include "plugin/errors/errors.h"

#include <gtest/gtest.h>

namespace plugin::errors {
namespace {

TEST(Errors, KindsAreToldApartByIdentityNotText) {
  EXPECT_TRUE(ErrInvalidUsage().Is(kInvalidUsage));
  EXPECT_EQ(ErrInvalidUsage().Text(), "invalid usage");
  sdk::Error lookalike("invalid usage");
  EXPECT_FALSE(lookalike.Is(kInvalidUsage));

  sdk::Error missing = NewModelNotFoundError("Service broker 'x' was not found.");
  EXPECT_TRUE(missing.Is(kModelNotFoundError));
  EXPECT_EQ(missing.Text(), "Service broker 'x' was not found.");
}

TEST(Errors, ServerErrorTextHasThreeLines) {
  sdk::Error e = NewServerError(404, "gone");
  EXPECT_TRUE(e.Is(kServerError));
  EXPECT_EQ(e.Text(), "Error response from server.\nStatus code: 404\nDescription: gone.");
  ASSERT_NE(e.As<ServerError>(), nullptr);
  EXPECT_EQ(e.As<ServerError>()->StatusCode, 404);
  EXPECT_EQ(e.As<ServerError>()->Message, "gone");
}

}  // namespace
}  // namespace plugin::errors
