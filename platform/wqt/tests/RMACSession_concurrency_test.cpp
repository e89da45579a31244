/*
 * Exercises a session while its dispatch thread is running: blocking calls from inside an event
 * callback, blocking calls from several worker threads while events arrive, and deletion of a
 * command group whose completion is still being processed. The fixture supplies the fake server,
 * two resources and the session, and each test starts the dispatch thread itself. Tallies, atomics
 * and sync order the test thread against the dispatch thread in place of sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/tests/ClientFixture.h"

namespace dorv_wqt {
namespace {

using Dispatch = ClientFixture;

// On the dispatch thread a blocking submitRequest is refused with an error (never a
// deadlock), while the blocking mc_*_bp_1 calls still work there.
TEST_F(Dispatch, BlockingSubmitOnTheDispatchThreadIsRefusedAndBlockingCallsWork) {
  dispatch();
  struct Cb : RMACEventCallbackV1 {
    RMACSessionV1 *session = nullptr;
    zv_resource_handle_t handle{};
    int refused = -1;
    uint32_t answered = 0;
    // Starts nonzero because the test expects 0, so a query that fails or does not run shows up.
    uint32_t queried = 0xffffffff;
    Tally tally;
    int handleCallback(RMACResponseBaseV1 *) override {
      if (tally.count() == 0) {
        RMACResetRequestV1 request(handle, nullptr);
        RMACResetResponseV1 response;
        refused = session->submitRequest(&request, &response);
        answered = static_cast<mc_rsrc_hndl_rsp_t *>(response.getResponse())->mc_error.mc_errnum;
        mc_query_rsp_t *query = nullptr;
        uint32_t count = 0;
        if (mc_query_p_handle_bp_1(session, &query, &count, &handle, nullptr, 0) == 0) {
          queried = query->mc_error.mc_errnum;
          mc_free_response_1(query);
        }
      }
      // Added after the fields are written, so a test thread released by waitFor(1) sees them
      // complete. It also keeps later events from repeating the calls.
      tally.add();
      return 0;
    }
  } cb;
  cb.session = session.get();
  cb.handle = r1;
  // Nothing is reported in this test, so the event it waits for has to come from the immediate
  // evaluation.
  RMACEventRegHandleRequestV1 reg(MC_REG_OPTS_IMMED_EVAL, r1, nullptr, 0, "OpState!=OpState@P", nullptr, &cb);
  RMACRegistrationResponseV1 response;
  ASSERT_EQ(0, session->submitRequest(&reg, &response));
  ASSERT_TRUE(cb.tally.waitFor(1));
  EXPECT_EQ(static_cast<int>(MC_ERR_DISPATCH_THREAD), cb.refused);
  EXPECT_EQ(MC_ERR_DISPATCH_THREAD, cb.answered);
  EXPECT_EQ(0u, cb.queried);
  // The fixture's thread is already dispatching, so a second dispatcher is turned away.
  EXPECT_EQ(static_cast<int>(MC_ERR_DISPATCH_THREAD), session->dispatchAndStay());
}

// Blocking calls from several threads while events flow on the dispatch thread.
TEST_F(Dispatch, BlockingCallsFromManyThreadsWhileEventsFlow) {
  dispatch();
  struct Cb : RMACEventCallbackV1 {
    std::atomic<int> events{0};
    int handleCallback(RMACResponseBaseV1 *) override {
      ++events;
      return 0;
    }
  } cb;
  RMACEventRegSelectRequestV1 reg(0, "VEK.Test", "", nullptr, 0, "OpState!=OpState@P", nullptr, &cb);
  RMACRegistrationResponseV1 regResponse;
  ASSERT_EQ(0, session->submitRequest(&reg, &regResponse));
  constexpr int threads = 4, rounds = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        // Threads 1 and 3 change r1, 0 and 2 change r2, each alternating 1 and 2. Two threads may
        // report the same value in a row, so the number of events is not fixed and is only checked
        // to be above zero.
        server.report(t % 2 ? r1 : r2, {uintAttr("OpState", static_cast<uint32_t>(i % 2 + 1))});
        RMACOnlineRequestV1 request(r1, nullptr, 0, nullptr);
        RMACOnlineResponseV1 response;
        if (session->submitRequest(&request, &response) != 0 ||
            static_cast<mc_rsrc_hndl_rsp_t *>(response.getResponse())->mc_error.mc_errnum != 0) {
          ++failures;
        }
      }
    });
  }
  for (auto &w : workers) w.join();
  sync();
  EXPECT_EQ(0, failures.load());
  EXPECT_GT(cb.events.load(), 0);
  RMACUnregEventRequestV1 unreg(regResponse.getRegistration()->mc_registration_id);
  RMACUnregEventResponseV1 unregResponse;
  ASSERT_EQ(0, session->submitRequest(&unreg, &unregResponse));
  const int seen = cb.events.load();
  // 7 differs from the 1 and 2 reported before, so it is a real change, and the sync after it lets
  // a stray event reach the callback before the counts are compared.
  server.report(r1, {uintAttr("OpState", 7)});
  sync();
  EXPECT_EQ(seen, cb.events.load());
}

// A group deleted on another thread while its completion callback runs: the delete returns
// only after the processing has returned.
TEST_F(Dispatch, GroupDeletedOnAnotherThreadWaitsForItsProcessing) {
  dispatch();
  struct Completion : RMACCompletionCallbackV1 {
    Tally started;
    std::atomic<bool> finished{false};
    int handleCallback(RMACResponseBaseV1 *r) override {
      started.add();
      RMACCompletionCallbackV1::handleCallback(r);
      finished = true;
      return 0;
    }
  } completion;
  struct Slow : RMACHandleResponseV1 {
    Tally *deleting = nullptr;
    int processResponse() override {
      // Holds the processing until the test thread is about to delete the group; otherwise the
      // callback could finish first and the delete would have nothing to wait for.
      deleting->waitFor(1);
      return RMACHandleResponseV1::processResponse();
    }
  } response;
  Tally deleting;
  response.deleting = &deleting;
  auto *group = new RMACCommandGroupV1(session.get(), MC_CMD_GRP_OPTS_NONE);
  RMACResetRequestV1 request(r1, nullptr);
  ASSERT_EQ(0, session->submitRequest(group->getIndex(), &request, &response));
  ASSERT_EQ(0, session->sendCommandGroup(group->getIndex(), &completion));
  ASSERT_TRUE(completion.started.waitFor(1));
  // Has to come before the delete, which blocks until the callback returns while the callback
  // waits for this.
  deleting.add();
  delete group;
  EXPECT_TRUE(completion.finished.load());
}

}  // namespace
}  // namespace dorv_wqt
