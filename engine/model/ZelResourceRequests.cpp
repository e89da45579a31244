#include "engine/model/ZelLogic.h"
#include "engine/model/ZelModelContext.h"
#include "engine/model/ZelResourceRequest.h"
#include "engine/model/ZelStructure.h"

using AgentRequest = ZelAgent::Request;
using Vote = AgentRequest::Vote;

namespace {

// Orders requests by their key, which is the request id together with its source, so two sources
// can place the same id on one resource.
struct RequestKeyOps {
  using Elem = AgentRequest *;
  using Key = AgentRequest::Key;
  static const Key &getKey(const Elem &elem) { return elem->key(); }
  static int compare(const Key &key, const Elem &elem) { return key.compare(elem->key()); }
};

// Together with propagatesRequestWinner this splits the requests that are not local into two
// groups that never overlap. A vote in this group spreads as soon as it wins its order id; one in
// the other group waits until it wins the whole request.
bool propagates(const AgentRequest *request) { return !request->isLocal() && !request->isNoSubWinPropagation(); }

bool propagatesRequestWinner(const AgentRequest *request) {
  return !request->isLocal() && request->isNoSubWinPropagation();
}

}  // namespace

class ZelResource::CollOfRequests : public ZelGlobClassPool<ZelPart::Structure, CollOfRequests, 512>::Element,
                                    public ZelGlobPoolPtrKeySet<RequestKeyOps, ZelPart::Structure, 256, 128, 8, 4> {};
// Holds votes by pointer. A vote's request may sit on a different resource, which is why several
// methods compare getResource() with this before they touch the request.
class ZelResource::CollOfVotes : public ZelGlobClassPool<ZelPart::Structure, CollOfVotes, 512>::Element,
                                 public ZelGlobPoolPtrSet<Vote *, ZelPart::Structure, 256, 128, 8, 4> {};

ZelResource::Request *ZelResource::createRequest(ZelImmStr::Handle *id, ZelImmStr::Handle *source,
                                                 std::uint32_t orderId, std::uint32_t priority,
                                                 std::uint32_t modifiers, std::uint32_t timeoutDate,
                                                 std::uint32_t timeoutTime, std::uint32_t expiredDate,
                                                 std::uint32_t expiredTime, ZelTime::Ref *expiredTimeRef) {
  AgentRequest::Source *owner = ZelStructure::current->locateOrAddRequestSource(source, 0);
  auto *request = new Request(id, owner, orderId, priority, this, modifiers, timeoutDate, timeoutTime, expiredDate,
                              expiredTime, expiredTimeRef);
  // Registers the request with its source. The resource's own set is filled by addRequest, which
  // this function does not call itself.
  owner->addRequest(request);
  return request;
}

ZelResource::Request *ZelResource::createRequest(const char *id, const char *source, std::uint32_t orderId,
                                                 std::uint32_t priority, std::uint32_t modifiers,
                                                 std::uint32_t timeoutDate, std::uint32_t timeoutTime,
                                                 std::uint32_t expiredDate, std::uint32_t expiredTime,
                                                 ZelTime::Ref *expiredTimeRef) {
  ZelImmStr::Dictionary &names = ZelStructure::current->dictionary();
  ZelImmStr interned(id, names);
  ZelImmStr sourceId(source, names);
  return createRequest(interned.getHandle(), sourceId.getHandle(), orderId, priority, modifiers, timeoutDate,
                       timeoutTime, expiredDate, expiredTime, expiredTimeRef);
}

// addRequest already replaces a request that has the same key, so nothing more is needed here.
void ZelResource::addOrReplaceRequest(Request *request) { addRequest(request); }

