#pragma once
// The daemon's front object of the publishing framework (global gpPubM): hands each event
// vector of the engine, as a private copy, to the publisher thread through the event
// queue, and holds the publisher mask that says which modules may receive events.
//
// The publisher thread runs the agent (PubAgent) as the queue's consumer.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "event/publisher/PubMQ.h"

class KARVQ;
class PubDVSAccess;
class TolvaPublisher;

// The engine bridge as the publisher sees it.
class TOLVA_KARV_PUB {
 public:
  virtual ~TOLVA_KARV_PUB() = default;
  virtual void registerPub(TolvaPublisher *publisher) = 0;
};

class TolvaPublisher {
 public:
  // The heap the queued events take at most: beyond it an event is dropped and counted, so
  // that the engine thread never waits for a stalled publisher.
  static constexpr size_t QUEUE_BYTES = size_t{64} << 20;
  // The heap one queued event takes: its opened copy and its entry in the queue's list.
  static size_t queuedBytes(const PubDVSAccess &access);

  explicit TolvaPublisher(KARVQ *karvQ, size_t queueBytes = QUEUE_BYTES);
  ~TolvaPublisher();
  TolvaPublisher(const TolvaPublisher &) = delete;
  TolvaPublisher &operator=(const TolvaPublisher &) = delete;

  // Body of the publisher thread; returns when the queue has stopped or failed.
  void startPublish();
  // Queues a copy of a data vector (the caller keeps its own); a vector that is not one
  // is ignored.
  void publish(const void *eventVector);
  // Stops the publisher thread's queue and waits for it. A stop also ends the wait for the
  // mask: when none was ever set, the queue's events and the stopped event go nowhere.
  void stopPublish();
  void registerCallback(TOLVA_KARV_PUB *bridge);
  void setPublishers(int32_t publishers);
  // Waits until the mask has been set once; 0 once a stop is requested without a mask.
  int32_t getPublishers();

  PubMQ *queue() { return iv_pubMQ.get(); }
  // Events dropped on a full queue since the start.
  uint64_t droppedEvents() const { return iv_dropped.load(); }
  KARVQ *karvQ() const { return iv_karvQ; }
  TOLVA_KARV_PUB *bridge() const { return iv_karv; }

 private:
  std::unique_ptr<PubMQ> iv_pubMQ;
  KARVQ *iv_karvQ;
  size_t iv_queueBytes;
  int32_t iv_publishers = -1;
  bool iv_stopRequested = false;
  std::mutex iv_PubLock;
  std::condition_variable iv_Pub_CV;
  TOLVA_KARV_PUB *iv_karv = nullptr;
  std::atomic<uint64_t> iv_dropped{0};
};

extern TolvaPublisher *gpPubM;
