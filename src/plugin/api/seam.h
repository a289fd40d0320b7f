// How commands get their API operations: Make<Ops>(context, real factory)
// gives the real implementation, or, inside a test, the fake that a
// ScopedFake<Ops> installed. So a command is unit-tested against a fake and
// end-to-end against a loopback server with the same code.
#pragma once

#include <functional>
#include <memory>

#include "sdk/plugin/plugin_context.h"

namespace plugin::api {

template <class Ops>
using Maker = std::function<std::unique_ptr<Ops>(sdk::plugin::PluginContext&)>;

namespace detail {
template <class Ops>
Maker<Ops>& fakeMaker() {
  static Maker<Ops> maker;
  return maker;
}
}  // namespace detail

// `real` is called with the context when no fake is installed.
template <class Ops, class Real>
std::unique_ptr<Ops> Make(sdk::plugin::PluginContext& context, Real&& real) {
  if (const auto& fake = detail::fakeMaker<Ops>()) return fake(context);
  return real(context);
}
// The same for a factory named by its address (also when it is overloaded).
template <class Ops>
std::unique_ptr<Ops> Make(sdk::plugin::PluginContext& context,
                          std::unique_ptr<Ops> (*real)(sdk::plugin::PluginContext&)) {
  if (const auto& fake = detail::fakeMaker<Ops>()) return fake(context);
  return real(context);
}

// Installs a fake maker of Ops for the lifetime of the object (tests only).
template <class Ops>
class ScopedFake {
 public:
  explicit ScopedFake(Maker<Ops> maker) { detail::fakeMaker<Ops>() = std::move(maker); }
  ~ScopedFake() { detail::fakeMaker<Ops>() = nullptr; }
  ScopedFake(const ScopedFake&) = delete;
  ScopedFake& operator=(const ScopedFake&) = delete;
};

}  // namespace plugin::api
