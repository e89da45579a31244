#pragma once
// The in-process event queue with its consumer loop: producers append items, one consumer
// thread publishes them in order, outside the lock, one at a time. A null item asks the
// loop to stop and waits until it has published what was queued before. A consumer that
// fails (a PubError or any other standard exception) disables the queue for good: the items
// still queued go back to it to be freed, and later items are refused.
//
// A queue may be bounded: what it holds is counted in units the producer gives with each
// item (1 counts items; a size counts bytes). At the bound a new item either waits for room
// or is dropped; dropped items are counted, and the count is traced once the queue drains.
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <utility>

class PubError;
class PubPublisher;

struct PubMQBound {
  enum class Full { WAIT, DROP };
  size_t capacity = 0;  // 0: unbounded
  Full whenFull = Full::WAIT;
};

class PubMQ {
 public:
  explicit PubMQ(PubMQBound bound = {});
  ~PubMQ();
  PubMQ(const PubMQ &) = delete;
  PubMQ &operator=(const PubMQ &) = delete;

  // The consumer loop; returns when the queue stopped or the consumer failed.
  void startQueue(PubPublisher &consumer);
  // Appends an item that counts `units` against the bound; false, the item not taken (the
  // caller frees it), when the queue has failed or a full queue dropped it. A null item
  // stops the running loop and waits for it. Until the loop has started, an item waits for
  // it; an item that alone exceeds the bound is taken when the queue is empty.
  bool enqueue(void *item, size_t units = 1);
  // Waits until the loop runs or has failed; true when it runs.
  bool awaitStart();

  bool started();
  bool failed();
  // Items dropped on a full queue and not yet traced.
  size_t dropped();
  // The units of the items queued now.
  size_t held();

 private:
  void consume(PubPublisher &consumer);
  void fail(PubPublisher &consumer, const PubError &error);
  bool hasRoom(size_t units) const;
  bool drainedForProducer() const;
  void traceDropped();

  std::list<std::pair<void *, size_t>> iv_PubMQ;
  std::mutex iv_PubMQLock;
  std::condition_variable iv_PubMQ_CV;
  const PubMQBound bound_;
  size_t held_ = 0;
  size_t dropped_ = 0;
  size_t heldBack_ = 0;  // producers waiting for room
  bool start_ = false;
  bool stop_ = false;
  bool error_ = false;
};

// The most recently constructed queue.
extern PubMQ *gpPubMQ;
