// The canonical form of an endpoint setting.
#pragma once

#include <string>
#include <string_view>

namespace plugin::helpers {

// Removes one trailing "/" and puts "https://" in front when the text holds no
// "://". Nothing else is checked or changed ("" gives "https://").
std::string NormalizeEndpoint(std::string_view endpoint);

}  // namespace plugin::helpers
