#pragma once
// The class control point that the daemon's four resource classes share: one frame for
// every class operation (the replace-mode guard, the command check with redirection to the
// master, the attribute pass, the serialised update, the answers), into which each class
// plugs its data (class number, definition) and its own steps (value checks, verification
// against the model, the model object's create and registry delete).
//
// Only the master changes the registry, inside one update of the update controller; other
// nodes redirect configuration commands to it. An error found before any resource is
// touched is answered once against the all-zero handle.
#include <cstdint>
#include <functional>
#include <string>

#include "daemon/core/TOLVATypes.h"
#include "daemon/peer/ReplaceRecords.h"
#include "platform/base/CuError.h"
#include "platform/rmf/RMRccp.h"
#include "platform/rmf/RMValues.h"

class ResBase;
class ResList;
class TOLVA;

class ResourceClassRccp : public dorv_rmf2v::RMRccp {
 public:
  // `classNumber` is the class's number in replicated updates, `mapEntity` its kind in the
  // replacement's records; `tolva` null means gpTOLVA. The class's own constructor makes the
  // control points of the stored rows (createRCPs), once its createRCP is in place.
  ResourceClassRccp(const dorv_rmf::RMClassDef *classDef, dorv_rmf2v::RMRmcp *rmcp, uint32_t classNumber,
                    MapEntity mapEntity, TOLVA *tolva);

