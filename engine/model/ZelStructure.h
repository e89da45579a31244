#pragma once
// The engine structure: the root of the object model, reached through `current`. It is
// the Structure memory part and the owner of its configuration sources; it registers every
// named object, keeps the objects that wait for a missing name, holds the queues that the
// evaluation loop drains and the histories of past work items.
//
// Roles, request sources, propagations, messages and group types join the structure with
// the models of agents and groups, and so do the binding list, the vote evaluations, the
// group queue and the harvesting queues of the evaluation loop.
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/foundation/ZelDependencies.h"
#include "engine/foundation/ZelHNS.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/foundation/ZelPart.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/foundation/ZelTimeRef.h"
#include "engine/foundation/ZelTimeout.h"
#include "engine/language/OutMsg.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelAgentRole.h"
#include "engine/model/ZelCorrelation.h"
#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelGroupEvaluation.h"
#include "engine/model/ZelGroupType.h"
#include "engine/model/ZelIdKeyOps.h"
#include "engine/model/ZelRelationshipClass.h"
#include "engine/model/ZelRelationshipTrigger.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelResourceRequest.h"
#include "engine/model/ZelStructureQueues.h"
#include "engine/model/ZelVariable.h"
#include "engine/model/ZelWorkItemHistory.h"

class ZelModelContext;

