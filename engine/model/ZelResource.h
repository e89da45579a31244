#pragma once
// A resource of the engine structure: everything the engine automates or talks to, named
// by its path in the structure's resource name space. It carries variables; every change
// of a variable is passed on at once to the triggers, correlations and timers that depend
// on it, queues the rules' actions and is written into the work-item history.
//
// It keeps its relationships in two small name spaces of its own, one per direction.
// Requests, votes, agent links and messages join the resource with the models of agents
// and groups.
#include <regex.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelDependencies.h"
#include "engine/foundation/ZelHNS.h"
#include "engine/foundation/ZelPart.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/foundation/ZelSeqFor.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelAgent.h"
#include "engine/model/ZelRequestPropagation.h"
#include "engine/model/ZelCorrelation.h"
#include "engine/model/ZelRelationship.h"
#include "engine/model/ZelResourceTriggerLinks.h"
#include "engine/model/ZelVariable.h"

class ZelAgentProxy;
class ZelResourceMessage;

class ZelResource : public ZelHNS<ZelResource, ZelPart::Structure, 128, 64, 64, 8>::Object,
                    public ZelConfigFor<ZelPart::Structure>::Object {
 public:
  class Factory;
  class Variable;
  class History;
  class Trigger;
  class TriggerLinks;
  class Timer;
  class AgentLinks;
  class Request;
  using Message = ZelResourceMessage;

  using HNS = ZelHNS<ZelResource, ZelPart::Structure, 128, 64, 64, 8>;
  using Writer = ZelTrigger::Correlation;
  using VariableCallback = int (*)(const char *name, unsigned number, const char *text, void *data);

  // Writer markers: record the change in the history; write without any notification.
  static Writer *writerRecordHistory() { return reinterpret_cast<Writer *>(static_cast<std::intptr_t>(-1)); }
  static Writer *writerSilent() { return reinterpret_cast<Writer *>(static_cast<std::intptr_t>(-2)); }

  explicit ZelResource(ZelConfig::Source *source);
  ~ZelResource() override;

  const ZelImmStr &getPathId() const override { return iv_strId; }
  void addedToHNS(ZelImmStr::Handle *handle) override { iv_strId.setHandle(handle); }
  void removedFromHNS() override { iv_strId.setToNull(); }
  virtual ZelResource *castToAgent() { return nullptr; }
  virtual ZelResource *castToResourceGroup() { return nullptr; }
  // Called once the resource is in the name space: the creation event.
  virtual void setup();
  // A link pair with the partner was made or goes away: the relationship events. Groups
  // override these and call them first.
  virtual void relationshipEstablished(ZelRelationship *relationship, ZelResource *partner);
  virtual void relationshipRemoved(ZelRelationship *relationship, ZelResource *partner);

  // Messages and events. A message goes to every agent proxy subscribed on this resource
  // ("Subscribe/<user>/<class>") for one of its classes, once per user; `parameters` are the
  // texts of its parameters. An event is written into the daemon agent's event table when a
  // subscription ("SubscribeEvent/<user>/<mask>") here or on "ZelGlobals" has a bit of its
  // family, with every matching user recorded as a subscriber.
  void sendMessage(Message *message, ZelImmStr::Handle *senderId, const std::vector<const char *> *parameters);
  void generateCreationEvent();
  void generateDeletionEvent();
  void generateRelationshipCreationEvent(ZelRelationship *relationship, ZelResource *partner);
  void generateRelationshipDeletionEvent(ZelRelationship *relationship, ZelResource *partner);
  void generateRequestCreationEvent(ZelAgent::Request *request);
  void generateRequestDeletionEvent(ZelAgent::Request *request);
  void generateEvent(void *structureEvent);
  // Natures: 0 a structure event, 1/2 resource created/deleted, 3/4 relationship, 5/6 request.
  void generateEvent(void *data, unsigned uEventFamily, unsigned uEventNature);

  const ZelImmStr &getId() const { return iv_strId; }
  void getConfigObjectId(IString &id) const override { id = iv_strId.getText(); }
  void setDefaultConfigState() override;
  Factory *getResourceFactory() const;
  int rename(const char *newId);
  int rename(ZelImmStr::Handle *newId);

  void addDependency(ZelImmStr::Handle *variable, ZelVariable::Dependent *dependent) {
    iv_varDeps.add(variable, dependent);
  }
  int removeDependency(ZelImmStr::Handle *variable, ZelVariable::Dependent *dependent) {
    return iv_varDeps.remove(variable, dependent);
  }
  static std::uint32_t *getNumOfResources() { return &cv_uNumOfResources; }

  // Variables.
  std::uint32_t getVariable(ZelImmStr::Handle *name) const;
  std::uint32_t getVariable(ZelImmStr::Handle *name, const ZelImmStr **text) const;
  std::uint32_t getVariable(const char *name) const { return getVariable(name, nullptr); }
  std::uint32_t getVariable(const char *name, const ZelImmStr **text) const;
  std::uint32_t getVarInt(const char *name) const { return getVariable(name); }
  const char *getVarStr(const char *name) const;
  void setVariable(ZelImmStr::Handle *name, std::uint32_t number, ZelImmStr::Handle *text, Writer *writer);
  void setVariable(ZelImmStr::Handle *name, std::uint32_t number, const char *text, Writer *writer);
  void setVar(const char *name, long number, const char *text);
  void setVarInt(const char *name, long number) { setVar(name, number, nullptr); }
  void resetVariable(ZelImmStr::Handle *name, Writer *writer);
  void copyVariable(ZelImmStr::Handle *from, ZelImmStr::Handle *to);
  void copyVariable(const char *from, const char *to);
  int forEachVariable(VariableCallback callback, void *data) const;
  void dumpVariables(std::ostream &os) const;
  void recordVariableHistory(ZelImmStr::Handle *name);
  ZelImmStr formatVariableHistory(const char *prefix, ZelImmStr::Handle *name) const;
  ZelImmStr formatVariableHistory(const char *prefix, ZelImmStr::Handle *name, std::uint32_t number,
                                  const ZelImmStr *text) const;

  // Timers running on the resource, one time-out per timer.
  class Timeout;
  void addTimeout(Timeout *timeout);
  int removeTimeout(Timeout *timeout);

  // Trigger links, one per trigger id.
  void linkToTrigger(Trigger *trigger, ZelImmStr::Handle *triggerId, ZelConfig::Source *source);
  int unlinkFromTrigger(ZelImmStr::Handle *triggerId, ZelConfig::Source *source);
  int unlinkFromTrigger(const char *triggerId, ZelConfig::Source *source);
  TriggerLinks *locateTriggerLinks(ZelImmStr::Handle *triggerId) const;
  TriggerLinks &locateOrAddTriggerLinks(Trigger *trigger, ZelImmStr::Handle *triggerId);
  int removeTriggerLinks(TriggerLinks *links);

  // Relationships. A family is a relationship and, with fWithSubRels, every relationship
  // in the directory of its id at any depth.
  using Direction = ZelRelationship::DIRECTION;
  ZelRelationship *locateRelationship(Direction direction, const char *name) const;
  // Inline: most lookups by id are of an id the resource never had, answered by its filter.
  ZelRelationship *locateRelationship(Direction direction, ZelImmStr::Handle *name) const {
    if (name == nullptr || (iv_uRelationshipIds & relationshipIdBit(direction, name)) == 0) return nullptr;
    return locateFilteredRelationship(direction, name);
  }
  bool hasRelationship(Direction direction, const char *name) const;
  bool hasRelationship(Direction direction, ZelImmStr::Handle *name) const;
  bool hasRelationshipTo(Direction direction, ZelImmStr::Handle *relationship, ZelImmStr::Handle *partnerId) const;
  int removeRelationshipFromHNS(Direction direction, const char *name);
  ZelRelationship *locateOrAddRelationship(Direction direction, ZelImmStr::Handle *name);
  ZelRelationship::Link *addRelationshipLink(Direction direction, ZelImmStr::Handle *relationship,
                                             ZelImmStr::Handle *partnerId, ZelRelationship::Link *inverse,
                                             int fConfigUpdate, int *pFound);
  int addRelationship(ZelImmStr::Handle *relationship, ZelImmStr::Handle *partnerId, ZelResource *partner);
  int addRelationship(const char *relationship, ZelImmStr::Handle *partnerId, ZelResource *partner);
  int setupRelationship(ZelRelationship::Link *link, int fNewRelationship, ZelImmStr::Handle *partnerId,
                        ZelResource *partner);
  int removeRelationship(ZelImmStr::Handle *relationship, ZelImmStr::Handle *partnerId, int fWithSubRels);
  int removeRelationship(const char *relationship, ZelImmStr::Handle *partnerId, int fWithSubRels);
  unsigned selectByRelationship(int fAdd, ZelRelationship::ResourceSet &selected,
                                ZelRelationship::ResourceSet &visited, ZelImmStr::Handle *relationship,
                                Direction direction, int fWithSubRels, unsigned fStop, unsigned &brokenLinks);
  unsigned selectByRelationship(int fAdd, ZelRelationship::ResourceSet &selected,
                                ZelRelationship::ResourceSet &visited, const char *relationship, Direction direction,
                                int fWithSubRels, unsigned fStop, unsigned &brokenLinks);
  void checkForRelationshipLoops(ZelImmStr::Handle *relationship, Direction direction, int fWithSubRels,
                                 ZelRelationship::Class *relationshipClass);
  // Discards the binder's current relationships; unbind also marks the resource unbound.
  void unbindRels();
  void unbind();
  int forEachRelationshipPartner(Direction direction, ZelRelationship::PartnerIdFunc callback, void *data);
  // The links of the relationship `skipped`, when given, are not walked at all.
  int forEachRelationshipPartner2(Direction direction, ZelRelationship::PartnerFunc callback, void *data,
                                  ZelImmStr::Handle *skipped = nullptr);
  // The partner of the first unbroken "RunsOn" link, or null.
  ZelResource *runsOn() const;
  // Whether a group the resource is bound into, or a group above it, excludes the node.
  bool hasTolvaGroupExcludedNode(const char *node) const;
  void dumpRelationships(std::ostream &os) const;
  // A partner's view of a relationship condition: evaluated first when pending.
  bool checkCondition(ZelRelationship::Condition *condition);
  void aggregateCondition(ZelRelationship::Condition *condition, std::int32_t &accumulator);

  // Links to agents per role.
  ZelAgent::Link *linkToAgent(ZelAgent::Role *role, ZelAgent *agent);
  bool isLinkedWithAgent(ZelAgent::Role *role, ZelAgent *agent) const;
  int unlinkFromAgent(ZelAgent::Role *role, ZelAgent *agent);
  // Takes the link out of the resource; the link is not deleted.
  void unlink(ZelAgent::Link *link);
  void cleanupAgentLinks();
  AgentLinks *locateAgentLinks(ZelAgent::Role *role) const;
  int isOrderSupported(ZelAgent::Order *order) const;
  // The order goes to every link of its role on the resource, in the order they were made.
  void sendOrder(ZelAgent::Order *order);
  // Per role a row with 0x1011 resource id, 0x6011 role id, 0x6030 1 when not shared, and
  // per link a block with 0x6021 the agent's resource id.
  void queryAgents(ZelDataVector::OutMsg::Table &table) const;

  // Rows of the per-resource query scopes and of the global trigger and timer tables
  // (ZelResourceQueries.cpp). Variables, time-outs and trigger links are written in key
  // order, relationships forward before backward.
  void queryVariables(ZelDataVector::OutMsg::Table &table) const;
  void queryQualifiedVariables(ZelDataVector::OutMsg::Table &table) const;
  void queryRelationships(ZelDataVector::OutMsg::Table &table) const;
  void queryTriggers(ZelDataVector::OutMsg::Table &table) const;
  void queryCorrelationStatus(ZelDataVector::OutMsg::Table &table) const;
  void queryNature(ZelDataVector::OutMsg::Table &table) const;
  void queryTimers(ZelDataVector::OutMsg::Table &table) const;
  void queryQualifiedTimers(ZelDataVector::OutMsg::Table &table) const;
  void queryConditions(ZelDataVector::OutMsg::Table &table) const;
  void queryDependencies(ZelDataVector::OutMsg::Table &table) const;
  void queryVotes(ZelDataVector::OutMsg::Table &table) const;
  void queryVoteDetails(ZelDataVector::OutMsg::Table &table) const;
  void queryQualifiedVoteDetails(ZelDataVector::OutMsg::Table &table) const;
  void queryRequests(ZelDataVector::OutMsg::Table &table) const;
  void queryQualifiedRequests(ZelDataVector::OutMsg::Table &table) const;
  // A row naming the relationship of the name (the name itself when there is none) with its
  // partners; with fWithSubRels also a row per relationship in the directory of the name.
  void queryRelationshipPartners(ZelDataVector::OutMsg::Table &table, Direction direction, const char *name,
                                 int fWithSubRels) const;
  void queryRelationshipPartners(ZelDataVector::OutMsg::Table &table, Direction direction, ZelImmStr::Handle *name,
                                 int fWithSubRels) const;
  // The structure's walk over this resource's history records.
  int forEachResourceHistoryMsg(int (*callback)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                                std::uint32_t, const char *, const char *, void *),
                                void *data);
  // A block of the trigger's usage table: 0x1011 and 0xD030 the usage of the link; a row of
  // its links table: 0xD011, 0xD021, 0x1011 and per explicit link a block with 0x11011.
  void queryTriggerUsage(ZelDataVector::OutMsg::Table &table, const Trigger &trigger) const;
  void queryTriggerLinks(ZelDataVector::OutMsg::Table &table, const Trigger &trigger) const;
  // The time-out's block in a resource row: the timer's columns qualified by its id.
  void query(ZelDataVector::OutMsg::Table &table, const Timeout &timeout) const;
  // Walks the running time-outs and the trigger links in key order.
  void forEachTimeout(const std::function<void(const Timeout &)> &visit) const;
  void forEachTriggerLinks(const std::function<void(TriggerLinks &)> &visit) const;

  // Requests placed on the resource and the votes that reach it.
  using AgentRequest = ZelAgent::Request;
  using Vote = ZelAgent::Request::Vote;
  using Evaluation = ZelAgent::Request::Vote::Evaluation;
  static std::uint32_t getNumOfTestRequests() { return cv_uNumOfTestRequests; }
  static void countTestRequest(int delta) { cv_uNumOfTestRequests += static_cast<std::uint32_t>(delta); }
  // Made for this resource and added to its source, not yet placed: addRequest does that.
  Request *createRequest(const char *id, const char *source, std::uint32_t orderId, std::uint32_t priority,
                         std::uint32_t modifiers, std::uint32_t timeoutDate, std::uint32_t timeoutTime,
                         std::uint32_t expiredDate, std::uint32_t expiredTime, ZelTime::Ref *expiredTimeRef);
  Request *createRequest(ZelImmStr::Handle *id, ZelImmStr::Handle *source, std::uint32_t orderId,
                         std::uint32_t priority, std::uint32_t modifiers, std::uint32_t timeoutDate,
                         std::uint32_t timeoutTime, std::uint32_t expiredDate, std::uint32_t expiredTime,
                         ZelTime::Ref *expiredTimeRef);
  void addRequest(AgentRequest *request);
  void addOrReplaceRequest(Request *request);
  int removeRequest(const char *id, AgentRequest::Source *source);
  int removeRequest(ZelImmStr::Handle *id, AgentRequest::Source *source);
  // The request is being destroyed.
  int removeRequest(AgentRequest *request);
  Vote *findWinningVote(ZelImmStr::Handle *requestId, std::uint32_t orderId) const;
  Vote *findRequestWinningVote(ZelImmStr::Handle *requestId, AgentRequest *requestToIgnore) const;
  void evaluateVotes(Evaluation *evaluation);
  void evaluateRequests(Evaluation *evaluation);
  void addVote(Vote *vote);
  int removeVote(Vote *vote);
  int removeVote(Vote *vote, std::uint32_t status);
  void propagateVote(Vote *vote, int flag, AgentRequest::Propagation::Descriptor *descriptor);
  // This resource's winning votes cross the relationship to the partner, or are withdrawn.
  void propagateWinningVotes(ZelRelationship *relationship, ZelResource *partner, int flag);
  int removeWinningRequest(const char *requestId);
  int satisfyWinningRequest(const char *requestId);
  int lockWinningRequest(const char *requestId);
  int unlockWinningRequest(const char *requestId);
  void checkForRequestStatusEvaluation(Vote *vote);
  // Deletes the requests of the id whose variable passes the mask test and then the pattern
  // test (the last test made decides); the number deleted.
  unsigned filterRequests(ZelImmStr::Handle *requestId, const regex_t *regex, ZelImmStr::Handle *variable,
                          const std::uint32_t *mask);
  // Records the winning vote of the descriptor's request id, or that there is none.
  void recordWinningVoteHistory(const AgentRequest::WinningVoteDescriptor &descriptor);
  int forEachRequest(int (*callback)(AgentRequest *request, void *data), void *data);
  int forEachVote(int (*callback)(Vote *vote, void *data), void *data);

 private:
  struct TimeoutKeyOps;
  class CollOfVariables;
  class CollOfTimeouts;
  class CollOfAgentLinks;
  // An AgentLinks emptied outside its own clean-up goes, and the set with its last one.
  void dropIfEmpty(AgentLinks *links);

  void variableChanged(Variable *variable, Writer *writer);
  // The links' trigger came or went.
  void retargetTriggerLinks(TriggerLinks *links);
  void runCorrelationActions(Writer *correlation, std::uint32_t number);
  Variable *locateVariable(ZelImmStr::Handle *name) const;
  // Whether the variable found for a name (or none) holds the number and text already: a
  // variable is never left holding 0 and no text.
  static bool holdsValue(const Variable *variable, std::uint32_t number, ZelImmStr::Handle *text);
  // The write of a value the variable found for `name` does not hold.
  void changeVariable(Variable *variable, ZelImmStr::Handle *name, std::uint32_t number, ZelImmStr::Handle *text,
                      Writer *writer);
  // Takes the variable out, tells of its reset to 0 and deletes it.
  void dropVariable(Variable *variable, Writer *writer);
  void cleanupTimeouts();
  void cleanupTriggerLinks();
  void cleanupVariables();
  void cleanupRelationships();
  void cleanupRequests();
  void cleanupVotes();
  // The withdrawal of a vote that stops winning here.
  void withdrawVote(Vote *vote, std::uint32_t status, bool reevaluate);
  // A lock request keeps the order of the request's vote in force.
  void placeLockRequest(Vote *vote);
  // Every relationship of the family, collected before any of them is used.
  template <class Fn>
  void forEachOfFamily(Direction direction, ZelImmStr::Handle *relationship, int fWithSubRels, Fn fn) const;
  // The event record of a nature 1 to 6 into the proxy's event table.
  void writeEventRecord(ZelAgentProxy *proxy, void *data, unsigned uEventNature);
  // Every relationship of the direction at any depth, collected first.
  template <class Fn>
  void forEachRelationship(Direction direction, Fn fn) const;

  ZelImmStr iv_strId;
  ZelDependencies<ZelPart::Structure, ZelResource, ZelVariable::Dependent> iv_varDeps;
  CollOfTimeouts *iv_pCollOfTimeouts = nullptr;
  CollOfVariables *iv_pCollOfVariables = nullptr;
  ZelResourceTriggerLinks<TriggerLinks, Trigger> iv_triggerLinks;
  CollOfAgentLinks *iv_pCollOfAgentLinks = nullptr;
  class CollOfRequests;
  class CollOfVotes;
  CollOfRequests *iv_pCollOfRequests = nullptr;
  CollOfVotes *iv_pCollOfVotes = nullptr;
  ZelRelationship::HNS::RootDir iv_hnsRelationships[2];
  // A bit for each relationship id ever added, 32 bits per direction: an id whose bit is
  // clear has no relationship here, which is what most lookups by id find.
  std::uint64_t iv_uRelationshipIds = 0;

  static std::uint64_t relationshipIdBit(Direction direction, const ZelImmStr::Handle *id) {
    const std::uint64_t mixed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(id)) * 0x9E3779B97F4A7C15ULL;
    return std::uint64_t{1} << ((mixed >> 59) + 32U * direction);
  }
  // The lookup of an id that passed the filter.
  ZelRelationship *locateFilteredRelationship(Direction direction, ZelImmStr::Handle *name) const;

  static inline std::uint32_t cv_uNumOfResources = 0;
  static inline std::uint32_t cv_uNumOfTestRequests = 0;
};

class ZelResource::Factory : public ZelConfig::Object::Factory {
 public:
  using ZelConfig::Object::Factory::Factory;
  void deleteConfigObject(ZelConfig::Object *object) override { deleteResource(static_cast<ZelResource *>(object)); }
  virtual void deleteResource(ZelResource *resource) = 0;
};

class ZelResource::Variable : public ZelVariable,
                              public ZelGlobClassPool<ZelPart::Structure, ZelResource::Variable, 1024>::Element {
 public:
  using ZelVariable::ZelVariable;
};

#include "engine/model/ZelResourceVariables.h"

// A plain resource of a configuration source.
class ZelResourceInstance : public ZelResource,
                            public ZelGlobClassPool<ZelPart::Structure, ZelResourceInstance, 512>::Element {
 public:
  class Factory;
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  using ZelResource::ZelResource;
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
};

class ZelResourceInstance::Factory : public ZelResource::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelResource::Factory("Resource", dictionary, &cv_pFactory) {}
  void deleteResource(ZelResource *resource) override { delete static_cast<ZelResourceInstance *>(resource); }
};