  void defineResource(dorv_rmf2v::RMDefineResourceResponse *response, uint32_t options,
                      const rm_attribute_value_t *values, uint32_t count) override;
  void undefineResources(dorv_rmf2v::RMUndefineResourcesResponse *response, uint32_t options,
                         const zv_resource_handle_t *handles, uint32_t count) override;
  // A client's enumeration during a replacement: on the master the replacement's records
  // answer (a selection `Name == "x"` the record of that name, any other selection none); a
  // replace client that is not the master redirects to it. Otherwise the rows answer.
  void enumerateResources(dorv_rmf2v::RMEnumResourcesResponse *response) override;
  void enumerateSelectResources(dorv_rmf2v::RMEnumResourcesResponse *response, const char *selectString) override;
  void refreshConfig(dorv_rmf2v::RMSimpleResponse *response) override;
  void setClassAttributeValues(dorv_rmf2v::RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                               uint32_t count) override;
  // A resource control point for a handle and a definition's values (or a stored row's),
  // of the values' variety (1 when none is given) and named by the class's naming rule
  // (ResourceClassNaming.cpp); the class makes it through newRcp.
  dorv_rmf2v::RMRcp *createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                               uint32_t count) override;
  // The name a control point of this class carries for these values; "" for none.
  std::string rcpName(const zv_resource_handle_t &handle, const rm_attribute_value_t *values, uint32_t count) const;
  // The class action CreatePeerRcp (id 0 of a class that has it); any other is unknown.
  void invokeClassAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                         const zv_structured_data_t *input) override;
  // The control point of a resource the master's replacement defines, made on the replace
  // client (no name, variety 1) and kept in the replacement's peer list.
  void makePeerRcp(const zv_resource_handle_t &handle);
  MapEntity getMapEntity() const { return its_MapEntity; }
  // True on the master that leads a replacement: its definitions and the changes of
  // classes with a replace branch go to the replacement.
  bool leadsReplacement();
  void coordinatorElected(dorv_rmf2v::RMSimpleResponse *response);

  uint32_t getClassNumber() const { return its_ClassNumber; }
  // The central object: the one given, else gpTOLVA (null before it exists).
  TOLVA *getTOLVA() const;
  // The command check (`reduced`: cmdAllowed2); CMD_TOO_EARLY before the central object exists.
  cmd_allowed_t commandState(bool reduced) const;
  // Reads the class's stored rows into the model (at start-up and after a replacement,
  // inside the reading's update); nothing by default.
  virtual void createRsrc() {}
  // True when the resource table holds at least one row.
  bool dataInRegistry();
  // Visits every stored row, read in its first `columns` attributes (ids from 0).
  void eachStoredRow(int32_t columns, const std::function<void(const dorv_rmf2v::RMAttrList &)> &visit);

 protected:
  // ---- The class's own steps ----
  // Checks of one given value after the frame's (version gates, value ranges): an error
  // (owned by the caller) refuses the define.
  virtual cu_error_t *checkDefineValue(const rm_attribute_value_t &value) = 0;
  // Verifies the complete definition (the given values with the class's defaults for the
  // others) against the model before the row is written (not in a replacement, whose
  // definitions replaceCheck checks).
  virtual cu_error_t *verifyDefinition(const dorv_rmf2v::RMAttrList &definition) = 0;
  // Builds the model object of a new row and links it to the row's control point.
  virtual cu_error_t *createModelObj(dorv_rmf2v::RMRcp *rcp, const zv_resource_handle_t &handle,
                                     const dorv_rmf2v::RMAttrList &definition) = 0;
  // The model object a resource control point serves (null when none).
  virtual ResBase *modelObjectOf(dorv_rmf2v::RMRcp *rcp) = 0;
  // Deletes the object's row inside the open update.
  virtual cu_error_t *deleteFromRegistry(ResBase *object) = 0;
  // Makes the class's resource control point (`name` may be null).
  virtual dorv_rmf2v::RMRcp *newRcp(const zv_resource_handle_t *handle, const char *name, uint32_t variety);
  // Checks a definition of a replacement against the replacement's records (none by default).
  virtual cu_error_t *replaceCheck(const dorv_rmf2v::RMAttrList &) { return nullptr; }
  // Inside the define's update, before the verification: finds what the definition names
  // and gathers the trees the frame locks until the update has ended (none by default).
  virtual cu_error_t *prepareDefine(const dorv_rmf2v::RMAttrList &, ResList &) { return nullptr; }
  // A define that failed (before or after its row): retires what the class made for it.
  virtual void defineFailed() {}
  // Whether a define answers and reports ResourceDefined before it completes the command.
  virtual bool answersBeforeComplete() const { return false; }
  // The model object that an undefined one stood for (a nested group of a member), whose
  // trees go to the engine with the undefine's; none by default.
  virtual ResBase *undefinedAlongside(ResBase *) { return nullptr; }
  // Answers a client's selection during a replacement from the replacement's records and
  // completes (by default the record a selection `Name == "x"` names).
  virtual void selectInReplacement(dorv_rmf2v::RMEnumResourcesResponse *response, const char *selectString);
  // After every define, built or not: releases what the verification kept for the model
  // object and createModelObj did not take.
  virtual void definitionDone() {}
  // Whether a committed row whose model object could not be built is deleted again (in an
  // update of its own) and the define refused, rather than answered with its handle.
  virtual bool dropsUnbuiltRows() const { return false; }


 public:
  // ---- Shared steps (the resource control points' set takes them too) ----
  // The replace-mode guard (with `replaceGuard`) and the command check: true when the
  // request may go on here. Otherwise false, with *refusal set (owned by the caller, who
  // answers it) or, for a node that is not the master and may redirect, the request
  // redirected to the master.
  bool mayRunHere(dorv_rmf2v::RMResponse *response, cmd_allowed_t allowed, bool replaceGuard, cu_error_t **refusal);
  // The replace-mode guard alone: null when this node may take the command.
  cu_error_t *replaceGuard() { return replaceModeRefusal(); }
  // The given values with the class's defaults for every attribute not given, in id order.
  dorv_rmf2v::RMAttrList withDefaults(const rm_attribute_value_t *values, uint32_t count) const;
  // A Subscription value: below active version 1.2.0.4 refused with error 0x44 and the
  // class's message `gateMessage`, else the publishers of its consumers must be valid.
  cu_error_t *checkSubscription(const zv_array_t *subscriptions, int gateMessage);
  // Reports a dynamic class attribute of this name (ResourceDefined, ResourceUndefined)
  // when the class has it and it is monitored.
  void reportClassEvent(const char *name);

 private:
  // The frame's attribute pass of a define: null when every value passes.
  cu_error_t *checkDefineValues(const rm_attribute_value_t *values, uint32_t count);
  // Guard (a) and (b) in replace mode: null when this node may take the command.
  cu_error_t *replaceModeRefusal();
  void commitDefine(dorv_rmf2v::RMDefineResourceResponse *response, const rm_attribute_value_t *values,
                    uint32_t count);
  // Deletes a committed row in an update of its own: whether it is gone.
  bool dropRow(const zv_resource_handle_t &handle);
  // A new handle, and the row of a definition: handle, variety, then the given attributes
  // in id order (`definition` holds the given values with the class's defaults).
  dorv_rmf2v::RMAttrList newRow(const dorv_rmf2v::RMAttrList &definition, const rm_attribute_value_t *values,
                                uint32_t count, zv_resource_handle_t &handle);
  // A define during a replacement: the row is queued in the replacement's open update, the
  // control point made at once and the definition recorded; any error is answered and ends
  // the replacement without change.
  void defineInReplacement(dorv_rmf2v::RMDefineResourceResponse *response, const rm_attribute_value_t *values,
                           uint32_t count);
  cu_error_t *recordDefinition(const rm_attribute_value_t *values, uint32_t count, zv_resource_handle_t &handle);
  // Asks the replace client to make its control point of the new resource (CreatePeerRcp);
  // null when it did, else the error (owned by the caller).
  cu_error_t *invokePeerRcp(const zv_resource_handle_t &handle);
  // CreatePeerRcp: one handle of this class with no control point yet, asked by the
  // master's daemon of a node that is the replace client; anything else makes nothing.
  void createPeerRcp(dorv_rmf2v::RMActionResponse *response, const zv_structured_data_t *input);
  bool peerRcpAllowed(const zv_resource_handle_t &handle);
  // True when the replacement answers a client's enumeration here (answered or redirected).
  bool enumeratedByReplacement(dorv_rmf2v::RMEnumResourcesResponse *response, const char *selectString);

  uint32_t its_ClassNumber;
  MapEntity its_MapEntity;
  TOLVA *pItsTOLVA;
};

// The refusal of a subscription list that TOLVA::validateSubscribers does not accept
// (3174-315 with the text it gave), or null.
cu_error_t *invalidSubscriptions(const zv_array_t *subscriptions);
// The refusal of a command check's answer other than CMD_OK (owned by the caller).
cu_error_t *commandRefusal(cmd_allowed_t allowed);
// Answers a define or undefine refused before any resource was touched (all-zero handle),
// completes, and frees the error.
void refuseWhole(dorv_rmf2v::RMDefineResourceResponse *response, cu_error_t *error);
void refuseWhole(dorv_rmf2v::RMUndefineResourcesResponse *response, cu_error_t *error);
