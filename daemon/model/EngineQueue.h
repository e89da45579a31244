#pragma once
// The engine work queue as the model and the daemon's reading of the cluster use it: work
// items for the engine queue thread, one engine call on the calling thread, destruction
// deferred to the end of the thread's engine call or batch, and the tree protocol's report
// of what became of the trees a change touched. The queue of daemon/engineq implements it.
#include "daemon/model/KarvCalls.h"

class ResBase;
class ResList;
class ResWork;

class EngineQueue {
 public:
  // Takes the item (and the reference it holds on its target); a queue that is off
  // destroys it at once.
  virtual void enqueue(ResWork *item, bool locked) = 0;
  virtual KARV_RC invokeKARV(karv_calls_t call, bool inlineSequence, const KarvArgs &args = {}) = 0;
  // Defers the destruction of `object` to the end of the calling thread's current engine
  // call or batch.
  virtual void deleteMe(ResBase *object) = 0;
  // Tells the engine what became of the trees; releases the list's references and
  // empties it.
  virtual void informKARV(ResList &trees, bool changed) = 0;
  virtual bool enabled() const = 0;
  // Waits for the engine program before a tree is defined.
  virtual void waitForLogicDeck() = 0;

 protected:
  ~EngineQueue() = default;
};