// Places the request's vote first, so the new vote is in the set before an older request with the
// same key is deleted. A request whose event waits for the evaluation is queued for it only on its
// own resource; elsewhere it gets no creation event here.
void ZelResource::addRequest(AgentRequest *request) {
  if (!request->isVoid()) addVote(request->getVote(request->getOrderId()));
  if (iv_pCollOfRequests != nullptr) {
    CollOfRequests::Cursor cursor(*iv_pCollOfRequests);
    if (iv_pCollOfRequests->locateElementWithKey(request->key(), cursor)) {
      AgentRequest *existing = cursor.element();
      // A test request remembers the one it meets as its pending request, while an ordinary
      // request deletes it.
      if (request->isTest())
        request->setPendingRequest(existing);
      else
        existing->getFactory()->deleteRequest(existing);
    }
  }
  // This test comes after the replacement because deleting the last request makes removeRequest
  // free the collection and null the pointer.
  if (iv_pCollOfRequests == nullptr) iv_pCollOfRequests = new CollOfRequests;
  iv_pCollOfRequests->add(request);
  AgentRequest::CounterDescriptor(request->getId()).updateRequestCounter(1, this);
  // A request has up to two phases: its timeout, then its expiration. While a plain timeout is
  // pending, the short circuit skips setupExpirationTimeout; processTimeout or evaluateStatus sets
  // the expiration up later.
  if ((request->hasTimeout() && !request->hasExpirationTimeout()) || request->setupExpirationTimeout() != 0)
    ZelStructure::current->addTimeout(request->getTimeout());
  if (request->isNotifyTolvaAdd()) request->notifyTolva(0x20000000);
  // The creation event; with modEventAfterEval it follows the status evaluation.
  if (!request->isNoEvents() && request->isEventAfterEval() && request->getResource() == this)
    ZelStructure::current->addForRequestStatusEvaluation(static_cast<Request *>(request));
  else if (!request->isNoEvents() && !request->isEventAfterEval())
    generateRequestCreationEvent(request);
}

// Takes the request out of the set without deleting it, and returns 0 if it is not there. The
// pointer is compared as well as the key, because a different request with the same id and source
// may hold the place by now.
int ZelResource::removeRequest(AgentRequest *request) {
  if (iv_pCollOfRequests == nullptr) return 0;
  CollOfRequests::Cursor cursor(*iv_pCollOfRequests);
  if (!iv_pCollOfRequests->locateElementWithKey(request->key(), cursor) || cursor.element() != request) return 0;
  iv_pCollOfRequests->removeAt(cursor);
  // An empty collection must not stay behind: cleanupRequests loops until this pointer is null.
  if (iv_pCollOfRequests->isEmpty()) {
    delete iv_pCollOfRequests;
    iv_pCollOfRequests = nullptr;
  }
  // When a lock request goes, the lock count goes with it, whatever its value was.
  if (request->isLock()) resetVariable(request->getLockVariable(), nullptr);
  AgentRequest::CounterDescriptor(request->getId()).updateRequestCounter(0, this);
  if (request->isNotifyTolvaDel()) request->notifyTolva(0x40000000);
  // evaluateStatus clears the after-evaluation flag once it has generated the creation event. A
  // request removed before that still has the flag, so it gets no deletion event for a creation
  // nobody saw.
  if (!request->isNoEvents() && !request->isEventAfterEval()) generateRequestDeletionEvent(request);
  return 1;
}

int ZelResource::removeRequest(ZelImmStr::Handle *id, AgentRequest::Source *source) {
  if (iv_pCollOfRequests == nullptr || id == nullptr) return 0;
  CollOfRequests::Cursor cursor(*iv_pCollOfRequests);
  if (!iv_pCollOfRequests->locateElementWithKey(AgentRequest::Key{ZelImmStr(id), source}, cursor)) return 0;
  AgentRequest *request = cursor.element();
  // Deletion goes through the request's own factory, which casts to the concrete class before
  // deleting.
  request->getFactory()->deleteRequest(request);
  return 1;
}

// If the dictionary gives a null handle for the id, the overload returns 0.
int ZelResource::removeRequest(const char *id, AgentRequest::Source *source) {
  return removeRequest(ZelStructure::current->dictionary().locateHandle(id), source);
}

// Takes the first request afresh in each round, since a deletion changes the set. The loop relies
// on the deletion leading to removeRequest, which frees the collection after the last one.
void ZelResource::cleanupRequests() {
  while (iv_pCollOfRequests != nullptr) {
    CollOfRequests::Cursor cursor(*iv_pCollOfRequests);
    cursor.setToFirst();
    AgentRequest *request = cursor.element();
    // With this flag cleared, removeRequest sends no deletion notice for a request that is swept
    // away here.
    request->resetNotifyTolvaDel();
    request->getFactory()->deleteRequest(request);
  }
}

// Winners.

