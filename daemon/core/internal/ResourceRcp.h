#pragma once
// The resource control point that the daemon's four resource classes share: it reads a
// resource's persistent attributes from its row, keeps the dynamic values the model and the
// engine publish (under its own lock: they are set on the engine-queue and WQT threads and
// read on the framework's), and runs the frame of a change: the command check with
// redirection, the attribute pass, one replicated update of the row under the lock of the
// trees it touches, and the model object's change once the row is committed. Each class
// plugs its checks, verification, trees and model change into it.
#include <cstdint>
#include <map>
#include <string>

#include "daemon/core/TOLVATypes.h"
#include "daemon/model/ModelRcp.h"
#include "platform/base/ThreadSafety.h"
#include "platform/rmf/RMRcp.h"
#include "platform/rmf/RMValues.h"

class ResBase;
class ResList;
class ResourceClassRccp;

// The resource actions of the classes whose model objects take requests.
enum ResourceAction : int32_t { RESOURCE_ACTION_SUBMIT_REQUEST = 0, RESOURCE_ACTION_LIST_REQUEST = 1 };

class ResourceRcp : public dorv_rmf2v::RMRcp, public ModelRcp {
 public:
  // `name` may be null (control points made from stored rows carry none).
  ResourceRcp(const zv_resource_handle_t *handle, ResourceClassRccp *rccp, const char *name, uint32_t variety);
  ~ResourceRcp() override;

  void setAttributeValues(dorv_rmf2v::RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                          uint32_t count) override;
  // A read during a replacement: a client's on a replace client that is not the master
  // redirects to the master; otherwise the replacement's record of this control point's
  // name answers when it is the record of this very handle (the definition it queued, with
  // the class's defaults for the rest), for the reporter's reads (no client's) only while the
  // resource has no committed row. Anything else answers from the row.
  void getAttributeValues(dorv_rmf2v::RMAttributeValueResponse *response, const int32_t *ids,
                          uint32_t count) override;
  void reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                dorv_rmf2v::RMAttributeValueResponse *response) override;
  // The resource actions (ResourceRcpActions.cpp), on the master only: another node
  // redirects.
  void invokeAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                    const zv_structured_data_t *input) override;
  // Stores a dynamic value (a text handed over, a structured data copied) and reports it.
  void setDynAttrValue(int32_t attributeId, zv_value_t value) override;

  ResourceClassRccp *frameClass() const;
  // "" when the control point carries no name.
  std::string getName() const;
  void setName(const char *name);
  // A copy of a dynamic value (the caller frees it); false when none is kept.
  bool getDynAttrValue(int32_t attributeId, rm_attribute_value_t &value);

 protected:
  // ---- The class's own steps of a change ----
  // The command check of a change of these values.
  virtual cmd_allowed_t commandCheck(const rm_attribute_value_t *values, uint32_t count);
  // A refusal of any change for now, checked after the replace-mode guard (none by default).
  virtual cu_error_t *heldBack() { return nullptr; }
  // Checks of one value after the frame's (ranges, version gates).
  virtual cu_error_t *checkSetValue(const rm_attribute_value_t &) { return nullptr; }
  // Verifies the change against the model inside the open update.
  virtual cu_error_t *verifyChange(const dorv_rmf2v::RMAttrList &) { return nullptr; }
  // The trees the change touches (none by default); the engine is told they changed once the
  // change is done.
  virtual void gatherTrees(const dorv_rmf2v::RMAttrList &, ResList &) {}
  // Whether the change must lock those trees first, which is refused while they run.
  virtual bool locksTrees() const { return true; }
  // The values the row's change writes: the accepted ones by default.
  virtual dorv_rmf2v::RMAttrList rowChange(const dorv_rmf2v::RMAttrList &values) { return values; }
  // Applies the committed change to the model object.
  virtual void applyChange(const dorv_rmf2v::RMAttrList &) {}
  // After every change that began its update, applied or not: releases what the
  // verification kept.
  virtual void changeDone() {}
  // Adds, inside the change's update, the values a change implies to those it gives: they
  // are verified, written and applied with them (none by default).
  virtual void completeChange(dorv_rmf2v::RMAttrList &) {}
  // Gives back what the verification of a change collected when the change fails.
  virtual void abandonChange() {}
  // After a committed change: true when the class removed the resource for what the
  // change left of it; its control point then goes when the request ends.
  virtual bool removedByChange() { return false; }

  // The replace branch of a change on the lead of a replacement: whether the class has one,
  // and whether it records these values (else common error 0x10006); the checks of a value
  // there beyond the frame's (none by default).
  virtual bool hasReplaceBranch() const { return false; }
  virtual bool replaceChangeAllowed(const rm_attribute_value_t *, uint32_t) const { return false; }
  virtual cu_error_t *checkReplaceValue(const rm_attribute_value_t &) { return nullptr; }

  // The model object whose requests the resource actions serve (none by default: 3174-021),
  // and whether it is a group (its requests carry a node list).
  virtual ResBase *requestObject() { return nullptr; }
  virtual bool requestsOfGroup() const { return false; }

  // The value a report gives for a dynamic attribute id (a copy the caller frees): the
  // kept one by default; false when there is none.
  virtual bool dynValueOf(int32_t attributeId, rm_attribute_value_t &value) { return getDynAttrValue(attributeId, value); }
  // Frees a value published for an id the class does not keep (a text handed over).
  virtual void discardDynValue(int32_t, zv_value_t) {}
  // The id of a dynamic resource attribute of this name, or -1.
  int32_t dynAttrId(const char *name) const;
  // Stores the engine's automation details in the dynamic attribute: the first min(count,
  // 7) fields given, the others as they were (the defaults at first), and reports them
  // (ResourceRcpAutoDetails.cpp).
  void storeAutoDetails(int32_t attributeId, const uint32_t *values, uint32_t count);

 private:
  // True when the resource's row is in the resource table (committed).
  bool hasRow();
  void submitRequest(dorv_rmf2v::RMActionResponse *response, ResBase &target, const zv_structured_data_t *input);
  void listRequest(dorv_rmf2v::RMActionResponse *response, ResBase &target, const zv_structured_data_t *input,
                   const char *name);
  cu_error_t *checkValue(const rm_attribute_value_t &value, std::vector<bool> &seen);
  // The change recorded in the replacement's update; an error ends the replacement.
  void changeInReplacement(dorv_rmf2v::RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                           uint32_t count);
  // Runs the accepted change; null on success.
  cu_error_t *commitChange(const dorv_rmf2v::RMAttrList &values);
  void reportConfigChanged();

  mutable dorv_base::AnnotatedMutex its_Lock;
  std::string pItsName GUARDED_BY(its_Lock);
  std::map<int32_t, dorv_rmf2v::RMAttrList> its_DynValues GUARDED_BY(its_Lock);
};
