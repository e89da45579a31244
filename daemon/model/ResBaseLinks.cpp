// The reverse-link lists of model objects: reading, replacing and changing them, the member
// count that follows MBRS, and the retirement of resources that nothing refers to any more.
#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "daemon/model/ListIndex.h"
#include "daemon/model/ModelLock.h"
#include "daemon/model/ResBase.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

std::unique_lock<std::mutex> lockUnless(std::mutex &mutex, bool locked) {
  return locked ? std::unique_lock<std::mutex>(mutex, std::defer_lock) : std::unique_lock<std::mutex>(mutex);
}

bool holds(const ResList &list, const ResBase *object) {
  return std::find(list.begin(), list.end(), object) != list.end();
}

// The index kept with the holder's list `type`: only the groups allowed on a node or an
// equivalency are indexed, since a group joins or leaves such a list, which may hold
// thousands, on every define, change and undefine; the other lists stay short.
std::unique_ptr<ListIndex> *indexField(ResBase &holder, ObjChg_t type) {
  return type == RG_ALLOWEDNODES ? &holder.itsAllowedNodeOfRGPlaces : nullptr;
}

ListIndex *indexOf(ResBase &holder, ObjChg_t type) {
  std::unique_ptr<ListIndex> *field = indexField(holder, type);
  return field != nullptr ? field->get() : nullptr;
}

// An index of every entry of `list`; none without a list.
std::unique_ptr<ListIndex> indexed(ResList *list) {
  if (list == nullptr) return nullptr;
  auto index = std::make_unique<ListIndex>(false);
  for (auto at = list->begin(); at != list->end(); ++at) index->appended(*at, at);
  return index;
}

bool holds(ResBase &holder, ObjChg_t type, const ResList &list, ResBase *object) {
  if (ListIndex *index = indexOf(holder, type)) return index->holds(object);
  return holds(list, object);
}

// Erases the first entry of `object` from the holder's list `type`; false when it has none.
bool eraseFirst(ResBase &holder, ObjChg_t type, ResList &list, ResBase *object) {
  ListIndex *index = indexOf(holder, type);
  if (index == nullptr) {
    auto at = std::find(list.begin(), list.end(), object);
    if (at == list.end()) return false;
    list.erase(at);
    return true;
  }
  std::vector<ListIndex::Position> places = index->placesOf(object);
  if (places.empty()) return false;
  index->erasing(object, places.front());
  list.erase(places.front());
  return true;
}

}  // namespace

ResList **ResBase::baseList(ObjChg_t type) {
  switch (type) {
    case TGTS_OF: return &itsTgtOfRel;
    case SRC_OF: return &itsSrcOfRel;
    case EQUIVS: return &itsMbrOfEqu;
    case MBRS: return &its_MbrRsrc;
    case RG_ALLOWEDNODES: return &itsAllowedNodeOfRG;
    case RG_EXCLUDEDNODES: return &itsExcludedNodeOfRG;
    case MBR_EXCLUDEDNODES: return &itsExcludedNodeOfMBR;
    case EQUIV_INVALID_RES: return &itsInValidMbrOfEqu;
    default: return nullptr;
  }
}

ResList *ResBase::getPtr(ObjChg_t type, bool locked, bool actual) {
  ResList **field = baseList(type);
  if (field == nullptr) return nullptr;
  auto guard = lockUnless(its_Lock, locked);
  return readList(*field, actual);
}

ResList *ResBase::readList(ResList *list, bool actual) {
  if (list == nullptr || list->empty()) return nullptr;
  if (actual) return list;
  ResList *copy = ResList::walkCopy(*list);
  if (copy->empty()) {
    delete copy;
    return nullptr;
  }
  return copy;
}

void ResBase::replaceList(ResList *&field, ResList *ptr) {
  if (ptr != nullptr && ptr->empty()) {
    delete ptr;
    ptr = nullptr;
  }
  if (field != nullptr && field != ptr) delete field;
  field = ptr;
}

void ResBase::setPtr(ObjChg_t type, ResList *ptr, bool locked, bool actual) {
  if (actual) return;
  ResList **field = baseList(type);
  if (field == nullptr) return;
  auto guard = lockUnless(its_Lock, locked);
  replaceList(*field, ptr);
  if (std::unique_ptr<ListIndex> *index = indexField(*this, type)) *index = indexed(*field);
}

bool ResBase::hasPtr(ObjChg_t type) {
  ResList **field = baseList(type);
  return field != nullptr && *field != nullptr;
}

