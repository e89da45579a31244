#pragma once
// The attribute schemas of the platform's own classes, which dorvd serves itself.
#include <vector>

#include "platform/wqt/WqtClassCatalog.h"

namespace dorv_hub {

const std::vector<dorv_wqt::WqtClassSchema> &wqtPlatformClasses();

}  // namespace dorv_hub
