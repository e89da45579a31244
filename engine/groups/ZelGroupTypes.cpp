#include "engine/groups/ZelGroupInstance.h"

namespace {

// A type registers itself with the structure, which deletes it at its end.
template <class Instance>
void registerType(const char *typeName) {
  if (ZelStructure::current->locateResourceGroupFactory(typeName) == nullptr) new typename Instance::Factory(typeName);
}

}  // namespace

void ZelResourceGroup::Factory::registerGroups() {
  registerType<ZelBasicGroupInstance>("Basic");
  registerType<ZelMoveGroupInstance>("Move");
  registerType<ZelServerGroupInstance>("Server");
  registerType<ZelTolvaGroupInstance>("Tolva");
}

void ZelResourceGroup::Factory::installGroupTypes() {
  ZelStructure::cv_pfnRegisterGroupTypes = &registerGroups;
  if (ZelStructure::current != nullptr) registerGroups();
}
