/*
 * Passes engine events to the publisher thread through a bounded queue and keeps the publisher
 * mask. startPublish prepares the agent and runs the queue on it, publish adds copies, and
 * stopPublish ends the queue with a null item. The mask and the stop flag share iv_PubLock, and
 * getPublishers waits on them until either is set.
 */
#include "event/publisher/TolvaPublisher.h"

#include <string>
#include <utility>

#include "event/publisher/PubAgent.h"
#include "event/publisher/PubDVSAccess.h"
#include "event/publisher/PubError.h"
#include "event/publisher/PublisherSupport.h"
#include "grindle/stream/ZelStream.h"

TolvaPublisher *gpPubM = nullptr;

namespace {

// The "(start)" and "(end)" trace lines of an operation.
class Traced {
 public:
  explicit Traced(const char *operation) : operation_(operation) { line("(start)"); }
  // As a destructor it writes the end line on early returns and exceptions too.
  ~Traced() { line("(end)"); }
  Traced(const Traced &) = delete;
  Traced &operator=(const Traced &) = delete;

 private:
  void line(const char *suffix) {
    if (publisher_traceOn()) publisher_trace((std::string(operation_) + suffix).c_str());
  }
  // Only the pointer is kept, so the text must outlive the object; the callers pass string
  // literals.
  const char *operation_;
};

}  // namespace

TolvaPublisher::TolvaPublisher(KARVQ *karvQ, size_t queueBytes) : iv_karvQ(karvQ), iv_queueBytes(queueBytes) {
  Traced traced("TolvaPublisher::TolvaPublisher");
  publisher_open_catfile();
  iv_pubMQ = std::make_unique<PubMQ>(PubMQBound{queueBytes, PubMQBound::Full::DROP});
  zel_init();
}

TolvaPublisher::~TolvaPublisher() {
  Traced traced("TolvaPublisher::~TolvaPublisher");
  iv_pubMQ.reset();
  zel_destroy();
}

void TolvaPublisher::startPublish() {
  Traced traced("TolvaPublisher::startPublish");
  PubAgent &agent = PubAgent::instance();
  // The agent gets its references before startQueue, which keeps this thread until the queue ends.
  agent.setKARVQ(iv_karvQ);
  agent.setTolvaPublisher(this);
  iv_pubMQ->startQueue(agent);
}

void TolvaPublisher::publish(const void *eventVector) {
  Traced traced("TolvaPublisher::publish");
  if (iv_pubMQ == nullptr) return;
  auto access = std::make_unique<PubDVSAccess>();
  if (access->createDVSAccess(eventVector) != 0) {
    publisher_trace("TolvaPublisher::publish() Event ignored.");
    return;
  }
  // A refused copy (the queue has failed or is full) is the caller's to free: deleted here.
  const size_t bytes = queuedBytes(*access);
  // The size is taken beforehand because the consumer may already be using an accepted copy when
  // enqueue returns; release() gives up the pointer without touching the object.
  if (iv_pubMQ->enqueue(access.get(), bytes)) {
    access.release();
  } else if (!iv_pubMQ->failed() && iv_dropped++ == 0) {
    // The old count is 0 for the first drop alone, so the warning appears once while later drops
    // are just counted. A failed queue is tested first and adds nothing to the count.
    publisher_trace("TolvaPublisher::publish() event queue full: events are dropped");
    publisher_syslog(PubError(0, "Warning: the publisher's event queue is full (" + std::to_string(iv_queueBytes) +
                                     " bytes); events are dropped until it has room"));
  }
}

size_t TolvaPublisher::queuedBytes(const PubDVSAccess &access) {
  // A list entry: two links and the item with its units.
  return access.footprint() + zel_heapBlockBytes(2 * sizeof(void *) + sizeof(std::pair<void *, size_t>));
}

void TolvaPublisher::stopPublish() {
  Traced traced("TolvaPublisher::stopPublish");
  {
    // The flag is raised before the null item is queued: a thread still waiting in getPublishers
    // for a mask must wake first, or it could never get to that item.
    std::lock_guard<std::mutex> guard(iv_PubLock);
    iv_stopRequested = true;
    iv_Pub_CV.notify_all();
  }
  iv_pubMQ->enqueue(nullptr);
}

void TolvaPublisher::registerCallback(TOLVA_KARV_PUB *bridge) {
  Traced traced("TolvaPublisher::registerCallback");
  if (bridge == nullptr) return;
  bridge->registerPub(this);
  iv_karv = bridge;
  PubAgent::instance().setKARV(bridge);
}

void TolvaPublisher::setPublishers(int32_t publishers) {
  Traced traced("TolvaPublisher::setPublishers");
  std::lock_guard<std::mutex> guard(iv_PubLock);
  // -1 means that no mask is set yet, the only state in which getPublishers waits. Notifying
  // before the assignment is sound, since a woken thread needs the lock held here and so sees the
  // new value.
  if (iv_publishers == -1) iv_Pub_CV.notify_all();
  iv_publishers = publishers;
}

int32_t TolvaPublisher::getPublishers() {
  Traced traced("TolvaPublisher::getPublishers");
  std::unique_lock<std::mutex> guard(iv_PubLock);
  iv_Pub_CV.wait(guard, [this] { return iv_publishers != -1 || iv_stopRequested; });
  // A mask that was set is returned even after a stop request.
  return iv_publishers == -1 ? 0 : iv_publishers;
}
