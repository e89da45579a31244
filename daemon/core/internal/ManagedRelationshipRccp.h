#pragma once
// The managed relationship class "VEK.ManagedRelationship" on the shared frame: a
// definition verified against the model (TOLVA::verifyRelObj) with its source's trees held
// locked, the model relationship built once its row is committed, its row deleted at
// undefine, the start-up reading of the rows with the rescan of those whose source was not
// known yet. Its resource control point serves one relationship (ManagedRelationshipRcp).
#include <atomic>
#include <cstdint>
#include <vector>

#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/ResourceRcp.h"
#include "daemon/model/ResList.h"

class ManagedRelationship;
class Resource;

// Attribute ids of a relationship's row.
enum RelationshipAttribute : int32_t {
  REL_HANDLE = 0,
  REL_VARIETY = 1,
  REL_SOURCE = 2,
  REL_TARGET = 3,
  REL_RELATIONSHIP = 4,
  REL_CONDITIONAL = 5,
  REL_NAME = 6,
};

// What a verification of a relationship collected: the source and the targets' model
// objects. Held by a define or a change between its verification and its model step,
// inside the update, which the update controller runs one at a time.
struct VerifiedRelationship {
  Resource *source = nullptr;
  ResList targets;
  // Gives the targets back (those nothing else refers to are retired).
  void release();
};

// A relationship's control point: its changes (ManagedRelationshipRcpChange.cpp) keep the
// current source unless another is given, lock the trees of the sources for a change of
// kind, condition, source or targets, reset the condition of a new kind that takes none,
// and remove a relationship that a change leaves without targets.
class ManagedRelationshipRcp : public ResourceRcp {
 public:
  ManagedRelationshipRcp(const zv_resource_handle_t *handle, ResourceClassRccp *rccp, const char *name,
                         uint32_t variety);

  void setpRel(ManagedRelationship *relationship) override;
  ManagedRelationship *getpRel() const;
  // Whether the row's source was found when the rows were read (true for a control point
  // made by a define, so that a rescan never takes its row).
  bool getValidSource() const;
  void setValidSource(bool valid);

  // Only guard (a) of a replacement: a node that is neither the master nor the replace
  // client refuses; a master refuses without leaving the replacement.
  void setAttributeValues(dorv_rmf2v::RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                          uint32_t count) override;

 protected:
  // The full command check (cmdAllowed).
  cmd_allowed_t commandCheck(const rm_attribute_value_t *values, uint32_t count) override;
  void completeChange(dorv_rmf2v::RMAttrList &values) override;
  cu_error_t *verifyChange(const dorv_rmf2v::RMAttrList &values) override;
  void gatherTrees(const dorv_rmf2v::RMAttrList &values, ResList &trees) override;
  void applyChange(const dorv_rmf2v::RMAttrList &values) override;
  void abandonChange() override;
  bool removedByChange() override;

 private:
  // Undefines a relationship a committed change left without targets, in an update of its
  // own: its row, its model object and this control point go (the request's reservation
  // keeps the control point until the request ends), reported as an undefine. False, with
  // the relationship left defined without targets, when that fails.
  bool removeWithoutTargets(ManagedRelationship &relationship);

  std::atomic<ManagedRelationship *> pRel{nullptr};
  std::atomic<bool> its_ValidSource{true};
  VerifiedRelationship its_Verified;
};

class ManagedRelationshipRccp : public ResourceClassRccp {
 public:
  ManagedRelationshipRccp(dorv_rmf2v::RMRmcp *rmcp, TOLVA *tolva);

  dorv_rmf2v::RMRcp *newRcp(const zv_resource_handle_t *handle, const char *name, uint32_t variety) override;
  // From the rows in every mode, a replacement's too.
  void enumerateSelectResources(dorv_rmf2v::RMEnumResourcesResponse *response, const char *selectString) override;
  // Builds a model relationship for every row whose source is known (`init`: at start-up,
  // inside the verification's update), or, as a rescan, for the rows whose source was not
  // known when they were read. A row that does not verify gives a relationship marked in
  // error, a row whose source is known not to exist is deleted.
  void createRsrc(bool init);
  // The start-up reading of every row.
  void createRsrc() override { createRsrc(true); }

 protected:
  cu_error_t *checkDefineValue(const rm_attribute_value_t &) override { return nullptr; }
  // The verification against the model, with the source's trees to lock after it.
  cu_error_t *prepareDefine(const dorv_rmf2v::RMAttrList &definition, ResList &trees) override;
  // Verified in prepareDefine; a replacement's definition by replaceCheck alone.
  cu_error_t *verifyDefinition(const dorv_rmf2v::RMAttrList &) override { return nullptr; }
  void defineFailed() override;
  bool answersBeforeComplete() const override { return true; }
  cu_error_t *createModelObj(dorv_rmf2v::RMRcp *rcp, const zv_resource_handle_t &handle,
                             const dorv_rmf2v::RMAttrList &definition) override;
  ResBase *modelObjectOf(dorv_rmf2v::RMRcp *rcp) override;
  cu_error_t *deleteFromRegistry(ResBase *object) override;
  cu_error_t *replaceCheck(const dorv_rmf2v::RMAttrList &definition) override;

 private:
  // Reads the rows (`writable`: inside an update this node may write the registry in).
  void loadRows(bool init, bool writable);
  // Loads one row; true when the row must be deleted (its source is known not to exist).
  bool loadRelationship(const dorv_rmf2v::RMAttrList &row, bool init, bool writable);

  VerifiedRelationship its_Verified;
};
