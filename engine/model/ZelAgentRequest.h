#pragma once
// A request asks the engine for an order on a resource, with a priority, on behalf of a
// request source. It is known by its request id and its source; what it asks for is a vote
// that spreads along relationships, and on every resource the best vote of a request id
// wins. Its global id orders requests by age. The request kinds that own requests (the
// resource request, the group request) derive from this class.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/foundation/ZelTimeRef.h"
#include "engine/foundation/ZelTimeout.h"
#include "engine/language/OutMsg.h"
#include "engine/model/ZelAgent.h"
#include "engine/model/ZelIdKeyOps.h"
#include "engine/model/ZelReferenceMap.h"
#include "engine/model/ZelVariable.h"

class ZelAgent::Request : public ZelTimeout, public ZelListFor<ZelAgent::Request, ZelAgent::Request>::Element {
 public:
  class Source;
  class Variable;
  class CounterDescriptor;
  class Vote;
  class WinningVoteDescriptor;
  class Propagation;
  class Factory;

  enum Status : std::uint32_t {
    stsPending = 0, stsLost = 1, stsWinning = 2, stsLock = 16,
    stsSatisfied = 0x10000000, stsTimedout = 0x20000000, stsExpirationTimeout = 0x40000000
  };
  enum Modifiers : std::uint32_t {
    modTest = 1, modTimeoutNotify = 2, modTimeoutCancel = 4, modSatisfyNotify = 8, modVoid = 16,
    modVoidLocally = 32, modNoEvents = 64, modShadow = 128, modEventAfterEval = 256, modLocal = 0x10000000,
    modNotifyTolvaAdd = 0x20000000, modNotifyTolvaDel = 0x40000000, modNoSubWinPropag = 0x80000000,
    modALL = 0xF00001FF
  };
  // Request id, then source, both by identity.
  struct Key {
    ZelImmStr iv_strRequestId;
    Source *iv_pRequestSource;
    int compare(const Key &other) const;
  };

  Request(ZelImmStr::Handle *requestId, Source *source, std::uint32_t orderId, std::uint32_t priority,
          ZelResource *resource, std::uint32_t modifiers, std::uint32_t timeoutDate, std::uint32_t timeoutTime,
          std::uint32_t expiredDate, std::uint32_t expiredTime, ZelTime::Ref *expiredTimeRef);
  // A lock request on behalf of the owner keeps the owner's order in force: it beats every
  // other vote.
  Request(std::uint32_t orderId, Request *owner, ZelResource *resource);
  ~Request() override;

  void processTimeout() override;
  virtual Factory *getFactory() const = 0;
  virtual ZelResource *getOwnerResource() const { return iv_pResource; }
  virtual bool isGroupRequestEntryPoint(ZelResource *) const { return false; }

  const Key &key() const { return iv_key; }
  const ZelImmStr &getId() const { return iv_key.iv_strRequestId; }
  Source *const &getSource() const { return iv_key.iv_pRequestSource; }
  std::uint32_t getOrderId() const { return iv_uOrderId; }
  std::uint32_t getPriority() const { return iv_uPriority; }
  ZelResource *getResource() const { return iv_pResource; }
  std::uint32_t getStatus() const { return iv_uStatus; }
  void setStatus(std::uint32_t status) { iv_uStatus = status; }
  std::uint32_t getModifiers() const { return iv_uModifiers; }
  std::uint32_t getGIdLO() const { return iv_uGIdLO; }
  std::uint32_t getGIdHI() const { return iv_uGIdHI; }
  std::uint32_t getCreationDate() const { return iv_uCreationDate; }
  std::uint32_t getCreationTime() const { return iv_uCreationTime; }
  std::uint32_t getExpiredDate() const { return iv_uExpiredDate; }
  std::uint32_t getExpiredTime() const { return iv_uExpiredTime; }
  const ZelImmStr &getExpiredTimeRefId() const { return iv_strExpiredTimeRefId; }
  ZelTimeout *getTimeout() { return this; }
  ZelImmStr::Handle *getDescriptorVariable() const { return iv_hVarDescriptor; }
  ZelImmStr::Handle *getOrderHistoryVariable() const { return iv_hVarOrderHistory; }
  ZelImmStr::Handle *getPriorityVariable() const { return iv_hVarRequestPriority; }
  ZelImmStr::Handle *getLockVariable() const { return iv_hVarLock; }
  // The number that names this live request in the winner's descriptor text.
  std::uint32_t getReference() const { return iv_uReference; }
  static Request *locateByReference(std::uint32_t reference) { return cv_references.locate(reference); }
  static std::uint32_t getNumOfRequests() { return cv_uNumOfRequests; }

