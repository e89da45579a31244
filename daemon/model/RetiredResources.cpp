/*
 * Retires unreferenced resources into a first-in, first-out list of limited length and deletes
 * what is pushed out of it. delRes changes the list under lock_ and notes the remaining work in an
 * Aftermath, which finish carries out without that lock, because it reaches into the directory and
 * other objects. An entry holds one reference for its time on the list: finish gives it back for
 * an evicted object, while takeBack leaves that to its caller.
 */
#include "daemon/model/RetiredResources.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "daemon/model/ModelHost.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/ResBase.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// An object without a host has no directory to be taken out of and is passed over.
void leaveManagedList(ResBase *resource) {
  if (ModelHost *host = resource->modelHost()) host->directory().removeThis(LISTMGDRSRC, resource);
}

}  // namespace

RetiredResources &retiredResources() {
  static RetiredResources list;
  return list;
}

bool RetiredResources::takeBack(ResBase *entry) {
  dorv_base::MutexLock guard(lock_);
  auto it = std::find(delList_.begin(), delList_.end(), entry);
  if (it == delList_.end()) return false;
  delList_.erase(it);
  entry->setDelList(false);
  return true;
}

std::size_t RetiredResources::size() {
  dorv_base::MutexLock guard(lock_);
  return delList_.size();
}

bool RetiredResources::contains(ResBase *entry) {
  dorv_base::MutexLock guard(lock_);
  return std::find(delList_.begin(), delList_.end(), entry) != delList_.end();
}

std::vector<ResBase *> RetiredResources::entries() {
  dorv_base::MutexLock guard(lock_);
  return {delList_.begin(), delList_.end()};
}

// For a fixed constituent the aggregate becomes the list entry, but the reference check, setValid
// and the retired list of the aftermath still concern the constituent itself. Constituents of one
// aggregate therefore share an entry, and a later one adds neither a second entry nor a second
// reference.
void RetiredResources::delRes(ResBase *resource, bool locked, Aftermath *later) {
  if (resource == nullptr || resource->isTOLVAObj() || !resource->notReferenced(locked)) return;
  ResBase *aggregate = resource->getResType() == WQT_TYPE_FIXED ? resource->aggregateObject() : nullptr;
  ResBase *entry = aggregate != nullptr ? aggregate : resource;
  Aftermath now;
  Aftermath &aftermath = later != nullptr ? *later : now;
  bool evictedItself = false;
  {
    dorv_base::MutexLock guard(lock_);
    // Room is made before the search for the entry, so the oldest may be the entry itself. If
    // aggregate A is at the front of 50 and another of its constituents retires, A is evicted, not
    // put back, and 49 remain.
    if (delList_.size() >= kLimit) {
      ResBase *oldest = delList_.front();
      delList_.pop_front();
      oldest->setDelList(false);
      aftermath.evicted.push_back(oldest);
      evictedItself = oldest == entry;
    }
    if (!evictedItself && std::find(delList_.begin(), delList_.end(), entry) == delList_.end()) {
      delList_.push_back(entry);
      // Counted without the entry's lock: this list's lock comes after objects' locks.
      entry->upRef(true, false);
      entry->setDelList(true);
    }
  }
  if (!evictedItself) {
    traceInfo(1, "TOLVA::delRes retired %s", resource->rsrcName != nullptr ? resource->rsrcName : "");
    resource->setValid(false, locked);
    aftermath.retired.push_back(resource);
  }
  if (later == nullptr) finish(now);
}

// Each object is taken off before delRes sees it, so the loop ends even when delRes declines it.
// Objects of other kinds are dropped from the list without being retired.
void RetiredResources::releaseRsrcList(std::list<ResBase *> *resources) {
  if (resources == nullptr) return;
  while (!resources->empty()) {
    ResBase *object = resources->front();
    resources->pop_front();
    if (object->getKind() == RESOURCE) delRes(object, false, nullptr);
  }
}

// Both vectors are emptied, so running the same aftermath again does nothing.
void RetiredResources::finish(Aftermath &aftermath) {
  for (ResBase *resource : aftermath.retired) {
    resource->unreg();
    leaveManagedList(resource);
  }
  aftermath.retired.clear();
  for (ResBase *object : aftermath.evicted) {
    uint32_t type = object->getResType();
    if (type == WQT_TYPE_FLOATING || type == WQT_TYPE_CONCURRENT) {
      std::unique_ptr<ResList> constituents(object->getPtr(MBRS, false, false));
      if (constituents != nullptr) {
        for (ResBase *constituent : *constituents) {
          leaveManagedList(constituent);
          constituent->setDelList(false);
          constituent->deleteSelf();
        }
      }
      // An aggregate that its constituents' going did not retire again (it had none left)
      // is marked for deletion itself, so that it goes once nothing holds it.
      if (!object->onDelList()) {
        leaveManagedList(object);
        object->deleteSelf();
      }
    } else {
      leaveManagedList(object);
      object->deleteSelf();
    }
    // The list's reference goes last, since it is what keeps the object alive through the steps
    // above.
    object->decRef(false);
  }
  aftermath.evicted.clear();
}
