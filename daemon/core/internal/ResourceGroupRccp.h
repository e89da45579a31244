#pragma once
// The resource group class "VEK.ResourceGroup" on the shared frame: its value checks and
// version gates, the verification of a definition against the model (TOLVA::verifyRGObj), the
// model group built once its row is committed, and the group's row deleted at undefine.
// Its resource control point serves one group (ResourceGroupRcp).
#include <atomic>
#include <cstdint>

#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/ResourceRcp.h"

class RG;
class OmbrelRmcp;

// Attribute ids of a group's row.
enum RGAttribute : int32_t {
  RG_HANDLE = 0,
  RG_VARIETY = 1,
  RG_NAME = 2,
  RG_MEMBERLOCATION = 3,
  RG_PRIORITY = 4,
  RG_ALLOWEDNODE = 5,
  RG_NOMINALSTATE = 6,
  RG_EXCLUDEDLIST = 7,
  RG_SUBSCRIPTION = 8,
  RG_OWNER = 9,
  RG_DESCRIPTION = 10,
  RG_LOCATION = 11,
};

// A group's control point: its changes (ResourceGroupRcpChange.cpp) take the class's value
// checks, verify against the model, lock the group's trees for a change of its tree, and
// change the model group once the row is committed; a change of the name or the nominal
// state alone is handed to the engine as a modified group.
class ResourceGroupRcp : public ResourceRcp {
 public:
  using ResourceRcp::ResourceRcp;
  void setpRG(RG *group) override;
  RG *getpRG() const;

 protected:
  void discardDynValue(int32_t attributeId, zv_value_t value) override;
  // A change of NominalState alone needs no configuration quorum; any other does.
  cmd_allowed_t commandCheck(const rm_attribute_value_t *values, uint32_t count) override;
  cu_error_t *checkSetValue(const rm_attribute_value_t &value) override;
  cu_error_t *verifyChange(const dorv_rmf2v::RMAttrList &values) override;
  void gatherTrees(const dorv_rmf2v::RMAttrList &values, ResList &trees) override;
  void applyChange(const dorv_rmf2v::RMAttrList &values) override;
  // In a replacement a group records a change of one value, or one whose first value is
  // NominalState, after the ranges of a definition (priority, member location, nominal state).
  bool hasReplaceBranch() const override { return true; }
  bool replaceChangeAllowed(const rm_attribute_value_t *values, uint32_t count) const override;
  cu_error_t *checkReplaceValue(const rm_attribute_value_t &value) override;
  ResBase *requestObject() override;
  bool requestsOfGroup() const override { return true; }

 private:
  std::atomic<RG *> pRG{nullptr};
  // The node or node equivalency a change's verification gave; set and read inside the
  // change's update, which the update controller runs one at a time.
  ResBase *its_VerifiedAllowedNode = nullptr;
};

class ResourceGroupRccp : public ResourceClassRccp {
 public:
  ResourceGroupRccp(dorv_rmf2v::RMRmcp *rmcp, TOLVA *tolva);

  // Builds a model group for every stored row (at start-up, inside the verification's
  // update); a row that does not verify gives a group marked in error.
  void createRsrc() override;

 protected:
  dorv_rmf2v::RMRcp *newRcp(const zv_resource_handle_t *handle, const char *name, uint32_t variety) override;
  cu_error_t *checkDefineValue(const rm_attribute_value_t &value) override;
  cu_error_t *verifyDefinition(const dorv_rmf2v::RMAttrList &definition) override;
  cu_error_t *createModelObj(dorv_rmf2v::RMRcp *rcp, const zv_resource_handle_t &handle,
                             const dorv_rmf2v::RMAttrList &definition) override;
  ResBase *modelObjectOf(dorv_rmf2v::RMRcp *rcp) override;
  cu_error_t *deleteFromRegistry(ResBase *object) override;
  cu_error_t *replaceCheck(const dorv_rmf2v::RMAttrList &definition) override;

 private:
  friend class ResourceGroupRcp;  // a change takes the define's value checks
  void loadGroup(const dorv_rmf2v::RMAttrList &row);
};
