#pragma once
// The move group: it wants a number of its members up (one; the server group makes the
// numbers configurable) and chooses which. Each member gets an adjusted preference from
// its member policy and its state; every evaluation selects the members with the highest
// adjusted preferences up to the availability target, asks them to be available and all
// others to be unavailable, and derives the group's status from how many members are
// available against the satisfaction target. When a selected, preferred member fails, the
// group enters recovery mode and keeps less preferred members selected until the
// preferred ones are back. Member policies: "PREF", "PREFADJ", "SYSTEMS"; group
// policies: "AVOID", "EXCLUDE", "INCLUDE", and the basic group's "PASSIVE".
#include <cstdint>

#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/groups/ZelBasicGroup.h"
#include "engine/groups/ZelMoveGroupMemberPolicy.h"
#include "engine/groups/ZelMoveGroupObserverLink.h"
#include "engine/model/ZelIdKeyOps.h"

class ZelMoveGroup : public ZelBasicGroup {
 public:
  using GroupMemberPolicy = ZelMoveGroupMemberPolicy;
  using MoveGroupObserverLink = ZelMoveGroupObserverLink;

  explicit ZelMoveGroup(ZelConfig::Source *source);
  ~ZelMoveGroup() override;

  void evaluate() override;
  std::uint32_t getGroupRequestPrtyAdj() const override { return 0x1000; }
  int setGroupPolicy(const char *policy) override;
  int setGroupMemberPolicy(ZelImmStr::Handle *memberId, const char *policy) override;
  using ZelResourceGroup::setGroupMemberPolicy;
  int removeGroupMemberPolicy(ZelImmStr::Handle *memberId) override;
  // The basic row with the blocks "AVOID = ..." and "EXCLUDE = ...".
  void queryGroupPolicy(Table &table) const override;
  // Per member policy a row: 0xC011 group id, 0xC021 member id, 0xC040 flags (1: no
  // resource of the id, 2: not a member), blocks "PREF = ", "PREFADJ = ", "SYSTEMS = ".
  void queryGroupMembersPolicy(Table &table) const override;
  // Writes "group/mode" as well.
  void setGroupStatusVariables(std::uint32_t status, std::uint32_t startable, std::uint32_t priorityToStart,
                               int fHardDown) override;
  AgentLink *createObserverLink(RoleLinks *roleLinks, ZelResource *member) override;
  void observedStatusChanged(GroupObserverLink *link) override;

  // How many members to select, of the members linked under the observer role, and how
  // many available members satisfy the group; 1 for a move group.
  virtual std::uint32_t adjustAvailTarget(std::uint32_t numberOfMembers);
  virtual std::uint32_t adjustSatisTarget();
  std::uint32_t getAdjAvailTarget() const { return iv_uAdjAvailTarget; }
  std::uint32_t getAdjSatisTarget() const { return iv_uAdjSatisTarget; }

  int isInRecoveryMode() const { return iv_fRecoveryMode; }
  void setRecoveryMode() { iv_fRecoveryMode = 1; }
  const ZelImmStr &getAvoidList() const { return iv_strPolicyAvoid; }
  const ZelImmStr &getExcludeList() const { return iv_strPolicyExclude; }
  int hasAvoidedSystems(const IString &systems) const;
  int hasExcludedSystems(const IString &systems) const;

  GroupMemberPolicy *locateGroupMemberPolicy(ZelImmStr::Handle *memberId) const;
  // Takes the policy in, in place of one the member had; its observer link gets it.
  void registerGroupMemberPolicy(GroupMemberPolicy *policy);
  // Every member policy in the set's order.
  template <class Fn>
  void forEachGroupMemberPolicy(Fn fn) const;

 private:
  struct SelectionKeyOps {
    using Elem = MoveGroupObserverLink *;
    using Key = std::int32_t;
    static Key getKey(const Elem &elem) { return elem->getAdjPref(); }
    static int compare(const Key &key, const Elem &elem);
  };
  using CollForSelectedMembers = ZelGlobPoolPtrKeySet<SelectionKeyOps, ZelPart::Structure, 64, 32, 8, 4>;
  using CollOfGroupMemberPolicies =
      ZelGlobPoolPtrKeySet<ZelIdKeyOps<GroupMemberPolicy>, ZelPart::Structure, 64, 32, 8, 4>;

  // Evaluation.
  struct Record;
  void adjustPref(MoveGroupObserverLink *link, std::uint32_t &viable);
  std::uint32_t getEvaluationStatus(const MoveGroupObserverLink *link) const;
  void updateGroupPriorityToStart(const MoveGroupObserverLink *link, std::uint32_t &priority) const;
  int wouldMemberBeStarted(const ZelResource *member) const;
  static std::uint32_t deriveStatus(Record &record, std::uint32_t satisTarget, std::uint32_t desired);

  // Selection and votes.
  void selectMember(MoveGroupObserverLink *link);
  void removeEntry(CollForSelectedMembers::Cursor &cursor);
  // Drops the lowest levels while their head's adjusted preference is 599 or less.
  void removeLowSelectedMembers();
  void endRecoveryWhenPreferredAreBack();
  void removeAllSelectedMembers();
  int propagateMoveGroupVotes();
  void propagateMemberVote(MoveGroupObserverLink *link, Vote *vote);
  void cleanupGroupMemberPolicies();
  template <class Fn>
  void forEachMoveLink(Fn fn) const {
    forEachObserverLink([&fn](GroupObserverLink *link) { fn(static_cast<MoveGroupObserverLink *>(link)); });
  }

  int iv_fRecoveryMode = 0;
  ZelImmStr iv_strPolicyAvoid;
  ZelImmStr iv_strPolicyExclude;
  std::uint32_t iv_uAdjAvailTarget = 1;
  std::uint32_t iv_uAdjSatisTarget = 1;
  std::uint32_t iv_uNumOfSelectedMembers = 0;
  CollForSelectedMembers iv_collForSelectedMembers;
  CollOfGroupMemberPolicies iv_collOfGroupMemberPolicies;
};

template <class Fn>
void ZelMoveGroup::forEachGroupMemberPolicy(Fn fn) const {
  CollOfGroupMemberPolicies::Cursor cursor(iv_collOfGroupMemberPolicies);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) fn(cursor.element());
}
