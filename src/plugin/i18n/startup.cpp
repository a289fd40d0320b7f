// Start-up of the plug-in's translations. Kept apart from the translation
// function so that code using only T does not link the host configuration.
#include "plugin/i18n/i18n.h"

namespace plugin::i18n {

void Startup() {
  // The host files are only consulted for the locale: a missing or broken
  // file must not stop the start-up, so every failure is ignored here.
  auto config = sdk::configuration::NewCoreConfig([](const sdk::Error&) {});
  sdk::i18n::OsDetector detector;
  Init(*config, detector);
}

}  // namespace plugin::i18n