void ResBase::chgList(chgd_t ctl, ObjChg_t chg, ResList *list, bool me) {
  if (list == nullptr) return;
  traceInfo(1, "ResBase::chgList do %s, for list %s, on: %s, Me= %d", getChgName(ctl), getListName(chg),
             rsrcName != nullptr ? rsrcName : "", me);
  for (ResBase *object : *list) {
    if (me)
      chgResinList(ctl, chg, object, false);
    else
      object->chgResinList(ctl, chg, this, false);
  }
}

bool ResBase::countsAsMember(ResBase *member) {
  const ResKind kind = member->getKind();
  const uint32_t type = member->getResType();
  const bool countsByMembers =
      kind == RESGROUP || kind == EQUIVALENCY ||
      (kind == RESOURCE && (type == WQT_TYPE_FLOATING || type == WQT_TYPE_CONCURRENT || type == RES_TYPE_GROUP));
  return !countsByMembers || member->getMemberCnt() != 0;
}

ResBase *ResBase::retireCandidate() {
  ResBase *aggregate = getResType() == WQT_TYPE_FIXED ? aggregateObject() : nullptr;
  return aggregate != nullptr ? aggregate : this;
}

void ResBase::resurrect(ResBase *object) {
  ResBase *candidate = object->retireCandidate();
  if (!candidate->onDelList() || !retiredResources().takeBack(candidate)) return;
  // The retired list's reference: the candidate is being linked again, so this never ends it.
  adjustCount(candidate->its_RefCt, -1);
}

void ResBase::retireIfUnreferenced(ResBase *object, bool locked, RetiredResources::Aftermath &later) {
  // An object being destroyed (its destructor leaves the lists that name it) stays gone.
  if (object->isGone() || object->getKind() != RESOURCE || !object->notReferenced(locked)) return;
  ResBase *candidate = object->retireCandidate();
  if (!candidate->onDelList()) retiredResources().delRes(candidate, locked && candidate == object, &later);
}

bool ResBase::chgResinList(chgd_t ctl, ObjChg_t chg, ResBase *pChg, bool locked) {
  if (pChg == nullptr) return false;
  RetiredResources::Aftermath later;
  bool changed = false;
  bool retireOther = false;
  {
    ModelLock guard(its_Lock, locked);
    traceInfo(1, "ResBase::chgResinList Resource: %s, do %s of %s, for list %s, this=%p",
               rsrcName != nullptr ? rsrcName : "", getChgName(ctl),
               pChg->rsrcName != nullptr ? pChg->rsrcName : "", getListName(chg), static_cast<void *>(this));
    ResList *list = getPtr(chg, true, true);
    switch (ctl) {
      case CHG_ADD: {
        if (chg == DELETE_LIST) return false;
        if (getKind() == RESOURCE) resurrect(this);
        if (pChg->getKind() == RESOURCE) resurrect(pChg);
        bool created = list == nullptr;
        if (created)
          list = new ResList;
        else if (holds(*this, chg, *list, pChg))
          return false;
        list->push_back(pChg);
        if (created)
          setPtr(chg, list, true, false);
        else if (ListIndex *index = indexOf(*this, chg))
          index->appended(pChg, std::prev(list->end()));
        if (chg == MBRS && countsAsMember(pChg)) incMembCnt(1, true);
        changed = true;
        break;
      }
      case CHG_REMOVE:
      case CHG_DELETE: {
        if (list == nullptr || !eraseFirst(*this, chg, *list, pChg)) return false;
        if (chg == DELETE_LIST) return true;
        bool emptied = list->empty();
        if (emptied) setPtr(chg, nullptr, true, false);
        if (chg == MBRS && countsAsMember(pChg)) decMembCnt(1, true);
        if (getKind() == RESOURCE && emptied) retireIfUnreferenced(this, true, later);
        // The removed object is looked at under its own lock once this one is released: a
        // member's lock is never taken under its holder's.
        retireOther = pChg != this && pChg->getKind() == RESOURCE;
        changed = true;
        break;
      }
      default:
        return false;
    }
  }
  if (retireOther) retireIfUnreferenced(pChg, false, later);
  RetiredResources::finish(later);
  return changed;
}

void ResBase::countMemberEdge(ResBase *member, bool appeared) {
  ModelLock guard(its_Lock, false);
  if (its_MbrRsrc == nullptr || !holds(*its_MbrRsrc, member)) return;
  if (appeared)
    incMembCnt(1, true);
  else
    decMembCnt(1, true);
}

bool ResBase::notReferenced(bool locked) {
  auto guard = lockUnless(its_Lock, locked);
  if (getKind() == EQUIVALENCY) return its_MbrRsrc == nullptr && itsSrcOfRel == nullptr && itsTgtOfRel == nullptr;
  return true;
}
