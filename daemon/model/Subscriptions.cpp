// Event subscriptions of groups, equivalencies and managed resources: the object's own
// copy of its Subscription attribute, handed to the engine on change, and the reset of the
// subscribers' initial-event bits written back through a serialised update.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "daemon/model/EngineQueue.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ResBase.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Resource.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/model/internal/WQTObj.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The engine's mask bit of a change of the subscriptions.
constexpr long SUBSCRIPTIONS_CHANGED = 0x400;
// The Subscription attribute ids of the group and equivalency classes, and of the
// managed-resource class.
constexpr int32_t RG_EQU_SUBSCRIPTION_ATTR = 8;
constexpr int32_t MGDRSRC_SUBSCRIPTION_ATTR = 6;

// The three values of a well-formed subscription element: a consumer text, a 32-bit family
// and a 64-bit filter; null otherwise.
zv_value_t *filterOf(const zv_structured_data_t *sd) {
  // More than three elements are accepted and only the first three are checked. Signed and
  // unsigned integers both pass, since callers read the values through the unsigned members.
  if (sd == nullptr || sd->element_count < 3) return nullptr;
  const zv_sd_element_t *e = sd->elements;
  if (e[0].data_type != ZV_CHAR_PTR || e[0].value.text == nullptr) return nullptr;
  if (e[1].data_type != ZV_INT32 && e[1].data_type != ZV_UINT32) return nullptr;
  if (e[2].data_type != ZV_INT64 && e[2].data_type != ZV_UINT64) return nullptr;
  // The const is cast away because prepSubscription and prepSubscription2 change the filter in
  // place through this pointer.
  return const_cast<zv_value_t *>(&e[2].value);
}

zv_structured_data_t *element(const char *consumer, uint32_t family, uint64_t filter, uint32_t count) {
  zv_structured_data_t *sd = cu_new_sd_1(count < 3 ? 3 : count);
  // The text is duplicated so that the new element does not depend on the lifetime of the caller's
  // string; a null consumer becomes an empty text.
  char *text = strdup(consumer != nullptr ? consumer : "");
  if (sd == nullptr || text == nullptr) die(DIE_NO_MEMORY, __LINE__, __FILE__);
  sd->elements[0].data_type = ZV_CHAR_PTR;
  sd->elements[0].value.text = text;
  sd->elements[1].data_type = ZV_INT32;
  sd->elements[1].value.u32 = family;
  sd->elements[2].data_type = ZV_INT64;
  sd->elements[2].value.u64 = filter;
  return sd;
}

}  // namespace

// Replaces the whole list rather than merging: a null or empty array leaves the object with no
// subscriptions. The new list is built without the lock and moved in under it, so getSubscriptions
// sees either the old list or the new one, not a half-filled one.
void ResBase::setSubscription(const zv_array_t *subscriptions) {
  std::vector<subscription> list;
  if (subscriptions != nullptr) {
    for (uint32_t i = 0; i < subscriptions->element_count; ++i) {
      const zv_structured_data_t *sd = subscriptions->elements[i].sd;
      const zv_value_t *filter = filterOf(sd);
      if (filter == nullptr) {
        traceInfo(1, "ResBase::setSubscription element %u is no subscription: skipped", i);
        continue;
      }
      subscription entry;
      entry.Consumer = sd->elements[0].value.text;
      entry.EventFamily = sd->elements[1].value.u32;
      entry.EventFilter = filter->u64;
      traceInfo(1, " Subscription[%u]:\n   Consumer=%s EventFamily=%u EventFilter=%" PRIu64 ",Init=%d", i,
                entry.Consumer.c_str(), entry.EventFamily, entry.EventFilter,
                static_cast<int>(entry.EventFilter & 1));
      list.push_back(std::move(entry));
    }
  }
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    itsSubscriptions = std::move(list);
  }
  EngineQueue *queue = engineQueue();
  // With no enabled engine queue the new list is still kept, but nothing is marked modified and no
  // work item is made.
  if (queue == nullptr || !queue->enabled()) return;
  setModified(SUBSCRIPTIONS_CHANGED);
  queue->enqueue(new ResWork(this, MODIFY_ATTRIBUTES), false);
}

