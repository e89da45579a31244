#pragma once
// The class control point of the control class "VEK.TOLVAControl": served from the class's
// definition, it also knows the active version that the class row's "ActiveVersion" holds
// (structured data: the version text "V.R.M.F", or "1.1" for 1.1.1.0, and a time stamp).
// When a change of that attribute commits in this node's registry, gAVNInRegistry takes
// the new version, so that it always says what the registry holds.
#include <cstdint>

#include "platform/base/Values.h"
#include "platform/rmf/RMRccp.h"

class OmbrelRmcp;

class TOLVAControlRccp : public dorv_rmf2v::RMRccp {
 public:
  // Opens the class's tables (created when absent); throws dorv_registry::RegistryError.
  explicit TOLVAControlRccp(OmbrelRmcp *rmcp);

  // The version code of the class row's ActiveVersion; 0 when there is none, when its text
  // is not a version, or when the row cannot be read (traced).
  uint32_t readActiveVersionClassAttr();
  void chgClassCommitted(const rm_attribute_value_t *values, uint32_t count) override;
};

// The version code an ActiveVersion value holds: structured data of two elements whose first
// is a version text; 0 for anything else.
uint32_t activeVersionCode(const rm_attribute_value_t &value);