Vote *ZelResource::findWinningVote(ZelImmStr::Handle *requestId, std::uint32_t orderId) const {
  // Scans the votes of one request id and one order id, keeping the best so far. With votes A and
  // B under order id 1 and C under order id 2, a search for order id 1 compares A with B and skips
  // C.
  if (iv_pCollOfVotes == nullptr) return nullptr;
  Vote *candidate = nullptr;
  CollOfVotes::Cursor cursor(*iv_pCollOfVotes);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    Vote *vote = cursor.element();
    if (vote->getOrderId() == orderId && vote->getRequest()->getId().getHandle() == requestId &&
        vote->isBeating(candidate, this, 0))
      candidate = vote;
  }
  return candidate;
}

// Searches the votes of a request id across its order ids, with 1 as the last argument of
// isBeating instead of 0. A caller can pass a request whose votes are to be left out, to learn who
// would win without it; null leaves none out.
Vote *ZelResource::findRequestWinningVote(ZelImmStr::Handle *requestId, AgentRequest *requestToIgnore) const {
  if (iv_pCollOfVotes == nullptr) return nullptr;
  Vote *candidate = nullptr;
  CollOfVotes::Cursor cursor(*iv_pCollOfVotes);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    Vote *vote = cursor.element();
    if (vote->getRequest() != requestToIgnore && vote->getRequest()->getId().getHandle() == requestId &&
        vote->isBeating(candidate, this, 1))
      candidate = vote;
  }
  return candidate;
}

// Builds a lock request from the vote's order id and request and places it here through
// addRequest, so its vote competes like the others. It stands in for a winner that is about to
// lose its place.
void ZelResource::placeLockRequest(Vote *vote) {
  addRequest(new Request(vote->getOrderId(), vote->getRequest(), this));
}

void ZelResource::evaluateVotes(Evaluation *evaluation) {
  ZelStructure &structure = *ZelStructure::current;
  evaluation->removeFromEvaluation(this);
  // Queued anew before the comparison, so this happens even when the winner stays the same and the
  // method returns early.
  structure.addForEvaluation(*evaluation, this);
  Vote *old = evaluation->getWinningVote(this);
  Vote *winner = findWinningVote(evaluation->getRequestId(), evaluation->getOrderId());
  if (old == winner) return;
  bool wasRequestWinner = false;
  if (old != nullptr) {
    // Read before resetWinningState, which changes this very state. The lock test further down
    // needs the old answer too.
    wasRequestWinner = (old->getStatusOn(this) & Vote::WINNING_REQUEST) != 0;
    old->resetWinningState(this, 0, wasRequestWinner ? 1 : 0);
    if (propagates(old->getRequest())) structure.propagateVote(old, this, 1);
    if (wasRequestWinner) checkForRequestStatusEvaluation(old);
  }
  if (winner == nullptr) return;
  // The old winner held the whole request and the request is locked. With lock count 1 and vote B
  // beating A, A's winning state is reset, a lock request is made from A, and B is not marked as
  // winner. A winner that is itself a lock request passes.
  if (wasRequestWinner && !winner->getRequest()->isLock() && getVariable(old->getRequest()->getLockVariable()) != 0) {
    placeLockRequest(old);
    return;
  }
  // The last argument 0 marks the winner of an order id; evaluateRequests passes 1 for the winner
  // of the request.
  winner->setWinningState(this, 0);
  // In propagateVote, 0 as the last argument spreads the vote and 1 takes it back.
  if (propagates(winner->getRequest())) structure.propagateVote(winner, this, 0);
}

// Settles the winner of the request id after the order ids. The old winner is reset and withdrawn
// before the new one is set, and the requests of both are queued so that their winning and lost
// status follows.
void ZelResource::evaluateRequests(Evaluation *evaluation) {
  ZelStructure &structure = *ZelStructure::current;
  evaluation->removeFromEvaluation(this);
  Vote *old = evaluation->getRequestWinningVote(this);
  Vote *winner = findRequestWinningVote(evaluation->getRequestId(), nullptr);
  if (old == winner) return;
  if (old != nullptr) {
    old->resetWinningState(this, 0, -1);
    if (propagatesRequestWinner(old->getRequest())) structure.propagateVote(old, this, 1);
    checkForRequestStatusEvaluation(old);
  }
  if (winner == nullptr) return;
  // A locked request accepts no new winner except a lock request. If there was an old winner, a
  // lock request takes its place; if there was none, the request stays without a winner until
  // unlockWinningRequest queues a new evaluation.
  if (!winner->getRequest()->isLock() && getVariable(winner->getRequest()->getLockVariable()) != 0) {
    if (old != nullptr) placeLockRequest(old);
    return;
  }
  winner->setWinningState(this, 1);
  if (propagatesRequestWinner(winner->getRequest())) structure.propagateVote(winner, this, 0);
  checkForRequestStatusEvaluation(winner);
}

