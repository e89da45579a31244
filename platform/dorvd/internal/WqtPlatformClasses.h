#pragma once
// The platform's own classes, which dorvd serves itself, and the classes of the system.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wqt/WqtClassCatalog.h"

namespace dorv_hub {

const std::vector<dorv_wqt::WqtClassSchema> &wqtPlatformClasses();

// The classes of the system's own resource managers, known from the cluster's creation
// whether or not their managers run.
const std::vector<const char *> &wqtSystemClasses();

// The class properties a class definition answers: those of the platform's classes (no
// control interface; nodes and interfaces are per node, the domain one for all), else a
// class with a control interface, which supports moves when the schema its resource
// manager served (`served`, none while no manager served it) has a dynamic "MoveState".
uint32_t wqtClassProperties(const std::string &className, const dorv_wqt::WqtClassSchema *served);

}  // namespace dorv_hub
