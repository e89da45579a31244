#pragma once
// A unit of work for the worker thread or the engine work queue: the model object it is
// for, a reason (an engine call for the engine queue, the object's own work reason for the
// worker) and three parameters. Whoever queues it takes a reference on the target through
// upRef; the item gives it back with decRef once its work has run.
#include "daemon/model/WorkParm.h"
#include "daemon/support/WorkBlock.h"

class ResBase;

class ResWork : public WorkBlock {
 public:
  // Takes no reference on the target.
  ResWork(ResBase *target, int reason);
  ~ResWork() override = default;
  ResWork(const ResWork &) = delete;
  ResWork &operator=(const ResWork &) = delete;

  // Worker path: the target's doWork, then the reference back, then the item ends itself.
  void doWork() override;
  void decRef(bool locked) override;
  void upRef(bool locked) override;
  int getReason() override { return reason; }
  WORK_TYPE getType() override { return RESWORK_TYPE; }
  // Engine path: the target's doKARVWork with this item, not in a sequence.
  void doKARVWork();

  ResBase *pCallback;
  int reason;
  workparm_t parm{};
  workparm_t parm2{};
  workparm_t parm3{};
};
