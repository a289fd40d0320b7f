// What every catalog command shares: it keeps the terminal and the plug-in
// context that Setup hands over.
#pragma once

#include "plugin/command/command.h"

namespace plugin::commands {

class BaseCommand : public command::Command {
 public:
  void Setup(sdk::terminal::UI& ui, sdk::plugin::PluginContext& context) override {
    ui_ = &ui;
    context_ = &context;
  }

 protected:
  // ErrInvalidUsage unless the command line has exactly `count` positional
  // arguments.
  static sdk::Result<> requireArgs(const sdk::cli::Context& context, size_t count);
  // The failure of a command whose behaviour this build does not have yet.
  sdk::Result<> notAvailable() const;

  sdk::terminal::UI* ui_ = nullptr;
  sdk::plugin::PluginContext* context_ = nullptr;
};

}  // namespace plugin::commands
