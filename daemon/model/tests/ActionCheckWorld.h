#pragma once
// The world of the order checks' tests: a served engine queue whose engine records the calls
// the checks make on the checking thread and destroys each refused order, a worker for the
// resources' timers, and fresh objects per case (a fixed resource in a group on a node, or a
// constituent of a floating aggregate with a sibling), all known to the engine.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/Action.h"
#include "daemon/model/ResTime.h"
#include "daemon/model/tests/ModelFixture.h"
#include "daemon/peer/QuorumTypes.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/Worker.h"

// An engine that records the calls the checks make on the checking thread (the queue thread
// runs the model's own engine work meanwhile) and destroys each refused order, as the bridge
// does.
class CheckBridge : public KarvBridge {
 public:
  explicit CheckBridge(std::thread::id checker) : checker_(checker) {}
  struct Call {
    karv_calls_t call;
    int64_t a, b;
    ResBase *target;             // of a refused order
    wqt_opstate_t rejectState;   // of a refused order
  };
  KARV_RC beginSequence() override { return RC_OK; }
  KARV_RC endSequence(std::list<void *> *) override { return RC_OK; }
  KARV_RC call(karv_calls_t call, const KarvArgs &args, std::list<void *> *) override {
    if (std::this_thread::get_id() != checker_) return RC_OK;
    std::lock_guard<std::mutex> guard(lock);
    Call made{call, args.a.l, args.b.l, nullptr, static_cast<wqt_opstate_t>(127)};
    if (call == REJECT_ACTION) {
      auto *action = static_cast<Action *>(args.b.vp);
      made.target = action->getTarget();
      made.rejectState = action->reject_state;
      delete action;
    }
    calls.push_back(made);
    return RC_OK;
  }
  // What was called since the last take.
  std::vector<Call> take() {
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(calls, {});
  }

 private:
  const std::thread::id checker_;
  std::mutex lock;
  std::vector<Call> calls;
};

// The objects of one row: a fixed resource in a group on a node, and for the floating rows
// the resource is a constituent of a floating aggregate with a sibling on another node.
struct World {
  Node *node = nullptr;
  RG *group = nullptr;
  Resource *r = nullptr;
  Resource *aggregate = nullptr, *sibling = nullptr;
  ResBase *target = nullptr;
};

inline constexpr int ACCEPTED = -1;
inline constexpr unsigned ALL_TIMERS = 31;

class ActionCheckWorld : public ModelFixture {
 protected:
  ActionCheckWorld() {
    gpTimerWorkerThread = &worker;
    gpKARVQ = &queue;
    auto bridge = std::make_unique<CheckBridge>(std::this_thread::get_id());
    engine = bridge.get();
    server = std::thread([this, b = std::move(bridge)]() mutable { queue.serve(std::move(b)); });
    EXPECT_TRUE(waitFor([this] { return queue.enabled(); }));
    central.setRetryCount(3);
    central.role().setOpQuorumState(HAS_QUORUM);
  }
  ~ActionCheckWorld() override {
    std::list<void *> none;
    queue.processActions(none);  // ends the sequence the refusals opened on this thread
    queue.stopQueue();
    server.join();
    gpKARVQ = nullptr;
    gpTimerWorkerThread = nullptr;
    for (Root *root : roots) root->setDefinedToKARV(false);
    for (ResBase *object : touched) object->inUse(false);
  }

  ResBase *use(ResBase *object) {
    object->inUse(true);
    touched.push_back(object);
    return object;
  }
  Node *upNode() {
    Node *node = up(++nodes_);
    node->NodeState = NODE_UP;
    use(node);
    return node;
  }
  World fixedWorld() {
    World w;
    w.node = upNode();
    w.group = group(("g" + std::to_string(nodes_)).c_str(), w.node);
    use(w.group);
    w.group->getRoot()->setDefinedToKARV(true);
    roots.push_back(w.group->getRoot());
    w.r = resource(w.group, dbClass, w.node);
    use(w.r);
    w.r->ResState = WQT_OPSTATE_OFFLINE;
    w.target = w.r;
    return w;
  }
  World floatingWorld() {
    World w;
    RG *home = group(("f" + std::to_string(nodes_)).c_str(), upNode());
    w.aggregate = resource(home, floatClass);
    w.aggregate->ResType = WQT_TYPE_FLOATING;
    w.aggregate->ResBasedOpQuorumState = RBOQ_NOT_SUPPORTED;
    w.node = upNode();
    w.r = constituent(w.aggregate, w.node);
    w.sibling = constituent(w.aggregate, upNode());
    for (Resource *c : {w.r, w.sibling}) {
      use(c);
      c->ResState = WQT_OPSTATE_OFFLINE;
    }
    w.target = w.r;
    return w;
  }
  // Starts the five timers of a resource, an hour long.
  void armTimers(Resource *r) {
    for (ResTime **slot : slots(r)) {
      *slot = new ResTime(3600, r);
      worker.startTimer(*slot, false);
    }
  }
  static std::vector<ResTime **> slots(Resource *r) {
    return {&r->its_pMaximumTO, &r->its_pOnlineTO, &r->its_pPendingTO, &r->its_pOfflineTO, &r->its_pResetTO};
  }
  static unsigned armed(Resource *r) {
    unsigned bits = 0, bit = 1;
    for (ResTime **slot : slots(r)) {
      if (*slot != nullptr) bits |= bit;
      bit <<= 1;
    }
    return bits;
  }

  // One order through the checks as the queue runs them: the code the engine was handed,
  // or ACCEPTED. A refusal is handed back exactly once, and a refused order is destroyed.
  int check(ResBase *target, ActType kind, bool failedOption) {
    // Each timer holds a reference; a cancelled one gives it back.
    const auto timers = [target] {
      return target->getKind() == RESOURCE ? __builtin_popcount(armed(static_cast<Resource *>(target))) : 0;
    };
    // The queue thread may still hold a reference of a work item the world's making queued.
    EXPECT_TRUE(waitFor([this] { return queue.served().items == queue.itemsQueued(); })) << "the queue is served";
    const unsigned refs = target->getRefCt() - timers();
    auto *action = new Action(kind, target);
    action->parm.b = failedOption;
    const bool valid = central.isActionValid(action) && target->isActionValid(action);
    if (valid) delete action;
    if (countRefs) {
      EXPECT_EQ(target->getRefCt() - timers(), refs) << "the order is gone either way";
    }
    rejected.clear();
    others.clear();
    for (const CheckBridge::Call &call : engine->take())
      (call.call == REJECT_ACTION ? rejected : others).push_back(call);
    EXPECT_EQ(rejected.size(), valid ? 0u : 1u) << "a refusal reaches the engine exactly once";
    if (valid || rejected.empty()) return valid ? ACCEPTED : -2;
    EXPECT_EQ(rejected[0].target, target);
    return static_cast<int>(rejected[0].a);
  }

  Worker worker;
  KARVQ queue;
  CheckBridge *engine = nullptr;
  std::thread server;
  std::vector<ResBase *> touched;
  std::vector<Root *> roots;
  // Whether check() counts the target's references (not while other threads queue work
  // for it).
  bool countRefs = true;
  // The last check's refusal and the other engine calls it made.
  std::vector<CheckBridge::Call> rejected, others;
  ClassInfo uncontrolled{0x44, 0, "VEK.Watched", &central.directory()};

 private:
  uint32_t nodes_ = 0;
};
