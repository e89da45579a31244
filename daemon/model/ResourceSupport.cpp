// The support of a resource: how many targets of its relationships are of each of its
// class's supporting classes, the mark of a class with DependsOn while a supporting class
// is missing, and the default relationships from class start sequences.
#include <memory>
#include <vector>

#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelBuilder.h"
#include "daemon/model/ModelLock.h"
#include "daemon/model/Resource.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The class id a target contributes: an equivalency its member class while it has members,
// a resource with a class record its class while it counts (see countsAsMember); 0 for none.
wqt_resource_class_id_t supportingClass(ResBase *target, bool counts) {
  if (!counts) return 0;
  if (target->getKind() == EQUIVALENCY) return target->getClassId();
  if (target->getKind() == RESOURCE && target->getClassInfo() != nullptr) return target->getClassId();
  return 0;
}

}  // namespace

// Rebuilds the table from the class alone, with all counts at 0, so it says nothing about real
// targets until countSupport has run. its_Supported is left as it was.
void Resource::buildSupport() {
  std::lock_guard<std::mutex> guard(its_Lock);
  delete[] its_Support;
  // Cleared before the early return, so that a class without supporting classes leaves a null
  // table with a count of 0 and not a freed pointer.
  its_Support = nullptr;
  its_SupportCt = pResClass != nullptr ? pResClass->getSupportCnt() : 0;
  if (its_SupportCt == 0) return;
  its_Support = new support_t[its_SupportCt];
  const classIdRel_t *classes = pResClass->getSupportCls();
  for (uint32_t i = 0; i < its_SupportCt; ++i) its_Support[i] = {0, classes[i].id, classes[i].rel};
}

// Recounts from nothing in three steps: copy the table under the lock, count into the copy without
// it, write back under it. Because no count is adjusted in place, a repeated call gives the same
// result. skipRelationship alone leaves out that whole relationship; with skipTarget only that one
// target of it is left out, and its other targets still count.
void Resource::countSupport(ManagedRelationship *skipRelationship, ResBase *skipTarget) {
  uint32_t entries;
  std::vector<support_t> support;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    entries = its_SupportCt;
    if (entries == 0) return;
    support.assign(its_Support, its_Support + entries);
  }
  // The copy is wanted for its ids and relationship kinds; the counts that came with it are from
  // the previous run.
  for (support_t &entry : support) entry.count = 0;
  // Counted from copies, without the resource's lock: the relationships' and targets'
  // locks are never taken under it.
  if (Copy relationships{ResBase::getPtr(SRC_OF, false, false)}) {
    for (ResBase *object : *relationships) {
      auto *relationship = static_cast<ManagedRelationship *>(object);
      if (relationship == skipRelationship && skipTarget == nullptr) continue;
      const uint32_t kind = relationship->getRelType().Rel;
      Copy targets(relationship->ResBase::getPtr(MBRS, false, false));
      if (targets == nullptr) continue;
      for (ResBase *target : *targets) {
        if (relationship == skipRelationship && target == skipTarget) continue;
        const wqt_resource_class_id_t id = supportingClass(target, countsAsMember(target));
        if (id == 0) continue;
        // An entry matches on both the relationship kind and the class. With entries for DependsOn
        // on classes 5 and 7, two DependsOn targets of class 5 give the counts 2 and 0.
        for (support_t &entry : support)
          if (entry.rel == kind && entry.id == id) ++entry.count;
      }
    }
  }
  ModelLock guard(its_Lock, false);
  if (its_SupportCt != entries) return;  // the class changed meanwhile: its own count follows
  bool supported = true;
  for (uint32_t i = 0; i < entries; ++i) {
    its_Support[i].count = support[i].count;
    // A single entry at 0 is enough to leave the resource unsupported: counts of 2 and 0 fail, 1
    // and 1 pass.
    if (support[i].count == 0) supported = false;
  }
  its_Supported = supported;
  settleSupportMark();
}

