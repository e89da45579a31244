// Dispatch on two threads per process, as the daemon runs it: notifications arrive one at
// a time and in order, and pings are answered while a callback runs.
#include <thread>

#include "platform/gs/tests/ClientFixture.h"

namespace dorv_gs::testing {
namespace {

// A process: its controller and the two threads that dispatch for it until it is lost.
struct Process {
  // Responsiveness is set before initialize. The checks are EXPECT because ASSERT returns from its
  // function and cannot be used in a constructor.
  Process(LocalGroupServices &services, NodeNumber node, const ha_gs_responsiveness_t &responsiveness = {})
      : controller(0x3000f, services.connect(node)) {
    EXPECT_EQ(controller.setResponsiveness(responsiveness), HA_GS_OK);
    EXPECT_EQ(controller.initialize(), HA_GS_OK);
  }
  // Kept apart from the constructor so that a test can first build its providers and set onPhase;
  // from here on callbacks may run on either thread.
  void startDispatching() {
    for (auto &t : threads)
      t = std::thread([this] {
        // The loop ends when dispatch stops answering HA_GS_OK, which happens once the node is
        // taken down.
        while (controller.dispatch(HA_GS_BLOCKING) == HA_GS_OK) {
        }
      });
  }
  // Waits for both threads, so a test must call nodeDown for the node before the process goes out
  // of scope, or the join would not return. The threads are finished before the controller they
  // use is destroyed.
  ~Process() {
    for (auto &t : threads)
      if (t.joinable()) t.join();
  }
  GSController controller;
  std::thread threads[2];
};

// Works on a copy taken under the recorder's lock, so it may run while callbacks add more.
// Matching the request as well keeps approvals of joins out of a count of messages.
size_t countOf(Recorder &r, ha_gs_notification_type_t type, ha_gs_request_t request) {
  size_t n = 0;
  for (const ha_gs_notification_t &x : r.seen()) n += x.gs_notification_type == type && x.gs_request_type == request;
  return n;
}

TEST(DispatchConcurrencyTest, TwoPhaseProtocolsArriveInOrderOnTwoThreadsPerProcess) {
  LocalGroupServices services;
  constexpr int messages = 40;
  {
    Process p1(services, 1), p2(services, 2), p3(services, 3);
    // With HA_GS_VOTE_CONTINUE a provider continues in phase 1 and approves in phase 2, so each
    // protocol has exactly two phases. Declared after the processes, the providers are destroyed
    // first, and their destructors stop deliveries while the threads may still exist.
    TestProvider m1(p1.controller, 1, HA_GS_VOTE_CONTINUE), m2(p2.controller, 2, HA_GS_VOTE_CONTINUE),
        m3(p3.controller, 3, HA_GS_VOTE_CONTINUE);
    for (Process *p : {&p1, &p2, &p3}) p->startDispatching();
    ASSERT_EQ(m1.joinGroup(), HA_GS_OK);
    ASSERT_EQ(m2.joinGroup(), HA_GS_OK);
    ASSERT_EQ(m3.joinGroup(), HA_GS_OK);
    // Waits for the full membership and for the last join to end, so that every message below goes
    // to all three members.
    ASSERT_TRUE(services.waitUntil(
        [](const GroupMachine &m) { return m.members(1, "VEK.Ombrel").size() == 3 && !m.protocolRunning(1, "VEK.Ombrel"); },
        std::chrono::seconds(10)));

    char text[] = "replicated update";
    ha_gs_provider_message_t message{static_cast<int32_t>(sizeof text), text};
    size_t before = countOf(m1.recorder, HA_GS_APPROVED_NOTIFICATION, HA_GS_PROVIDER_MESSAGE);
    // Each message waits for the end of the previous protocol, so 40 protocols run one after
    // another, and each member should see 40 times 3, or 120, message notifications.
    for (int i = 0; i < messages; ++i) {
      ASSERT_EQ(m1.send_message(message, HA_GS_N_PHASE, 180), HA_GS_OK);
      ASSERT_TRUE(services.waitUntil([](const GroupMachine &m) { return !m.protocolRunning(1, "VEK.Ombrel"); },
                                     std::chrono::seconds(10)));
    }
    for (TestProvider *m : {&m1, &m2, &m3}) {
      std::vector<ha_gs_notification_t> seen;
      // A protocol that has ended in the machine may still have notifications on their way to a
      // member, so each recorder is waited for separately.
      auto done = [&] { return countOf(m->recorder, HA_GS_APPROVED_NOTIFICATION, HA_GS_PROVIDER_MESSAGE) == before + messages; };
      // Each round waits for one notification more than the last. Arrivals between the count and
      // the check do no harm, as waitFor then returns at once.
      for (size_t n = m->recorder.seen().size(); !done(); ++n) ASSERT_TRUE(m->recorder.waitFor(n + 1));
      seen = m->recorder.seen();
      // Every message protocol reads phase 1, phase 2, approval, one after another.
      uint32_t expectedPhase = 1;
      for (const ha_gs_notification_t &n : seen) {
        // Join notifications are skipped; their number differs by member, since later joiners miss
        // the earlier joins.
        if (n.gs_request_type != HA_GS_PROVIDER_MESSAGE) continue;
        // expectedPhase goes 1, 2, 3, where 3 stands for the approval being due, and then back to
        // 1. A lost, repeated or swapped notification breaks the cycle.
        if (expectedPhase <= 2) {
          EXPECT_EQ(n.gs_notification_type, HA_GS_N_PHASE_NOTIFICATION);
          EXPECT_EQ(n.gs_phase_number, expectedPhase);
          ++expectedPhase;
        } else {
          EXPECT_EQ(n.gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
          expectedPhase = 1;
        }
      }
      // Set by Inside when a second callback of the provider starts before the first has returned.
      EXPECT_FALSE(m->overlapped);
    }
    // Taking nodes down one by one can start failure leaves among the survivors. A vote cast then
    // may meet services already lost and fail the EXPECT in nPhaseCb, so voting stops first.
    for (TestProvider *m : {&m1, &m2, &m3}) m->stopVoting = true;
    for (NodeNumber node : {1u, 2u, 3u}) services.nodeDown(node);
  }
}

TEST(DispatchConcurrencyTest, APingIsAnsweredWhileACallbackRuns) {
  LocalGroupServices services;
  ha_gs_group_attributes_t unlimited = groupAttributes();
  // The join of m2 stays open while the clock is moved by minutes, so a voting limit must not end
  // it.
  unlimited.gs_time_limit = 0;
  {
    Process p1(services, 1, {HA_GS_PING_RESPONSIVENESS, 300, 180, 0});
    Process p2(services, 2);
    // With HA_GS_NULL_VOTE the callbacks do not vote; the test's own thread casts every vote when
    // it is ready.
    TestProvider m1(p1.controller, 1, HA_GS_NULL_VOTE), m2(p2.controller, 2, HA_GS_NULL_VOTE);
    m1.setGroupAttributes(unlimited);
    m2.setGroupAttributes(unlimited);
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool inCallback = false, release = false;
    m1.onPhase = [&](const ha_gs_notification_t &n) {
      // Lets m1's own join through, so only the phase of m2's join blocks here.
      if (n.gs_changing_members != ha_gs_membership_t{ha_gs_make_provider(2, 2)}) return;
      std::unique_lock lock(gateMutex);
      inCallback = true;
      gateChanged.notify_all();
      // Keeps one of p1's two dispatch threads inside the callback; the wait gives up gateMutex,
      // so the test can take it.
      gateChanged.wait(lock, [&] { return release; });
    };
    p1.startDispatching();
    p2.startDispatching();
    ASSERT_EQ(m1.joinGroup(), HA_GS_OK);
    // nPhaseCb records before it calls onPhase or votes, so the first notification means that
    // phase 1 is open for the vote.
    ASSERT_TRUE(m1.recorder.waitFor(1));
    ASSERT_EQ(m1.vote(HA_GS_VOTE_APPROVE, HA_GS_VOTE_REJECT, nullptr, nullptr), HA_GS_OK);
    ASSERT_TRUE(m1.recorder.waitFor(2));

    ASSERT_EQ(m2.joinGroup(), HA_GS_OK);
    {
      std::unique_lock lock(gateMutex);
      ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(10), [&] { return inCallback; }));
    }
    // The first ping falls due at 300 s. Unanswered, the next deadline would be 300 + 180 = 480 s;
    // answered, it is the next ping at 300 + 300 = 600 s.
    services.advanceTime(std::chrono::seconds(300));
    // Answered by the other dispatch thread: the next deadline is the next ping, not the answer's.
    ASSERT_TRUE(services.waitUntil([](const GroupMachine &m) { return m.nextDeadline() == Millis(600000); },
                                   std::chrono::seconds(10)));
    services.advanceTime(std::chrono::seconds(500));  // past the answer's limit (480 s), before the next ping
    {
      std::lock_guard lock(gateMutex);
      release = true;
      gateChanged.notify_all();
    }
    ASSERT_EQ(m1.vote(HA_GS_VOTE_APPROVE, HA_GS_VOTE_REJECT, nullptr, nullptr), HA_GS_OK);
    ASSERT_TRUE(m2.recorder.waitFor(1));
    ASSERT_EQ(m2.vote(HA_GS_VOTE_APPROVE, HA_GS_VOTE_REJECT, nullptr, nullptr), HA_GS_OK);
    ASSERT_TRUE(services.waitUntil([](const GroupMachine &m) { return m.members(1, "VEK.Ombrel").size() == 2; },
                                   std::chrono::seconds(10)));
    for (TestProvider *m : {&m1, &m2}) {
      // m1 sees phase 1 and approval of both joins, which makes 4; m2 sees only its own join,
      // which makes 2.
      ASSERT_TRUE(m->recorder.waitFor(m == &m1 ? 4 : 2));
      for (const ha_gs_notification_t &n : m->recorder.seen())
        EXPECT_NE(n.gs_summary_code, HA_GS_RESPONSIVENESS_NO_RESPONSE);
    }
    // Ends the dispatch loops, which the destructors of the processes wait for.
    services.nodeDown(1);
    services.nodeDown(2);
  }
}

}  // namespace
}  // namespace dorv_gs::testing
