/*
 * Keeps an equivalency's member count, its invalid count and its validity in step, and guards its
 * texts and its own two lists. A change of members enters through incMembCnt or decMembCnt, which
 * tell the targeting relationships when the count leaves or reaches zero and move the invalid
 * count when the minimum is crossed. The object is valid while the invalid count is 0. These
 * methods share its_Lock, which is not recursive: a caller that already holds it passes `locked`
 * as true, as the count methods do when they call each other.
 */
#include "daemon/model/Equivalency.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "daemon/model/ClassInfo.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ModelLock.h"
#include "daemon/model/ModelRcp.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Resource.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/TreeLock.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"

namespace {

// With `locked` true the returned guard owns nothing, so its destruction leaves the caller's lock
// held.
std::unique_lock<std::mutex> lockUnless(std::mutex &mutex, bool locked) {
  return locked ? std::unique_lock<std::mutex>(mutex, std::defer_lock) : std::unique_lock<std::mutex>(mutex);
}

// A copy of a text, none for none or (with `emptyIsNone`) for an empty text.
char *copyOrNone(const char *text, bool emptyIsNone, const char *operation) {
  if (text == nullptr || (emptyIsNone && *text == '\0')) return nullptr;
  char *copy = strdup(text);
  if (copy == nullptr) throw dorv_rmf2v::RMOperError(operation, __LINE__, __FILE__, "strdup", ENOMEM);
  return copy;
}

const char *nameOf(const ResBase *object) { return object->rsrcName != nullptr ? object->rsrcName : ""; }

}  // namespace

Equivalency::Equivalency(ModelHost &host, const zv_resource_handle_t *handle, const char *name,
                         const char *memberClass, const char *selectString, EquSelPolicy policy, uint32_t minimum,
                         const zv_array_t *subscriptions, ModelRcp *rcp)
    : ResBase(&host), EquPolicy(policy), EquMinimum(minimum) {
  setKind(EQUIVALENCY);
  // With no members counted, a minimum of 2 starts with one invalid mark, while a minimum of 0
  // starts valid.
  its_InvalidCt = belowMinimumMark();
  its_Valid = its_InvalidCt == 0;
  setpRcp(rcp, handle);
  if (rcp != nullptr) rcp->setpEqu(this);
  setSubscription(subscriptions);
  EquMbrClass = copyOrNone(memberClass, false, "Equivalency::Equivalency");
  if (memberClass != nullptr)
    if (ClassInfo *info = host.directory().findClassByName(memberClass)) EquClassId = info->getClassId();
  setName(name);
  EquSelectString = copyOrNone(selectString, true, "Equivalency::Equivalency");
  // Joins the directory's list last, when the class, name and texts that a walker of the list may
  // read are filled in.
  host.directory().enqueue(LISTEQU, this);
}

Equivalency::~Equivalency() {
  // Clears the back pointer set in the constructor, so the control point does not keep the address
  // of a destroyed object.
  if (pRcp != nullptr) pRcp->setpEqu(nullptr);
  std::free(EquSelectString);
  std::free(EquMbrClass);
  EquSelectString = EquMbrClass = nullptr;
  host().directory().removeThis(LISTEQU, this);
  delete itsInvalidRes;
  delete itsRemvdRes;
  itsInvalidRes = itsRemvdRes = nullptr;
}

void Equivalency::getTrees(ResList &trees, ResBase *pRes) {
  // A walk that comes back with the equivalency itself as pRes ends here. Only a call with null
  // pRes removes repeats, as the same tree can be reached through a relationship and through a
  // group.
  if (pRes == this) return;
  visitTrees(trees, this, TGTS_OF, nullptr, nullptr);
  visitTrees(trees, this, RG_ALLOWEDNODES, nullptr, nullptr);
  if (pRes == nullptr) dedupeTrees(trees);
}

void Equivalency::incInvalidCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  adjustCount(its_InvalidCt, count);
  its_Valid = its_InvalidCt == 0;
  traceInfo(1, "Equiv::Increasing Invalid Count for %s, its_InvalidCt=%d", nameOf(this), its_InvalidCt);
}

void Equivalency::decInvalidCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  adjustCount(its_InvalidCt, -count);
  its_Valid = its_InvalidCt == 0;
  traceInfo(1, "Equiv::Decreasing Invalid Count for %s, its_InvalidCt=%d", nameOf(this), its_InvalidCt);
}

void Equivalency::incMembCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  const unsigned before = its_MbrCnt.load();
  const unsigned after = before + static_cast<unsigned>(count);
  // True only when this change crosses the minimum, so the mark is dropped once: with a minimum of
  // 2, going from 1 to 2 drops it and going from 2 to 3 does not. A minimum of 0 never gets here,
  // as no unsigned count is below it.
  const bool reachesMinimum = before < EquMinimum && EquMinimum <= after;
  adjustCount(its_MbrCnt, count);
  // The relationships are told under this lock (the order equivalency, then relationship).
  if (before == 0 && after != 0 && itsTgtOfRel != nullptr)
    for (ResBase *relationship : *itsTgtOfRel) relationship->countMemberEdge(this, true);
  if (reachesMinimum) decInvalidCnt(1, true);
}

void Equivalency::decMembCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  const unsigned before = its_MbrCnt.load();
  const unsigned after = before - static_cast<unsigned>(count);
  // The mirror of the test in incMembCnt: with a minimum of 2, going from 2 to 1 adds the mark and
  // going from 1 to 0 adds no second one.
  const bool dropsBelowMinimum = before >= EquMinimum && EquMinimum > after;
  adjustCount(its_MbrCnt, -count);
  if (before != 0 && after == 0 && itsTgtOfRel != nullptr)
    for (ResBase *relationship : *itsTgtOfRel) relationship->countMemberEdge(this, false);
  if (dropsBelowMinimum) incInvalidCnt(1, true);
}