  bool isLock() const { return (iv_uStatus & stsLock) != 0; }
  bool isPending() const { return iv_pPendOwnerRequest != nullptr; }
  bool hasModifier(Modifiers modifier) const { return (iv_uModifiers & modifier) != 0; }
  bool isTest() const { return hasModifier(modTest); }
  bool isVoid() const { return hasModifier(modVoid); }
  bool isVoidLocally() const { return hasModifier(modVoidLocally); }
  bool isNoEvents() const { return hasModifier(modNoEvents); }
  bool isEventAfterEval() const { return hasModifier(modEventAfterEval); }
  bool isLocal() const { return hasModifier(modLocal); }
  bool isNotifyTolvaAdd() const { return hasModifier(modNotifyTolvaAdd); }
  bool isNotifyTolvaDel() const { return hasModifier(modNotifyTolvaDel); }
  bool isNoSubWinPropagation() const { return hasModifier(modNoSubWinPropag); }
  void resetEventAfterEval() { iv_uModifiers &= ~static_cast<std::uint32_t>(modEventAfterEval); }
  void resetSatisfyNotify() { iv_uModifiers &= ~static_cast<std::uint32_t>(modSatisfyNotify); }
  void resetNotifyTolvaDel() { iv_uModifiers &= ~static_cast<std::uint32_t>(modNotifyTolvaDel); }
  bool hasTimeout() const { return getTimeoutDate() != 0; }
  bool hasExpiration() const { return iv_uExpiredDate != 0; }
  bool hasExpirationTimeout() const { return (iv_uStatus & stsExpirationTimeout) != 0; }

  // The vote for the whole order value, made when missing.
  Vote *getVote(std::uint32_t orderValue);
  bool isWinningOn(ZelResource *resource) const;
  void removeVotes(ZelResource *resource);
  void cleanupVotes();

  void addVariable(const char *name, std::uint32_t number, const char *text);
  void addVariable(ZelImmStr::Handle *name, std::uint32_t number, ZelImmStr::Handle *text);
  void addVariables(Request *from);
  std::uint32_t getVariable(ZelImmStr::Handle *name, const ZelImmStr **text) const;
  void cleanupVariables();
  // The winner's variables on the resource, and their reset when it stops winning there.
  void setVariables(ZelResource *resource, Vote *vote);
  void resetVariables(ZelResource *resource);

  // A test request shadows the request of the same key until it goes.
  void setPendingRequest(Request *existing);
  void setPending(Request *shadowingRequest);
  void pendingIsOver();

  int setupExpirationTimeout();
  // The history text of the winning vote on the resource.
  ZelImmStr formatHistory(ZelResource *resource, Vote *vote) const;
  // The request's cells of the current row, and a block per variable (0x2011 name, 0x2020
  // number, 0x2031 text).
  void query(ZelDataVector::OutMsg::Table &table) const;
  void queryVariables(ZelDataVector::OutMsg::Table &table) const;
  // The blocks of the variables the table's qualifiers name, in the qualifiers' order; the
  // cells are qualified by the variable's name.
  void queryQualifiedVariables(ZelDataVector::OutMsg::Table &table) const;
  // Per variable an event parameter block: 0x16040 the parameter type, 0x16051 name,
  // 0x16060 number, 0x16071 text.
  void addVariablesEventParams(ZelDataVector::OutMsg::Table &table) const;
  // Per vote in order-value order, its usage blocks; the qualified form only for the
  // resources the table's qualifiers name.
  void queryPropagation(ZelDataVector::OutMsg::Table &table) const;
  void queryQualifiedPropagation(ZelDataVector::OutMsg::Table &table) const;
  // Tells the daemon of the request through the address its resource's "config/pointer"
  // holds; nothing without one.
  void notifyTolva(std::uint32_t what);

 private:
  struct VoteKeyOps;
  struct VariableKeyOps;
  static void queryVariable(ZelDataVector::OutMsg::Table &table, const Variable &variable);
  void genGId();
  void setupVariableHandles();

