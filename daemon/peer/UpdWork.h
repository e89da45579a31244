#pragma once
// The worker's call back of an update with a callback object: runs its doUpd.
#include "daemon/support/UpdObj.h"
#include "daemon/support/WorkBlock.h"

class UpdWork : public WorkBlock {
 public:
  UpdWork(upd_reason_t reason, UpdObj *update) : reason(reason), pCallback(update) {}
  // Runs the update's doUpd and deletes this block.
  void doWork() override;
  int getReason() override { return reason; }
  WORK_TYPE getType() override { return UPDWORK_TYPE; }
  UpdObj *getUpdate() const { return pCallback; }

 private:
  upd_reason_t reason;
  UpdObj *pCallback;
};
