#pragma once
// The engine work queue: the daemon's single way into the automation engine. Any thread
// queues work items; the engine queue thread runs them in order, one engine sequence per
// batch, then destroys the model objects whose destruction waited for the batch. Inline
// invocations make one engine call on the calling thread.
//
// Until the engine bridge exists the queue thread only announces itself (gKARVQ) and leaves
// the queue disabled: enqueue destroys what it is given and invokeKARV answers RC_NOGO.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "daemon/engineq/KarvBridge.h"
#include "daemon/model/EngineQueue.h"
#include "daemon/model/KarvCalls.h"
#include "daemon/model/ResList.h"
#include "platform/base/ThreadSafety.h"

class ResBase;
class ResWork;
class Root;

class KARVQ final : public EngineQueue {
 public:
  // How the queue pauses between its checks for the engine program (seconds).
  using Pause = std::function<void(unsigned seconds)>;
  // Makes the engine bridge on the queue thread; none while no bridge is built.
  using BridgeFactory = std::function<std::unique_ptr<KarvBridge>()>;

  // Whether the engine file is loaded, asked before a tree is defined; none counts as loaded.
  using EngineFileLoaded = std::function<bool()>;

  explicit KARVQ(EngineFileLoaded engineFileLoaded = {});
  ~KARVQ();
  KARVQ(const KARVQ &) = delete;
  KARVQ &operator=(const KARVQ &) = delete;

  // Replaces the pause (tests); unset, the calling thread sleeps.
  void setPause(Pause pause);
  static void setBridgeFactory(BridgeFactory factory);
  // The central object, whose check of an order comes before its target's (none: only the
  // target checks).
  void setCentralObject(ResBase *central) { its_Central = central; }

  // Body of the engine queue thread. Without a bridge factory it sets gKARVQ and returns
  // with the queue disabled; otherwise it makes the bridge, enables the queue and serves
  // it until stopQueue.
  void startQueue();
  // Ends the serving loop of startQueue after the batch in progress.
  void stopQueue();

  void enqueue(ResWork *item, bool locked) override;
  bool dequeue(ResWork *item);
  // Refused at once (RC_NOGO) while the queue is off or the engine program failed; the
  // call's owned arguments are destroyed then.
  KARV_RC invokeKARV(karv_calls_t call, bool inlineSequence, const KarvArgs &args = {}) override;
  // Validates the engine's orders (Action pointers) and sends the valid ones in command
  // groups on the daemon's WQT session, emptying the list. A refusal opens a sequence
  // whose end may leave new orders in the list; they are handled in the same call.
  void processActions(std::list<void *> &actions);
  // Defers the destruction of `object` to the end of the calling thread's current engine
  // call or batch.
  void deleteMe(ResBase *object) override;

  void activate() { its_Enabled.store(true); }
  void setStarted(bool validDeck) { its_validDeck.store(validDeck); }
  bool enabled() const override { return its_Enabled.load(); }
  // Work items waiting for the queue thread.
  size_t pending();
  // What waits for the queue thread, in order: each item's target, reason and first
  // parameter (diagnostics and tests).
  struct QueuedWork {
    ResBase *target;
    int reason;
    workparm_t parm;
  };
  std::vector<QueuedWork> queuedWork();
  // What the queue thread has finished: batches (each with its sequence ended and its orders
  // handled) and the work items they ran; benches and tests wait on them.
  struct Served {
    uint64_t batches;
    uint64_t items;
  };
  Served served() const { return {batchesServed_.load(), itemsServed_.load()}; }
  // Waits until served().items reaches `items`, at most `bound`; whether it did.
  bool awaitServed(uint64_t items, std::chrono::milliseconds bound);
  // The work items queued and not taken back; once served().items reaches it, no queued
  // item holds a reference any more.
  uint64_t itemsQueued() const { return itemsQueued_.load(); }
  // Serves the queue with this bridge on the calling thread (what startQueue does once it
  // has made the bridge); for the bridge's own start and for tests.
  void serve(std::unique_ptr<KarvBridge> bridge);

  // Tree protocol of one model change: lock the trees that the change touches, then tell
  // the engine what became of them. informKARV releases the list's references and empties
  // it; LockTrees that refuses releases them too and empties the list.
  bool LockTrees(ResList &trees);
  void informKARV(ResList &trees, bool changed) override;
  // Waits (DaemonTimings::engineFileChecks checks, engineFilePause apart) for the engine
  // program before a tree is defined; never holds a lock the engine queue thread may need.
  void waitForLogicDeck() override;

 private:
  // RC_NOGO goes to the system log; anything worse stops the daemon unless `mayFail` (the
  // engine program run by EXECUTE_WORK_ITEM, whose result is its caller's to judge).
  void reportResult(KARV_RC rc, int call, bool mayFail, unsigned line);
  void emptyDeleteList();
  void endOpenSequence(std::list<void *> *actions);
  // End of a batch on the calling thread: the open sequence with its orders, then the
  // delete list.
  void endBatch();
  // A tree just defined or changed is verified; problems found are handed to the root,
  // which is then processed once more.
  KARV_RC verifyTree(Root *root);
  // What a refused invocation owned, destroyed.
  void discardArguments(karv_calls_t call, const KarvArgs &args);
  // An order the central object and its target both accept.
  bool actionAccepted(void *action);
  // Orders an inline sequence left in the engine: the queue thread collects them.
  void wakeForOrders();

  const EngineFileLoaded engineFileLoaded_;
  std::atomic<bool> its_validDeck{true};
  std::atomic<bool> its_Enabled{false};
  dorv_base::AnnotatedMutex its_KARVQ_Lock;
  std::list<ResWork *> its_KARVQ GUARDED_BY(its_KARVQ_Lock);
  std::condition_variable its_KARVQ_CV;
  bool stopRequested_ GUARDED_BY(its_KARVQ_Lock) = false;
  bool ordersWaiting_ GUARDED_BY(its_KARVQ_Lock) = false;
  std::unique_ptr<KarvBridge> bridge_;
  std::atomic<uint64_t> batchesServed_{0};
  std::atomic<uint64_t> itemsServed_{0};
  dorv_base::AnnotatedMutex servedLock_;
  std::condition_variable servedCV_;
  std::atomic<uint64_t> itemsQueued_{0};
  ResBase *its_Central = nullptr;
  dorv_base::AnnotatedMutex pauseLock_;
  Pause pause_ GUARDED_BY(pauseLock_);
  // Serialises the notifications of informKARV, including their waits for the engine
  // program; no engine thread ever takes it.
  dorv_base::AnnotatedMutex notifyLock_;
};

extern KARVQ *gpKARVQ;
// The engine queue is ready (set by the engine queue thread).
extern std::atomic<bool> gKARVQ;