// Votes.

void ZelResource::addVote(Vote *vote) {
  if (iv_pCollOfVotes == nullptr) iv_pCollOfVotes = new CollOfVotes;
  // A vote can reach the resource more than once. Further adds just raise its usage count, and
  // removeVote takes it out when that count drops to 0.
  if (iv_pCollOfVotes->contains(vote)) {
    vote->incUsage(this);
    return;
  }
  iv_pCollOfVotes->add(vote);
  vote->addResource(this);
  // The descriptor variable holds the present winner's reference number, with 0 for no winner. An
  // evaluation is queued only if the new vote beats that winner, so a losing vote changes nothing.
  const std::uint32_t reference = getVariable(vote->getDescriptorVariable());
  const Vote *current = reference != 0 ? Vote::locateByReference(reference) : nullptr;
  if (vote->isBeating(current, this, 0)) ZelStructure::current->addForEvaluation(*vote, this);
}

// Returns 0 if the vote is not used here. It returns 1 even when other uses remain and the vote
// stays in the set.
int ZelResource::removeVote(Vote *vote) {
  Vote::UsageDescriptor *usage = vote->getUsageDescriptor(this);
  if (usage == nullptr) return 0;
  if (usage->decUsage() == 0) removeVote(vote, usage->getVoteStatus());
  return 1;
}

// Takes back what a vote had won. The status must be read by the caller beforehand, because the
// winning state is reset first. cleanupVotes passes false for reevaluate, as it is emptying the
// set and no successor is wanted.
void ZelResource::withdrawVote(Vote *vote, std::uint32_t status, bool reevaluate) {
  const bool wasRequestWinner = (status & Vote::WINNING_REQUEST) != 0;
  vote->resetWinningState(this, 1, wasRequestWinner ? 1 : 0);
  AgentRequest *request = vote->getRequest();
  // Mirrors the two propagation rules. A vote with isNoSubWinPropagation that won just its order
  // id was not spread, so there is nothing to take back.
  if (!request->isLocal() && (wasRequestWinner || !request->isNoSubWinPropagation()))
    ZelStructure::current->propagateVote(vote, this, 1);
  if (reevaluate) ZelStructure::current->addForEvaluation(*vote, this);
  if (wasRequestWinner) checkForRequestStatusEvaluation(vote);
}

int ZelResource::removeVote(Vote *vote, std::uint32_t status) {
  if (iv_pCollOfVotes == nullptr || !iv_pCollOfVotes->contains(vote)) return 0;
  // A pending vote has won nothing, so it leaves without withdrawal, evaluation or lock handling.
  if (status != Vote::PENDING) {
    withdrawVote(vote, status, true);
    AgentRequest *request = vote->getRequest();
    // If the winner of a locked request leaves, a lock request is made from it while the vote is
    // still attached. If the leaving vote belongs to a lock request, the lock count is cleared
    // instead.
    if (!request->isLock()) {
      if ((status & Vote::WINNING_REQUEST) != 0 && getVariable(request->getLockVariable()) != 0)
        placeLockRequest(vote);
    } else {
      resetVariable(request->getLockVariable(), nullptr);
    }
  }
  iv_pCollOfVotes->remove(vote);
  vote->removeResource(this);
  if (iv_pCollOfVotes->isEmpty()) {
    delete iv_pCollOfVotes;
    iv_pCollOfVotes = nullptr;
  }
  return 1;
}

