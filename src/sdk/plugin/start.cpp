#include <cerrno>
#include <string>

#include "sdk/common/stop.h"
#include "sdk/common/strings.h"
#include "sdk/i18n/i18n.h"
#include "sdk/plugin/plugin.h"
#include "sdk/terminal/std_streams.h"

namespace sdk::plugin {
namespace {

void stopOnOutOfMemory() {
  sdk::StopOnOutOfMemory(i18n::T("Not enough memory to finish the command."));
}

// The exit status once standard output is written out: output that could
// not be written makes a success a failure, told on standard error. A reader
// that went away (a closed pipe, as with "| head -1") only wanted less: that
// ends quietly.
int finishOutput(int status) {
  int error = terminal::FinishStdOut();
  if (error == 0 || error == EPIPE) return status;
  terminal::StdErr() << i18n::T("Could not write to standard output: {{.Error}}",
                                {{"Error", sdk::SystemReason(error)}}) +
                            "\n";
  return status == 0 ? 1 : status;
}

}  // namespace

int Start(Plugin& plugin, int argc, char** argv) {
  terminal::OpenStandardDescriptors();
  stopOnOutOfMemory();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return finishOutput(Run(plugin, args));
}

int Run(Plugin& plugin, const std::vector<std::string>& args) {
  if (args.size() == 1 && args.front() == "SendMetadata") {
    terminal::StdOut() << EncodeMetadata(plugin.GetMetadata());
    return 0;
  }
  auto context = GetPluginContext(plugin.GetMetadata().Name);
  i18n::SetLocale(context->Locale());
  stopOnOutOfMemory();
  return plugin.Run(*context, args);
}

}  // namespace sdk::plugin
