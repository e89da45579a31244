#pragma once
// A resource group: a resource of the model that is also an agent. Its members are the
// partners of its forward "HasMember" relationship; it watches them through links under
// the role "GroupObserver" and receives orders for itself through a link of its own
// resource under "GroupAutomater". From the members' observed statuses a group type
// derives the group's own status variables; in the other direction the group passes the
// desired status that wins on it to its members through a request of its own, the group
// request. A group is broken while either role is missing.
#include <cstdint>

#include "engine/foundation/ZelDependentOn.h"
#include "engine/language/OutMsg.h"
#include "engine/model/ZelAgentRole.h"
#include "engine/model/ZelAgentVote.h"
#include "engine/model/ZelGroupEvaluation.h"
#include "engine/model/ZelGroupType.h"
#include "engine/model/ZelResource.h"

class ZelResourceGroup : public ZelResource,
                         public ZelAgent,
                         public ZelDependentOn<ZelAgent::Role>,
                         public ZelGroupEvaluation {
 public:
  class Factory;
  class GroupRequest;
  class GroupObserverLink;
  class GroupAutomaterLink;
  using AgentLink = ZelAgent::Link;
  using Role = ZelAgent::Role;
  using Order = ZelAgent::Order;
  using Vote = ZelAgent::Request::Vote;
  using Table = ZelDataVector::OutMsg::Table;

  explicit ZelResourceGroup(ZelConfig::Source *source);
  ~ZelResourceGroup() override;

  // The group of a resource, or null for any other kind of resource.
  static ZelResourceGroup *fromResource(ZelResource *resource);

  // Resource side.
  void addedToHNS(ZelImmStr::Handle *handle) override;
  void removedFromHNS() override;
  ZelResource *castToAgent() override { return this; }
  ZelResource *castToResourceGroup() override { return this; }
  void setup() override;
  void relationshipEstablished(ZelRelationship *relationship, ZelResource *partner) override;
  void relationshipRemoved(ZelRelationship *relationship, ZelResource *partner) override;
  ZelConfig::Object::Factory *getConfigObjectFactory() const override;

  // Agent side. The type id is the group type name.
  AgentLink *createLink(RoleLinks *roleLinks, ZelResource *resource) override;
  const ZelImmStr &getTypeId() const override;
  ZelResource *castToResource() override { return this; }

  // The two roles.
  void breakDependency(Role *role) override;
  void restoreDependency(Role *role) override;
  bool isBroken() const { return iv_pGroupObserverRole == nullptr || iv_pGroupAutomaterRole == nullptr; }
  Role *getGroupObserverRole() const { return iv_pGroupObserverRole; }
  Role *getGroupAutomaterRole() const { return iv_pGroupAutomaterRole; }

  // What each group type supplies.
  virtual Factory *getResourceGroupFactory() const = 0;
  virtual std::uint32_t getGroupRequestPrtyAdj() const { return 0; }
  // One policy text "KEY=VALUE"; 1 when applied, 0 when refused.
  virtual int setGroupPolicy(const char *policy);
  virtual int setGroupMemberPolicy(ZelImmStr::Handle *memberId, const char *policy);
  virtual int removeGroupMemberPolicy(ZelImmStr::Handle *memberId);
  // Rows of the group-policy table: the group's row, then one row per member policy.
  virtual void queryGroupPolicy(Table &table) const;
  virtual void queryGroupMembersPolicy(Table &table) const;
  virtual int isOldMemberStillRequireObserving(ZelResource *member);
  virtual void setGroupStatusVariables(std::uint32_t status, std::uint32_t startable, std::uint32_t priorityToStart,
                                       int fHardDown);
  virtual AgentLink *createObserverLink(RoleLinks *roleLinks, ZelResource *member);
  // A member joins or leaves; 1 when the group must be evaluated again.
  virtual int setupMembership(ZelResource *member);
  virtual int cleanupMembership(ZelResource *member);
  // An order to the group under "GroupAutomater", and one to a member under "GroupObserver".
  virtual void processAutomationOrder(Order *order) = 0;
  virtual void observedStatusChanged(GroupObserverLink *link) = 0;

  // Membership. A member may be named before it exists.
  int addGroupMember(ZelResource *member, ZelImmStr::Handle *memberId);
  int removeGroupMember(ZelResource *member, ZelImmStr::Handle *memberId);
  int hasMember(ZelImmStr::Handle *id) const;
  int hasGroupMember(ZelResource *resource) const;
  // The member id is interned for the call.
  int setGroupMemberPolicy(const char *memberId, const char *policy);
  // The group's row and its member policy rows, for the group-policy query.
  void queryPolicy(Table &table) const;

  // The group request and the votes around it.
  void addOrReplaceGroupRequest(GroupRequest *request);
  GroupRequest *getGroupRequest() const { return iv_pGroupRequest; }
  std::uint32_t getRequestedOrderId() const;
  // The winning desired-status vote on the resource, or null.
  static Vote *getWinningVote(const ZelResource *resource);
  // The best desired-status vote on the resource that is not the group request's own.
  Vote *findWinningVote(const ZelResource *resource) const;
  ZelAgent::Request *getWinningRequest() const;
  ZelImmStr::Handle *getSelectionVariable() const { return iv_hVarSelection; }
  void queueForEvaluation();

  // Word lists: words separated by single blanks, interned, null when empty.
  static int hasWords(const IString &list, const IString &words);
  static unsigned addWords(ZelImmStr &list, const IString &words);
  static unsigned removeWords(ZelImmStr &list, const IString &words);

 protected:
  // Replaces the group request without queuing the group again.
  void replaceGroupRequest(std::uint32_t orderId);
  void deleteGroupRequest();
  // Links a relationship partner under the observer role, when the role exists.
  void observe(ZelResource *partner);
  // Removes a link from the group to itself again: a group is never its own partner.
  void removeLinkToItself(ZelRelationship *relationship);
  // Every unbroken partner of the forward relationship is linked under the observer role.
  void linkPartners(ZelImmStr::Handle *relationshipId);
  // The observer role is back: the partners the group observes are linked again.
  virtual void linkObservedPartners();
  // The observer links, in link order; nothing without the role (ZelResourceGroupLinks.h).
  template <class Fn>
  void forEachObserverLink(Fn fn) const;
  unsigned getNumberOfObserverLinks() const;

 private:
  void setupGroupAutomater();
  void linkToAutomater();
  void setupNatureVariable();
  void registerWithRoles(bool add);
  void forgetGroupRequest(GroupRequest *request) {
    if (iv_pGroupRequest == request) iv_pGroupRequest = nullptr;
  }

  GroupRequest *iv_pGroupRequest = nullptr;
  Role *iv_pGroupObserverRole = nullptr;
  Role *iv_pGroupAutomaterRole = nullptr;
  ZelImmStr::Handle *iv_hVarSelection = nullptr;
};

// A group type: its type name, nature number and how to make a group of it.
class ZelResourceGroup::Factory : public ZelGroupType {
 public:
  using ZelGroupType::ZelGroupType;
  ZelResourceGroup *createResourceGroup() override = 0;
  // Creates the four group types in the current structure: Basic, Move, Server, Tolva
  // (those it does not know yet).
  static void registerGroups();
  // Every structure made from now on registers the group types, and the current one does
  // now: call once before the engine structure is built.
  static void installGroupTypes();
};
