// A managed relationship: construction, changes of its definition, its source and counts,
// and its undefine from the model.
#include "daemon/model/ManagedRelationship.h"

#include <cerrno>
#include <cstring>

#include "daemon/model/ModelHost.h"
#include "daemon/model/ModelLock.h"
#include "daemon/model/ModelRcp.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/Resource.h"
#include "daemon/model/Root.h"
#include "daemon/model/TreeLock.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"

namespace {

// The source rechecks its support once the thread holds no model lock.
void recheckSource(ResBase *source) { static_cast<Resource *>(source)->recheckSupport(); }

}  // namespace

// The source is kept as a handle only; the pointer stays unset until setSource or updSrc. The
// invalid count of 1 stands for having no counted target and is given back by incMembCnt.
ManagedRelationship::ManagedRelationship(ModelHost &host, const zv_resource_handle_t *handle,
                                         const zv_resource_handle_t *sourceHandle, const zv_array_t *, uint32_t rel,
                                         uint32_t cond, const char *name, ModelRcp *rcp)
    : ResBase(&host), MgdRelType{rel, cond} {
  if (sourceHandle != nullptr) MgdRelSrcRH = *sourceHandle;
  setKind(RELATIONSHIP);
  if (handle != nullptr) rsrcHndl = *handle;
  host.directory().enqueue(LISTMGDREL, this);
  pRcp = rcp;
  if (rcp != nullptr) rcp->setpRel(this);
  // No target counts yet.
  its_InvalidCt = 1;
  setName(name);
}

// The ModelRcp's back pointer is cleared so that it does not outlive the object. The directory
// removal also covers an object that goes away without objUnDef.
ManagedRelationship::~ManagedRelationship() {
  traceInfo(1, "ManagedRelationship::~ManagedRelationship %s", nameOf(this));
  if (pRcp != nullptr) pRcp->setpRel(nullptr);
  host().directory().removeThis(LISTMGDREL, this);
}

void ManagedRelationship::getTrees(ResList &trees, ResBase *pRes) {
  Resource *source = MgdRelSrc;
  if (source != nullptr && source->getRoot() != nullptr) appendTree(trees, source->getRoot());
  // Relationships of one tree gathered together name it once: each entry is locked once.
  if (pRes == nullptr) dedupeTrees(trees);
}

// Keeps its_Valid equal to "count is zero" under the object's lock; `locked` means that the caller
// already holds it.
void ManagedRelationship::incInvalidCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  adjustCount(its_InvalidCt, count);
  its_Valid = its_InvalidCt == 0;
  traceInfo(1, "MgdRel::Increasing Invalid Count for %s, its_InvalidCt=%d", nameOf(this), its_InvalidCt);
}

void ManagedRelationship::decInvalidCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  adjustCount(its_InvalidCt, -count);
  its_Valid = its_InvalidCt == 0;
  traceInfo(1, "MgdRel::Decreasing Invalid Count for %s, its_InvalidCt=%d", nameOf(this), its_InvalidCt);
}

void ManagedRelationship::incMembCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  const unsigned before = its_MbrCnt.load();
  adjustCount(its_MbrCnt, count);
  // Only the step away from zero gives back the invalid count: 0 to 2 does, 2 to 3 does not. The
  // lock is held here, hence `true`.
  if (before == 0 && its_MbrCnt.load() != 0) decInvalidCnt(1, true);
  ModelLock::later(MgdRelSrc, &recheckSource);
}

void ManagedRelationship::decMembCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  const unsigned before = its_MbrCnt.load();
  adjustCount(its_MbrCnt, -count);
  // The mirror of incMembCnt: 2 to 0 adds one invalid count, 3 to 2 adds none.
  if (before != 0 && its_MbrCnt.load() == 0) incInvalidCnt(1, true);
  ModelLock::later(MgdRelSrc, &recheckSource);
}

// Recounts the targets and applies just the difference, so that the invalid count and the source's
// recheck follow as for any other change. With three targets of which two count and a stored 0, it
// calls incMembCnt(2).
void ManagedRelationship::updMbrCnt() {
  ModelLock guard(its_Lock, false);
  int counted = 0;
  if (its_MbrRsrc != nullptr)
    for (ResBase *target : *its_MbrRsrc)
      if (countsAsMember(target)) ++counted;
  const int stored = static_cast<int>(its_MbrCnt.load());
  if (counted > stored) incMembCnt(counted - stored, true);
  if (counted < stored) decMembCnt(stored - counted, true);
}

// For targets, returns the list without resources that have no info, and null rather than an empty
// list. Code that must reach every target, such as objUnDef, calls ResBase::getPtr instead.
ResList *ManagedRelationship::getPtr(ObjChg_t type, bool locked, bool actual) {
  ResList *list = ResBase::getPtr(type, locked, actual);
  if (type != MBRS || actual || list == nullptr) return list;
  for (auto it = list->begin(); it != list->end();) {
    // Steps on before the release, which may take the current entry out of the list and end its
    // iterator.
    ResBase *target = *it++;
    if (target->getKind() == RESOURCE && !target->getHasInfo()) list->release(target);
  }
  if (!list->empty()) return list;
  delete list;
  return nullptr;
}

