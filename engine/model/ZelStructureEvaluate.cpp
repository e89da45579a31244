/*
 * Brings the structure to rest after a change: a loop works off the queues and starts again while
 * a step has left new work behind. The add and remove methods fill and thin these queues, and two
 * rank marks tell the loop where to look. Procedures run from the highest rank down and are
 * exhausted in each pass, while correlations run from the lowest rank up, one rank a pass.
 * Time-outs armed while an evaluation runs wait in a second collection until the outermost call
 * ends, so they cannot prolong the loop that armed them.
 */
#include "engine/model/ZelModelContext.h"
#include "engine/model/ZelStructure.h"

// The order of the steps: procedures, binding, votes, correlations, groups, time-outs, and
// in the final pass request status and the harvesting of agent proxies before the history
// closes.

bool ZelStructure::evaluationIsDone() const {
  // The two marks rest at opposite ends: cv_uNumOfRanks means that no correlation rank is left to
  // visit, 0 that no procedure rank is. Work queued without moving its mark would go unnoticed
  // here.
  return iv_uCorrelationEvaluationRank >= Correlation::cv_uNumOfRanks && iv_uProcedureEvaluationRank == 0 &&
         iv_collForVoteEvaluation.isEmpty() && getBindingCollectionSize() == 0 &&
         iv_collForGroupEvaluation.getFirstElement() == nullptr &&
         !iv_fEvaluateTimeouts;
}

// Calls may nest: the depth counts them, and the context of the outer call is put back at the end.
// The context also gives a history opened meanwhile its start time and footprint.
void ZelStructure::evaluate(ZelModelContext *context, int fEndOfWorkitem) {
  ZelModelContext *previous = iv_pCurrentContext;
  iv_pCurrentContext = context;
  ++iv_uEvaluationDepth;
  if (iv_fCheckForRelationshipLoopsPending) checkForRelationshipLoops();
  while (!evaluationIsDone()) {
    ++iv_uEvaluationPassCount;
    // The mark is one past the rank to visit, so it is lowered before use. If a procedure of rank
    // 3 queues another of rank 3, the mark goes from 3 back to 4 and the rank is visited again.
    // The inner loop ends only when evaluate() has taken the procedure off its list.
    while (iv_uProcedureEvaluationRank > 0) {
      auto &procedures = iv_collForProcedureEvaluation[--iv_uProcedureEvaluationRank];
      while (Procedure *procedure = procedures.getFirstElement()) procedure->evaluate(context);
    }
    bindResources();
    evaluateVotes();
    if (iv_uCorrelationEvaluationRank < Correlation::cv_uNumOfRanks) {
      // The mark moves on before the rank is worked off, so that a correlation queued meanwhile
      // can pull it back. While rank 2 runs the mark is 3; queueing one of rank 1 sets it to 1,
      // and the next pass starts there, after procedures, binding and votes have had their turn.
      const std::uint32_t rank = iv_uCorrelationEvaluationRank++;
      auto &correlations = iv_collForCorrelationEvaluation[rank];
      while (Correlation *correlation = correlations.getFirstElement()) correlation->evaluate();
    }
    // A group leaves the queue before it evaluates, so that one that fails to take itself
    // off cannot hold the loop.
    while (ZelGroupEvaluation *group = iv_collForGroupEvaluation.getFirstElement()) {
      iv_collForGroupEvaluation.remove(group);
      group->evaluate();
    }
    if (iv_fEvaluateTimeouts) evaluateTimeouts();
  }
  // Only the outermost call moves the deferred time-outs over; a nested one leaves them, as the
  // loop around it is still running.
  if (--iv_uEvaluationDepth == 0) {
    // What was armed during the evaluation is examined by the next one.
    typename CollOfTimeouts::Cursor cursor(iv_collOfDeferredTimeouts);
    while (cursor.setToFirst()) {
      ZelTimeout *timeout = cursor.element();
      iv_collOfDeferredTimeouts.removeAt(cursor);
      iv_collOfTimeouts.add(timeout);
    }
    // Set after the loop, this makes evaluationIsDone() false, so the next evaluate() makes at
    // least one pass and looks at the clock.
    if (iv_fTimeoutsDeferred) iv_fEvaluateTimeouts = true;
    iv_fTimeoutsDeferred = false;
  }
  // The history is closed last: a record written after that would open a new history. The request
  // loop needs evaluateStatus() to take the request off the list.
  if (fEndOfWorkitem != 0) {
    while (ZelResource::Request *request = iv_collForRequestStatusEvaluation.getFirstElement())
      request->evaluateStatus();
    harvestAgentProxies();
    closeCurrentHistory();
  }
  iv_pCurrentContext = previous;
}

