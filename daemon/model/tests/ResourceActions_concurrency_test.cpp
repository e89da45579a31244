// A resource's action bookkeeping from every thread that changes it at once: sends on the
// test thread (the engine queue's part), answers on the WQT dispatch thread, their hand-over
// on the engine queue thread and observed states from another thread. Each object's flags
// are read and changed under its own lock only, so the thread sanitizer sees no race, and
// every action comes back to the engine once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "daemon/model/tests/ActionFixture.h"
#include "platform/wqt/WqtErrors.h"

namespace {

class ResourceActionsConcurrency : public ActionFixture {};

TEST_F(ResourceActionsConcurrency, AnswersHandOversAndObservedStatesMeetUnderTheResourcesLock) {
  Resource *r = usedResource();
  std::atomic<bool> done{false};
  std::thread observer([&] {
    for (unsigned i = 0; !done.load(); ++i) r->setState(i % 2 == 0 ? WQT_OPSTATE_PENDING_ONLINE : WQT_OPSTATE_OFFLINE);
  });
  constexpr int ROUNDS = 100;
  for (int round = 0; round < ROUNDS; ++round) {
    const ActType kind = round % 3 == 0 ? ACT_SEND_RESET : round % 3 == 1 ? ACT_SEND_ONLINE : ACT_SEND_OFFLINE;
    send(r, kind);
    // A refused online would add the report of its maximum time-out.
    answerLast(kind != ACT_SEND_ONLINE && round % 2 == 1 ? MC_ERR_RM_FAILED : MC_OK);
    if (told(1).size() != 1) {
      ADD_FAILURE() << "round " << round << " is told once";
      break;
    }
  }
  done = true;
  observer.join();
  std::lock_guard<std::mutex> guard(r->its_Lock);
  EXPECT_EQ(r->its_pAction, nullptr);
  EXPECT_EQ(r->its_pReset, nullptr);
}

}  // namespace
