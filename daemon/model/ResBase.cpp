/*
 * Supplies the default behaviour of a model object: its teardown, names, links, marks and event
 * registrations, and neutral answers for operations that derived kinds override. Containers and
 * members sit in lists reached through chgResinList, getPtr and setPtr, keyed by an ObjChg_t;
 * lookups either walk the real list under its_Lock or hand out a copy whose entries carry
 * references. Names and registrations are replaced while its_Lock is held, and the calls out to
 * the directory or host follow once it is released. That mutex is not recursive, so code reached
 * with it held must not lock it again.
 */
#include "daemon/model/ResBase.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "daemon/model/Action.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/EngineQueue.h"
#include "daemon/model/ListIndex.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"

namespace {

// The reverse list that holds containers of `kind`, or CHG_MAX for a kind that has none.
ObjChg_t containerList(ResKind kind) {
  switch (kind) {
    case RESGROUP: return RG_ALLOWEDNODES;
    case EQUIVALENCY: return EQUIVS;
    case TGTMBR: return TGTS_OF;
    case SOURCE: return SRC_OF;
    default: return CHG_MAX;
  }
}

// Called with no model object's lock held, after the object took its new name: the
// directory's lists find it by that name from now on.
void tellDirectoryOfRename(ResBase *object) {
  if (ModelHost *host = object->modelHost()) host->directory().renamed(object);
}

}  // namespace

void adjustCount(std::atomic<unsigned> &count, int delta) {
  // A negative delta turns into a large unsigned value and the addition wraps back to the right
  // result: with a 32-bit unsigned, 3 and -1 add 4294967295 and leave 2. The assert looks at the
  // value before the addition, because a count that fell below zero would merely look very large
  // afterwards.
  unsigned before = count.fetch_add(static_cast<unsigned>(delta));
  assert(delta >= 0 || before >= static_cast<unsigned>(-delta));
  (void)before;
}

void adjustCount(int32_t &count, int delta) {
  count += delta;
  assert(count >= 0);
}

ResBase::ResBase(ModelHost *host) : its_Host(host) {}

EngineQueue *ResBase::engineQueue() const { return its_Host != nullptr ? its_Host->engineQueue() : nullptr; }

ResBase::~ResBase() {
  // Every destruction path ends the registrations first; this catches one that did not.
  if (!regEvntId.empty()) ResBase::unreg();
  std::free(rsrcName);
  std::free(rsrcOldName);
  // The derived part is already destroyed here, so the base setPtr is named outright. Nobody else
  // may still use the object, hence `locked` is passed as true.
  for (ObjChg_t list : {TGTS_OF, SRC_OF, EQUIVS, MBRS, RG_ALLOWEDNODES, RG_EXCLUDEDNODES})
    ResBase::setPtr(list, nullptr, true, false);
  delete itsInValidMbrOfEqu;
  delete itsExcludedNodeOfMBR;
}

// Folds the resource variants into RESOURCE so that callers need one comparison; getKind(bool)
// gives the stored value. An AGGREGATE answers RESOURCE here and AGGREGATE there.
ResKind ResBase::getKind() {
  switch (rsrcKind) {
    case AGGREGATE:
    case TGTMBR:
    case EQUMBR: return RESOURCE;
    default: return rsrcKind;
  }
}

ResKind ResBase::getKind(bool) { return rsrcKind; }

zv_resource_handle_t *ResBase::getRsrcHndl() { return &rsrcHndl; }

void ResBase::getShareCounts(unsigned &count, classIdShrCnt *&counts) {
  count = 0;
  counts = nullptr;
}

wqt_resource_class_id_t ResBase::getClassId() { return cu_get_resource_class_id_1(cu_ptr_invld_rsrc_hndl_1) & 0xffff; }

void ResBase::doWork(ResWork *) {}

// Even without timer work of its own the base gives back one reference, so whoever starts a timer
// must have taken one for it.
void ResBase::doTime(ResTime *) { decRef(false); }

void ResBase::doKARVAction(Action *, RMACSessionV1 *, RMACCommandGroupV1 *) {}

