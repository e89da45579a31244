// The validity counts of a group: its own marks, what its members and nested groups pass
// up, and what it passes to the container it is counted in (its parent group, or its root).
#include "daemon/model/ModelLock.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelTrace.h"

void RG::incInvalidCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  adjustCount(its_InvalidCt, count);
  its_Valid = its_InvalidCt == 0;
  traceInfo(1, "RG::Increasing Invalid Count for %s, its_InvalidCt=%d", nameOf(this), its_InvalidCt);
  if (its_CountedIn != nullptr) its_CountedIn->incInvalidCnt(count, false);
}

void RG::decInvalidCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  adjustCount(its_InvalidCt, -count);
  its_Valid = its_InvalidCt == 0;
  traceInfo(1, "RG::Decreasing Invalid Count for %s, its_InvalidCt=%d", nameOf(this), its_InvalidCt);
  if (its_CountedIn != nullptr) its_CountedIn->decInvalidCnt(count, false);
}

void RG::incMembCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  const unsigned before = its_MbrCnt.load();
  adjustCount(its_MbrCnt, count);
  if (before != 0 || its_MbrCnt.load() == 0) return;
  // The no-member mark is the group's own: the container learns of the member instead.
  adjustCount(its_InvalidCt, -1);
  its_Valid = its_InvalidCt == 0;
  membersChanged(true);
}

void RG::decMembCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  adjustCount(its_MbrCnt, -count);
  if (its_MbrCnt.load() != 0 || count == 0) return;
  adjustCount(its_InvalidCt, 1);
  its_Valid = false;
  membersChanged(false);
}

void RG::membersChanged(bool appeared) {
  // Under the group's lock: a base group's root, then the holders of the standing resource.
  if (its_CountedIn != nullptr && its_CountedIn->getKind() == ROOT) {
    if (appeared)
      its_CountedIn->incMembCnt(1, false);
    else
      its_CountedIn->decMembCnt(1, false);
  }
  Resource *standing = its_RGToRsrc;
  if (standing == nullptr) return;
  RG *parent = standing->its_pRG;
  if (parent != nullptr && parent != this) parent->countMemberEdge(standing, appeared);
  ModelLock standingLock(standing->its_Lock, false);
  for (ObjChg_t list : {EQUIVS, TGTS_OF})
    if (ResList *holders = standing->ResBase::getPtr(list, true, true))
      for (ResBase *holder : *holders) holder->countMemberEdge(standing, appeared);
}

void RG::moveCountsTo(ResBase *container) {
  ModelLock guard(its_Lock, false);
  ResBase *old = its_CountedIn;
  if (old == container) return;
  const int32_t passed = its_InvalidCt - noMemberMark();
  const bool members = its_MbrCnt.load() != 0;
  traceInfo(1, "RG::moveCountsTo %s moves %d", nameOf(this), passed);
  if (old != nullptr) {
    if (passed != 0) old->decInvalidCnt(passed, false);
    if (members && old->getKind() == ROOT) old->decMembCnt(1, false);
  }
  its_CountedIn = container;
  if (container != nullptr) {
    if (passed != 0) container->incInvalidCnt(passed, false);
    if (members && container->getKind() == ROOT) container->incMembCnt(1, false);
  }
}
