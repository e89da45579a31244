// The checks read and change the flags of a resource and its floating siblings, each under
// its own lock, while observed states, a sibling's outstanding online and the node's
// exclusion change on another thread: every order gets one of the answers those states
// allow, and nothing races (the thread-sanitizer build runs this).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "daemon/model/tests/ActionCheckWorld.h"

namespace {

using ActionChecksRacing = ActionCheckWorld;

TEST_F(ActionChecksRacing, ObservedStatesMeanwhileLeaveOneOfTheirAnswers) {
  World w = floatingWorld();
  countRefs = false;  // the observed states queue reports, each holding the resource
  std::atomic<bool> done{false};
  std::thread observer([&] {
    for (int i = 0; i < 2000; ++i) {
      w.sibling->setState(i % 2 == 0 ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE);
      {
        std::lock_guard<std::mutex> guard(w.sibling->its_Lock);
        w.sibling->its_OnlineSent = i % 3 == 0;
      }
      w.r->setState(i % 5 == 0 ? WQT_OPSTATE_PENDING_ONLINE : WQT_OPSTATE_OFFLINE);
      w.node->its_Excluded = i % 7 == 0;
    }
    done = true;
  });
  const std::set<int> allowed{ACCEPTED, CONSTITUENT_ACTIVE_RC, NOOP_RC, NODE_EXCLUDED_RC};
  int checks = 0;
  while (!done.load() || checks == 0) {
    const int code = check(w.target, ACT_SEND_ONLINE, false);
    EXPECT_TRUE(allowed.count(code) == 1) << "code " << code;
    ++checks;
  }
  observer.join();
}

}  // namespace
