#pragma once
// The engine queue thread: runs the engine work queue (gpKARVQ) for as long as it serves.
#include "platform/base/CRunnable.h"

class KARVQ;

class KARVQThread : public dorv_base::CRunnable {
 public:
  // Starts the thread over the queue, which must outlive it.
  explicit KARVQThread(KARVQ *queue);
  // Waits for the thread: the queue must have stopped serving first.
  ~KARVQThread() override;

 protected:
  void run() override;

 private:
  KARVQ *queue_;
};
