#pragma once
// The concrete group classes that the group types make: each adds a class pool of its own
// and the one factory of its type, which registers the type by name and nature number.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/groups/ZelBasicGroup.h"
#include "engine/groups/ZelMoveGroup.h"
#include "engine/groups/ZelServerGroup.h"
#include "engine/groups/ZelTolvaGroup.h"
#include "engine/model/ZelStructure.h"

template <class Group, std::uint32_t NatureId>
class ZelGroupInstance : public Group,
                         public ZelGlobClassPool<ZelPart::Structure, ZelGroupInstance<Group, NatureId>, 256>::Element {
 public:
  class Factory : public ZelResourceGroup::Factory {
   public:
    explicit Factory(const char *typeName) : ZelResourceGroup::Factory(typeName, NatureId, &cv_pFactory) {}
    ZelResourceGroup *createResourceGroup() override {
      return new ZelGroupInstance(ZelStructure::current->getUpdateConfigSource());
    }
    void deleteResource(ZelResource *resource) override { delete static_cast<ZelGroupInstance *>(resource); }
  };
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  explicit ZelGroupInstance(ZelConfig::Source *source) : Group(source) {}
  ZelResourceGroup::Factory *getResourceGroupFactory() const override {
    return static_cast<ZelResourceGroup::Factory *>(cv_pFactory);
  }
};

using ZelBasicGroupInstance = ZelGroupInstance<ZelBasicGroup, 1>;
using ZelMoveGroupInstance = ZelGroupInstance<ZelMoveGroup, 2>;
using ZelServerGroupInstance = ZelGroupInstance<ZelServerGroup, 4>;
using ZelTolvaGroupInstance = ZelGroupInstance<ZelTolvaGroup, 8>;
