#pragma once
// The equivalency class "VEK.Equivalency" on the shared frame: the subscription gate of its
// values, the verification of a definition against the model (TOLVA::verifyEquObj), whose
// verified members the model equivalency takes once its row is committed, the start-up
// reading of the stored rows, and the row deleted at undefine. Its resource control point
// serves one equivalency (EquivalencyRcp).
#include <atomic>
#include <cstdint>

#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/ResourceRcp.h"
#include "daemon/core/internal/RowValues.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ResList.h"

// Attribute ids of an equivalency's row.
enum EquAttribute : int32_t {
  EQU_HANDLE = 0,
  EQU_VARIETY = 1,
  EQU_NAME = 2,
  EQU_MEMBERCLASS = 3,
  EQU_MEMBERSHIP = 4,
  EQU_SELECTSTRING = 5,
  EQU_POLICY = 6,
  EQU_MINIMUM = 7,
  EQU_SUBSCRIPTION = 8,
};

// Its dynamic attribute ids.
enum EquDynAttribute : int32_t {
  EQU_DYN_CONFIGCHANGED = 0,
  EQU_DYN_VALIDSELECT = 1,
  EQU_DYN_INVALID = 2,
  EQU_DYN_AUTODETAILS = 3,
  EQU_DYN_CONFIGVALIDITY = 4,
};

// An equivalency's values in a row or a request (none, or the class's defaults, when absent).
inline const zv_array_t *membershipOf(const dorv_rmf2v::RMAttrList &row) {
  return row_values::arrayOf(row, EQU_MEMBERSHIP, ZV_RSRC_HANDLE_PTR_ARRAY);
}
inline const zv_array_t *subscriptionOf(const dorv_rmf2v::RMAttrList &row) {
  return row_values::arrayOf(row, EQU_SUBSCRIPTION, ZV_SD_PTR_ARRAY);
}
inline EquSelPolicy policyOf(const dorv_rmf2v::RMAttrList &row) {
  return static_cast<EquSelPolicy>(row_values::u32Of(row, EQU_POLICY, ANY));
}

// An equivalency's control point. Its members and invalid members are read from the model
// equivalency whenever they are reported; its changes (EquivalencyRcpChange.cpp) take the
// full command check, verify against the model, refuse to drop an online member of a
// controllable class, and change the model equivalency once the row is committed.
class EquivalencyRcp : public ResourceRcp {
 public:
  EquivalencyRcp(const zv_resource_handle_t *handle, ResourceClassRccp *rccp, const char *name, uint32_t variety);

  void setpEqu(Equivalency *equivalency) override;
  Equivalency *getpEqu() const;
  // The members changed: ValidSelectResources and InvalidResources are reported.
  void membersChanged() override;
  // The engine's automation details: the first min(count, 7) fields, the rest kept.
  void setAutoDetails(const uint32_t *values, uint32_t count);

 protected:
  cmd_allowed_t commandCheck(const rm_attribute_value_t *values, uint32_t count) override;
  cu_error_t *checkSetValue(const rm_attribute_value_t &value) override;
  cu_error_t *verifyChange(const dorv_rmf2v::RMAttrList &values) override;
  void gatherTrees(const dorv_rmf2v::RMAttrList &values, ResList &trees) override;
  // Members may leave while the trees that use them run (an online controllable member
  // refuses the change itself): the trees are told of the change, not locked.
  bool locksTrees() const override { return false; }
  dorv_rmf2v::RMAttrList rowChange(const dorv_rmf2v::RMAttrList &values) override;
  void applyChange(const dorv_rmf2v::RMAttrList &values) override;
  void changeDone() override;
  // ValidSelectResources and InvalidResources from the model equivalency's lists.
  bool dynValueOf(int32_t attributeId, rm_attribute_value_t &value) override;
  void discardDynValue(int32_t attributeId, zv_value_t value) override;

 private:
  // Members of the verified change (set and read inside the change's update, which the
  // update controller runs one at a time): the verification's, and the removed ones.
  std::atomic<Equivalency *> pEqu{nullptr};
  ResList its_VerifiedMembers;
  ResList *its_RemovedMembers = nullptr;
  bool its_Verified = false;
};

class EquivalencyRccp : public ResourceClassRccp {
 public:
  EquivalencyRccp(dorv_rmf2v::RMRmcp *rmcp, TOLVA *tolva);

  dorv_rmf2v::RMRcp *newRcp(const zv_resource_handle_t *handle, const char *name, uint32_t variety) override;
  // Builds a model equivalency for every stored row (at start-up, inside the verification's
  // update, before the groups that name them): a row that no longer verifies gives one in
  // error with the members that still verify, and on the master a Membership of those.
  void createRsrc() override;
  // The first equivalency of that name, or null.
  Equivalency *findRsrcByName(const char *name);

 protected:
  cu_error_t *checkDefineValue(const rm_attribute_value_t &value) override;
  cu_error_t *verifyDefinition(const dorv_rmf2v::RMAttrList &definition) override;
  cu_error_t *createModelObj(dorv_rmf2v::RMRcp *rcp, const zv_resource_handle_t &handle,
                             const dorv_rmf2v::RMAttrList &definition) override;
  void definitionDone() override;
  // A selection that cannot be registered (a select string that does not compile) leaves
  // neither row nor equivalency.
  bool dropsUnbuiltRows() const override { return true; }
  ResBase *modelObjectOf(dorv_rmf2v::RMRcp *rcp) override;
  cu_error_t *deleteFromRegistry(ResBase *object) override;
  cu_error_t *replaceCheck(const dorv_rmf2v::RMAttrList &definition) override;

 private:
  void loadEquivalency(const dorv_rmf2v::RMAttrList &row);
  // The members the verification of the define found (inside the define's update).
  ResList its_VerifiedMembers;
};
