#pragma once
// The static definitions of the daemon's five resource classes and the registry objects of
// the versioned registry writer (one row per class with its registry class number). The
// definitions give the class names, the columns every resource row has and the control
// class's settings (its class row, active version included); the resource classes' control
// points extend them with their own attributes.
#include <cstdint>

#include "platform/registry/store/RMClassDef.h"
#include "platform/registry/store/RMVerUpd.h"

extern const dorv_rmf::RMClassDef TOLVAControlClassDef;
extern const dorv_rmf::RMClassDef resourceGroupClassDef;
extern const dorv_rmf::RMClassDef managedResourceClassDef;
extern const dorv_rmf::RMClassDef managedRelationshipClassDef;
extern const dorv_rmf::RMClassDef equivalencyClassDef;

// Registry class numbers that every registry write names.
enum OmbrelRegistryClass : uint32_t {
  REG_TOLVA_CONTROL = 1,
  REG_RESOURCE_GROUP = 2,
  REG_MANAGED_RESOURCE = 3,
  REG_MANAGED_RELATIONSHIP = 4,
  REG_EQUIVALENCY = 5,
};

inline constexpr uint32_t num_cluster_objects = 5;
// Pointer-sized rows: the definition's address is kept whole.
extern const dorv_rmf2v::RMVerUpdObject cluster_objects[num_cluster_objects];