void Equivalency::setMinimum(uint32_t minimum) {
  ModelLock guard(its_Lock, false);
  // Taken before EquMinimum changes, because belowMinimumMark reads it. With 3 members, raising
  // the minimum from 2 to 4 adds a mark, and raising it further to 5 changes nothing.
  const int32_t before = belowMinimumMark();
  EquMinimum = minimum;
  const int32_t after = belowMinimumMark();
  if (after > before) incInvalidCnt(1, true);
  if (after < before) decInvalidCnt(1, true);
}

void Equivalency::updMbrCnt() {
  ModelLock guard(its_Lock, false);
  int counted = 0;
  if (its_MbrRsrc != nullptr)
    for (ResBase *member : *its_MbrRsrc)
      if (countsAsMember(member)) ++counted;
  // The difference goes through the count methods instead of being stored directly, so that
  // relationships and the invalid mark follow. With 3 counted and 1 stored, incMembCnt gets 2;
  // equal counts do nothing.
  const int stored = static_cast<int>(its_MbrCnt.load());
  if (counted > stored) incMembCnt(counted - stored, true);
  if (counted < stored) decMembCnt(stored - counted, true);
}

void Equivalency::doWork(ResWork *work) {
  if (work->getReason() != RESET_SUBSCRIBER_EVENTBIT) return;
  traceInfo(1, "Equivaleny::doWork - Calling resetSubscriberInitBit");
  resetSubscriberInitBit();
}

ResList *Equivalency::getPtr(ObjChg_t type, bool locked, bool actual) {
  if (type != INVALID_RES && type != EQV_RMVDMBRS) {
    ResList *list = ResBase::getPtr(type, locked, actual);
    // The filter below is for copies only; with `actual` set the list is returned unfiltered, so
    // members without information stay in it.
    if (type != MBRS || actual || list == nullptr) return list;
    for (auto it = list->begin(); it != list->end();) {
      // The iterator moves on before the member is released, since the release takes the entry out
      // of the list being walked.
      ResBase *member = *it++;
      if (member->getKind() == RESOURCE && !member->getHasInfo()) list->release(member);
    }
    if (!list->empty()) return list;
    // A copy left empty by the filter is deleted and reported as null, so callers need only one
    // test for no members.
    delete list;
    return nullptr;
  }
  auto guard = lockUnless(its_Lock, locked);
  return readList(type == INVALID_RES ? itsInvalidRes : itsRemvdRes, actual);
}

void Equivalency::setPtr(ObjChg_t type, ResList *ptr, bool locked, bool actual) {
  if (type != INVALID_RES && type != EQV_RMVDMBRS) {
    ResBase::setPtr(type, ptr, locked, actual);
    return;
  }
  // For these two lists a call with `actual` set changes nothing.
  if (actual) return;
  auto guard = lockUnless(its_Lock, locked);
  if (type == EQV_RMVDMBRS && ptr != nullptr)
    for (ResBase *removed : *ptr)
      traceInfo(1, "Equivalency::setPtr added in itsRemvdRes list %p", static_cast<void *>(removed));
  replaceList(type == INVALID_RES ? itsInvalidRes : itsRemvdRes, ptr);
}

bool Equivalency::hasPtr(ObjChg_t type) {
  if (type == INVALID_RES) return itsInvalidRes != nullptr;
  if (type == EQV_RMVDMBRS) return itsRemvdRes != nullptr;
  return ResBase::hasPtr(type);
}

// The result is a new strdup copy, to be released with free.
char *Equivalency::getClassName() { return copyOrNone("VEK.Equivalency", false, "Equivalency::getClassName"); }

void Equivalency::setSelectStr(const char *selectString) {
  // Copied before the lock and before the old text is freed, so a failed copy throws with the old
  // text intact. An empty text is kept as a text here, and isSelect then answers true.
  char *copy = copyOrNone(selectString, false, "Equivalency::setSelectStr");
  std::lock_guard<std::mutex> guard(its_Lock);
  std::free(EquSelectString);
  EquSelectString = copy;
}

void Equivalency::setMbrClass(const char *memberClass) {
  char *copy = copyOrNone(memberClass, false, "Equivalency::setMbrClass");
  std::lock_guard<std::mutex> guard(its_Lock);
  std::free(EquMbrClass);
  EquMbrClass = copy;
}

std::string Equivalency::getSelectStr() {
  std::lock_guard<std::mutex> guard(its_Lock);
  // The string is built while the lock is held, so setSelectStr cannot free the text during the
  // copy.
  return EquSelectString != nullptr ? EquSelectString : "";
}

std::string Equivalency::getMbrClass() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return EquMbrClass != nullptr ? EquMbrClass : "";
}

bool Equivalency::isSelect() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return EquSelectString != nullptr;
}

EquSelPolicy Equivalency::getPolicy() {
  traceInfo(1, "Equivalency::getPolicy %s policy %d", nameOf(this), EquPolicy);
  return EquPolicy;
}

// Between the two calls the same thread must pass `locked` as true and avoid the methods that take
// the lock themselves, such as getSelectStr or updMbrCnt, or it blocks on itself.
void Equivalency::lockMbrs(bool take) {
  if (take)
    its_Lock.lock();
  else
    its_Lock.unlock();
}
