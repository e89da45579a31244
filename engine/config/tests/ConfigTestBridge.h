#pragma once

#include <string>
#include <vector>

namespace config_test_bridge {
// The lines the engine traced through the bridge.
std::vector<std::string> &traces();
}  // namespace config_test_bridge
