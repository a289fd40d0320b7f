// console-api: shows, sets or unsets the console API endpoint that the broker,
// offering and template commands talk to.

#include "plugin/api/services.h"
#include "plugin/commands/base_command.h"
#include "plugin/errors/errors.h"
#include "plugin/helpers/endpoint.h"
#include "plugin/i18n/i18n.h"
#include "sdk/terminal/colors.h"

namespace plugin::commands {

using i18n::T;
using sdk::terminal::CommandColor;
using sdk::terminal::EntityNameColor;

namespace {

constexpr std::string_view kEndpointKey = "ConsoleApiEndpoint";
constexpr std::string_view kSkipKey = "ConsoleApiSkipSSLValidation";

// Shows, sets (after one probe request) or removes the saved console API
// endpoint. Makes no login check.
class ConsoleAPI final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& parsed) override;

 private:
  sdk::Result<> setAPIEndpoint(const std::string& typed, bool skip);
};

CommandMetadata ConsoleAPI::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "console-api",
      .Description = T("Set or view targeted console API endpoint"),
      .Usage = T("cirrova catalog console-api [API_ENDPOINT] [--unset] [--skip-ssl-validation]"),
      .Flags = {sdk::cli::Flag::Bool("unset", T("Remove console api endpoint targeting")),
                sdk::cli::Flag::Bool("skip-ssl-validation",
                                     T("Skip verification of the API endpoint. Not recommended!"))},
  };
}

sdk::Result<> ConsoleAPI::Run(const sdk::cli::Context& parsed) {
  auto& config = context().PluginConfig();
  if (parsed.Bool("unset")) {
    ui().Say(T("Unsetting console api endpoint..."));
    if (auto r = config.Erase(kEndpointKey); !r) return r;
    if (auto r = config.Erase(kSkipKey); !r) return r;
    ui().Ok();
    ui().Say("\n" + T("No console api endpoint set."));
    return {};
  }
  bool skip = parsed.Bool("skip-ssl-validation");
  const auto& args = parsed.Args();
  if (args.size() == 1) return setAPIEndpoint(args[0], skip);
  if (args.size() >= 2) return sdk::Fail(errors::ErrInvalidUsage());
  if (!config.Exists(kEndpointKey)) {
    ui().Say(T("No console api endpoint set. Use '{{.Command}}' to set a console endpoint.",
               {{"Command", CommandColor("cv catalog console-api")}}));
    return {};
  }
  auto saved = config.GetString(kEndpointKey);
  if (!saved) return sdk::Fail(saved.error());
  ui().Say(T("Console API endpoint: ") + EntityNameColor(*saved));
  return {};
}

sdk::Result<> ConsoleAPI::setAPIEndpoint(const std::string& typed, bool skip) {
  ui().Say(T("Setting console api endpoint to {{.Endpoint}}...",
             {{"Endpoint", EntityNameColor(typed)}}));
  std::string endpoint = helpers::NormalizeEndpoint(typed);
  // One plain request to the endpoint itself: any failure, or an answer
  // outside 2xx, leaves the saved setting as it was.
  auto probe = api::NewConsoleProbeClient(skip, context());
  auto request = sdk::rest::GetRequest(endpoint);
  if (auto outcome = probe.Do(request); !outcome) return sdk::Fail(*outcome.error);
  auto& config = context().PluginConfig();
  if (auto r = config.Set(kEndpointKey, endpoint); !r) return r;
  if (auto r = config.Set(kSkipKey, skip); !r) return r;
  ui().Ok();
  ui().Say(T("Console API endpoint: ") + EntityNameColor(endpoint));
  return {};
}

}  // namespace

std::unique_ptr<Command> NewConsoleAPI() { return std::make_unique<ConsoleAPI>(); }

}  // namespace plugin::commands