// Vote evaluations, in key order; each destroys itself when done.
void ZelStructure::evaluateVotes() {
  // The cursor goes back to the first key each time, so an evaluation added meanwhile is reached
  // even when its key sorts before the one just done.
  typename decltype(iv_collForVoteEvaluation)::Cursor cursor(iv_collForVoteEvaluation);
  while (cursor.setToFirst()) cursor.element()->evaluate();
}

// At most one evaluation exists per key. The sources are tried in the order vote, evaluation,
// descriptor, and the descriptor is dereferenced unchecked, so one of the three must be given.
// When the key is found, the source is not used at all.
ZelStructure::Evaluation *ZelStructure::locateOrAddEvaluation(const Evaluation::Key &key,
                                                              const ZelAgent::Request::Vote *vote,
                                                              const Evaluation *evaluation,
                                                              const ZelAgent::Request::WinningVoteDescriptor *descriptor) {
  typename decltype(iv_collForVoteEvaluation)::Cursor cursor(iv_collForVoteEvaluation);
  if (iv_collForVoteEvaluation.locateElementWithKey(key, cursor)) return cursor.element();
  Evaluation *created;
  if (vote != nullptr)
    created = new Evaluation(key, *vote);
  else if (evaluation != nullptr)
    created = new Evaluation(key, *evaluation);
  else
    created = new Evaluation(key, *descriptor);
  // The failed lookup left the cursor at the place for the key, so the collection must not change
  // between the two.
  iv_collForVoteEvaluation.addAt(created, cursor);
  return created;
}

// Votes are kept apart by order: two orders of one request give two evaluations. The other two
// overloads use the fixed cv_uRequestsOrderId and so meet in one evaluation per request.
void ZelStructure::addForEvaluation(const ZelAgent::Request::Vote &vote, ZelResource *resource) {
  const Evaluation::Key key{vote.getRequest()->getId(), vote.getOrderId()};
  locateOrAddEvaluation(key, &vote, nullptr, nullptr)->addForEvaluation(resource);
}

void ZelStructure::addForEvaluation(const Evaluation &evaluation, ZelResource *resource) {
  const Evaluation::Key key{evaluation.getKey().iv_strRequestId, Evaluation::cv_uRequestsOrderId};
  locateOrAddEvaluation(key, nullptr, &evaluation, nullptr)->addForEvaluation(resource);
}

void ZelStructure::addForEvaluation(const ZelAgent::Request::WinningVoteDescriptor &descriptor,
                                    ZelResource *resource) {
  const Evaluation::Key key{descriptor.getRequestId(), Evaluation::cv_uRequestsOrderId};
  locateOrAddEvaluation(key, nullptr, nullptr, &descriptor)->addForEvaluation(resource);
}

void ZelStructure::removeFromEvaluation(Evaluation *evaluation) {
  typename decltype(iv_collForVoteEvaluation)::Cursor cursor(iv_collForVoteEvaluation);
  // Another evaluation may hold the same key, so the object itself is compared before it is taken
  // out.
  if (iv_collForVoteEvaluation.locateElementWithKey(evaluation->getKey(), cursor) && cursor.element() == evaluation)
    iv_collForVoteEvaluation.removeAt(cursor);
}

void ZelStructure::addForLocalEvaluation(Correlation *correlation) {
  const std::uint32_t rank = correlation->getEvaluationRank();
  auto &list = iv_collForCorrelationEvaluation[rank];
  if (list.contains(correlation)) return;
  list.add(correlation);
  // The mark only ever goes down here: at 5, a correlation of rank 2 sets it to 2, one of rank 7
  // leaves it.
  if (iv_uCorrelationEvaluationRank > rank) iv_uCorrelationEvaluationRank = rank;
}

// A correlation that is queued already is reset instead of being queued twice; the flag is set in
// both cases.
void ZelStructure::addForGlobalEvaluation(Correlation *correlation) {
  correlation->setAddedForGlobalEvaluation(true);
  if (addedForEvaluation(correlation))
    correlation->resetEvaluation();
  else
    addForLocalEvaluation(correlation);
}

// The list is found by the present rank, so the rank must not change while the correlation is
// queued. The mark stays; visiting an emptied rank does nothing.
bool ZelStructure::removeFromEvaluation(Correlation *correlation) {
  if (!iv_collForCorrelationEvaluation[correlation->getEvaluationRank()].remove(correlation)) return false;
  correlation->setAddedForGlobalEvaluation(false);
  return true;
}

bool ZelStructure::addedForEvaluation(const Correlation *correlation) const {
  return iv_collForCorrelationEvaluation[correlation->getEvaluationRank()].contains(correlation);
}

void ZelStructure::addForEvaluation(Procedure *procedure) {
  const std::uint32_t rank = procedure->getEvaluationRank();
  auto &list = iv_collForProcedureEvaluation[rank];
  if (!list.contains(procedure)) list.add(procedure);
  // Rank 4 needs a mark of at least 5, because the loop lowers it before it picks the list.
  if (iv_uProcedureEvaluationRank <= rank) iv_uProcedureEvaluationRank = rank + 1;
}