class ZelStructure : public ZelPart::Structure,
                     public ZelConfigFor<ZelPart::Structure>::Owner,
                     public ZelTimeRefOwner,
                     public ZelStructureQueues {
 public:
  using Procedure = ZelGlobalProcedure;
  using Event = ZelStructureEvent;
  using History = ZelWorkItemHistory;
  using Correlation = ZelTrigger::Correlation;

  static inline ZelStructure *current = nullptr;
  // The cap on history records kept over all work items.
  static constexpr std::uint32_t cv_uMaxNumOfHistoryRecords = 0x40000;
  // Where the history of the last work item is written, under the node's root.
  static constexpr const char *cv_szHistoryDirectory = "/var/zv/log/mc/VEK.Ombrel";
  static constexpr const char *cv_szHistoryFileName = "wihist.dvs";

  static ZelStructure *createInstance();
  static void destroyInstance();

  ZelStructure();
  ~ZelStructure() override;
  ZelStructure(const ZelStructure &) = delete;
  ZelStructure &operator=(const ZelStructure &) = delete;

  ZelImmStr::Dictionary &dictionary() { return *this; }

  // Resources. A resource of the id that is not of the kind asked for (a plain resource,
  // or a group of the given type) is deleted and made anew.
  ZelResource *createResource(ZelImmStr::Handle *id);
  ZelResource *createResource(const char *id);
  ZelResource *createResource(ZelImmStr::Handle *id, ZelGroupType *groupType);
  ZelResource *createResource(const char *id, ZelGroupType *groupType);
  ZelResource *addResource(ZelResource *resource, const char *name);
  ZelResource *addOrReplaceResource(ZelResource *resource);
  void destroyResource(ZelResource *resource);
  ZelResource *locateResource(const char *name) const;
  ZelResource *locateResource(ZelImmStr::Handle *id) const;
  int renameResource(ZelResource *resource, const char *newName);
  void removeResourceFromHNS(const char *name);
  int allResourcesDo(ZelResource::HNS::IterateObjectsFunc callback, void *data);
  unsigned findResourcesByName(ZelResource::HNS::ResultSet &set, const char *pattern, int fAdd) const;
  unsigned selectAllResources(ZelResource::HNS::ResultSet &set) const;
  void dumpResources(std::ostream &os) const;
  unsigned getNumberOfResources() const { return iv_hnsResources.getNumberOfObjects(); }

  // Triggers.
  ZelResource::Trigger *createTrigger(ZelImmStr::Handle *id, ZelImmStr::Handle *description);
  ZelResource::Trigger *createTrigger(const char *id, const char *description);
  ZelResource::Trigger *locateTrigger(ZelImmStr::Handle *id) const;
  ZelResource::Trigger *locateTrigger(const char *id) const;
  int destroyTrigger(const char *id);
  bool removeTrigger(ZelResource::Trigger *trigger);

  // Timers.
  ZelResource::Timer *createTimer(ZelImmStr::Handle *id, ZelImmStr::Handle *description, ZelImmStr::Handle *delay,
                                  ZelImmStr::Handle *stopDate, ZelImmStr::Handle *stopTime,
                                  ZelImmStr::Handle *timeRef, ZelImmStr::Handle *variableResourceId,
                                  std::uint32_t modifiers, ZelTrigger::Action *action, ZelImmStr::Handle *actionId,
                                  ZelResource *variableResource);
  ZelResource::Timer *locateTimer(ZelImmStr::Handle *id) const;
  ZelResource::Timer *locateTimer(const char *id) const;
  int destroyTimer(const char *id);
  bool removeTimer(ZelResource::Timer *timer);

  // Time references; they belong to no configuration source.
  ZelTime::Ref *createTimeRef(ZelImmStr::Handle *id, ZelImmStr::Handle *description, std::uint32_t offset);
  ZelTime::Ref *createTimeRef(const char *id, const char *description, std::uint32_t offset);
  ZelTime::Ref *addOrReplaceTimeRef(ZelTime::Ref *ref);
  ZelTime::Ref *locateTimeRef(ZelImmStr::Handle *id) const;
  ZelTime::Ref *locateTimeRef(const char *id) const;
  int destroyTimeRef(const char *id);
  bool removeTimeRef(ZelTime::Ref *ref) override;

  // Variable history maps.
  ZelVariable::HistoryMap *createVariableHistoryMap(ZelImmStr::Handle *id);
  ZelVariable::HistoryMap *createVariableHistoryMap(const char *id);
  ZelVariable::HistoryMap *locateVariableHistoryMap(ZelImmStr::Handle *id) const;
  ZelVariable::HistoryMap *locateVariableHistoryMap(const char *id) const;
  bool removeVariableHistoryMap(ZelVariable::HistoryMap *map);

  // Global procedures and events. addProcedure makes a procedure of an input vector global.
  int addProcedure(Procedure *procedure, std::uint32_t rank);
  void addOrReplaceProcedure(Procedure *procedure);
  Procedure *locateProcedure(ZelImmStr::Handle *id) const;
  Procedure *locateProcedure(const char *id) const;
  int destroyProcedure(const char *id);
  bool removeProcedure(Procedure *procedure);
  Event *createEvent(std::uint32_t family, std::uint32_t type);
  Event *locateEvent(std::uint32_t family, std::uint32_t type) const;
  bool removeEvent(Event *event);
  void queryEvents(ZelDataVector::OutMsg::Table &table) const;

  // Queries whose rows the registered objects write.
  void queryTimeRefs(ZelDataVector::OutMsg::Table &table) const;
  void queryVariableHistoryMaps(ZelDataVector::OutMsg::Table &table) const;
  void queryGlobalProcedureUsage(ZelDataVector::OutMsg::Table &table) const;
  // Every global procedure's dump, rendered by the asking context.
  void queryGlobalProcedureDump(ZelDataVector::OutMsg::Table &table, ZelDataVector::ReportContext *context) const;
  void queryTriggersAndCorrelations(ZelDataVector::OutMsg::Table &table) const;
  // Per request source in registry order, its requests with their variables or their
  // votes' usage, plain or qualified.
  void queryRequests(ZelDataVector::OutMsg::Table &table) const;
  void queryQualifiedRequests(ZelDataVector::OutMsg::Table &table) const;
  void queryRequestPropagation(ZelDataVector::OutMsg::Table &table) const;
  void queryQualifiedRequestPropagation(ZelDataVector::OutMsg::Table &table) const;
  // Per role a row with its cells; with the orders or their details.
  void queryRoles(ZelDataVector::OutMsg::Table &table) const;
  void queryRolesAndOrders(ZelDataVector::OutMsg::Table &table) const;
  void queryRolesAndOrderDetails(ZelDataVector::OutMsg::Table &table) const;
  // Per role and agent of the role, a row with the resources linked to the agent under it.
  void queryRolesAndResources(ZelDataVector::OutMsg::Table &table) const;
  // Per propagation a row with 0x4011 request id and 0x4040 source order id, then its
  // descriptors.
  void queryRequestPropagationDescriptors(ZelDataVector::OutMsg::Table &table) const;
  void queryRelationshipClasses(ZelDataVector::OutMsg::Table &table) const;
  // The schedule of the named resource: the partner id of the first link of its forward
  // "IsScheduling" relationship, or of "IsScheduling/Disabled"; 1 when found.
  int locateSchedule(const char *resourceName, IString &schedule) const;
  // One row: 0x17011 the cluster name.
  void queryClusterName(ZelDataVector::OutMsg::Table &table) const;
  // One row: 0x14020 the number of resources, 0x14030 the number of agent requests,
  // 0x14040 the number of group requests.
  void queryStats(ZelDataVector::OutMsg::Table &table) const;
  // The global trigger, trigger usage, trigger link and timer tables: each trigger or timer
  // writes its rows, in id order (ZelResourceQueries.cpp).
  void queryTriggers(ZelDataVector::OutMsg::Table &table) const;
  void queryTriggerUsage(ZelDataVector::OutMsg::Table &table) const;
  void queryTriggerLinks(ZelDataVector::OutMsg::Table &table) const;
  void queryTimers(ZelDataVector::OutMsg::Table &table) const;
  void queryQualifiedTimers(ZelDataVector::OutMsg::Table &table) const;
  // The correlations of the relationship-condition trigger.
  void queryRelationshipConditions(ZelDataVector::OutMsg::Table &table);

  // Group types by type name. The registration, when set, makes the types of every new
  // structure; each type registers itself and the structure deletes them at its end.
  using GroupTypeRegistration = void (*)();
  static inline GroupTypeRegistration cv_pfnRegisterGroupTypes = nullptr;
  void addResourceGroupFactory(ZelGroupType *groupType) { iv_collOfResourceGroupFactories.add(groupType); }
  bool removeResourceGroupFactory(ZelGroupType *groupType);
  ZelGroupType *locateResourceGroupFactory(ZelImmStr::Handle *typeName) const;
  ZelGroupType *locateResourceGroupFactory(const char *typeName) const;
  unsigned getNumberOfResourceGroupFactories() const { return iv_collOfResourceGroupFactories.numberOfElements(); }
  // The live group requests, counted by the groups for the statistics.
  static std::uint32_t getNumOfGroupRequests() { return cv_uNumOfGroupRequests; }
  static void countGroupRequest(int delta) { cv_uNumOfGroupRequests += static_cast<std::uint32_t>(delta); }

  // Agent roles; a new role restores the objects that waited for its id.
  ZelAgent::Role *createRole(ZelImmStr::Handle *id, int fShared, std::uint32_t disconnectOrderId);
  ZelAgent::Role *createRole(const char *id, int fShared, std::uint32_t disconnectOrderId);
  ZelAgent::Role *locateRole(ZelImmStr::Handle *id) const;
  ZelAgent::Role *locateRole(const char *id) const;
  int destroyRole(const char *id);
  bool removeRole(ZelAgent::Role *role);
  // Set while a resource is replaced by one of another kind.
  bool isAgentDisconnectOrdersSuppressed() const { return iv_fAgentDisconnectOrdersSuppressed; }

  // Request sources, found or made by id.
  ZelAgent::Request::Source *locateOrAddRequestSource(ZelImmStr::Handle *id, int fLocateOnly);
  ZelAgent::Request::Source *locateOrAddRequestSource(const char *id, int fLocateOnly);
  bool removeRequestSource(ZelAgent::Request::Source *source);

  // Request propagations, one per request id and source order id.
  using Propagation = ZelAgent::Request::Propagation;
  Propagation *locateOrAddPropagation(ZelImmStr::Handle *requestId, std::uint32_t orderId);
  Propagation *locatePropagation(ZelImmStr::Handle *requestId, std::uint32_t orderId) const;
  Propagation::Descriptor *createPropagation(ZelImmStr::Handle *requestId, std::uint32_t orderId,
                                             ZelImmStr::Handle *relationshipId, ZelRelationship::DIRECTION direction,
                                             int fIncludingSubRels, std::uint32_t targetOrderId);
  Propagation::Descriptor *createPropagation(const char *requestId, std::uint32_t orderId, const char *relationshipId,
                                             ZelRelationship::DIRECTION direction, int fIncludingSubRels,
                                             std::uint32_t targetOrderId);
  int destroyPropagation(ZelImmStr::Handle *requestId, std::uint32_t orderId, ZelImmStr::Handle *relationshipId,
                         ZelRelationship::DIRECTION direction, int fIncludingSubRels);
  int destroyPropagation(const char *requestId, std::uint32_t orderId, const char *relationshipId,
                         ZelRelationship::DIRECTION direction, int fIncludingSubRels);
  void destroyPropagation(Propagation *propagation);
  void propagateVote(ZelAgent::Request::Vote *vote, ZelResource *resource, int flag);
  void propagateWinningVote(ZelResource *partner, ZelAgent::Request::Vote *vote, ZelRelationship *relationship,
                            int flag);

  // Vote evaluations: of the vote's request id and order id, or of the winning request.
  using Evaluation = ZelAgent::Request::Vote::Evaluation;
  void addForEvaluation(const ZelAgent::Request::Vote &vote, ZelResource *resource);
  void addForEvaluation(const Evaluation &evaluation, ZelResource *resource);
  void addForEvaluation(const ZelAgent::Request::WinningVoteDescriptor &descriptor, ZelResource *resource);
  void removeFromEvaluation(Evaluation *evaluation);
  unsigned getNumberOfVoteEvaluations() const { return iv_collForVoteEvaluation.numberOfElements(); }
  // Requests whose status the end of the work item settles.
  void addForRequestStatusEvaluation(ZelResource::Request *request) {
    if (!iv_collForRequestStatusEvaluation.contains(request)) iv_collForRequestStatusEvaluation.add(request);
  }
  void removeFromRequestStatusEvaluation(ZelResource::Request *request) {
    iv_collForRequestStatusEvaluation.remove(request);
  }

  // Relationship classes and the loop check that a new backward link makes due.
  ZelRelationship::Class *createRelationshipClass(ZelImmStr::Handle *id);
  ZelRelationship::Class *createRelationshipClass(const char *id);
  ZelRelationship::Class *locateRelationshipClass(ZelImmStr::Handle *id) const;
  ZelRelationship::Class *locateRelationshipClass(const char *id) const;
  bool removeRelationshipClass(ZelRelationship::Class *relationshipClass);
  void setCheckForRelationshipLoopsPending() { iv_fCheckForRelationshipLoopsPending = true; }
  bool isCheckForRelationshipLoopsPending() const { return iv_fCheckForRelationshipLoopsPending; }
  void checkForRelationshipLoops();
  // The internal triggers of the relationship conditions and dependencies.
  ZelRelationship::Condition::Trigger &getRelConTrigger() { return *iv_pTriggerRelCon; }
  ZelRelationship::Dependency::Trigger &getRelDepTrigger() { return *iv_pTriggerRelDep; }
  void suppressRelationshipEvents() { iv_fRelationshipEventsSuppressed = true; }
  void unsuppressRelationshipEvents() { iv_fRelationshipEventsSuppressed = false; }
  bool relationshipEventsSuppressed() const { return iv_fRelationshipEventsSuppressed; }
  // The binder's relationships: those of the current binding and those being discarded.
  ZelConfig::Source *getCurrentDynamicBinderRelsSource() const { return iv_pCfgSourceForCurrentDynamicBinderRels; }
  ZelConfig::Source *getUnboundDynamicBinderRelsSource() const { return iv_pCfgSourceForUnboundDynamicBinderRels; }

  // Objects waiting for a missing name.
  void addBrokenDependency(ZelImmStr::Handle *name, ZelDependentOn<ZelResource> *dependent) {
    iv_depResourceBroken.add(name, dependent);
  }
  void addBrokenDependency(ZelImmStr::Handle *name, ZelDependentOn<ZelTrigger> *dependent) {
    iv_depTriggerBroken.add(name, dependent);
  }
  void addBrokenDependency(ZelImmStr::Handle *name, ZelTrigger::Action::Owner *dependent) {
    iv_depTriggerActionBroken.add(name, dependent);
  }
  void addBrokenDependency(ZelImmStr::Handle *name, ZelDependentOn<ZelAgent::Role> *dependent) {
    iv_depAgentRoleBroken.add(name, dependent);
  }
  int removeBrokenDependency(ZelImmStr::Handle *name, ZelDependentOn<ZelAgent::Role> *dependent) {
    return iv_depAgentRoleBroken.remove(name, dependent);
  }
  int removeBrokenDependency(ZelImmStr::Handle *name, ZelDependentOn<ZelResource> *dependent) {
    return iv_depResourceBroken.remove(name, dependent);
  }
  int removeBrokenDependency(ZelImmStr::Handle *name, ZelDependentOn<ZelTrigger> *dependent) {
    return iv_depTriggerBroken.remove(name, dependent);
  }
  int removeBrokenDependency(ZelImmStr::Handle *name, ZelTrigger::Action::Owner *dependent) {
    return iv_depTriggerActionBroken.remove(name, dependent);
  }
  void removeBrokenDependencies(ZelDependentOn<ZelResource> *dependent) { iv_depResourceBroken.remove(dependent); }
  void removeBrokenDependencies(ZelDependentOn<ZelTrigger> *dependent) { iv_depTriggerBroken.remove(dependent); }
  void removeBrokenDependencies(ZelTrigger::Action::Owner *dependent) { iv_depTriggerActionBroken.remove(dependent); }
  // Per name the dependent waits for as a trigger dependent: a block 0xe071 name, 0xe080 1.
  void queryBrokenDependencies(ZelDependentOn<ZelTrigger> *dependent, ZelDataVector::OutMsg::Table &table) const;

  void setClusterName(const char *name) { iv_strClusterName.setText(name, *this); }
  void setClusterName(ZelImmStr::Handle *name) { iv_strClusterName.setHandle(name); }
  const ZelImmStr &getClusterName() const { return iv_strClusterName; }

  ZelModelContext *getCurrentContext() const { return iv_pCurrentContext; }
  void setCurrentContext(ZelModelContext *context) { iv_pCurrentContext = context; }
  // The start of the running work item, or the present when it has none (entry points).
  ZelTime::Stamp getWorkItemStartTime() const;

  // The evaluation loop.
  void evaluate(ZelModelContext *context, int fEndOfWorkitem);
  void addForLocalEvaluation(Correlation *correlation);
  void addForGlobalEvaluation(Correlation *correlation);
  bool removeFromEvaluation(Correlation *correlation);
  bool addedForEvaluation(const Correlation *correlation) const;
  void addForEvaluation(Procedure *procedure);
  void removeFromEvaluation(Procedure *procedure);
  // The group queue; queuing a queued group changes nothing.
  void addForGroupEvaluation(ZelGroupEvaluation *group) {
    if (!iv_collForGroupEvaluation.contains(group)) iv_collForGroupEvaluation.add(group);
  }
  void removeFromGroupEvaluation(ZelGroupEvaluation *group) { iv_collForGroupEvaluation.remove(group); }
  bool isQueuedForGroupEvaluation(const ZelGroupEvaluation *group) const {
    return iv_collForGroupEvaluation.contains(group);
  }
  // A resource that goes away leaves every pending evaluation.
  void removeFromEvaluation(ZelResource *resource);
  std::uint32_t getProcedureEvaluationRank() const { return iv_uProcedureEvaluationRank; }
  std::uint32_t getCorrelationEvaluationRank() const { return iv_uCorrelationEvaluationRank; }
  // Passes of the evaluation loop since the structure was made (for tests that bound them).
  std::uint64_t getEvaluationPassCount() const { return iv_uEvaluationPassCount; }

  // Time-outs.
  void addTimeout(ZelTimeout *timeout);
  void removeTimeout(ZelTimeout *timeout);
  void processTimeouts() { iv_fEvaluateTimeouts = true; }
  bool isEvaluatingTimeouts() const { return iv_fEvaluateTimeouts; }
  void adjustTimeouts(ZelImmStr::Handle *refId, std::uint32_t oldOffset, std::uint32_t newOffset) override;
  void adjustLocalTimeRefs();
  unsigned getNumberOfTimeouts() const;

  // Work-item history.
  void recordHistory(ZelImmStr::Handle *resourceId, ZelImmStr::Handle *message);
  void recordHistory(ZelImmStr::Handle *resourceId, const char *message);
  void setHistoryFootprint(const char *footprint);
  void closeCurrentHistory();
  void countNewHistoryRecord() { ++iv_uNumOfHistoryRecords; }
  int queryHistory(ZelDataVector::OutMsg::Table &table, const History::Filter &filter, std::uint32_t token,
                   std::uint32_t begDate, std::uint32_t begTime, std::uint32_t endDate, std::uint32_t endTime) const;
  using HistoryMsgCallback = int (*)(std::uint32_t token, std::uint32_t begDate, std::uint32_t begTime,
                                     std::uint32_t endDate, std::uint32_t endTime, const char *footprint,
                                     const char *message, void *data);
  int forEachResourceHistoryMsg(ZelResource *resource, HistoryMsgCallback callback, void *data) const;
  void addOrReplaceHistory(History *history);
  bool removeHistory(History *history);
  History *getCurrentHistory() const { return iv_pCurrentHistory; }
  std::uint32_t getNumOfHistoryRecords() const { return iv_uNumOfHistoryRecords; }
  std::uint32_t getMaxNumOfHistoryRecords() const { return iv_uMaxNumOfHistoryRecords; }
  void setMaxNumOfHistoryRecords(std::uint32_t max) { iv_uMaxNumOfHistoryRecords = max; }
  unsigned getNumberOfHistories() const { return iv_collOfHistories.numberOfElements(); }

 private:
  struct TimeoutCollKeyOps {
    using Elem = ZelTimeout *;
    using Key = ZelTimeout *;
    static Key getKey(const Elem &elem) { return elem; }
    // Descending: the earliest time-out is the last element.
    static int compare(const Key &key, const Elem &elem) { return *elem - *key; }
  };
  struct HistoryCollKeyOps {
    using Elem = History *;
    using Key = History::Key;
    static const Key &getKey(const Elem &elem) { return elem->getKey(); }
    static int compare(const Key &key, const Elem &elem) { return key.compare(elem->getKey()); }
  };
  template <class T>
  struct OwnKeyOps {
    using Elem = T *;
    using Key = typename T::Key;
    static const Key &getKey(const Elem &elem) { return elem->getKey(); }
    static int compare(const Key &key, const Elem &elem) { return key.compare(elem->getKey()); }
  };
  struct PropagationKeyOps {
    using Elem = Propagation *;
    using Key = Propagation::Key;
    static const Key &getKey(const Elem &elem) { return elem->key(); }
    static int compare(const Key &key, const Elem &elem) { return key.compare(elem->key()); }
  };
  Evaluation *locateOrAddEvaluation(const Evaluation::Key &key, const ZelAgent::Request::Vote *vote,
                                    const Evaluation *evaluation,
                                    const ZelAgent::Request::WinningVoteDescriptor *descriptor);
  void evaluateVotes();
  struct EventCollKeyOps {
    using Elem = Event *;
    using Key = Event::Key;
    static const Key &getKey(const Elem &elem) { return elem->getKey(); }
    // Descending: family, then type.
    static int compare(const Key &key, const Elem &elem);
  };
  using CollOfTimeouts = ZelGlobPoolPtrKeySet<TimeoutCollKeyOps, ZelPart::Structure, 64, 16, 64, 8>;
  using CollOfHistories = ZelGlobPoolPtrKeySet<HistoryCollKeyOps, ZelPart::Structure, 8, 4, 64, 8>;

  void cleanupRegistries();
  bool evaluationIsDone() const;
  void evaluateTimeouts();
  void adjustTimeouts(CollOfTimeouts &timeouts, ZelImmStr::Handle *refId, std::uint32_t oldOffset,
                      std::uint32_t newOffset);
  History *locateOrAddCurrentHistory();
  void writeHistoryFile(const History &history);
  void trace(const char *text) const;

  ZelResource::HNS::RootDir iv_hnsResources;
  ZelImmStr iv_strClusterName;
  ZelGlobPoolPtrKeySet<EventCollKeyOps, ZelPart::Structure, 64, 16, 64, 8> iv_collOfEvents;
  ZelGlobPoolPtrKeySet<ZelIdKeyOps<ZelResource::Timer>, ZelPart::Structure, 64, 16, 64, 8> iv_collOfTimers;
  ZelGlobPoolPtrKeySet<ZelIdKeyOps<ZelTime::Ref>, ZelPart::Structure, 64, 16, 64, 8> iv_collOfTimeRefs;
  ZelGlobPoolPtrKeySet<ZelIdKeyOps<ZelResource::Trigger>, ZelPart::Structure, 64, 16, 64, 8> iv_collOfTriggers;
  CollOfTimeouts iv_collOfTimeouts;
  // Time-outs armed while an evaluation runs; the next evaluation examines them.
  CollOfTimeouts iv_collOfDeferredTimeouts;
  ZelModelContext *iv_pCurrentContext = nullptr;
  History *iv_pCurrentHistory = nullptr;
  CollOfHistories iv_collOfHistories;
  ZelGlobPoolPtrKeySet<ZelActionIdKeyOps<Procedure>, ZelPart::Structure, 8, 4, 64, 8> iv_collOfProcedures;
  ZelDependencies<ZelPart::Structure, ZelTrigger, ZelDependentOn<ZelTrigger>> iv_depTriggerBroken;
  ZelDependencies<ZelPart::Structure, ZelResource, ZelDependentOn<ZelResource>> iv_depResourceBroken;
  ZelDependencies<ZelPart::Structure, ZelTrigger::Action, ZelTrigger::Action::Owner> iv_depTriggerActionBroken;
  bool iv_fEvaluateTimeouts = false;
  bool iv_fCheckForRelationshipLoopsPending = false;
  bool iv_fAgentDisconnectOrdersSuppressed = false;
  std::unique_ptr<ZelRelationship::Condition::Trigger> iv_pTriggerRelCon;
  std::unique_ptr<ZelRelationship::Dependency::Trigger> iv_pTriggerRelDep;
  ZelGlobPoolPtrKeySet<ZelIdKeyOps<ZelAgent::Request::Source>, ZelPart::Structure, 8, 4, 8, 4> iv_collOfRequestSources;
  ZelGlobPoolPtrKeySet<PropagationKeyOps, ZelPart::Structure, 8, 4, 64, 8> iv_collOfRequestPropagations;
  ZelGlobPoolPtrKeySet<OwnKeyOps<Evaluation>, ZelPart::Structure, 8, 4, 8, 4> iv_collForVoteEvaluation;
  ZelListFor<ZelStructure, ZelResource::Request> iv_collForRequestStatusEvaluation;
  ZelGlobPoolPtrKeySet<ZelIdKeyOps<ZelAgent::Role>, ZelPart::Structure, 64, 16, 8, 4> iv_collOfRoles;
  // The role found last: orders are sent under a few roles, mostly one after another under
  // the same. Cleared as the role is taken out.
  mutable ZelAgent::Role *iv_pLastRoleFound = nullptr;
  ZelDependencies<ZelPart::Structure, ZelAgent::Role, ZelDependentOn<ZelAgent::Role>> iv_depAgentRoleBroken;
  bool iv_fRelationshipEventsSuppressed = false;
  ZelGlobPoolPtrKeySet<ZelIdKeyOps<ZelRelationship::Class>, ZelPart::Structure, 8, 4, 64, 8>
      iv_collOfRelationshipClasses;
  ZelConfig::Source *iv_pCfgSourceForCurrentDynamicBinderRels = nullptr;
  ZelConfig::Source *iv_pCfgSourceForUnboundDynamicBinderRels = nullptr;
  bool iv_fTimeoutsDeferred = false;
  std::uint32_t iv_uEvaluationDepth = 0;
  std::uint64_t iv_uEvaluationPassCount = 0;
  std::uint32_t iv_uNumOfHistoryRecords = 0;
  std::uint32_t iv_uMaxNumOfHistoryRecords = cv_uMaxNumOfHistoryRecords;
  ZelListFor<ZelStructure, Procedure> iv_collForProcedureEvaluation[2];
  ZelListFor<ZelStructure, Correlation> iv_collForCorrelationEvaluation[Correlation::cv_uNumOfRanks];
  std::uint32_t iv_uProcedureEvaluationRank = 0;
  std::uint32_t iv_uCorrelationEvaluationRank = Correlation::cv_uNumOfRanks;
  ZelGlobPoolPtrKeySet<ZelIdKeyOps<ZelVariable::HistoryMap>, ZelPart::Structure, 8, 4, 64, 8>
      iv_collOfVariableHistoryMaps;
  // The configuration factories in creation order.
  std::vector<std::unique_ptr<ZelConfig::Object::Factory>> iv_factories;
  ZelGlobPoolPtrKeySet<ZelIdKeyOps<ZelGroupType>, ZelPart::Structure, 2, 1, 8, 4> iv_collOfResourceGroupFactories;
  ZelListFor<ZelStructure, ZelGroupEvaluation> iv_collForGroupEvaluation;
  static inline std::uint32_t cv_uNumOfGroupRequests = 0;
};