// Unlike removeVote, this places no lock requests, since each would add a vote to the set being
// emptied. It also ignores usage counts.
void ZelResource::cleanupVotes() {
  while (iv_pCollOfVotes != nullptr) {
    CollOfVotes::Cursor cursor(*iv_pCollOfVotes);
    cursor.setToFirst();
    Vote *vote = cursor.element();
    const std::uint32_t status = vote->getStatusOn(this);
    if (status != Vote::PENDING) withdrawVote(vote, status, false);
    iv_pCollOfVotes->remove(vote);
    vote->removeResource(this);
    if (iv_pCollOfVotes->isEmpty()) {
      delete iv_pCollOfVotes;
      iv_pCollOfVotes = nullptr;
    }
  }
}

void ZelResource::propagateWinningVotes(ZelRelationship *relationship, ZelResource *partner, int flag) {
  if (iv_pCollOfVotes == nullptr) return;
  // The winners are collected first, so the set is not being walked while propagateWinningVote
  // runs. Votes of local requests stay out.
  std::vector<Vote *> winners;
  CollOfVotes::Cursor cursor(*iv_pCollOfVotes);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (!cursor.element()->getRequest()->isLocal() && cursor.element()->isWinningOn(this))
      winners.push_back(cursor.element());
  for (Vote *vote : winners) ZelStructure::current->propagateWinningVote(partner, vote, relationship, flag);
}

// The winning request of a request id.

int ZelResource::removeWinningRequest(const char *requestId) {
  const AgentRequest::WinningVoteDescriptor descriptor(requestId);
  Vote *winner = descriptor.getWinningVote(this);
  // The winning vote may come from a request on another resource. That request is not this
  // resource's to delete, so the result is 0.
  if (winner == nullptr || winner->getRequest()->getResource() != this) return 0;
  winner->getRequest()->getFactory()->deleteRequest(winner->getRequest());
  return 1;
}

int ZelResource::satisfyWinningRequest(const char *requestId) {
  const AgentRequest::WinningVoteDescriptor descriptor(requestId);
  Vote *winner = descriptor.getWinningVote(this);
  if (winner == nullptr || winner->getRequest()->getResource() != this) return 0;
  AgentRequest *request = winner->getRequest();
  // The flag is set and the evaluation queued once; evaluateStatus does the rest. A repeated call
  // still notifies and returns 1. The cast holds because the request was just found to be on this
  // resource.
  if ((request->getStatus() & AgentRequest::stsSatisfied) == 0) {
    request->setStatus(request->getStatus() | AgentRequest::stsSatisfied);
    ZelStructure::current->addForRequestStatusEvaluation(static_cast<Request *>(request));
  }
  if (request->isNotifyTolvaAdd() || request->isNotifyTolvaDel()) request->notifyTolva(0);
  return 1;
}

// Locks nest through a count in the lock variable: a first call stores 1, a second 2. No lock
// request is made here; that happens once the present winner would be replaced or removed.
int ZelResource::lockWinningRequest(const char *requestId) {
  const AgentRequest::WinningVoteDescriptor descriptor(requestId);
  ZelImmStr::Handle *lock = descriptor.getRequestLockVariable();
  const ZelImmStr *text = nullptr;
  const std::uint32_t count = getVariable(lock, &text) + 1;
  if (count == 1) {
    ZelImmStr::Handle *reason =
        descriptor.getWinningVote(this) == nullptr ? ZelLogic::AgentRequest::cv_hVarDefaultRequestLockText : nullptr;
    setVariable(lock, 1, reason, nullptr);
  } else {
    // Copied before setVariable, because text points to the string of the variable that is being
    // overwritten.
    const ZelImmStr kept = text != nullptr ? *text : ZelImmStr();
    setVariable(lock, count, kept.getHandle(), nullptr);
  }
  return 1;
}

// Undoes one lockWinningRequest. With a count of 2 it stores 1 and the lock holds; with 1 the lock
// is lifted; with 0 nothing was locked and it returns 0.
int ZelResource::unlockWinningRequest(const char *requestId) {
  const AgentRequest::WinningVoteDescriptor descriptor(requestId);
  ZelImmStr::Handle *lock = descriptor.getRequestLockVariable();
  const ZelImmStr *text = nullptr;
  const std::uint32_t count = getVariable(lock, &text);
  if (count == 0) return 0;
  if (count - 1 != 0) {
    const ZelImmStr kept = text != nullptr ? *text : ZelImmStr();
    setVariable(lock, count - 1, kept.getHandle(), nullptr);
    return 1;
  }
  Vote *winner = descriptor.getWinningVote(this);
  if (winner != nullptr && winner->getRequest()->isLock()) {
    winner->getRequest()->getFactory()->deleteRequest(winner->getRequest());
    return 1;
  }
  resetVariable(lock, nullptr);
  // Without a winner, votes may have been held back by the lock in evaluateRequests, so they are
  // weighed again. A real winner simply keeps its place.
  if (winner == nullptr) ZelStructure::current->addForEvaluation(descriptor, this);
  return 1;
}

