#pragma once
// A unit of deferred work for the worker thread. The worker takes a reference with upRef
// when the block is scheduled; doWork runs on the worker thread and ends the block's life
// (a subclass releases its reference and deletes itself there).
enum WORK_TYPE { RESWORK_TYPE = 1, UPDWORK_TYPE = 2 };

class WorkBlock {
 public:
  virtual ~WorkBlock() = default;

  virtual void doWork() {}
  // The flag says whether the caller already holds the target's lock.
  virtual void decRef(bool /*locked*/) {}
  virtual void upRef(bool /*locked*/) {}
  virtual int getReason() = 0;
  virtual WORK_TYPE getType() = 0;
};
