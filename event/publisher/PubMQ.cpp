#include "event/publisher/PubMQ.h"

#include "event/publisher/PubError.h"
#include "event/publisher/PubPublisher.h"
#include "event/publisher/PublisherSupport.h"

PubMQ *gpPubMQ = nullptr;

PubMQ::PubMQ() { gpPubMQ = this; }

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

void PubMQ::startQueue(PubPublisher &consumer) {
  try {
    consumer.init();
    std::unique_lock<std::mutex> guard(iv_PubMQLock);
    start_ = true;
    iv_PubMQ_CV.notify_all();
    for (;;) {
      iv_PubMQ_CV.wait(guard, [this] { return !iv_PubMQ.empty() || stop_; });
      publisher_trace("PubMQ::startQueue() work started");
      while (!iv_PubMQ.empty()) {
        void *item = iv_PubMQ.front();
        iv_PubMQ.pop_front();
        guard.unlock();
        consumer.publish(item);
        guard.lock();
      }
      if (stop_) break;
    }
    guard.unlock();
    consumer.destroy();
    guard.lock();
    start_ = false;
    iv_PubMQ_CV.notify_all();
  } catch (const PubError &error) {
    publisher_syslog(error);
    consumer.destroy();
    std::lock_guard<std::mutex> guard(iv_PubMQLock);
    error_ = true;
    iv_PubMQ_CV.notify_all();
  }
}

bool PubMQ::enqueue(void *item) {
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
  bool accepted = !error_;
  if (accepted) {
    if (iv_PubMQ.empty()) iv_PubMQ_CV.notify_all();
    iv_PubMQ.push_back(item);
  } else {
    publisher_trace("PubMQ::enqueue(error) publisher disabled");
  }
  publisher_trace("PubMQ::enqueue(end)");
  return accepted;
}
