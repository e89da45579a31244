#pragma once
// The publisher thread: runs the event publisher (gpPubM) until its queue stops.
#include "platform/base/CRunnable.h"

class TolvaPublisher;

class TolvaPublisherThread : public dorv_base::CRunnable {
 public:
  // Starts the thread over the publisher, which must outlive it.
  explicit TolvaPublisherThread(TolvaPublisher *publisher);
  // Waits for the thread: the publisher must have been stopped first.
  ~TolvaPublisherThread() override;

 protected:
  void run() override;

 private:
  TolvaPublisher *publisher_;
};
