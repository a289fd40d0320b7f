// Process entry: the start-up steps every run needs, then the SDK's start
// routine with the one catalog plug-in.
#include <malloc.h>

#include <string_view>

#include "plugin/catalog_plugin.h"
#include "plugin/commands/dispatch.h"
#include "plugin/i18n/i18n.h"
#include "sdk/configuration/paths.h"
#include "sdk/http/curl_transport.h"
#include "sdk/plugin/plugin.h"
#include "sdk/terminal/colors.h"

int main(int argc, char** argv) {
  // A run is short and its memory is soon needed again once freed (the pages
  // of a long list, one after another): handing it back to the system only
  // to have it faulted in anew costs more than keeping it, so the heap is
  // never trimmed and grows in large steps. Only touched pages are resident.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  // Every command of the plug-in talks to the platform (the metadata and
  // help do not): the HTTP library, slower to load than the rest of
  // start-up, starts loading now while the translations and the host files
  // are read.
  if (argc > 1) {
    const std::string_view first = argv[1];
    if (first != "SendMetadata" && first != "help" && !first.starts_with('-')) {
      sdk::http::LoadInBackground();
    }
  }
  sdk::configuration::InitCirrovaTmpDir();
  plugin::i18n::Startup();
  sdk::terminal::InitColorSupport();
  plugin::commands::CommandHelpHeadings();

  plugin::CatalogPlugin catalog;
  const int status = sdk::plugin::Start(catalog, argc, argv);
  sdk::http::FinishLoading();
  return status;
}