std::vector<ResBase::subscription> ResBase::getSubscriptions() {
  // The caller gets a copy made under the lock, so it can walk the result while setSubscription
  // replaces the member.
  std::lock_guard<std::mutex> guard(its_Lock);
  return itsSubscriptions;
}

// Strips the lowest bit from each well-formed filter in the caller's array and remembers, by
// position, which had it. Filters 5 and 4 become 4 and 4, with true and false remembered;
// prepSubscription2 uses these marks later.
void ResBase::prepSubscription(zv_array_t *subscriptions) {
  if (subscriptions == nullptr || subscriptions->element_count == 0) {
    invalidateResetBit();
    return;
  }
  std::lock_guard<std::mutex> guard(its_Lock);
  itsResetInitBitValid = true;
  // One entry per array element, malformed ones included: they stay false, so the positions still
  // match the array when prepSubscription2 walks it.
  itsResetInitBit.assign(subscriptions->element_count, false);
  for (uint32_t i = 0; i < subscriptions->element_count; ++i) {
    zv_value_t *filter = filterOf(subscriptions->elements[i].sd);
    if (filter == nullptr) continue;
    itsResetInitBit[i] = (filter->u64 & 1) != 0;
    filter->u64 &= ~static_cast<uint64_t>(1);
  }
}

// Second half of prepSubscription: touches just the filters whose lowest bit was remembered. With
// 4 and 4 in the array and true and false remembered, clear=false gives back 5 and 4, while
// clear=true leaves both at 4.
void ResBase::prepSubscription2(zv_array_t *subscriptions, bool clear) {
  if (subscriptions == nullptr) return;
  std::lock_guard<std::mutex> guard(its_Lock);
  if (!itsResetInitBitValid) return;
  // Bounded by both sizes, because this array may be longer or shorter than the one the marks were
  // taken from.
  for (uint32_t i = 0; i < subscriptions->element_count && i < itsResetInitBit.size(); ++i) {
    zv_value_t *filter = filterOf(subscriptions->elements[i].sd);
    if (filter == nullptr || !itsResetInitBit[i]) continue;
    if (clear)
      filter->u64 &= ~static_cast<uint64_t>(1);
    else
      filter->u64 |= 1;
  }
}

// Queues the reset as a work item instead of doing it on the calling thread; without a host
// nothing is scheduled.
void ResBase::resetInitialEventBit() {
  traceInfo(1, "Scheduling reset of subscriber event bit for this=%p", static_cast<void *>(this));
  if (ModelHost *host = modelHost()) host->scheduleWork(new ResWork(this, RESET_SUBSCRIBER_EVENTBIT));
}

void ResBase::resetSubscriberInitBit() {
  // The change object takes a reference on this object, and its begin step comes back through
  // doSubscriptionWQTBgn. If the controller queues the update, that happens later and possibly on
  // another thread.
  if (ModelHost *host = modelHost()) WQTObj::start(new WQTObj(*host, CHG_SUBSEVENTBIT, this, nullptr));
}

void ResBase::doSubscriptionWQTBgn(upd_rc_t rc, WQTObj *upd) {
  // The reset is written, and the model changed, only where the update may write.
  const bool repl = WQTObj::replicates(rc);
  traceInfo(1, "updRC:%d.", rc);
  if (upd->parms().chg == CHG_SUBSEVENTBIT && repl) {
    traceInfo(1, "ResBase::doSubscriptionWQTBgn - invoked resetSubscriberInitBitUpd.");
    upd->parms().pRes->resetSubscriberInitBitUpd();
    traceInfo(1, "ResBase::doSubscriptionWQTBgn - resetSubscriberInitBitUpd done.");
  }
  // Must stay the last use of upd: finish deletes it unless the update was sent, and a sent one
  // may be ended by the controller on another thread.
  upd->finish(repl);
}