void ZelStructure::removeFromEvaluation(Procedure *procedure) {
  iv_collForProcedureEvaluation[procedure->getEvaluationRank()].remove(procedure);
}

// The resource is withdrawn from the queued work, while the queues keep their entries. The link to
// the next procedure is read after the call, so the procedure must still be on its list then.
void ZelStructure::removeFromEvaluation(ZelResource *resource) {
  typename decltype(iv_collForVoteEvaluation)::Cursor evaluations(iv_collForVoteEvaluation);
  for (evaluations.setToFirst(); evaluations.isValid(); evaluations.setToNext())
    evaluations.element()->removeFromEvaluation(resource);
  for (auto &procedures : iv_collForProcedureEvaluation)
    for (Procedure *procedure = procedures.getFirstElement(); procedure != nullptr;
         procedure = procedure->ZelListFor<ZelStructure, Procedure>::Element::getListNextElement())
      procedure->removeFromEvaluation(resource, 1);
}

// Time-outs.

void ZelStructure::addTimeout(ZelTimeout *timeout) {
  // Without the detour, a time-out that is due at once and arms itself again would keep the
  // evaluation from ending.
  if (iv_uEvaluationDepth != 0) {
    iv_collOfDeferredTimeouts.add(timeout);
    iv_fTimeoutsDeferred = true;
    return;
  }
  iv_collOfTimeouts.add(timeout);
  iv_fEvaluateTimeouts = true;
}

void ZelStructure::removeTimeout(ZelTimeout *timeout) {
  // A time-out is in one of the two collections, depending on when it was armed.
  if (!iv_collOfTimeouts.remove(timeout)) iv_collOfDeferredTimeouts.remove(timeout);
}

unsigned ZelStructure::getNumberOfTimeouts() const {
  return iv_collOfTimeouts.numberOfElements() + iv_collOfDeferredTimeouts.numberOfElements();
}

// Relies on the collection keeping the earliest time-out last: the first one not yet due ends the
// walk. The clock is read once, and a time-out due exactly now is run.
void ZelStructure::evaluateTimeouts() {
  ZelTime::Stamp now;
  now.setToCurrentGMT();
  typename CollOfTimeouts::Cursor cursor(iv_collOfTimeouts);
  while (cursor.setToLast()) {
    ZelTimeout *timeout = cursor.element();
    if (timeout->getTimeoutDate() > now.getDate() ||
        (timeout->getTimeoutDate() == now.getDate() && timeout->getTimeoutTime() > now.getTime()))
      break;
    // Taken out before it runs, so that processTimeout() can arm it again; addTimeout() then
    // defers it.
    iv_collOfTimeouts.removeAt(cursor);
    timeout->processTimeout();
  }
  iv_fEvaluateTimeouts = false;
}

// Works in two steps because a changed time changes the place in the collection: the time-outs of
// the reference are first chained through their next pointers, then moved one by one, so the
// cursor never walks a collection that is being reordered.
void ZelStructure::adjustTimeouts(CollOfTimeouts &timeouts, ZelImmStr::Handle *refId, std::uint32_t oldOffset,
                                  std::uint32_t newOffset) {
  ZelTimeout *collected = nullptr;
  typename CollOfTimeouts::Cursor cursor(timeouts);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ZelTimeout *timeout = cursor.element();
    if (timeout->getTimeRefId().getHandle() != refId) continue;
    timeout->setNextTimeout(collected);
    collected = timeout;
  }
  if (collected != nullptr) iv_fEvaluateTimeouts = true;
  while (ZelTimeout *timeout = collected) {
    collected = timeout->getNextTimeout();
    timeout->setNextTimeout(nullptr);
    // Removed before its time changes, as it would no longer be found at its old place. Adding the
    // old offset gives local time, taking off the new one gives GMT again: from 60 to 120 it falls
    // due 60 earlier.
    timeouts.remove(timeout);
    timeout->addOffsetFromGMT(oldOffset);
    timeout->subOffsetFromGMT(newOffset);
    timeouts.add(timeout);
  }
}

void ZelStructure::adjustTimeouts(ZelImmStr::Handle *refId, std::uint32_t oldOffset, std::uint32_t newOffset) {
  adjustTimeouts(iv_collOfTimeouts, refId, oldOffset, newOffset);
  adjustTimeouts(iv_collOfDeferredTimeouts, refId, oldOffset, newOffset);
}

void ZelStructure::adjustLocalTimeRefs() {
  typename decltype(iv_collOfTimeRefs)::Cursor cursor(iv_collOfTimeRefs);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (cursor.element()->isLocal()) cursor.element()->setOffsetFromGMT(ZelTime::OFFSET_LOCAL_TIME);
}
