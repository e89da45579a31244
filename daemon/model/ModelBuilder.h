#pragma once
// Turns one verified definition into linked model objects: an equivalency, a resource
// group, a managed resource (or a group nested in another group) and a managed
// relationship. The constructors enter the objects in the directory and bind them to their
// control points; these operations add the links, the error mark and the invalid counts. A
// tree they change is marked changed and the caller brings it to the engine. The central
// object offers them under its own names (TOLVA::createEquObj, ...).
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"

class ModelBuilder {
 public:
  explicit ModelBuilder(ModelHost &host) : host_(host) {}

  // The platform's exceptions come back mapped to an error object; an equivalency built
  // before one was raised is handed out in error.
  cu_error_t *createEquObj(const zv_resource_handle_t *handle, const char *name, const char *memberClass,
                           const char *selectString, EquSelPolicy policy, uint32_t minimum,
                           const zv_array_t *subscriptions, ModelRcp *rcp, ResList *members, Equivalency *&equivalency,
                           bool inError);
  // Exceptions pass to the caller.
  cu_error_t *createRGObj(const zv_resource_handle_t *handle, const zv_resource_handle_t *allowedNodeHandle,
                          const char *name, uint32_t memberLocation, uint32_t priority, wqt_opstate_t nominalState,
                          ModelRcp *rcp, RG *&group, ResBase *allowedNode, const zv_array_t *excludedList,
                          const zv_array_t *subscriptions, bool inError);
  // `found` is the object the verification found or made: a group for a nested group, else
  // the resource. `group` receives the member. The member (for a nested group the
  // resource that stands for it) comes back in `member`.
  cu_error_t *createRsrcObj(const zv_resource_handle_t *mgdrh, const char *rgName,
                            const zv_resource_handle_t *rsrcHandle, unsigned mandatory, ResKind kind, ModelRcp *rcp,
                            RG *group, ResSelPolicy policy, const zv_array_t *excludedList,
                            const zv_array_t *subscriptions, ResBase *found, Resource *&member, bool inError);
  // The targets are stored as the relationship's own list and counted.
  cu_error_t *createRelObj(const zv_resource_handle_t *handle, const zv_resource_handle_t *sourceHandle,
                           const zv_array_t *targetHandles, uint32_t rel, uint32_t cond, const char *name,
                           ModelRcp *rcp, ResList *targets, Resource *source, ManagedRelationship *&relationship,
                           bool inError);

 private:
  ModelHost &host_;
};