// Votes of requests on other resources and of lock requests are skipped. The resource test also
// has to come before the cast to Request.
void ZelResource::checkForRequestStatusEvaluation(Vote *vote) {
  AgentRequest *request = vote->getRequest();
  if (request->getResource() == this && !request->isLock())
    ZelStructure::current->addForRequestStatusEvaluation(static_cast<Request *>(request));
}

unsigned ZelResource::filterRequests(ZelImmStr::Handle *requestId, const regex_t *regex, ZelImmStr::Handle *variable,
                                     const std::uint32_t *mask) {
  if (iv_pCollOfRequests == nullptr) return 0;
  // Collected first, because a deletion changes the set and may free the whole collection.
  std::vector<AgentRequest *> candidates;
  CollOfRequests::Cursor cursor(*iv_pCollOfRequests);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (cursor.element()->getId().getHandle() == requestId) candidates.push_back(cursor.element());
  unsigned deleted = 0;
  for (AgentRequest *request : candidates) {
    // A request is deleted only if some filter was applied and matched, so a call without filters
    // deletes nothing.
    bool tested = false;
    bool matched = true;
    const ZelImmStr *text = nullptr;
    const std::uint32_t number = variable != nullptr ? request->getVariable(variable, &text) : 0;
    if (variable != nullptr && mask != nullptr) {
      tested = true;
      // A mask of 0 matches just the number 0. Otherwise one common bit is enough: mask 6 matches
      // 4, since 4 & 6 is 4, but not 1.
      matched = *mask == 0 ? number == 0 : (number & *mask) != 0;
    }
    if (regex != nullptr && matched) {
      tested = true;
      // regexec returns 0 on a match. Without a variable or its text, the expression cannot match.
      matched = text != nullptr && regexec(regex, text->getText().c_str(), 0, nullptr, 0) == 0;
    }
    if (!tested || !matched) continue;
    request->getFactory()->deleteRequest(request);
    ++deleted;
  }
  return deleted;
}

void ZelResource::recordWinningVoteHistory(const AgentRequest::WinningVoteDescriptor &descriptor) {
  ZelStructure &structure = *ZelStructure::current;
  Vote *winner = descriptor.getWinningVote(this);
  if (winner == nullptr) {
    IString text("ZELL6183I No votes present for ");
    text += descriptor.getRequestId().getText();
    structure.recordHistory(iv_strId.getHandle(), text.c_str());
    return;
  }
  structure.recordHistory(iv_strId.getHandle(), winner->getRequest()->formatHistory(this, winner).getHandle());
}

// Returns 0 if the callback stopped the walk by returning 0, else 1, also when there are no
// requests. The cursor stays open during the callback, so a callback must not add or delete
// requests here.
int ZelResource::forEachRequest(int (*callback)(AgentRequest *request, void *data), void *data) {
  if (iv_pCollOfRequests == nullptr) return 1;
  CollOfRequests::Cursor cursor(*iv_pCollOfRequests);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (callback(cursor.element(), data) == 0) return 0;
  return 1;
}

// Follows the same rules as forEachRequest, for votes.
int ZelResource::forEachVote(int (*callback)(Vote *vote, void *data), void *data) {
  if (iv_pCollOfVotes == nullptr) return 1;
  CollOfVotes::Cursor cursor(*iv_pCollOfVotes);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (callback(cursor.element(), data) == 0) return 0;
  return 1;
}

// The resource's own requests.