void ResBase::doKARVWork(ResWork *, bool) {}

bool ResBase::isActionValid(Action *action) { return refuseAction(action, INVALID_RESOURCE_RC); }

// Consumes the action on both paths, so a caller must not touch it after getting false back.
bool ResBase::refuseAction(Action *action, Action_RC code) {
  EngineQueue *queue = engineQueue();
  if (queue == nullptr) {
    // No engine to hand it to: the refused order ends here.
    delete action;
    return false;
  }
  KarvArgs args;
  args.a = karvInt(code);
  args.b = karvPtr(action);
  queue->invokeKARV(REJECT_ACTION, false, args);
  return false;
}

void ResBase::getTrees(ResList &, ResBase *) {}
void ResBase::incInvalidCnt(int, bool) {}
void ResBase::decInvalidCnt(int, bool) {}
int ResBase::getInvalidCt() { return its_InvalidCt; }
void ResBase::incMembCnt(int, bool) {}
void ResBase::decMembCnt(int, bool) {}

void ResBase::addContainer(ResKind kind, ResBase *container) {
  ObjChg_t list = containerList(kind);
  if (list == CHG_MAX) {
    traceInfo(1, "ResBase::addContainer kind %d has no container list", kind);
    return;
  }
  chgResinList(CHG_ADD, list, container, false);
}

// The result is a walk copy, not the live list: the caller owns it and the references of its
// entries. It is null for a kind without a list and for an absent or empty one.
ResList *ResBase::getContainer(ResKind kind) {
  ObjChg_t list = containerList(kind);
  return list == CHG_MAX ? nullptr : getPtr(list, false, false);
}

// Clears the whole reverse list of that kind; the container argument plays no part in the base
// version.
void ResBase::rmvContainer(ResKind kind, ResBase *) {
  ObjChg_t list = containerList(kind);
  if (list != CHG_MAX) setPtr(list, nullptr, false, false);
}

void ResBase::addMember(ResBase *member) { chgResinList(CHG_ADD, MBRS, member, false); }

void ResBase::addMembers(ResList *members) { chgList(CHG_ADD, MBRS, members, false); }

void ResBase::rmvMember(ResBase *member) { chgResinList(CHG_REMOVE, MBRS, member, false); }

unsigned ResBase::getMemberCnt() { return its_MbrCnt.load(); }

// Returns a walk copy in which each entry holds one reference for the caller. For a group or
// relationship the copy is also resolved: with members A (in error), B (standing for group G) and
// C, the caller gets G and C.
ResList *ResBase::getMembers() {
  if (its_MbrRsrc == nullptr) return nullptr;
  ResList *copy = getPtr(MBRS, false, false);
  if (copy == nullptr) return nullptr;
  ResKind kind = getKind();
  if (kind != RESGROUP && kind != RELATIONSHIP) return copy;
  for (auto it = copy->begin(); it != copy->end();) {
    ResBase *member = *it;
    if (member->getKind() != RESOURCE) {
      ++it;
      continue;
    }
    if (member->getInError()) {
      // Erase hands back the next position, so the loop must not advance again; the reference that
      // the copy held goes with the entry.
      it = copy->erase(it);
      member->decRef(false);
      continue;
    }
    // The group's reference is taken before the member's is dropped, so the slot is covered
    // throughout. If the group can no longer be held, the member itself stays in the copy.
    if (ResBase *group = member->nestedGroup(); group != nullptr && group->holdForWalk()) {
      *it = group;
      member->decRef(false);
    }
    ++it;
  }
  return copy;
}

void ResBase::objUnDef(bool) {}

// Compares handles in the live list under the lock; the match comes back without a reference being
// taken for the caller.
ResBase *ResBase::findMbrByRH(const zv_resource_handle_t *handle) {
  std::lock_guard<std::mutex> guard(its_Lock);
  if (its_MbrRsrc == nullptr) return nullptr;
  for (ResBase *member : *its_MbrRsrc)
    if (cu_rsrcs_are_same_1(member->getRsrcHndl(), handle)) return member;
  return nullptr;
}

