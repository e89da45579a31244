#pragma once
// A vote is what a request asks for, spread over the resources it reaches: one vote per
// request and order value. The low 8 bits of the order value are the order id; the upper
// 24 bits add to the vote's priority. On each resource the votes of one request id compete
// by the ranking rule of isBeating; the winner is recorded in resource variables, from
// which the engine finds it again. An evaluation is a pending re-decision of the winners
// of one request id and order id (or, with order id 0x80000000, of the winning request)
// on a set of resources.
#include <cstdint>

#include "engine/foundation/ZelSetKeyOps.h"
#include "engine/model/ZelAgentRequest.h"

class ZelAgent::Request::Vote : public ZelGlobClassPool<ZelPart::Structure, ZelAgent::Request::Vote, 256>::Element {
 public:
  enum Status : std::uint32_t { MISSING = 0, PENDING = 1, WINNING = 2, WINNING_REQUEST = 4 };
  class UsageDescriptor;
  class Evaluation;

  Vote(Request *request, std::uint32_t orderValue);
  Vote(const Vote &) = delete;
  Vote &operator=(const Vote &) = delete;
  // Every resource that holds the vote drops it.
  ~Vote();

  Request *getRequest() const { return iv_pRequest; }
  std::uint32_t getOrderId() const { return iv_uOrderId & 0xFF; }
  std::uint32_t getUnmaskedOrderId() const { return iv_uOrderId; }
  ZelImmStr::Handle *getDescriptorVariable() const { return iv_hVarDescriptor; }
  std::uint32_t getPriority() const { return iv_pRequest->getPriority() + iv_uOrderId; }
  std::uint32_t getEffectiveRequestPriority() const { return iv_pRequest->getPriority() + (iv_uOrderId & 0xFFFFFF00); }
  std::uint32_t getReference() const { return iv_uReference; }
  static Vote *locateByReference(std::uint32_t reference) { return cv_references.locate(reference); }

  void addResource(ZelResource *resource);
  bool removeResource(ZelResource *resource);
  UsageDescriptor *getUsageDescriptor(const ZelResource *resource) const;
  std::uint32_t incUsage(ZelResource *resource);
  bool isUsedOn(const ZelResource *resource) const { return getUsageDescriptor(resource) != nullptr; }
  std::uint32_t getStatusOn(const ZelResource *resource) const;
  bool isWinningOn(const ZelResource *resource) const { return (getStatusOn(resource) & WINNING) != 0; }
  int removeFrom(ZelResource *resource);

  bool isBeating(const Vote *other, const ZelResource *resource, int fCheckRequest) const;
  void setWinningState(ZelResource *resource, int fWinningRequest);
  // 0: no longer wins; 1: no longer wins and was the winning request; -1: still wins but
  // is no longer the winning request.
  void resetWinningState(ZelResource *resource, int fRemovedVote, int winningRequest);
  // Per resource the vote is used on, a block: 0x1011 resource id, 0x5010 order id, 0x5030
  // order value, 0x4060 status there, 0x4070 usage.
  void queryPropagation(ZelDataVector::OutMsg::Table &table) const;
  // The same for the resources the table's qualifiers name, in the qualifiers' order; the
  // cells are qualified by the resource id.
  void queryQualifiedPropagation(ZelDataVector::OutMsg::Table &table) const;

 private:
  struct UsageKeyOps;

  std::uint32_t iv_uOrderId;
  Request *iv_pRequest;
  ZelImmStr::Handle *iv_hVarDescriptor;
  ZelGlobPoolPtrKeySet<UsageKeyOps, ZelPart::Structure, 64, 16, 8, 4> *iv_pCollOfUsageDescriptors;
  std::uint32_t iv_uReference;
  static inline ZelReferenceMap<Vote> cv_references;
};

class ZelAgent::Request::Vote::UsageDescriptor
    : public ZelGlobClassPool<ZelPart::Structure, ZelAgent::Request::Vote::UsageDescriptor, 512>::Element {
 public:
  explicit UsageDescriptor(ZelResource *resource) : iv_pResource(resource) {}
  ZelResource *getResource() const { return iv_pResource; }
  std::uint32_t getUsage() const { return iv_uUsage; }
  std::uint32_t incUsage() { return ++iv_uUsage; }
  std::uint32_t decUsage() { return --iv_uUsage; }
  std::uint32_t getVoteStatus() const { return iv_voteStatus; }
  void setVoteStatus(std::uint32_t status) { iv_voteStatus = status; }
  void query(ZelDataVector::OutMsg::Table &table, const Vote &vote) const;

 private:
  std::uint32_t iv_uUsage = 1;
  ZelResource *iv_pResource;
  std::uint32_t iv_voteStatus = PENDING;
};

class ZelAgent::Request::WinningVoteDescriptor {
 public:
  explicit WinningVoteDescriptor(const char *requestId);
  explicit WinningVoteDescriptor(ZelImmStr::Handle *requestId);
  WinningVoteDescriptor(const WinningVoteDescriptor &) = delete;
  WinningVoteDescriptor &operator=(const WinningVoteDescriptor &) = delete;
  ~WinningVoteDescriptor();

  const ZelImmStr &getRequestId() const { return iv_strRequestId; }
  ZelImmStr::Handle *getRequestLockVariable() const { return iv_hVarRequestLock; }
  ZelImmStr::Handle *getRequestDescriptorVariable() const { return iv_hVarRequestDescriptor; }
  Vote *getWinningVote(const ZelResource *resource) const { return getWinningVote(resource, iv_hVarRequestDescriptor); }
  // The request named by the descriptor text's leading reference, and its vote for the
  // order id of the descriptor number; null without a text or a live request.
  static Vote *getWinningVote(const ZelResource *resource, ZelImmStr::Handle *descriptorVariable);

 private:
  ZelImmStr iv_strRequestId;
  ZelImmStr::Handle *iv_hVarRequestLock;
  ZelImmStr::Handle *iv_hVarRequestDescriptor;
};

class ZelAgent::Request::Vote::Evaluation {
 public:
  static constexpr std::uint32_t cv_uRequestsOrderId = 0x80000000;
  // By order id, then by request id handle.
  struct Key {
    ZelImmStr iv_strRequestId;
    std::uint32_t iv_uOrderId;
    int compare(const Key &other) const;
  };

  Evaluation(const Key &key, const Vote &vote);
  Evaluation(const Key &key, const Evaluation &other);
  Evaluation(const Key &key, const WinningVoteDescriptor &descriptor);
  Evaluation(const Evaluation &) = delete;
  Evaluation &operator=(const Evaluation &) = delete;
  ~Evaluation();

  void addForEvaluation(ZelResource *resource);
  void removeFromEvaluation(ZelResource *resource) { iv_collForEvaluation.remove(resource); }
  const Key &getKey() const { return iv_key; }
  ZelImmStr::Handle *getRequestId() const { return iv_key.iv_strRequestId.getHandle(); }
  std::uint32_t getOrderId() const { return iv_key.iv_uOrderId; }
  ZelImmStr::Handle *getRequestDescriptorVariable() const { return iv_hVarRequestDescriptor; }
  Vote *getWinningVote(const ZelResource *resource) const;
  Vote *getRequestWinningVote(const ZelResource *resource) const;
  // Re-decides on every resource of the set, then destroys itself.
  void evaluate();

 private:
  Key iv_key;
  ZelGlobPoolPtrSet<ZelResource *, ZelPart::Structure, 64, 16, 8, 4> iv_collForEvaluation;
  ZelImmStr::Handle *iv_hVarVoteDescriptor;
  ZelImmStr::Handle *iv_hVarRequestDescriptor;
};
