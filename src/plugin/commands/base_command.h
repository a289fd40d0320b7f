// What every catalog command shares: it keeps the terminal and the plug-in
// context that Setup hands over, checks its positional arguments, and makes
// its API operations through the seam that tests replace with fakes.
#pragma once

#include <memory>
#include <utility>

#include "plugin/commands/command.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/terminal/ui.h"

namespace plugin::commands {

class BaseCommand : public Command {
 public:
  void Setup(sdk::terminal::UI& ui, sdk::plugin::PluginContext& context,
             sdk::Result<Output> output) override {
    ui_ = &ui;
    context_ = &context;
    output_ = std::move(output);
    makeOperations();
  }

 protected:
  // Called by Setup once the terminal and the context are set: where a
  // command makes its API operations (through api::Make, so that tests can
  // hand it fakes).
  virtual void makeOperations() {}

  // ErrInvalidUsage unless the command line has exactly `count` positional
  // arguments.
  static sdk::Result<> requireArgs(const sdk::cli::Context& context, size_t count);
  // The same, the first argument naming what the command works on (a
  // broker, an offering, a template): an empty one names nothing, and in a
  // request path it would address the whole list.
  static sdk::Result<> requireName(const sdk::cli::Context& context, size_t count);
  // For a command that takes --output: the usage error of a value other than
  // json, which the command returns after its own argument rules.
  sdk::Result<> requireOutput() const;
  // Whether the command prints one JSON document (--output json).
  bool json() const { return output_ == Output::kJSON; }

  sdk::terminal::UI& ui() const { return *ui_; }
  sdk::plugin::PluginContext& context() const { return *context_; }

 private:
  sdk::terminal::UI* ui_ = nullptr;
  sdk::plugin::PluginContext* context_ = nullptr;
  sdk::Result<Output> output_ = Output::kText;
};

}  // namespace plugin::commands
