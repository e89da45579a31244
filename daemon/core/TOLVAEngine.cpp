// The master's start of the engine: the publisher and engine queue threads once, then the
// engine work that starts (and, with automation off, stops) automation.
#include <chrono>
#include <thread>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/KARVQThread.h"
#include "daemon/core/internal/TolvaPublisherThread.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/ResWork.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/OmbrelTrace.h"
#include "event/publisher/TolvaPublisher.h"

void TOLVA::startEngine(bool first) {
  if (!gpKARVQ) return;
  if (first) {
    if (gpKARVQ->enabled()) return;
    dorv_base::MutexLock lock(engineThreadsLock);
    // Without a bridge the queue stays disabled: start the threads only once.
    if (!its_PublisherThread && gpPubM) its_PublisherThread = std::make_unique<TolvaPublisherThread>(gpPubM);
    if (!its_KARVQThread) its_KARVQThread = std::make_unique<KARVQThread>(gpKARVQ);
  }
  while (!gKARVQ) std::this_thread::sleep_for(daemonTimings().engineQueueStartPoll);
  auto *start = new ResWork(this, START_KARV);
  start->parm.b = first;
  gpKARVQ->enqueue(start, false);
  if (getAutomation() == 0) {
    auto *stop = new ResWork(this, STOP_KARV);
    stop->parm.b = false;
    gpKARVQ->enqueue(stop, false);
  }
  traceInfo(1, "TOLVA::startEngine() first = %d", first);
}
