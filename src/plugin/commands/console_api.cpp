// console-api: shows, sets or unsets the console API endpoint that the broker,
// offering and template commands talk to.

#include <optional>

#include "plugin/api/services.h"
#include "plugin/client/client.h"
#include "plugin/commands/base_command.h"
#include "plugin/commands/output.h"
#include "plugin/errors/errors.h"
#include "plugin/helpers/endpoint.h"
#include "plugin/helpers/settings.h"
#include "plugin/i18n/i18n.h"
#include "sdk/json/record.h"
#include "sdk/json/value.h"
#include "sdk/terminal/colors.h"

namespace plugin::commands {

using i18n::T;
using sdk::terminal::CommandColor;
using sdk::terminal::EntityNameColor;

namespace {

constexpr std::string_view kEndpointKey = "ConsoleApiEndpoint";
constexpr std::string_view kSkipKey = "ConsoleApiSkipSSLValidation";

// The saved endpoint as the JSON output shows it: a string, or null when
// none is saved.
struct EndpointDocument {
  sdk::json::Value endpoint;
};
void VisitFields(EndpointDocument& r, auto&& field) { field("endpoint", r.endpoint); }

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
      .Usage = T("cirrova catalog console-api [API_ENDPOINT] [--unset] [--skip-ssl-validation]") +
               std::string(kOutputUsage),
      .Flags = {sdk::cli::Flag::Bool("unset", T("Remove console api endpoint targeting")),
                sdk::cli::Flag::Bool("skip-ssl-validation",
                                     T("Skip verification of the API endpoint. Not recommended!")),
                OutputFlag()},
  };
}

sdk::Result<> ConsoleAPI::Run(const sdk::cli::Context& parsed) {
  auto& config = context().PluginConfig();
  // Only the form that shows the endpoint has a document to give; the
  // forms that change it refuse --output before they change anything.
  const bool shows = !parsed.Bool("unset") && parsed.Args().empty();
  if (!shows && parsed.IsSet("output")) {
    return sdk::Fail(errors::NewInvalidUsage(
        T("--output is only accepted when the endpoint is shown, without API_ENDPOINT or "
          "--unset.")));
  }
  if (auto r = requireOutput(); !r) return r;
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
  std::optional<std::string> saved;
  if (config.Exists(kEndpointKey)) {
    auto value = config.GetString(kEndpointKey);
    if (!value) return sdk::Fail(value.error());
    saved = std::move(*value);
  }
  if (json()) {
    EndpointDocument document;
    if (saved) document.endpoint = *saved;
    ui().Say(sdk::json::EncodeRecord(document, /*indent=*/true));
    return {};
  }
  if (!saved) {
    ui().Say(T("No console api endpoint set. Use '{{.Command}}' to set a console endpoint.",
               {{"Command", CommandColor("cv catalog console-api")}}));
    return {};
  }
  ui().Say(T("Console API endpoint: ") + EntityNameColor(*saved));
  return {};
}

sdk::Result<> ConsoleAPI::setAPIEndpoint(const std::string& typed, bool skip) {
  ui().Say(T("Setting console api endpoint to {{.Endpoint}}...",
             {{"Endpoint", EntityNameColor(typed)}}));
  std::string endpoint = helpers::NormalizeEndpoint(typed);
  // One plain request to the endpoint itself: any failure, or an answer
  // outside 2xx, leaves the saved setting as it was.
  auto probe = api::NewConsoleProbeClient(endpoint, skip, context());
  auto request = sdk::rest::GetRequest(endpoint);
  if (auto outcome = probe.Do(request); !outcome) {
    return sdk::Fail(client::WithCertificateHint(*outcome.error));
  }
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
