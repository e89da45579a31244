/*
 * Runs startPublish() on a thread of its own, started by the constructor and joined by the
 * destructor.
 */
#include "daemon/core/internal/TolvaPublisherThread.h"

#include "daemon/support/OmbrelTrace.h"
#include "event/publisher/TolvaPublisher.h"

TolvaPublisherThread::TolvaPublisherThread(TolvaPublisher *publisher) : CRunnable(0, 0, 0, 0), publisher_(publisher) {
  // publisher_ is already set when run() can begin.
  start();
}

TolvaPublisherThread::~TolvaPublisherThread() { join(); }

void TolvaPublisherThread::run() {
  publisher_->startPublish();
  traceInfo(1, "TolvaPublisherThread::run() publisher ended");
}
