// A managed resource's control point: its changes (a new group moves the member, or the
// nested group it stands for, with the trees of everything that moves locked), its
// dynamic attributes, and the requests of its model member.
#include <cstdlib>
#include <exception>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ManagedResourceRccp.h"
#include "daemon/core/internal/RowValues.h"
#include "daemon/model/RG.h"
#include "daemon/model/ResList.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelMessages.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMValues.h"

using dorv_rmf2v::RMAttrList;
using row_values::u32Of;

namespace {

constexpr int ERROR_ON_HOLD = 0x78, MSG_ON_HOLD = 68;                  // 3174-120
constexpr int ERROR_HANDLE_CHANGE = 0x76, MSG_HANDLE_CHANGE = 66;      // 3174-118
constexpr int ERROR_BAD_MANDATORY = 0x70, MSG_BAD_MANDATORY = 60;      // 3174-112
constexpr int ERROR_BAD_POLICY = 0x79, MSG_BAD_POLICY = 69;            // 3174-121

// Tests presence only; the type and the value are not looked at.
bool given(const RMAttrList &values, int32_t id) { return values.find(id) != nullptr; }

// Tells whether a change needs trees gathered. A change of Subscription alone gives false, so
// gatherTrees adds nothing for it; a change of Mandatory and Subscription together gives true.
bool treeChange(const RMAttrList &values) {
  for (int32_t id : {MR_MANAGEDRESOURCE, MR_MANDATORY, MR_MEMBEROF, MR_SELECTFROMPOLICY})
    if (given(values, id)) return true;
  return false;
}

}  // namespace

ManagedResourceRcp::ManagedResourceRcp(const zv_resource_handle_t *handle, ResourceClassRccp *rccp, const char *name,
                                       uint32_t variety)
    : ResourceRcp(handle, rccp, name, variety) {
  // One union value is reused for both attributes below: first as the number 0, then as a text
  // pointer.
  zv_value_t value{};
  value.u32 = 0;
  setDynAttrValue(MR_DYN_CONFIGCHANGED, value);
  storeAutoDetails(MR_DYN_AUTODETAILS, nullptr, 0);
  // Nothing sets a managed resource's configuration validity: it stays the empty text.
  value.text = static_cast<char *>(std::calloc(1, 1));
  setDynAttrValue(MR_DYN_CONFIGVALIDITY, value);
}

// The constructor stores a null pointer with count 0 by the same path, so an empty list is valid
// here.
void ManagedResourceRcp::setAutoDetails(const uint32_t *values, uint32_t count) {
  storeAutoDetails(MR_DYN_AUTODETAILS, values, count);
}

// Releases the validity text with free because the constructor allocates it with calloc. A text
// stored for this attribute by other code must come from the same allocator.
void ManagedResourceRcp::discardDynValue(int32_t attributeId, zv_value_t value) {
  if (attributeId == MR_DYN_CONFIGVALIDITY) std::free(value.text);
}

// Null until setpRsrc has linked a model member.
ResBase *ManagedResourceRcp::requestObject() { return getpRsrc(); }

// The hold is set when a load retry is armed and lifted when a retry loads the row; in between
// this gives error 3174-120.
cu_error_t *ManagedResourceRcp::heldBack() {
  if (!isOnHold()) return nullptr;
  return pkgError(ERROR_ON_HOLD, MSG_ON_HOLD, __func__, __LINE__, __FILE__, nullptr);
}

