#pragma once
// One order of the engine for one real resource: bring it online, take it offline, reset
// it. The bridge makes it from a drained order; the queue has it checked and its target
// sends it, and the bridge destroys it when its outcome comes back (rejectAction,
// returnAction). The action holds a reference on its target and on each supporter for its
// whole life, so that an object whose engine resource goes meanwhile is not destroyed
// under the answer.
#include <list>

#include "daemon/model/KarvCalls.h"
#include "daemon/model/WorkParm.h"
#include "platform/base/States.h"

class ResBase;

enum ActType : int32_t {
  ACT_NONE = 0,
  ACT_SEND_ONLINE = 1,
  ACT_SEND_OFFLINE = 2,
  ACT_SEND_RESET = 3,
  ACT_SEND_PREPARE_MOVE = 4,
  ACT_SEND_CANCEL_MOVE = 5,
  ACT_SEND_COMPLETE_MOVE = 6,
  ACT_UPDATE_AUTOMATION_DETAILS = 7
};

class Action {
 public:
  Action(ActType type, ResBase *target);
  ~Action();
  Action(const Action &) = delete;
  Action &operator=(const Action &) = delete;

  ResBase *getTarget() const { return target; }
  // The supporter once, with its reference taken.
  void addSupporter(ResBase *supporter);
  const std::list<ResBase *> &getSupporters() const { return supporters; }

  ActType requestedAction;
  workparm_t parm{};
  uint32_t error = 0;
  wqt_opstate_t reject_state = static_cast<wqt_opstate_t>(127);
  void *automation_states = nullptr;

 private:
  ResBase *target;
  std::list<ResBase *> supporters;
};
