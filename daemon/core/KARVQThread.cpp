/*
 * Runs the engine queue's startQueue() on a thread that the constructor starts and the destructor
 * joins.
 */
#include "daemon/core/internal/KARVQThread.h"

#include "daemon/engineq/KARVQ.h"
#include "daemon/support/OmbrelTrace.h"

KARVQThread::KARVQThread(KARVQ *queue) : CRunnable(0, 0, 0, 0), queue_(queue) { start(); }

KARVQThread::~KARVQThread() { join(); }

void KARVQThread::run() {
  queue_->startQueue();
  traceInfo(1, "KARVQThread::run() engine queue ended");
}
