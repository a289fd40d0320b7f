#include <unistd.h>

#include <cerrno>

#include "sdk/i18n/i18n.h"
#include "sdk/plugin/plugin.h"

namespace sdk::plugin {
namespace {

void writeStdout(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // errors while writing the metadata are ignored
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

int Start(Plugin& plugin, int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return Run(plugin, args);
}

int Run(Plugin& plugin, const std::vector<std::string>& args) {
  if (args.size() == 1 && args.front() == "SendMetadata") {
    writeStdout(EncodeMetadata(plugin.GetMetadata()));
    return 0;
  }
  auto context = GetPluginContext(plugin.GetMetadata().Name);
  i18n::SetLocale(context->Locale());
  return plugin.Run(*context, args);
}

}  // namespace sdk::plugin
