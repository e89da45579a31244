/*
 * Runs queued work items on one serving thread and makes engine calls, through the bridge, for
 * whichever thread asks. serve drains the queue in batches: the engine calls of a batch share one
 * open sequence, endBatch closes it and handles the orders it yields, and only then are deferred
 * objects destroyed. An inline call has a sequence of its own and leaves its orders to the serving
 * thread. The queue lock is released while items run, because they may queue more work; the
 * open-sequence flag and the delete list belong to each thread separately.
 */
#include "daemon/engineq/KARVQ.h"

#include <chrono>
#include <thread>
#include <vector>

#include "daemon/model/ResBase.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Root.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelSysMsg.h"
#include "daemon/support/OmbrelTrace.h"

KARVQ *gpKARVQ = nullptr;
std::atomic<bool> gKARVQ{false};

namespace {

// The bridge factory, made on first use: a bridge may install itself while the process's
// objects are being made.
struct FactorySlot {
  dorv_base::AnnotatedMutex lock;
  KARVQ::BridgeFactory factory GUARDED_BY(lock);
};
FactorySlot &factorySlot() {
  static FactorySlot slot;
  return slot;
}

// Per thread: an engine sequence begun and not yet ended, and the objects whose
// destruction waits for the end of the thread's engine call or batch.
thread_local bool sInSequence = false;
thread_local std::vector<ResBase *> sDeleteList;

}  // namespace

KARVQ::KARVQ(EngineFileLoaded engineFileLoaded) : engineFileLoaded_(std::move(engineFileLoaded)) {}

KARVQ::~KARVQ() {
  std::list<ResWork *> left;
  {
    dorv_base::MutexLock guard(its_KARVQ_Lock);
    left.swap(its_KARVQ);
  }
  // Items that were never run still hold the reference taken in enqueue, so it is given back
  // before the item is deleted.
  for (ResWork *item : left) {
    item->decRef(false);
    delete item;
  }
}

void KARVQ::setPause(Pause pause) {
  dorv_base::MutexLock guard(pauseLock_);
  pause_ = std::move(pause);
}

void KARVQ::setBridgeFactory(BridgeFactory factory) {
  FactorySlot &slot = factorySlot();
  dorv_base::MutexLock guard(slot.lock);
  slot.factory = std::move(factory);
}

void KARVQ::startQueue() {
  BridgeFactory factory;
  {
    FactorySlot &slot = factorySlot();
    dorv_base::MutexLock guard(slot.lock);
    factory = slot.factory;
  }
  // The factory runs on a copy, outside the slot's lock, so it may itself call setBridgeFactory
  // without blocking on that lock.
  std::unique_ptr<KarvBridge> bridge = factory ? factory() : nullptr;
  if (bridge == nullptr) {
    traceInfo(1, "KARVQ::startQueue no engine bridge: the engine queue stays disabled");
    gKARVQ.store(true);
    return;
  }
  serve(std::move(bridge));
}

void KARVQ::serve(std::unique_ptr<KarvBridge> bridge) {
  // The bridge has to be in place before activate, since other threads use bridge_ as soon as they
  // see the queue enabled.
  bridge_ = std::move(bridge);
  gKARVQ.store(true);
  activate();
  sInSequence = false;
  dorv_base::UniqueMutexLock guard(its_KARVQ_Lock);
  for (;;) {
    while (its_KARVQ.empty() && !ordersWaiting_ && !stopRequested_) its_KARVQ_CV.wait(guard.waitable());
    // A stop request takes effect only when nothing is queued and no orders wait, so work queued
    // before it is still served.
    if (its_KARVQ.empty() && !ordersWaiting_) break;
    const bool collectOrders = ordersWaiting_;
    // Cleared before the batch runs: orders announced while it is running set the flag again and
    // bring another round.
    ordersWaiting_ = false;
    uint64_t items = 0;
    while (!its_KARVQ.empty()) {
      ResWork *item = its_KARVQ.front();
      its_KARVQ.pop_front();
      guard.unlock();
      item->doKARVWork();
      item->decRef(false);
      delete item;
      ++items;
      guard.lock();
    }
    guard.unlock();
    // Orders left by an inline sequence are collected in a sequence of their own when no
    // work item opened one.
    if (collectOrders && !sInSequence) {
      reportResult(bridge_->beginSequence(), START_KARV, false, __LINE__);
      sInSequence = true;
    }
    endBatch();
    // Counted after endBatch, so whoever sees the new totals knows that the batch's sequence has
    // ended and its orders are handled.
    ++batchesServed_;
    itemsServed_ += items;
    {
      dorv_base::MutexLock served(servedLock_);  // a waiter between its check and its wait sees the count
    }
    servedCV_.notify_all();
    guard.lock();
  }
}

