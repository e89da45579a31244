#pragma once
// A group type: the resource factory of one kind of resource group, named by its type
// name, with its nature number. While it lives the structure knows it by that name, so
// that groups are created by type name; the group classes live above the model.
#include <cstdint>

#include "engine/model/ZelResource.h"

class ZelGroupType : public ZelResource::Factory {
 public:
  // Registers the type with the current structure; the slot is the class's factory pointer.
  ZelGroupType(const char *typeName, std::uint32_t natureId, ZelConfig::Object::Factory **slot);
  ~ZelGroupType() override;

  std::uint32_t getNatureId() const { return iv_uNatureId; }
  // A new group of the type in the source under update, not yet named nor set up.
  virtual ZelResource *createResourceGroup() = 0;

 private:
  std::uint32_t iv_uNatureId;
};
