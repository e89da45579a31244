#pragma once
// The record of extpublisher's publisher thread: the queue and its consumer. The thread's
// entry MOKPublisherThread_start runs the queue's consumer loop until the queue stops or
// fails.
class PubMOK;
class PubMQ;

struct MOKPublisherThread {
  // Makes the consumer from the adapter configuration path and the publisher name.
  MOKPublisherThread(PubMQ *queue, const char *configuration, const char *name);
  ~MOKPublisherThread();
  MOKPublisherThread(const MOKPublisherThread &) = delete;
  MOKPublisherThread &operator=(const MOKPublisherThread &) = delete;

  void run();

  PubMOK *iv_pubMOK;
  PubMQ *iv_pubMQ;
};

extern "C" void *MOKPublisherThread_start(void *record);
