#pragma once
// The in-process event queue with its consumer loop: producers append items, one consumer
// thread publishes them in order, outside the lock, one at a time. A null item asks the
// loop to stop and waits until it has published what was queued before. A consumer that
// fails disables the queue for good: later items are refused.
#include <condition_variable>
#include <list>
#include <mutex>

class PubPublisher;

class PubMQ {
 public:
  PubMQ();
  ~PubMQ();
  PubMQ(const PubMQ &) = delete;
  PubMQ &operator=(const PubMQ &) = delete;

  // The consumer loop; returns when the queue stopped or the consumer failed.
  void startQueue(PubPublisher &consumer);
  // Appends an item (false, item not taken, when the queue has failed); a null item stops
  // the running loop and waits for it. Until the loop has started, an item waits for it.
  bool enqueue(void *item);

  bool started();
  bool failed();

 private:
  std::list<void *> iv_PubMQ;
  std::mutex iv_PubMQLock;
  std::condition_variable iv_PubMQ_CV;
  bool start_ = false;
  bool stop_ = false;
  bool error_ = false;
};

// The most recently constructed queue.
extern PubMQ *gpPubMQ;
