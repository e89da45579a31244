#pragma once
// A resource's actions sent for real: a WQT session over a link that records each request
// and answers it when the test says, dispatched on the session's own thread; the engine
// queue served by a bridge that records the outcomes handed to it and destroys the actions
// as the engine bridge does; the worker on a virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/Action.h"
#include "daemon/model/ResTime.h"
#include "daemon/model/tests/ModelFixture.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/testing/VirtualWorker.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/testing/RecordingLink.h"

// What the engine was told of one action: its return, refusal or reported time-out.
struct Outcome {
  karv_calls_t call;
  ResBase *target;
  int32_t kind;      // the action's kind, or the type a report names
  int32_t code;      // Action_RC
  uint32_t errnum;   // RETURN_ACTION's error number
  uint32_t error;    // the action's stored error
  bool operator==(const Outcome &) const = default;
};

// The engine bridge's part for actions: outcomes recorded, actions destroyed.
class ActionBridge : public FakeBridge {
 public:
  struct Outcomes {
    std::mutex lock;
    std::vector<Outcome> seen;
  };
  ActionBridge(std::shared_ptr<Log> log, std::shared_ptr<Outcomes> outcomes)
      : FakeBridge(std::move(log)), outcomes_(std::move(outcomes)) {}
  KARV_RC call(karv_calls_t call, const KarvArgs &args, std::list<void *> *actions) override {
    if (call != RETURN_ACTION && call != REJECT_ACTION && call != REPORT_ACTION)
      return FakeBridge::call(call, args, actions);
    std::lock_guard<std::mutex> guard(outcomes_->lock);
    if (call == REPORT_ACTION) {
      outcomes_->seen.push_back({call, static_cast<ResBase *>(args.b.vp), args.c.i, args.a.i, 0, 0});
      return RC_OK;
    }
    auto *action = static_cast<Action *>(args.b.vp);
    outcomes_->seen.push_back({call, action->getTarget(), action->requestedAction, args.a.i,
                               call == RETURN_ACTION ? static_cast<uint32_t>(args.c.l) : 0, action->error});
    delete action;
    return RC_OK;
  }
  ResBase *actionTarget(void *action) override { return static_cast<Action *>(action)->getTarget(); }
  void discardArguments(karv_calls_t call, const KarvArgs &args) override {
    if (call == REJECT_ACTION || call == RETURN_ACTION) delete static_cast<Action *>(args.b.vp);
  }

 private:
  std::shared_ptr<Outcomes> outcomes_;
};

// The virtual clock outlives the model: every object's conditions are on it.
struct VirtualTime {
  worker_test::VirtualWorker clock;
};

class ActionFixture : protected VirtualTime, public ModelFixture {
 protected:
  static constexpr uint32_t TIME_OUT = 10, RETRIES = 3;

  ActionFixture()
      : outcomes(std::make_shared<ActionBridge::Outcomes>()),
        served({}, [this](std::shared_ptr<FakeBridge::Log> log) {
          return std::make_unique<ActionBridge>(std::move(log), outcomes);
        }) {
    gpTimerWorkerThread = clock.get();
    central.setTimeOut(TIME_OUT);
    central.setRetryCount(RETRIES);
    auto owned = std::make_unique<dorv_wqt::RecordingLink>();
    link = owned.get();
    session = std::make_unique<RMACSessionV1>(std::move(owned));
    session->startDispatchThread();
  }
  ~ActionFixture() override {
    session.reset();
    for (Resource *r : used_) cancelTimers(r);
    for (ResBase *object : touched_) object->inUse(false);
    gpTimerWorkerThread = nullptr;
  }

  // A fixed resource in a group of its own, on a node; both used by the engine.
  Resource *usedResource() {
    Node *node = up(++nodes_);
    node->inUse(true);
    touched_.push_back(node);
    Resource *r = resource(group(("g" + std::to_string(nodes_)).c_str(), node), dbClass, node);
    r->inUse(true);
    touched_.push_back(r);
    used_.push_back(r);
    return r;
  }

  // The action made as the bridge makes it and added to `group` by its target.
  Action *order(RMACCommandGroupV1 *group, Resource *r, ActType kind, const std::vector<ResBase *> &supporters = {},
                bool failed = false) {
    auto *action = new Action(kind, r);
    for (ResBase *supporter : supporters) action->addSupporter(supporter);
    action->parm.b = failed;
    r->doKARVAction(action, session.get(), group);
    return action;
  }
  RMACCommandGroupV1 *openGroup() { return new RMACCommandGroupV1(session.get(), MC_CMD_GRP_OPTS_NONE); }
  // Sent with a plain completion callback, as the queue sends its groups.
  void sendGroup(RMACCommandGroupV1 *group) {
    EXPECT_EQ(session->sendCommandGroup(group->getIndex(), new RMACCompletionCallbackV1()), 0);
  }
  // The action in a command group of its own.
  Action *send(Resource *r, ActType kind, const std::vector<ResBase *> &supporters = {}, bool failed = false) {
    RMACCommandGroupV1 *group = openGroup();
    Action *action = order(group, r, kind, supporters, failed);
    sendGroup(group);
    return action;
  }
  // The last request sent, answered.
  void answerLast(uint32_t errnum = 0) { link->answer(link->count() - 1, errnum); }

  // The outcomes the engine has been told since the last call, once there are `count`.
  std::vector<Outcome> told(size_t count) {
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard<std::mutex> guard(outcomes->lock);
      return outcomes->seen.size() >= seen_ + count;
    })) << "the engine is told " << count;
    std::lock_guard<std::mutex> guard(outcomes->lock);
    std::vector<Outcome> out(outcomes->seen.begin() + static_cast<long>(seen_), outcomes->seen.end());
    seen_ = outcomes->seen.size();
    return out;
  }
  std::shared_ptr<ActionBridge::Outcomes> outcomes;
  ServedQueue served;
  dorv_wqt::RecordingLink *link = nullptr;
  std::unique_ptr<RMACSessionV1> session;

 private:
  uint32_t nodes_ = 0;
  size_t seen_ = 0;
  std::vector<ResBase *> touched_;
  std::vector<Resource *> used_;
};
