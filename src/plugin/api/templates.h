// The template registry served by the console: the registered template ids
// with the URLs of their metadata, and their registration and removal.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/api/services.h"
#include "plugin/models/models.h"
#include "sdk/common/error.h"
#include "sdk/plugin/plugin_context.h"

namespace plugin::api {

class Templates {
 public:
  virtual ~Templates() = default;

  // Removes the template; ModelNotFoundError ("Template '<id>' not found")
  // when the console answers 404.
  virtual sdk::Result<> Deregister(std::string_view id) = 0;
  // Registers the template id with the URL of its metadata, sent unchanged.
  // A 404 answer is an ordinary server error here.
  virtual sdk::Result<> Register(std::string_view id, std::string_view url) = 0;
  // Every entry of the registry (ordered by id); an answer of null is an
  // empty registry.
  virtual sdk::Result<std::vector<models::TemplateRegistry>> Registries() = 0;
};

// The template operations over a new console client of `context`.
std::unique_ptr<Templates> NewTemplates(sdk::plugin::PluginContext& context);
// The same over a console client of the caller's (tests and fuzz targets
// give one pointed at their own server).
std::unique_ptr<Templates> NewTemplates(std::unique_ptr<PlatformClient> client);

}  // namespace plugin::api
