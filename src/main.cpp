// Process entry: the start-up steps every run needs, then the SDK's start
// routine with the one catalog plug-in.
#include "plugin/catalog_plugin.h"
#include "plugin/commands/dispatch.h"
#include "plugin/i18n/i18n.h"
#include "sdk/configuration/paths.h"
#include "sdk/plugin/plugin.h"
#include "sdk/terminal/colors.h"

int main(int argc, char** argv) {
  sdk::configuration::InitCirrovaTmpDir();
  plugin::i18n::Startup();
  sdk::terminal::InitColorSupport();
  plugin::commands::CommandHelpHeadings();

  plugin::CatalogPlugin catalog;
  return sdk::plugin::Start(catalog, argc, argv);
}