void ResBase::resetSubscriberInitBitUpd() {
  zv_array_t *array;
  {
    // The lock covers the list and the building of the array only. The registry write and the
    // queueing below work on that separate array with the lock released.
    std::lock_guard<std::mutex> guard(its_Lock);
    // With no subscriptions there is no row to write and nothing to tell the engine.
    if (itsSubscriptions.empty()) return;
    array = cu_new_array_1(static_cast<uint32_t>(itsSubscriptions.size()));
    if (array == nullptr) die(DIE_NO_MEMORY, __LINE__, __FILE__);
    uint32_t i = 0;
    for (subscription &entry : itsSubscriptions) {
      entry.EventFilter = 0;
      array->elements[i++].sd = element(entry.Consumer.c_str(), entry.EventFamily, entry.EventFilter, 3);
    }
  }
  uint32_t classNumber;
  int32_t attribute;
  const zv_resource_handle_t *handle;
  const char *type;
  // The kind picks the registry class, the attribute id and the handle together, and they must
  // match: groups and equivalencies share an attribute id and use their own handle, while other
  // kinds are written as managed resources through the managed resource handle.
  switch (getKind()) {
    case RESGROUP:
      classNumber = REG_RESOURCE_GROUP, attribute = RG_EQU_SUBSCRIPTION_ATTR, handle = getRsrcHndl();
      type = "Resource Group";
      break;
    case EQUIVALENCY:
      classNumber = REG_EQUIVALENCY, attribute = RG_EQU_SUBSCRIPTION_ATTR, handle = getRsrcHndl();
      type = "Equivalency";
      break;
    default:
      classNumber = REG_MANAGED_RESOURCE, attribute = MGDRSRC_SUBSCRIPTION_ATTR, handle = getMgdResHndl();
      type = "Resource";
      break;
  }
  traceInfo(1, "Resetting TOLVAKind =%d this=%p of type=%s.", getKind(), static_cast<void *>(this), type);
  traceInfo(1, "Number of subscriptions %u", array->element_count);
  rm_attribute_value_t value{};
  value.attribute_id = attribute;
  value.data_type = ZV_SD_PTR_ARRAY;
  value.value.array = array;
  // Passing true for wqt makes chgRow trace and release a failure itself, as nobody waits for the
  // result here. Without a handle the write is left out, but the engine is still told below.
  if (handle != nullptr) release(chgRow(classNumber, handle, value, true, "ResBase::resetSubscriberInitBitUpd"));
  cu_free_array_1(ZV_SD_PTR_ARRAY, array);
  setModified(SUBSCRIPTIONS_CHANGED);
  if (EngineQueue *queue = engineQueue()) queue->enqueue(new ResWork(this, MODIFY_ATTRIBUTES), false);
}

// Makes an independent copy of the well-formed elements in their order. Of three elements with a
// malformed second one, the copy holds two, and the third moves to index 1, so positions in the
// copy need not match those in the source.
zv_array_t *ResBase::copySubscriptionValues(const zv_array_t *subscriptions) {
  if (subscriptions == nullptr) return nullptr;
  uint32_t count = 0;
  for (uint32_t i = 0; i < subscriptions->element_count; ++i)
    if (filterOf(subscriptions->elements[i].sd) != nullptr) ++count;
  // The count comes from a first pass with the same filterOf test as the second, so each slot of
  // the new array gets filled. If no element is well formed the result is an array of size 0, not
  // null.
  zv_array_t *copy = cu_new_array_1(count);
  if (copy == nullptr) die(DIE_NO_MEMORY, __LINE__, __FILE__);
  uint32_t at = 0;
  for (uint32_t i = 0; i < subscriptions->element_count; ++i) {
    const zv_structured_data_t *sd = subscriptions->elements[i].sd;
    const zv_value_t *filter = filterOf(sd);
    if (filter == nullptr) continue;
    copy->elements[at++].sd = element(sd->elements[0].value.text, sd->elements[1].value.u32, filter->u64,
                                      sd->element_count);
  }
  return copy;
}
