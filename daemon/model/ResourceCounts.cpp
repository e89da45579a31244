// The validity counts of a resource: its own marks, the one it passes to its group while
// it is invalid, and the edges of its constituents that its holders count.
#include "daemon/model/ModelLock.h"
#include "daemon/model/Resource.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The group a resource's mark is passed to: its group, unless that is the group it stands
// for (a top-level group's own resource).
RG *countedGroup(Resource *resource) {
  RG *group = resource->its_pRG;
  return group != resource->its_RsrcToRG ? group : nullptr;
}

}  // namespace

void Resource::incInvalidCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  const int32_t before = its_InvalidCt;
  adjustCount(its_InvalidCt, count);
  its_Valid = its_InvalidCt == 0;
  traceInfo(1, "Resource::Increasing Invalid Count for %s, its_InvalidCt=%d", nameOf(this), its_InvalidCt);
  if (before == 0 && its_InvalidCt != 0)
    if (RG *group = countedGroup(this)) group->incInvalidCnt(1, false);
}

void Resource::decInvalidCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  const int32_t before = its_InvalidCt;
  adjustCount(its_InvalidCt, -count);
  its_Valid = its_InvalidCt == 0;
  traceInfo(1, "Resource::Decreasing Invalid Count for %s, its_InvalidCt=%d", nameOf(this), its_InvalidCt);
  if (before != 0 && its_InvalidCt == 0)
    if (RG *group = countedGroup(this)) group->decInvalidCnt(1, false);
}

void Resource::incMembCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  const unsigned before = its_MbrCnt.load();
  adjustCount(its_MbrCnt, count);
  if (before != 0 || its_MbrCnt.load() == 0) return;
  constituentsChanged(true);
  if (!its_AwaitsConstituent) return;
  its_AwaitsConstituent = false;
  decInvalidCnt(1, true);
}

void Resource::decMembCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  const unsigned before = its_MbrCnt.load();
  adjustCount(its_MbrCnt, -count);
  if (before == 0 || its_MbrCnt.load() != 0) return;
  constituentsChanged(false);
  if (!its_HasConstInfo || its_AwaitsConstituent) return;
  its_AwaitsConstituent = true;
  incInvalidCnt(1, true);
}

unsigned Resource::getMemberCnt() {
  RG *group = its_RsrcToRG;
  return group != nullptr ? group->getMemberCnt() : its_MbrCnt.load();
}

void Resource::constituentsChanged(bool appeared) {
  // Under the resource's lock; each holder takes its own after it.
  if (RG *group = countedGroup(this)) group->countMemberEdge(this, appeared);
  for (ObjChg_t list : {EQUIVS, TGTS_OF})
    if (ResList *holders = ResBase::getPtr(list, true, true))
      for (ResBase *holder : *holders) holder->countMemberEdge(this, appeared);
}

void Resource::setRG(RG *group) {
  ModelLock guard(its_Lock, false);
  RG *before = countedGroup(this);
  its_pRG = group;
  RG *after = countedGroup(this);
  if (before == after || its_InvalidCt == 0) return;
  if (before != nullptr) before->decInvalidCnt(1, false);
  if (after != nullptr) after->incInvalidCnt(1, false);
}