ResBase *ResBase::findInvalidMbrByRH(const zv_resource_handle_t *handle) {
  if (getKind() != EQUIVALENCY) return nullptr;
  std::lock_guard<std::mutex> guard(its_Lock);
  // its_Lock is already held and the real list is wanted, hence both flags are true; nothing has
  // to be released afterwards.
  ResList *invalid = getPtr(INVALID_RES, true, true);
  if (invalid == nullptr || invalid->empty()) {
    traceInfo(1, " Invalid Member list is empty");
    return nullptr;
  }
  for (ResBase *member : *invalid) {
    if (cu_rsrcs_are_same_1(member->getRsrcHndl(), handle)) {
      traceInfo(1, " findInvalidMbrByRH: Resource handle found for resource - %s",
                 member->rsrcName != nullptr ? member->rsrcName : "");
      return member;
    }
  }
  return nullptr;
}

void ResBase::setRG(RG *group) {
  std::lock_guard<std::mutex> guard(its_Lock);
  ResKind kind = getKind();
  // An unexpected kind is only traced; the group is stored all the same.
  if (kind != RESOURCE && kind != RESGROUP) traceInfo(1, "ResBase::setRG on an object of kind %d", kind);
  its_pRG = group;
}

RG *ResBase::getRG() { return its_pRG; }
void ResBase::rmvRG() { its_pRG = nullptr; }
void ResBase::setRoot(Root *root) { its_pRoot = root; }
Root *ResBase::getRoot() { return its_pRoot; }

void ResBase::setAggregate(Resource *aggregate) {
  std::lock_guard<std::mutex> guard(its_Lock);
  // This virtual call runs with its_Lock held, so an override of rmvAggregate must not take that
  // lock.
  if (its_pAggr != nullptr) rmvAggregate();
  its_pAggr = aggregate;
}

Resource *ResBase::getAggregate() { return its_pAggr; }
void ResBase::rmvAggregate() { its_pAggr = nullptr; }

bool ResBase::isTOLVAObj() { return its_Virtual; }
void ResBase::setTOLVAObj(bool own) { its_Virtual = own; }

void ResBase::unreg() {
  std::vector<EventRegistration> records;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    // Emptying the member by a swap means that a second or concurrent call finds nothing and no
    // registration is cancelled twice. The records are then handled without the lock.
    records.swap(regEvntId);
  }
  if (records.empty()) return;
  traceInfo(1, "ResBase::unreg %zu registrations", records.size());
  // All callbacks are made inert before the first cancellation, so none of them is still active
  // while another registration is being cancelled.
  for (EventRegistration &record : records)
    if (record.callback != nullptr) record.callback->makeInert();
  for (EventRegistration &record : records) unregister(std::move(record));
}

void ResBase::unregister(EventRegistration registration) {
  if (!registration.registered || its_Host == nullptr) return;
  its_Host->unregister(std::move(registration));
}

ClassInfo *ResBase::getClassInfo() { return nullptr; }

char *ResBase::getClassName() { return copyText("Unknown", "ResBase::getClassName"); }

std::size_t ResBase::copyClassName(char *text, std::size_t room) {
  // getClassName returns a heap copy, which the unique_ptr frees with std::free on return; an
  // override may answer null, which becomes "(null)".
  std::unique_ptr<char, decltype(&std::free)> name(getClassName(), &std::free);
  return copyCut(name != nullptr ? name.get() : "(null)", text, room);
}

bool ResBase::copyName(char *text, std::size_t room) {
  std::lock_guard<std::mutex> guard(its_Lock);
  if (rsrcName == nullptr) return false;
  copyCut(rsrcName, text, room);
  return true;
}

// With `pointer` the live text is returned, which a later setName frees; without it the caller
// gets a copy to release with std::free.
char *ResBase::getName(bool pointer) {
  std::lock_guard<std::mutex> guard(its_Lock);
  return pointer ? rsrcName : copyText(rsrcName, "ResBase::getName");
}