// Needs its_Lock held. The mark adds at most one to the invalid count, and its_SupportMark
// remembers whether that one is in there, so a call that changes nothing returns early and every
// increment is matched by one decrement.
void Resource::settleSupportMark() {
  const bool wanted = its_SupportTracked && !its_Supported;
  if (wanted == its_SupportMark) return;
  its_SupportMark = wanted;
  if (wanted)
    incInvalidCnt(1, true);
  else
    decInvalidCnt(1, true);
}

// Until this has run, countSupport keeps its_Supported up to date but leaves the invalid count
// alone. The result it last stored takes effect here at once, without a new count.
void Resource::takeSupportMark() {
  ModelLock guard(its_Lock, false);
  its_SupportTracked = true;
  settleSupportMark();
}

// On removal the relationship is passed on to be left out, so the count is right even while SRC_OF
// still lists it. On adding, only what SRC_OF already lists is counted, so the relationship has to
// be linked first.
void Resource::validRelationship(ManagedRelationship *relationship, bool add) {
  countSupport(add ? nullptr : relationship, nullptr);
}

// Works like validRelationship for a single target: a removed one is left out even if the member
// list still holds it, an added one must already be in that list.
void Resource::changeTarget(ManagedRelationship *relationship, ResBase *target, bool add) {
  if (add) {
    countSupport(nullptr, nullptr);
    return;
  }
  countSupport(relationship, target);
}

void Resource::recheckSupport() { countSupport(nullptr, nullptr); }

// Works in both directions. Each member whose class names this resource's class in its start
// sequence gets a relationship to this resource, made inside the loop. The members whose classes
// this resource's own sequence names are collected and become the targets of one relationship made
// at the end.
void Resource::mkDftStartAfter() {
  RG *group = its_pRG;
  // A resource whose group is the one it stands for is not a member beside others, so it gets no
  // defaults.
  if (group == nullptr || group == its_RsrcToRG) return;
  uint32_t mine = 0;
  std::unique_ptr<wqt_resource_class_id_t[]> myIds;
  if (pResClass != nullptr) {
    wqt_resource_class_id_t *ids = nullptr;
    pResClass->getStartSeq(mine, ids);
    myIds.reset(ids);
  }
  const wqt_resource_class_id_t myClass = getClassId();
  ModelBuilder builder(host());
  ResList targets;
  Copy members(group->getPtr(MBRS, false, false));
  if (members != nullptr) {
    for (ResBase *object : *members) {
      if (object == this) continue;
      auto *member = static_cast<Resource *>(object);
      ClassInfo *info = member->getClassInfo();
      if (info == nullptr) continue;
      uint32_t count = 0;
      wqt_resource_class_id_t *ids = nullptr;
      info->getStartSeq(count, ids);
      std::unique_ptr<wqt_resource_class_id_t[]> theirs(ids);
      for (uint32_t i = 0; i < count; ++i) {
        if (theirs[i] != myClass) continue;
        ResList one;
        one.push_back(this);
        ManagedRelationship *made = nullptr;
        release(builder.createRelObj(nullptr, member->getRsrcHndl(), nullptr, DEPENDSON, NOCONDITION, nullptr, nullptr,
                                     &one, member, made, false));
        if (made != nullptr) made->setTOLVAObj(true);
      }
      // listed keeps a member from becoming a target twice when the sequence repeats its class. A
      // sequence of classes 5 and 7 with members of classes 5, 7 and 7 gives one relationship with
      // three targets.
      for (uint32_t i = 0; i < mine; ++i)
        if (myIds[i] == info->getClassId() && !listed(&targets, member)) targets.push_back(member);
    }
  }
  if (targets.empty()) return;
  ManagedRelationship *made = nullptr;
  release(builder.createRelObj(nullptr, getRsrcHndl(), nullptr, DEPENDSON, NOCONDITION, nullptr, nullptr, &targets,
                               this, made, false));
  if (made != nullptr) made->setTOLVAObj(true);
}