  Key iv_key;
  std::uint32_t iv_uGIdLO = 0;
  std::uint32_t iv_uGIdHI = 0;
  std::uint32_t iv_uStatus;
  std::uint32_t iv_uOrderId;
  std::uint32_t iv_uPriority;
  ZelResource *iv_pResource;
  std::uint32_t iv_uModifiers;
  std::uint32_t iv_uCreationDate = 0;
  std::uint32_t iv_uCreationTime = 0;
  std::uint32_t iv_uExpiredDate;
  std::uint32_t iv_uExpiredTime;
  ZelImmStr iv_strExpiredTimeRefId;
  ZelGlobPoolPtrKeySet<VoteKeyOps, ZelPart::Structure, 64, 16, 8, 4> *iv_pCollOfVotes;
  ZelGlobPoolPtrKeySet<VariableKeyOps, ZelPart::Structure, 64, 16, 8, 4> *iv_pCollOfVariables;
  Request *iv_pPendingRequest = nullptr;
  Request *iv_pPendOwnerRequest = nullptr;
  ZelImmStr::Handle *iv_hVarDescriptor = nullptr;
  ZelImmStr::Handle *iv_hVarRequestChanged = nullptr;
  ZelImmStr::Handle *iv_hVarOrderHistory = nullptr;
  ZelImmStr::Handle *iv_hVarRequestPriority = nullptr;
  ZelImmStr::Handle *iv_hVarLock = nullptr;
  std::uint32_t iv_uReference = 0;

  static inline std::uint32_t cv_uGIdLO = 0;
  static inline std::uint32_t cv_uGIdHI = 0;
  static inline std::uint32_t cv_uNumOfRequests = 0;
  static inline ZelReferenceMap<Request> cv_references;
};

class ZelAgent::Request::Factory {
 public:
  virtual ~Factory() = default;
  virtual void deleteRequest(Request *request) = 0;
};

class ZelAgent::Request::Source : public ZelGlobClassPool<ZelPart::Structure, ZelAgent::Request::Source, 64>::Element {
 public:
  explicit Source(ZelImmStr::Handle *id) : iv_strId(id) {}
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;
  // Deletes its requests and leaves the structure's registry.
  ~Source();

  const ZelImmStr &getId() const { return iv_strId; }
  bool isEmpty() const { return iv_collOfRequests.isEmpty(); }
  void addRequest(Request *request) { iv_collOfRequests.add(request); }
  int removeRequest(Request *request) { return iv_collOfRequests.remove(request) ? 1 : 0; }
  void cleanupRequests();
  // A row per request, in the order they were added, with the request's cells and its
  // variables, the qualified variables, its votes' usage or their qualified usage.
  void queryRequests(ZelDataVector::OutMsg::Table &table) const;
  void queryQualifiedRequests(ZelDataVector::OutMsg::Table &table) const;
  void queryRequestPropagation(ZelDataVector::OutMsg::Table &table) const;
  void queryQualifiedRequestPropagation(ZelDataVector::OutMsg::Table &table) const;

 private:
  void queryEachRequest(ZelDataVector::OutMsg::Table &table,
                        void (Request::*queryBlocks)(ZelDataVector::OutMsg::Table &) const) const;

  ZelImmStr iv_strId;
  ZelListFor<Request, Request> iv_collOfRequests;
};

class ZelAgent::Request::Variable : public ZelVariable,
                                    public ZelGlobClassPool<ZelPart::Structure, ZelAgent::Request::Variable, 256>::Element {
 public:
  Variable(ZelImmStr::Handle *name, std::uint32_t number, ZelImmStr::Handle *text)
      : ZelVariable(name, number, text), iv_hVarHistory(ZelVariable::acquireHandle(name)) {}
  Variable(const Variable &other) : ZelVariable(other), iv_hVarHistory(ZelVariable::acquireHandle(other.getHandle())) {}
  Variable &operator=(const Variable &) = delete;
  ~Variable() { ZelVariable::releaseHandle(iv_hVarHistory); }
  ZelImmStr::Handle *getHistoryHandle() const { return iv_hVarHistory; }

 private:
  ZelImmStr::Handle *iv_hVarHistory;
};

// The count of a resource's requests of one id, "request/<id>/counter".
class ZelAgent::Request::CounterDescriptor {
 public:
  explicit CounterDescriptor(const ZelImmStr &requestId);
  CounterDescriptor(const CounterDescriptor &) = delete;
  CounterDescriptor &operator=(const CounterDescriptor &) = delete;
  ~CounterDescriptor() { ZelVariable::releaseHandle(iv_hVarCounterDescriptor); }
  void updateRequestCounter(int fIncrement, ZelResource *resource);

 private:
  ZelImmStr::Handle *iv_hVarCounterDescriptor;
};