bool KARVQ::awaitServed(uint64_t items, std::chrono::milliseconds bound) {
  dorv_base::UniqueMutexLock guard(servedLock_);
  return servedCV_.wait_for(guard.waitable(), bound, [&] { return itemsServed_.load() >= items; });
}

void KARVQ::endBatch() {
  std::list<void *> actions;
  endOpenSequence(&actions);
  if (!actions.empty()) processActions(actions);
  // Last, so that objects whose destruction was deferred while the orders were handled go as well.
  emptyDeleteList();
}

void KARVQ::stopQueue() {
  dorv_base::MutexLock guard(its_KARVQ_Lock);
  stopRequested_ = true;
  its_KARVQ_CV.notify_all();
}

// Takes ownership of the item, which is destroyed at once while the queue is disabled. The
// reference is taken before the item becomes visible, because the serving thread may run it and
// drop that reference right after the push.
void KARVQ::enqueue(ResWork *item, bool locked) {
  if (item == nullptr) return;
  if (!enabled()) {
    delete item;
    return;
  }
  item->upRef(locked);
  dorv_base::MutexLock guard(its_KARVQ_Lock);
  // One wake-up on the change from empty is enough, as the serving thread drains the queue before
  // it waits again. It cannot look at the queue before the push below, since the lock is still
  // held.
  if (its_KARVQ.empty()) its_KARVQ_CV.notify_one();
  its_KARVQ.push_back(item);
  ++itemsQueued_;
}

size_t KARVQ::pending() {
  dorv_base::MutexLock guard(its_KARVQ_Lock);
  return its_KARVQ.size();
}

std::vector<KARVQ::QueuedWork> KARVQ::queuedWork() {
  dorv_base::MutexLock guard(its_KARVQ_Lock);
  std::vector<QueuedWork> work;
  for (ResWork *item : its_KARVQ) work.push_back({item->pCallback, item->reason, item->parm});
  return work;
}

// The result tells whether the queue held anything, not whether the item was found: with A and B
// queued, asking for C removes nothing and returns true, while an empty queue gives false. A found
// item loses its queue reference but is not deleted, so it remains the caller's.
bool KARVQ::dequeue(ResWork *item) {
  if (item == nullptr || !enabled() || !its_validDeck.load()) return true;
  bool found = false;
  bool wasEmpty;
  {
    dorv_base::MutexLock guard(its_KARVQ_Lock);
    wasEmpty = its_KARVQ.empty();
    for (auto it = its_KARVQ.begin(); it != its_KARVQ.end(); ++it) {
      if (*it == item) {
        its_KARVQ.erase(it);
        // Taken back out of the total, so that a waiter comparing it with the served items does
        // not wait for one that will never run.
        --itemsQueued_;
        found = true;
        break;
      }
    }
  }
  if (found) item->decRef(false);
  return !wasEmpty;
}

void KARVQ::reportResult(KARV_RC rc, int call, bool mayFail, unsigned line) {
  if (rc == RC_OK) return;
  // Tested before mayFail, so this result reaches the system log even for calls that are allowed
  // to fail.
  if (rc == RC_NOGO) {
    traceInfo(1, "KARVQ: RC_NOGO from engine call %d", call);
    log_sysmsg(SYSMSG_KARV_NOGO, __FILE__, static_cast<int>(line), "1.0", 1, nullptr, 0, nullptr);
    return;
  }
  if (mayFail) return;
  traceError("KARVQ: engine call %d failed with %d", call, rc);
  die(DIE_INCONSISTENT, line, __FILE__);
}

void KARVQ::endOpenSequence(std::list<void *> *actions) {
  if (!sInSequence) return;
  reportResult(bridge_->endSequence(actions), START_KARV, false, __LINE__);
  sInSequence = false;
}

