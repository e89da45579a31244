#pragma once
// A timer of the worker that calls back into a model object when it expires. The timer
// record is owned by the object it calls back, which cancels or deletes it.
#include "daemon/model/WorkParm.h"
#include "daemon/support/TimeBlock.h"

class ResBase;

enum RESOURCE_TO : int { MAXIMUM_TO = 0, ONLINE_TO = 1, PENDING_TO = 2, OFFLINE_TO = 3, NODE_SUSPEND_TO = 4, RESET_TO = 5 };

class ResTime : public TimeBlock {
 public:
  ResTime(int seconds, ResBase *target);

  void doTime() override;
  void decRef(bool locked) override;
  void upRef(bool locked) override;
  int getReason() override { return reason; }

  ResBase *pCallback;
  int reason = MAXIMUM_TO;
  workparm_t parm{};
};
