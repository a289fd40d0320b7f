#include "plugin/commands/dispatch.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>

#include "plugin/api/seam.h"
#include "plugin/api/templates.h"
#include "sdk/configuration/core_config.h"
#include "sdk/terminal/input.h"
#include "tests/support/temp_home.h"

namespace plugin::commands {
namespace {

// An allocation that fails in a command is told like any other failure of
// it: the process does not abort.
TEST(Dispatch, AllocationFailureIsAnOrdinaryFailure) {
  testsupport::TempDir dir;
  dir.Write("cf.json", "{}");
  dir.Write("cv.json", "{}");
  auto core = sdk::configuration::NewCoreConfigFromPath(
      (dir.Path() / "cf.json").string(), (dir.Path() / "cv.json").string(),
      [](const sdk::Error&) {});
  auto context = sdk::plugin::CreatePluginContext((dir.Path() / "plugin").string(), std::move(core));
  api::ScopedFake<api::Templates> fake(
      [](sdk::plugin::PluginContext&) -> std::unique_ptr<api::Templates> {
        throw std::bad_alloc();
      });
  std::ostringstream out, err;
  auto ui = sdk::terminal::NewUI(std::make_unique<sdk::terminal::StringInput>(""), out);
  EXPECT_EQ(Dispatch({"template-registry"}, *ui, *context, err), 1);
  EXPECT_EQ(out.str(), "FAILED\nNot enough memory to finish the command.\n\n");
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace plugin::commands