KARV_RC KARVQ::invokeKARV(karv_calls_t call, bool inlineSequence, const KarvArgs &args) {
  // A queue activated without serving (tests) has no bridge to call either.
  if (!enabled() || !its_validDeck.load() || bridge_ == nullptr) {
    discardArguments(call, args);
    return RC_NOGO;
  }
  // An inline sequence inside a sequence this thread keeps open leaves that one open.
  const bool outerSequence = sInSequence;
  // An inline call always begins a sequence. Otherwise the first call apart from EXECUTE_WORK_ITEM
  // begins one and leaves it open, and later calls on the thread join it until endOpenSequence.
  if (inlineSequence || (!outerSequence && call != EXECUTE_WORK_ITEM)) {
    reportResult(bridge_->beginSequence(), call, false, __LINE__);
    if (!inlineSequence) sInSequence = true;
  }
  std::list<void *> ownActions;
  // Orders are collected here only for EXECUTE_WORK_ITEM outside a sequence; in the other cases
  // they come out when a sequence ends.
  std::list<void *> *actions = (call == EXECUTE_WORK_ITEM && !outerSequence) ? &ownActions : nullptr;
  KARV_RC rc = bridge_->call(call, args, actions);
  reportResult(rc, call, call == EXECUTE_WORK_ITEM, __LINE__);
  if ((call == DEFINE_TREE || call == CHANGE_TREE) && (rc == RC_OK || rc == RC_NOGO))
    rc = verifyTree(static_cast<Root *>(args.a.vp));
  if (inlineSequence) {
    reportResult(bridge_->endSequence(nullptr), call, false, __LINE__);
    sInSequence = outerSequence;
  }
  if (!ownActions.empty()) processActions(ownActions);
  emptyDeleteList();
  // Inside an outer sequence no wake-up is needed, because ending that one collects the orders.
  if (inlineSequence && !outerSequence && bridge_->ordersWaiting()) wakeForOrders();
  return rc;
}

// The result is that of the check itself: the tree is not checked again after the root has dealt
// with its problems, and a failed check hands over none.
KARV_RC KARVQ::verifyTree(Root *root) {
  std::list<void *> problems;
  const KARV_RC rc = bridge_->checkTree(root, problems);
  if (rc != RC_OK || problems.empty()) return rc;
  while (!problems.empty()) {
    root->handleProblem(problems.front());
    problems.pop_front();
  }
  root->processWork(nullptr);
  return rc;
}

void KARVQ::wakeForOrders() {
  dorv_base::MutexLock guard(its_KARVQ_Lock);
  ordersWaiting_ = true;
  its_KARVQ_CV.notify_one();
}

void KARVQ::deleteMe(ResBase *object) {
  dorv_base::MutexLock guard(its_KARVQ_Lock);
  sDeleteList.push_back(object);
}

void KARVQ::emptyDeleteList() {
  // The list is this thread's own: most calls find it empty and need no lock.
  if (sDeleteList.empty()) return;
  std::vector<ResBase *> doomed;
  {
    dorv_base::MutexLock guard(its_KARVQ_Lock);
    // Swapping leaves an empty list behind, so an object deferred by one of the destructors below
    // does not disturb the loop and waits for a later emptying.
    doomed.swap(sDeleteList);
  }
  // Destroyed outside the queue's lock: a destructor may queue work itself. Its event
  // registrations end first, so that no event reaches an object being destroyed.
  for (ResBase *object : doomed) {
    object->unreg();
    delete object;
  }
}

// Returns in either case without saying whether the engine file was loaded. With engineFileChecks
// at 3 and nothing loaded, it checks three times, pauses after each check and then gives up.
void KARVQ::waitForLogicDeck() {
  const DaemonTimings timings = daemonTimings();
  const auto pauseSeconds = static_cast<unsigned>(timings.engineFilePause.count());
  Pause pause;
  {
    dorv_base::MutexLock guard(pauseLock_);
    pause = pause_;
  }
  for (int count = 0; count < timings.engineFileChecks; ++count) {
    if (!engineFileLoaded_ || engineFileLoaded_()) return;
    traceInfo(1, "CMDfns::informKARV LogicDeck not Loaded .. wait 2 secs... wC ount-%d", count);
    if (pause)
      pause(pauseSeconds);
    else
      std::this_thread::sleep_for(timings.engineFilePause);
  }
}