// The caller gets its own allocated copy and has to free it.
char *ManagedRelationship::getClassName() {
  char *copy = strdup("VEK.ManagedRelationship");
  if (copy == nullptr) throw dorv_rmf2v::RMOperError("ManagedRelationship::getClassName", __LINE__, __FILE__, "strdup", ENOMEM);
  return copy;
}

bool ManagedRelationship::notReferenced(bool locked) {
  std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
  if (!locked) guard.lock();
  // Tests for the presence of a target list, not for its size: an empty list that still exists
  // counts as a reference.
  return MgdRelSrc == nullptr && its_MbrRsrc == nullptr;
}

// targetHandles only tells that targets were given; newTargets holds them. Null handles or a null
// name leave that part alone, while source, rel and cond are compared with the present values, so
// a null source takes the present one away. A new name alone does not count as a change.
bool ManagedRelationship::changeRelObj(const zv_resource_handle_t *sourceHandle, const zv_array_t *targetHandles,
                                       uint32_t rel, uint32_t cond, const char *name, ResList *newTargets,
                                       Resource *source) {
  traceInfo(1, "ManagedRelationship::changeRelObj Relationship %s modified, changes are:", nameOf(this));
  bool changed = false;
  if (targetHandles != nullptr) {
    updTgts(newTargets);
    changed = true;
  }
  if (source != MgdRelSrc) {
    if (sourceHandle != nullptr) MgdRelSrcRH = *sourceHandle;
    updSrc(source);
    changed = true;
  }
  // One copy taken under the lock serves both comparisons, so changing the kind first does not
  // affect the test of the condition.
  const RelType_t type = getRelType();
  if (rel != type.Rel) {
    modifyRelType(rel, true);
    changed = true;
  }
  if (cond != type.Cond) {
    modifyRelType(cond, false);
    changed = true;
  }
  if (name != nullptr) setName(name);
  if (getInError()) {
    // The flag is cleared together with its one invalid count, so a second change does not give
    // the count back twice.
    setInError(false);
    decInvalidCnt(1, false);
  }
  // Done after the source was replaced, so it is the tree of the present source that is marked.
  if (changed) sourceTreeChanged();
  traceInfo(1, "name= %s, relationship= %d, conditional=%d, source=%s, target count=%u", nameOf(this), rel, cond,
            nameOf(MgdRelSrc), getSupporterCnt());
  return changed;
}

// The relationship takes its group from the source, and loses it along with the source; without
// one the stored handle is zeroed.
void ManagedRelationship::setSource(Resource *source) {
  MgdRelSrc = source;
  ResBase::setRG(source != nullptr ? source->getRG() : nullptr);
  std::lock_guard<std::mutex> guard(its_Lock);
  MgdRelSrcRH = source != nullptr ? *source->getRsrcHndl() : zv_resource_handle_t{};
}

RelType_t ManagedRelationship::getRelType() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return MgdRelType;
}

void ManagedRelationship::modifyRelType(uint32_t value, bool which) {
  {
    // The lock ends with this block. recheckSupport runs outside it because getRelType takes the
    // same mutex, which a thread cannot lock twice.
    std::lock_guard<std::mutex> guard(its_Lock);
    if (which)
      MgdRelType.Rel = value;
    else
      MgdRelType.Cond = value;
  }
  // The kind decides which of the source's support entries the targets satisfy.
  if (which && MgdRelSrc != nullptr) MgdRelSrc->recheckSupport();
}

// Counts all listed targets, unlike its_MbrCnt, which covers just those countsAsMember accepts.
unsigned ManagedRelationship::getSupporterCnt() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return its_MbrRsrc != nullptr ? static_cast<unsigned>(its_MbrRsrc->size()) : 0;
}

void ManagedRelationship::sourceTreeChanged() {
  if (Resource *source = MgdRelSrc) markChanged(source->getRoot());
}

// Removes this relationship's own row and nothing else; the model links are undone by objUnDef.
cu_error_t *ManagedRelationship::delfromReg(bool repl, bool wqt) {
  if (isTOLVAObj()) return nullptr;
  bool allowed = false;
  cu_error_t *error = permission(host(), repl, wqt, "ManagedRelationship::delfromReg", allowed);
  if (!allowed) return error;
  return delRow(REG_MANAGED_RELATIONSHIP, getRsrcHndl(), wqt, "ManagedRelationship::delfromReg");
}

void ManagedRelationship::objUnDef(bool) {
  traceInfo(1, "ManagedRelationship::objUnDef %s", nameOf(this));
  // Kept in a local because setSource(nullptr) clears the member, while the source is still needed
  // afterwards.
  Resource *source = MgdRelSrc;
  if (source != nullptr) {
    source->chgResinList(CHG_REMOVE, SRC_OF, this, false);
    markChanged(source->getRoot());
  }
  // Uses the unfiltered list so that targets without info lose their TGTS_OF link too; otherwise
  // they would keep a pointer to a deleted object.
  if (Copy all{ResBase::getPtr(MBRS, false, false)}) {
    for (ResBase *target : *all) target->chgResinList(CHG_REMOVE, TGTS_OF, this, false);
    chgList(CHG_REMOVE, MBRS, all.get(), true);
  }
  setSource(nullptr);
  // The source is told once the links are gone but while this object still exists. deleteSelf has
  // to stay the last step.
  if (source != nullptr) source->validRelationship(this, false);
  host().directory().removeThis(LISTMGDREL, this);
  deleteSelf();
}
