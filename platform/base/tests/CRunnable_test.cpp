/*
 * Runs a thread wrapper through a subclass whose overrides append to a vector as the thread enters
 * them. The test thread reads that vector only after join(), which is what makes the unlocked
 * access sound. Covered are a start from the subclass constructor, an object never started, an
 * exception leaving run(), and a detached thread, which has no join to wait on and so reports
 * through a mutex and condition variable.
 */
#include "platform/base/CRunnable.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records what its thread saw, in order.
class Recorder : public dorv_base::CRunnable {
 public:
  Recorder(int blockSignals, bool throwInRun, bool startNow)
      : CRunnable(0, blockSignals, 0, 0), field_(42), throwInRun_(throwInRun) {
    // In the constructor body both const fields are set and the object is already a Recorder, so
    // the new thread reaches these overrides and reads field_ as 42.
    if (startNow) {
      EXPECT_EQ(start(), 0);
    }
  }
  // The thread uses the members, so they must outlive it; after an earlier join() this one just
  // gives EINVAL.
  ~Recorder() override { join(); }
  std::vector<std::string> events;  // written by the thread, read after join()
  int seenField = 0;
  bool termBlocked = false;

 protected:
  void handleSyncSignals() override { events.push_back("signals"); }
  void run() override {
    events.push_back("run");
    seenField = field_;
    sigset_t mask;
    // With a null new set the mask is only read, not changed.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    termBlocked = sigismember(&mask, SIGTERM) == 1;
    if (throwInRun_) throw std::runtime_error("lost the registry");
  }
  void handleException(std::exception_ptr error) override {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception &e) {
      events.push_back(std::string("exception ") + e.what());
    }
  }

 private:
  const int field_;
  const bool throwInRun_;
};

}  // namespace

TEST(CRunnable, SubclassStartsTheThreadOnceItsFieldsAreSet) {
  Recorder r(0, false, true);
  EXPECT_EQ(r.start(), EALREADY);
  ASSERT_EQ(r.join(), 0);
  EXPECT_EQ(r.join(), EINVAL);
  EXPECT_EQ(r.seenField, 42);
  EXPECT_EQ(r.events, (std::vector<std::string>{"signals", "run"}));
  EXPECT_FALSE(r.termBlocked);
}

TEST(CRunnable, BaseConstructorNeverStartsTheThread) {
  Recorder r(0, false, false);
  EXPECT_FALSE(r.isStarted());
  EXPECT_EQ(r.join(), EINVAL);
  EXPECT_TRUE(r.events.empty());
}

TEST(CRunnable, ExceptionsGoToHandleExceptionAndSignalsCanBeBlocked) {
  Recorder r(1, true, true);
  ASSERT_EQ(r.join(), 0);
  EXPECT_TRUE(r.termBlocked);
  EXPECT_EQ(r.events, (std::vector<std::string>{"signals", "run", "exception lost the registry"}));
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGTERM), 0) << "the starting thread's mask is restored";
}

TEST(CRunnable, DetachedThreadRunsAndCannotBeJoined) {
  struct Detached : dorv_base::CRunnable {
    Detached() : CRunnable(64 * 1024, 0, 1, 0) { start(); }
    void run() override {
      std::lock_guard<std::mutex> l(lock);
      ran = true;
      done.notify_all();
    }
    std::mutex lock;
    std::condition_variable done;
    bool ran = false;
  };
  // A detached thread's object must outlive it: this one lives as long as the process.
  static Detached *d = new Detached;
  EXPECT_EQ(d->join(), EINVAL);
  std::unique_lock<std::mutex> l(d->lock);
  // The predicate covers a thread that finished before the wait began: ran is already true, and no
  // notification is needed.
  EXPECT_TRUE(d->done.wait_for(l, std::chrono::seconds(10), [&] { return d->ran; }));
}