char *ResBase::getOldName(bool pointer) {
  std::lock_guard<std::mutex> guard(its_Lock);
  return pointer ? rsrcOldName : copyText(rsrcOldName, "ResBase::getOldName");
}

void ResBase::setName(const char *name) {
  // Copied before the old text is freed, so `name` may even point at the object's present name.
  char *copy = copyText(name, "ResBase::setName");
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    std::free(rsrcName);
    rsrcName = copy;
  }
  tellDirectoryOfRename(this);
}

void ResBase::setOldName(const char *name) {
  char *copy = copyText(name, "ResBase::setOldName");
  std::lock_guard<std::mutex> guard(its_Lock);
  std::free(rsrcOldName);
  rsrcOldName = copy;
}

// Shifts the present name into the old name: with name "b" and old name "a", a change to "c" frees
// "a" and leaves "b" as the old name.
void ResBase::modifyName(const char *name) {
  char *copy = copyText(name, "ResBase::setName");
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    std::free(rsrcOldName);
    rsrcOldName = rsrcName;
    rsrcName = copy;
  }
  tellDirectoryOfRename(this);
}


void ResBase::setpRcp(ModelRcp *rcp, const zv_resource_handle_t *handle) {
  pRcp = rcp;
  rsrcHndl = handle != nullptr ? *handle : zv_resource_handle_t{};
}

void ResBase::setRsrcHndl(const zv_resource_handle_t *handle) {
  std::lock_guard<std::mutex> guard(its_Lock);
  rsrcHndl = handle != nullptr ? *handle : zv_resource_handle_t{};
}

void ResBase::setModified(long mask) {
  std::lock_guard<std::mutex> guard(its_Lock);
  // Bits accumulate until they are taken: 0x1 and then 0x4 give 0x5, which takeModified returns in
  // one piece, leaving 0.
  its_Modified |= static_cast<int32_t>(mask);
}

int32_t ResBase::takeModified() {
  std::lock_guard<std::mutex> guard(its_Lock);
  const int32_t mask = its_Modified;
  its_Modified = 0;
  return mask;
}

int32_t ResBase::getModified() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return its_Modified;
}

void ResBase::setError(cu_error_t *error) {
  std::lock_guard<std::mutex> guard(its_Lock);
  pError = error;
}

cu_error_t *ResBase::getError() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return pError;
}

void ResBase::setRegEvntID(EventRegistration registration) {
  // Traced first, because the registration is moved into the list below.
  traceInfo(1, "ResBase::setRegEvntID kind %d id %u", registration.kind, registration.id);
  std::lock_guard<std::mutex> guard(its_Lock);
  regEvntId.push_back(std::move(registration));
}

std::vector<RegEvent_t> ResBase::regEvntKinds() {
  std::lock_guard<std::mutex> guard(its_Lock);
  std::vector<RegEvent_t> kinds;
  for (const EventRegistration &record : regEvntId) kinds.push_back(record.kind);
  return kinds;
}

void ResBase::setValid(bool value, bool locked) {
  // `locked` means the caller already holds its_Lock; taking it again would deadlock.
  if (locked) {
    its_Valid = value;
    return;
  }
  std::lock_guard<std::mutex> guard(its_Lock);
  its_Valid = value;
}

ResAttr_t ResBase::getAttr() {
  ResAttr_t attr;
  attr.Mandatory = its_Mandatory != 0;
  attr.Restartable = true;
  // The stored class wins over the virtual lookup. With neither, `info` is null and the object
  // counts as not controllable.
  ClassInfo *info = pResClass != nullptr ? pResClass : getClassInfo();
  attr.Controllable = !its_Uncontrollable && info != nullptr && info->isControllable();
  attr.ShareCount = 1;
  return attr;
}

ResList *ResBase::getExcludedNodes() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return readList(RsrcExcludedNodes, false);
}

zv_array_t ResBase::getExcludedList() {
  zv_array_t head{};
  // Copies just the fixed-size head, not anything stored beyond it; without a list the caller gets
  // a zeroed head.
  if (RsrcExcludedList != nullptr) std::memcpy(&head, RsrcExcludedList, sizeof head);
  return head;
}