ZelResource::Request::Request(ZelImmStr::Handle *id, Source *source, std::uint32_t orderId, std::uint32_t priority,
                              ZelResource *resource, std::uint32_t modifiers, std::uint32_t timeoutDate,
                              std::uint32_t timeoutTime, std::uint32_t expiredDate, std::uint32_t expiredTime,
                              ZelTime::Ref *expiredTimeRef)
    : ZelAgent::Request(id, source, orderId, priority, resource, modifiers, timeoutDate, timeoutTime, expiredDate,
                        expiredTime, expiredTimeRef) {
  if (isTest()) countTestRequest(1);
}

ZelResource::Request::Request(std::uint32_t orderId, ZelAgent::Request *owner, ZelResource *resource)
    : ZelAgent::Request(orderId, owner, resource) {}

ZelResource::Request::~Request() {
  // The votes go first, while the request is still whole.
  cleanupVotes();
  ZelStructure &structure = *ZelStructure::current;
  // Has to follow cleanupVotes: withdrawing a winning vote can queue this request for status
  // evaluation again, and the structure would keep a pointer to a deleted object.
  structure.removeFromRequestStatusEvaluation(this);
  if (hasTimeout()) structure.removeTimeout(this);
  if (isTest()) countTestRequest(-1);
}

void ZelResource::Request::resetTimeout() {
  // Taken out of the structure's list while the times are still those it was queued with, and
  // cleared afterwards.
  ZelStructure::current->removeTimeout(this);
  setToNull();
  getEnd().set(0, 0);
}

// Handles the end of either phase. An expired request, or one with modTimeoutCancel, is notified
// about and deletes itself, so the caller must not use it afterwards. Otherwise it lives on and
// its expiration phase is queued, if it has one.
void ZelResource::Request::processTimeout() {
  // Read before the base class handles the timeout, so the choice below rests on the phase that
  // just ended.
  const bool expired = hasExpirationTimeout();
  ZelAgent::Request::processTimeout();
  if (expired) {
    sendNotifyMessage(ZelLogic::Message::RequestExpired::cv_hId);
    getFactory()->deleteRequest(this);
  } else if (hasModifier(modTimeoutCancel)) {
    sendNotifyMessage(ZelLogic::Message::RequestTimeoutCancel::cv_hId);
    getFactory()->deleteRequest(this);
  } else {
    if (hasModifier(modTimeoutNotify)) sendNotifyMessage(ZelLogic::Message::RequestTimeout::cv_hId);
    if (setupExpirationTimeout() != 0) ZelStructure::current->addTimeout(this);
  }
}

void ZelResource::Request::evaluateStatus() {
  ZelStructure &structure = *ZelStructure::current;
  std::uint32_t status = getStatus();
  if ((status & stsSatisfied) != 0) {
    // A satisfied request can no longer time out, so a pending timeout gives way to the expiration
    // phase. An expiration already running is left alone.
    if (hasTimeout() && !hasExpirationTimeout()) {
      resetTimeout();
      if (setupExpirationTimeout() != 0) structure.addTimeout(this);
    }
    if (hasModifier(modSatisfyNotify)) {
      sendNotifyMessage(ZelLogic::Message::RequestSatisfy::cv_hId);
      // Clears the modifier so that a later evaluation does not report the satisfaction again.
      resetSatisfyNotify();
    }
  }
  status = getStatus();
  // Lost means that the request won before and does not now. A request that has not won yet gets
  // neither flag, and winning again clears the lost flag.
  if (isWinningOn(getResource()))
    setStatus((status | stsWinning) & ~static_cast<std::uint32_t>(stsLost));
  else if ((status & stsWinning) != 0)
    setStatus((status & ~static_cast<std::uint32_t>(stsWinning)) | stsLost);
  // The creation event that waited for the evaluation.
  if (isEventAfterEval() && !isNoEvents()) getResource()->generateRequestCreationEvent(this);
  // From here on removeRequest generates the deletion event for this request.
  resetEventAfterEval();
  structure.removeFromRequestStatusEvaluation(this);
}

void ZelResource::Request::sendNotifyMessage(ZelImmStr::Handle *messageId) {
  // Messages are sent with the resource's message definitions; without a definition of the
  // id the work item reports it.
  ZelModelContext *context = ZelStructure::current->getCurrentContext();
  if (context != nullptr)
    context->setRetCode(ZelDataVector::rcWorkItemError, ZelDataVector::rsnMessageNotFound, nullptr,
                        ZelImmStr::getText(messageId).c_str());
}
