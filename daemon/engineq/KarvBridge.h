#pragma once
// The engine bridge as the engine work queue drives it: engine sequences and the calls of
// karv_calls_t. The bridge proper implements it; until it exists the queue stays disabled.
#include <list>

#include "daemon/model/KarvCalls.h"

class KarvBridge {
 public:
  virtual ~KarvBridge() = default;
  virtual KARV_RC beginSequence() = 0;
  // Ends the open sequence; with a list, the engine's orders (Action pointers) go into it.
  virtual KARV_RC endSequence(std::list<void *> *actions) = 0;
  // One bridge operation; `actions` is the invocation's own action list for
  // EXECUTE_WORK_ITEM outside a sequence, else none.
  virtual KARV_RC call(karv_calls_t call, const KarvArgs &args, std::list<void *> *actions) = 0;
  // Validates and sends a batch of engine orders, emptying the list.
  virtual void processActions(std::list<void *> &actions) = 0;
};
