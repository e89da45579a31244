/*
 * Builds model objects in steps: construct or adopt the object, link it with its group, source,
 * members or targets, then record the error state as a flag paired with one invalid count. Member
 * and target lists are copied, so the caller keeps its own. Exceptions derived from std::exception
 * become error objects, except in createRGObj, which lets them pass. Trees affected by a new link
 * are only marked changed here.
 */
#include "daemon/model/ModelBuilder.h"

#include <exception>

#include "daemon/model/ClassInfo.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ModelRcp.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/Root.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"

// An exception from the constructor leaves `equivalency` null, one from a later step leaves it
// set, so the caller has to look at the pointer even when an error comes back.
cu_error_t *ModelBuilder::createEquObj(const zv_resource_handle_t *handle, const char *name, const char *memberClass,
                                       const char *selectString, EquSelPolicy policy, uint32_t minimum,
                                       const zv_array_t *subscriptions, ModelRcp *rcp, ResList *members,
                                       Equivalency *&equivalency, bool inError) {
  traceInfo(1, "TOLVA::createEquObj %s entered", name != nullptr ? name : "");
  equivalency = nullptr;
  try {
    equivalency = new Equivalency(host_, handle, name, memberClass, selectString, policy, minimum, subscriptions, rcp);
    const bool listedMembers = members != nullptr && !members->empty();
    if (listedMembers) {
      ResList *own = plainCopy(members);
      equivalency->chgList(CHG_ADD, EQUIVS, own, false);
      equivalency->setPtr(MBRS, own, false, false);
      equivalency->updMbrCnt();
    }
    // A definition in error that already lists members keeps them and registers for nothing. With
    // inError true and two members the string is skipped; with inError true and no members, or
    // with inError false, a non-empty string is registered.
    if (selectString != nullptr && *selectString != '\0' && !(inError && listedMembers))
      host_.regRsrcListBySlct(selectString, memberClass, equivalency, false);
    equivalency->setInError(inError);
    if (inError) equivalency->incInvalidCnt(1, false);
  } catch (const std::exception &failure) {
    traceError("TOLVA::createEquObj %s: %s", name != nullptr ? name : "", failure.what());
    // What was built stays with the caller: in error, since its members could not come.
    if (equivalency != nullptr && !equivalency->getInError()) {
      // A failure in regRsrcListBySlct comes before the flag is set, even with inError true, so
      // flag and count are both set here. The test of the flag keeps an equivalency that is
      // already marked from being counted twice.
      equivalency->setInError(true);
      equivalency->incInvalidCnt(1, false);
    }
    return dorv_rmf2v::RMMapExceptionToError(failure);
  }
  traceInfo(1, "TOLVA::createEquObj leaving");
  return nullptr;
}

// There is no try block, so what the RG constructor throws reaches the caller with `group`
// unassigned; the returned error is null in every case.
cu_error_t *ModelBuilder::createRGObj(const zv_resource_handle_t *handle, const zv_resource_handle_t *allowedNodeHandle,
                                      const char *name, uint32_t memberLocation, uint32_t priority,
                                      wqt_opstate_t nominalState, ModelRcp *rcp, RG *&group, ResBase *allowedNode,
                                      const zv_array_t *excludedList, const zv_array_t *subscriptions, bool inError) {
  traceInfo(1, "TOLVA::createRGObj %s entered", name != nullptr ? name : "");
  group = new RG(host_, handle, allowedNodeHandle, name, memberLocation, priority, nominalState, rcp, allowedNode,
                 excludedList, subscriptions);
  group->setInError(inError);
  if (inError) group->incInvalidCnt(1, false);
  traceInfo(1, "TOLVA::createRGObj leaving");
  return nullptr;
}

