#include "event/publisher/PubMQ.h"

#include <string>

#include "event/publisher/PubError.h"
#include "event/publisher/PubPublisher.h"
#include "event/publisher/PublisherSupport.h"

PubMQ *gpPubMQ = nullptr;

PubMQ::PubMQ(PubMQBound bound) : bound_(bound) { gpPubMQ = this; }

PubMQ::~PubMQ() {
  if (gpPubMQ == this) gpPubMQ = nullptr;
}

bool PubMQ::started() {
  std::lock_guard<std::mutex> guard(iv_PubMQLock);
  return start_;
}

bool PubMQ::failed() {
  std::lock_guard<std::mutex> guard(iv_PubMQLock);
  return error_;
}

size_t PubMQ::dropped() {
  std::lock_guard<std::mutex> guard(iv_PubMQLock);
  return dropped_;
}

size_t PubMQ::held() {
  std::lock_guard<std::mutex> guard(iv_PubMQLock);
  return held_;
}

bool PubMQ::awaitStart() {
  std::unique_lock<std::mutex> guard(iv_PubMQLock);
  iv_PubMQ_CV.wait(guard, [this] { return start_ || error_; });
  return !error_;
}

bool PubMQ::hasRoom(size_t units) const {
  return bound_.capacity == 0 || iv_PubMQ.empty() || held_ + units <= bound_.capacity;
}

// A held-back producer is woken once the queue has drained to half its bound (or is empty),
// not at every item taken, so that a producer and a consumer at the bound do not hand the
// processor to each other for each item.
bool PubMQ::drainedForProducer() const { return iv_PubMQ.empty() || held_ <= bound_.capacity / 2; }

// Called with the lock held once the list is empty.
void PubMQ::traceDropped() {
  if (dropped_ == 0) return;
  publisher_trace(("PubMQ::startQueue() " + std::to_string(dropped_) + " events dropped on a full queue").c_str());
  dropped_ = 0;
}

void PubMQ::startQueue(PubPublisher &consumer) {
  try {
    consume(consumer);
  } catch (const PubError &error) {
    fail(consumer, error);
  } catch (const std::exception &error) {
    fail(consumer, PubError(0, std::string("PubMQ::startQueue() ") + error.what()));
  }
}

void PubMQ::consume(PubPublisher &consumer) {
  consumer.init();
  std::unique_lock<std::mutex> guard(iv_PubMQLock);
  start_ = true;
  iv_PubMQ_CV.notify_all();
  for (;;) {
    iv_PubMQ_CV.wait(guard, [this] { return !iv_PubMQ.empty() || stop_; });
    guard.unlock();
    publisher_trace("PubMQ::startQueue() work started");
    guard.lock();
    while (!iv_PubMQ.empty()) {
      auto [item, units] = iv_PubMQ.front();
      iv_PubMQ.pop_front();
      held_ -= units;
      if (heldBack_ > 0 && drainedForProducer()) iv_PubMQ_CV.notify_all();
      guard.unlock();
      consumer.publish(item);
      guard.lock();
    }
    traceDropped();
    if (stop_) break;
  }
  guard.unlock();
  consumer.destroy();
  guard.lock();
  start_ = false;
  iv_PubMQ_CV.notify_all();
}

// Items left queued are not published; the consumer, who owns them, frees them. Once the
// error is set nothing more is queued, so the list taken here is the last.
void PubMQ::fail(PubPublisher &consumer, const PubError &error) {
  publisher_syslog(error);
  try {
    consumer.destroy();
  } catch (const std::exception &failure) {
    publisher_syslog(PubError(0, std::string("PubMQ::startQueue() destroy: ") + failure.what()));
  }
  std::list<std::pair<void *, size_t>> left;
  {
    std::lock_guard<std::mutex> guard(iv_PubMQLock);
    error_ = true;
    left.swap(iv_PubMQ);
    held_ = 0;
    iv_PubMQ_CV.notify_all();
  }
  for (const auto &entry : left) consumer.discard(entry.first);
}

bool PubMQ::enqueue(void *item, size_t units) {
  publisher_trace("PubMQ::enqueue(start)");
  std::unique_lock<std::mutex> guard(iv_PubMQLock);
  if (item == nullptr) {
    if (start_ && !stop_ && !error_) {
      publisher_trace("PubMQ::enqueue() stop queue processing");
      stop_ = true;
      iv_PubMQ_CV.notify_all();
      iv_PubMQ_CV.wait(guard, [this] { return !start_ || error_; });
      stop_ = false;
      publisher_trace("PubMQ::enqueue() queue stopped");
    }
    return true;
  }
  if (!start_ && !error_) {
    publisher_trace("PubMQ::enqueue() queue not ready");
    iv_PubMQ_CV.wait(guard, [this] { return start_ || error_; });
    publisher_trace("PubMQ::enqueue() queue ready");
  }
  if (!error_ && !hasRoom(units)) {
    if (bound_.whenFull == PubMQBound::Full::DROP) {
      ++dropped_;
      guard.unlock();
      publisher_trace("PubMQ::enqueue(end) queue full, event dropped");
      return false;
    }
    ++heldBack_;
    iv_PubMQ_CV.wait(guard, [this, units] { return hasRoom(units) || error_; });
    --heldBack_;
  }
  bool accepted = !error_;
  if (accepted) {
    if (iv_PubMQ.empty()) iv_PubMQ_CV.notify_all();
    iv_PubMQ.emplace_back(item, units);
    held_ += units;
  }
  guard.unlock();  // the trace writes a file; the consumer need not wait for it
  if (!accepted) publisher_trace("PubMQ::enqueue(error) publisher disabled");
  publisher_trace("PubMQ::enqueue(end)");
  return accepted;
}
