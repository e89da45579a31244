/*
 * Gives the queue's consumer loop a thread entry and hands it a PubMOK as the consumer.
 */
#include "event/plugins/mok/MOKPublisherThread.h"

#include "event/plugins/mok/PubMOK.h"
#include "event/publisher/PubMQ.h"
#include "event/publisher/PublisherSupport.h"

MOKPublisherThread::MOKPublisherThread(PubMQ *queue, const char *configuration, const char *name)
    : iv_pubMOK(new PubMOK(configuration, name)), iv_pubMQ(queue) {}

// The consumer belongs to this record; the queue is borrowed and must outlive run().
MOKPublisherThread::~MOKPublisherThread() { delete iv_pubMOK; }

void MOKPublisherThread::run() {
  publisher_trace("MOKPublisherThread::run() start");
  iv_pubMQ->startQueue(*iv_pubMOK);
  publisher_trace("MOKPublisherThread::run() end");
}

extern "C" void *MOKPublisherThread_start(void *record) {
  static_cast<MOKPublisherThread *>(record)->run();
  return nullptr;
}
