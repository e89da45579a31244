/*
 * Enters a group type among the current structure's group factories on construction and takes it
 * out on destruction, if a structure still exists.
 */
#include "engine/model/ZelGroupType.h"

#include "engine/model/ZelStructure.h"

ZelGroupType::ZelGroupType(const char *typeName, std::uint32_t natureId, ZelConfig::Object::Factory **slot)
    : ZelResource::Factory(typeName, ZelStructure::current->dictionary(), slot), iv_uNatureId(natureId) {
  ZelStructure::current->addResourceGroupFactory(this);
}

ZelGroupType::~ZelGroupType() {
  if (ZelStructure::current != nullptr) ZelStructure::current->removeResourceGroupFactory(this);
}