cu_error_t *ManagedResourceRcp::checkSetValue(const rm_attribute_value_t &value) {
  auto *rccp = static_cast<ManagedResourceRccp *>(frameClass());
  // The version gate comes first, so a policy the active level does not allow is refused with the
  // gate's error whatever its value.
  if (cu_error_t *error = rccp->checkDefineValue(value)) return error;
  // Used for the message text only. The checks compare the unsigned value, so 4294967295 is
  // refused as greater than 1 although the message argument becomes -1.
  const auto number = static_cast<int>(value.value.u32);
  switch (value.attribute_id) {
    // A change takes the ranges a define is verified against: a stored value outside them
    // would fail every later start.
    case MR_MANDATORY:
      if (value.value.u32 > 1)
        return pkgError(ERROR_BAD_MANDATORY, MSG_BAD_MANDATORY, __func__, __LINE__, __FILE__, nullptr, number);
      return nullptr;
    case MR_SELECTFROMPOLICY:
      if (value.value.u32 != ANYPOLICY && value.value.u32 != ORDEREDPOLICY)
        return pkgError(ERROR_BAD_POLICY, MSG_BAD_POLICY, __func__, __LINE__, __FILE__, nullptr, number);
      return nullptr;
    case MR_SUBSCRIPTION:
      // The init bits of the filters are kept by the model object, never stored in the row.
      if (Resource *resource = getpRsrc()) {
        // Here the check already works on the model object, ahead of applyChange, which prepares
        // the same filters again around the change itself.
        resource->invalidateResetBit();
        resource->prepSubscription(value.value.array);
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// What a new group really moves: the nested group if the resource stands for one, else the
// resource itself, or null without a model member.
ResBase *ManagedResourceRcp::movingObject() const {
  Resource *resource = getpRsrc();
  if (resource == nullptr) return nullptr;
  if (RG *nested = resource->RsrcToRG()) return nested;
  return resource;
}

// Must run before gatherTrees and applyChange, which read its_TargetGroup and its_Member. Both
// start as the present group and the moving object, and are set before any return, so that nothing
// of an earlier change is left in them.
cu_error_t *ManagedResourceRcp::verifyChange(const RMAttrList &values) {
  Resource *resource = getpRsrc();
  its_TargetGroup = resource != nullptr ? resource->getRG() : nullptr;
  its_Member = movingObject();
  if (given(values, MR_MANAGEDRESOURCE))
    return pkgError(ERROR_HANDLE_CHANGE, MSG_HANDLE_CHANGE, __func__, __LINE__, __FILE__, nullptr);
  const rm_attribute_value_t *memberOf = values.find(MR_MEMBEROF);
  // Only a new group is verified against the model; the ranges of the other values are checked in
  // checkSetValue.
  if (memberOf == nullptr || resource == nullptr) return nullptr;
  bool registrationFailed = false, gone = false;
  cu_error_t *error = nullptr;
  try {
    // The handle is null because it cannot change. Values not given are filled in from the model
    // member, so the combination that will result is verified: a new group alone, for a member
    // with Mandatory 0, is verified with 0.
    error = frameClass()->getTOLVA()->verifyRsrcObj(
        nullptr, memberOf->value.text, u32Of(values, MR_MANDATORY, resource->getMandatory()), RESOURCE,
        its_TargetGroup, static_cast<ResSelPolicy>(u32Of(values, MR_SELECTFROMPOLICY, resource->getRsrcPolicy())),
        its_Member, registrationFailed, gone, true, false);
  } catch (const std::exception &) {
    // A refusal raised as an exception becomes a returned error, just as in a define.
    dorv_rmf2v::RMErrorPtr mapped = dorv_rmf2v::RMMapExceptionToError(std::current_exception());
    cu_dup_error_1(mapped.get(), &error);
  }
  if (its_Member != nullptr) its_Member->resetUncontrollable();
  return error;
}

void ManagedResourceRcp::gatherTrees(const RMAttrList &values, ResList &trees) {
  Resource *resource = getpRsrc();
  ResBase *moving = movingObject();
  if (resource == nullptr || !treeChange(values)) return;
  // moving cannot be null here, since movingObject gives null only when there is no resource.
  moving->getTrees(trees, nullptr);
  if (its_Member != nullptr && its_Member != moving) its_Member->getTrees(trees, nullptr);
  RG *current = resource->getRG();
  if (current != nullptr) current->getTrees(trees, nullptr);
  // A move from group A to group B collects the trees of the member, of A and of B. Without a new
  // group the target equals the current one and is not collected twice.
  if (its_TargetGroup != nullptr && its_TargetGroup != current) its_TargetGroup->getTrees(trees, nullptr);
}

void ManagedResourceRcp::applyChange(const RMAttrList &values) {
  Resource *resource = getpRsrc();
  // Without a model member there is nothing to change here; a later load builds the member from
  // the stored row.
  if (resource == nullptr) return;
  const rm_attribute_value_t *memberOf = values.find(MR_MEMBEROF);
  const rm_attribute_value_t *subscription = values.find(MR_SUBSCRIPTION);
  zv_array_t *subscriptions = subscription != nullptr ? subscription->value.array : nullptr;
  // The target group counts only when a new group was given; otherwise the member stays where it
  // is.
  RG *group = memberOf != nullptr ? its_TargetGroup : resource->getRG();
  // This call and the one after changeRsrcObj form a pair, false before the change and true after
  // it, and both are skipped when no filters were given.
  if (subscriptions != nullptr) resource->prepSubscription2(subscriptions, false);
  // Values not given are passed as they stand, so changing only Mandatory keeps the group and the
  // policy.
  resource->changeRsrcObj(nullptr, memberOf != nullptr ? memberOf->value.text : nullptr,
                          u32Of(values, MR_MANDATORY, resource->getMandatory()), group,
                          static_cast<ResSelPolicy>(u32Of(values, MR_SELECTFROMPOLICY, resource->getRsrcPolicy())),
                          nullptr, subscriptions, its_Member);
  if (subscriptions != nullptr) resource->prepSubscription2(subscriptions, true);
}
