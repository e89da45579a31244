#pragma once
// The engine bridge as the engine work queue drives it: engine sequences and the calls of
// karv_calls_t. The bridge proper implements it; until it exists the queue stays disabled.
// The queue itself validates and sends the engine's orders (KARVQ::processActions); what it
// needs to know of an order or of a call's owned arguments it asks the bridge here.
#include <list>

#include "daemon/model/KarvCalls.h"

class ResBase;
class Root;

class KarvBridge {
 public:
  virtual ~KarvBridge() = default;
  virtual KARV_RC beginSequence() = 0;
  // Ends the open sequence; with a list, the engine's orders (Action pointers) go into it.
  virtual KARV_RC endSequence(std::list<void *> *actions) = 0;
  // One bridge operation; `actions` is the invocation's own action list for
  // EXECUTE_WORK_ITEM outside a sequence, else none.
  virtual KARV_RC call(karv_calls_t call, const KarvArgs &args, std::list<void *> *actions) = 0;

  // Checks a tree just defined or changed; problems found (records the bridge keeps) go
  // into `problems`. The bridge checks nothing by default.
  virtual KARV_RC checkTree(Root * /*root*/, std::list<void *> & /*problems*/) { return RC_OK; }
  // Whether the engine holds orders that no sequence has collected yet (an inline sequence
  // ends without a list). Asked outside any sequence.
  virtual bool ordersWaiting() { return false; }
  // The daemon object an order (Action pointer) is for.
  virtual ResBase *actionTarget(void * /*action*/) { return nullptr; }
  // Destroys the owned arguments of a call that the queue refuses without calling the
  // bridge: the Action of REJECT_ACTION and RETURN_ACTION and the request list of
  // MODIFY_REQUEST (the queue frees the member list of EQV_MBRSRMVD itself).
  virtual void discardArguments(karv_calls_t /*call*/, const KarvArgs & /*args*/) {}
};