cu_error_t *ModelBuilder::createRsrcObj(const zv_resource_handle_t *mgdrh, const char *rgName,
                                        const zv_resource_handle_t *rsrcHandle, unsigned mandatory, ResKind kind,
                                        ModelRcp *rcp, RG *group, ResSelPolicy policy, const zv_array_t *excludedList,
                                        const zv_array_t *subscriptions, ResBase *found, Resource *&member,
                                        bool inError) {
  traceInfo(1, "TOLVA::createRsrcObj %s entered", rgName != nullptr ? rgName : "");
  member = nullptr;
  // Set only when this call allocates the Resource, so the catch block deletes nothing that
  // existed before.
  Resource *made = nullptr;
  try {
    ClassInfo *info = host_.directory().getClsInfo(cu_get_resource_class_id_1(rsrcHandle));
    RG *nested = found != nullptr && found->getKind() == RESGROUP ? static_cast<RG *>(found) : nullptr;
    Resource *resource;
    if (nested != nullptr) {
      // A nested group is represented in its parent by a Resource. An existing one is changed in
      // place, since a second would stand for the same group.
      resource = nested->getRGToRsrc(false);
      if (resource == nullptr) {
        resource = made = new Resource(host_, rgName, mgdrh, rsrcHandle, mandatory, info, kind, rcp, false, policy,
                                       excludedList, subscriptions);
      } else {
        resource->chgMgdRes(mgdrh, mandatory, policy, excludedList, subscriptions, rcp);
        nested->chgAttr(mandatory);
      }
      resource->setName(nested->getName(true));
    } else {
      resource = static_cast<Resource *>(found);
    }
    // Null here means that `found` was null. The call then reports no error and leaves `member`
    // null, so the caller must check `member` as well.
    if (resource == nullptr) return nullptr;
    if (nested != nullptr) {
      resource->setRG(group);
      nested->setRG(group);
      nested->setParent(group);
      // These two links are a pair. The catch block clears both before it deletes a Resource made
      // here, so the group keeps no pointer to a deleted object.
      nested->setRGToRsrc(resource);
      resource->setRsrcToRG(nested);
      resource->setType(RES_TYPE_GROUP);
      // In error, the nested group still gets its parent, but switchTree is not called and the
      // parent's tree is not marked changed here.
      if (group != nullptr && !inError) {
        nested->switchTree(group->getRoot(), false);
        markChanged(group->getRoot());
      }
      traceInfo(1, "TOLVA::createRsrcObj nested group handle 0x%04x 0x%04x 0x%08x 0x%08x 0x%08x 0x%08x",
                rsrcHandle->header, rsrcHandle->class_id, rsrcHandle->id[0], rsrcHandle->id[1], rsrcHandle->id[2],
                rsrcHandle->id[3]);
    } else {
      // A resource defined into a group by a definition is managed, with or without a
      // control point to bind, so that its node's deletion takes it out of the group.
      if (!resource->isMgdRes(false) && mgdrh != nullptr) {
        resource->setpRcp(rcp, mgdrh);
        if (rcp != nullptr) rcp->setpRsrc(resource);
      }
      if (group != nullptr) {
        resource->setRG(group);
        resource->setRoot(group->getRoot());
        markChanged(group->getRoot());
      }
      resource->mkDftStartAfter();
    }
    if (group != nullptr) group->chgResinList(CHG_ADD, MBRS, resource, false);
    ClassInfo *memberClass = resource->getClassInfo();
    if (memberClass != nullptr && memberClass->hasDependsOn()) resource->takeSupportMark();
    resource->setInError(inError);
    if (inError) resource->incInvalidCnt(1, false);
    member = resource;
  } catch (const std::exception &failure) {
    traceError("TOLVA::createRsrcObj %s: %s", rgName != nullptr ? rgName : "", failure.what());
    if (made != nullptr) {
      if (RG *nested = made->RsrcToRG()) nested->setRGToRsrc(nullptr);
      made->setRsrcToRG(nullptr);
      made->deleteSelf();
    }
    return dorv_rmf2v::RMMapExceptionToError(failure);
  }
  traceInfo(1, "TOLVA::createRsrcObj leaving");
  return nullptr;
}

cu_error_t *ModelBuilder::createRelObj(const zv_resource_handle_t *handle, const zv_resource_handle_t *sourceHandle,
                                       const zv_array_t *targetHandles, uint32_t rel, uint32_t cond, const char *name,
                                       ModelRcp *rcp, ResList *targets, Resource *source,
                                       ManagedRelationship *&relationship, bool inError) {
  traceInfo(1, "TOLVA::createRelObj %s entered", name != nullptr ? name : "");
  relationship = nullptr;
  try {
    relationship = new ManagedRelationship(host_, handle, sourceHandle, targetHandles, rel, cond, name, rcp);
    if (source != nullptr) {
      relationship->setSource(source);
      markChanged(source->getRoot());
      source->chgResinList(CHG_ADD, SRC_OF, relationship, false);
    }
    if (targets != nullptr && !targets->empty()) {
      // The order matters: the copy first serves to enter the relationship in each target's
      // TGTS_OF, setPtr then stores it as MBRS, and only after that can updMbrCnt count it. The
      // source gets its verdict once the count stands.
      ResList *own = plainCopy(targets);
      relationship->chgList(CHG_ADD, TGTS_OF, own, false);
      relationship->setPtr(MBRS, own, false, false);
      relationship->updMbrCnt();
      if (source != nullptr) source->validRelationship(relationship, true);
    } else {
      // Without targets the relationship is dangling whether or not it is in error, but the source
      // is told `false` only when it is not. With inError true and no targets, the source gets no
      // verdict and the relationship takes one invalid mark below.
      if (source != nullptr && !inError) source->validRelationship(relationship, false);
      relationship->setDangling(true);
    }
    relationship->setInError(inError);
    if (inError) relationship->incInvalidCnt(1, false);
  } catch (const std::exception &failure) {
    traceError("TOLVA::createRelObj %s: %s", name != nullptr ? name : "", failure.what());
    return dorv_rmf2v::RMMapExceptionToError(failure);
  }
  traceInfo(1, "TOLVA::createRelObj leaving");
  return nullptr;
}
