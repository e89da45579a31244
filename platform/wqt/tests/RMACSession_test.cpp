/*
 * Drives a session against the fixture's server object and checks how answers, events and failures
 * come back. A request either goes out alone, where submitRequest returns with its answer in
 * place, or is queued in a command group that sendCommandGroup sends as a whole. With a completion
 * subclass, the answers of a group reach their response objects when the completion calls
 * processResponse on the dispatch thread. Both threads share Recorder logs and Tally counts: the
 * callbacks log first and count afterwards, so a test that has waited on the tally can read the
 * entries. Many of the tests pin down who frees a group, its completion and its responses, and
 * when.
 */
#include "platform/wqt/RMACSessionV1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/tests/ClientFixture.h"

namespace dorv_wqt {
namespace {

using Session = ClientFixture;

// Records every answer it is handed and the thread it ran on.
struct Recorder {
  // Guards writers only. The tests read log directly, which works because they first wait on a
  // Tally, or call sync() or stop(), so that no callback is still adding entries.
  std::mutex lock;
  std::vector<std::string> log;
  void note(const std::string &what) {
    std::lock_guard<std::mutex> guard(lock);
    log.push_back(what);
  }
};

// Per-request callback that logs its name and the error number, for example "cb0:0" for a success.
// The tally is raised last, so a test woken by it finds the entry already in the log.
struct OnlineCb : RMACOnlineCallbackV1 {
  OnlineCb(Recorder &r, Tally &t, std::string n) : rec(r), tally(t), name(std::move(n)) {}
  int handleCallback(RMACResponseBaseV1 *response) override {
    auto *record = static_cast<mc_rsrc_hndl_rsp_t *>(response->getResponse());
    rec.note(name + ":" + std::to_string(record->mc_error.mc_errnum));
    tally.add();
    return 0;
  }
  Recorder &rec;
  Tally &tally;
  std::string name;
};

// Response object for grouped requests. It is reached through the group's processResponse, so its
// entries show when and in which order the group hands out its answers.
struct CountingResponse : RMACHandleResponseV1 {
  CountingResponse(Recorder &r, std::string n) : rec(r), name(std::move(n)) {}
  int processIndividualResponse(mc_rsrc_hndl_rsp_t *record) override {
    rec.note(name + ":" + std::to_string(record->mc_error.mc_errnum));
    // The hook runs after the entry is written, so the log shows this answer even when the hook
    // deletes the group that is delivering it.
    if (onProcess) onProcess();
    return 0;
  }
  Recorder &rec;
  std::string name;
  std::function<void()> onProcess;
};

// The daemon's kind of completion callback: processes its group, then deletes itself.
struct SelfDeletingCompletion : RMACCompletionCallbackV1 {
  SelfDeletingCompletion(Recorder &r, Tally &t) : rec(r), tally(t) {}
  ~SelfDeletingCompletion() override { rec.note("completion deleted"); }
  int handleCallback(RMACResponseBaseV1 *) override {
    rec.note("completion");
    // An answer handled in here may delete the group, so nothing below this call uses the group
    // again.
    getCommandGroup()->processResponse();
    // The reference is copied to a local because the member is gone after delete this. Counting
    // comes last so that a waiter released by the tally also finds "completion deleted" in the
    // log; the Tally itself belongs to the test and outlives this object.
    Tally &t = tally;
    delete this;
    t.add();
    return 0;
  }
  Recorder &rec;
  Tally &tally;
};

// Table test without a dispatch thread: each row builds a request and a matching response, submits
// them on the calling thread and checks the record. The rows run in order against one server, so
// what a row changes, such as the resource added by "define", is there for the later rows.
TEST_F(Session, EveryRequestKindIsAnsweredOnASessionNobodyDispatches) {
  char node1[] = "node1";
  char *nodes[] = {node1};
  char variety[] = "Variety";
  char *classAttr[] = {variety};
  char opstate[] = "OpState";
  char *dyn[] = {opstate};
  char name[] = "Name";
  // One existing and one invalid handle, so that the validate row gets a success and an error in
  // the same answer.
  zv_resource_handle_t handles[] = {r1, *cu_ptr_invld_rsrc_hndl_1};
  char newName[] = "r3";
  mc_attribute_t define[] = {{name, -1, ZV_CHAR_PTR, {}}};
  define[0].mc_at_value.text = newName;

  struct Case {
    // Shown by SCOPED_TRACE, so a failing expectation names its row.
    const char *what;
    // Factories rather than finished objects, so that a request is built only when its row runs
    // and belongs to that pass of the loop.
    std::function<RMACRequestV1 *()> request;
    std::function<RMACResponseBaseV1 *()> response;
    std::function<void(RMACResponseBaseV1 &)> check;
  };
  const Case cases[] = {
      {"online",
       [&] { return new RMACOnlineRequestV1(r1, nodes, 1, nullptr); },
       [] { return new RMACOnlineResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         auto *rec = static_cast<mc_rsrc_hndl_rsp_t *>(r.getResponse());
         EXPECT_EQ(0u, rec->mc_error.mc_errnum);
         EXPECT_TRUE(cu_rsrcs_are_same_1(&rec->mc_rsrc_hndl, &r1));
         // orders().back() is the latest order the server took, so this has to be checked before
         // another row sends one.
         EXPECT_EQ(std::vector<std::string>{"node1"}, server.orders().back().nodes);
       }},
      {"offline with the failed option",
       [&] { return new RMACOfflineRequestV1(r2, MC_OFFLINE_OPTS_FAILED, nullptr); },
       [] { return new RMACOfflineResponseV1; },
       [&](RMACResponseBaseV1 &) { EXPECT_EQ(MC_OFFLINE_OPTS_FAILED, server.orders().back().options); }},
      {"reset",
       [&] { return new RMACResetRequestV1(r1, nullptr); },
       [] { return new RMACResetResponseV1; },
       [&](RMACResponseBaseV1 &) { EXPECT_EQ(WqtRequestKind::Reset, server.orders().back().kind); }},
      {"class action with typed arguments",
       [&] { return new RMACInvokeClassActionRequestV1("VEK.Test", "Poke", 0, 0, 2, ZV_UINT32, 7, ZV_UINT64, 9ll); },
       [] { return new RMACClassActionResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         auto *rec = static_cast<RMACClassActionResponseV1 &>(r).getClassAction();
         ASSERT_EQ(0u, rec->mc_error.mc_errnum);
         // The request gives a count of 2 and then pairs of type and value; 9ll makes the second
         // value 64 bits wide, as its ZV_UINT64 tag says. The answer holds the same two values in
         // the same order, 7 as u32 and 9 as u64.
         ASSERT_EQ(2u, rec->mc_data->element_count);
         EXPECT_EQ(7u, rec->mc_data->elements[0].value.u32);
         EXPECT_EQ(9u, rec->mc_data->elements[1].value.u64);
       }},
      {"unknown class action",
       [&] { return new RMACInvokeClassActionRequestV1("VEK.Test", "Nope", 0, 0, 0); },
       [] { return new RMACClassActionResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         // An unknown action is not a failure of the submit, which still returns 0; the error
         // number is found in the record.
         EXPECT_EQ(MC_ERR_UNKNOWN_ACTION, static_cast<RMACClassActionResponseV1 &>(r).getClassAction()->mc_error.mc_errnum);
       }},
      {"resource action",
       [&] { return new RMACInvokeResourceActionRequestV1(r1, "Poke", nullptr); },
       [] { return new RMACResourceActionResponseV1; },
       [&](RMACResponseBaseV1 &r) { EXPECT_EQ(0u, static_cast<mc_action_rsp_t *>(r.getResponse())->mc_error.mc_errnum); }},
      {"persistent class attributes",
       [&] { return new RMACQueryPersistentClassAttrsRequestV1("VEK.Test", classAttr, 1); },
       [] { return new RMACQueryResourceClassResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         auto *rec = static_cast<RMACQueryResourceClassResponseV1 &>(r).getClassQuery();
         EXPECT_STREQ("VEK.Test", rec->mc_class_name);
         EXPECT_EQ(1u, uintOf(rec->mc_attrs, rec->mc_attr_count, "Variety"));
       }},
      {"persistent attribute definitions",
       [&] { return new RMACQdefPAttrRequestV1("VEK.Test", MC_QDEF_OPTS_NODSCRP, 0, nullptr, 0); },
       [] { return new RMACQdefPAttrResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         auto *recs = static_cast<RMACQdefPAttrResponseV1 &>(r).getResp();
         // Name and Group are the persistent attributes. OpState is missing here because it is
         // dynamic, and the next row asks for it by name.
         ASSERT_EQ(2u, r.getResponseCount());
         EXPECT_STREQ("Name", recs[0].mc_program_name);
         EXPECT_STREQ("Group", recs[1].mc_program_name);
       }},
      {"dynamic attribute definition",
       [&] { return new RMACQdefDAttrRequestV1("VEK.Test", MC_QDEF_OPTS_NODSCRP, 0, dyn, 1); },
       [] { return new RMACQdefDAttrResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         ASSERT_EQ(1u, r.getResponseCount());
         EXPECT_STREQ("OpState", static_cast<RMACQdefDAttrResponseV1 &>(r).getResp()->mc_program_name);
       }},
      {"class definitions of every class",
       [&] { return new RMACQdefResClassRequestV1(nullptr, 1); },
       [] { return new RMACQdefResClassResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         auto *recs = static_cast<RMACQdefResClassResponseV1 &>(r).getResp();
         // The null class list selects both classes the server knows. The order matters to the
         // checks below, which expect VEK.PeerNode first and the class with id 0x12 second.
         ASSERT_EQ(2u, r.getResponseCount());
         EXPECT_STREQ("VEK.PeerNode", recs[0].mc_class_name);
         EXPECT_EQ(0x12, recs[1].mc_class_id);
         EXPECT_EQ(MC_RSRC_CLASS_HAS_CTRL_INTERFACE, recs[1].mc_properties);
       }},
      {"enumerate with a select string",
       [&] { return new RMACEnumerateResourcesRequestV1("VEK.Test", "Name==\"r2\""); },
       [] { return new RMACEnumerateResourcesResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         auto *rec = static_cast<mc_enumerate_rsp_t *>(r.getResponse());
         ASSERT_EQ(1u, rec->mc_count);
         EXPECT_TRUE(cu_rsrcs_are_same_1(&rec->mc_rsrc_hndls[0], &r2));
       }},
      {"enumerate with a malformed select string",
       [&] { return new RMACEnumerateResourcesRequestV1("VEK.Test", "Name=="); },
       [] { return new RMACEnumerateResourcesResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         auto *rec = static_cast<mc_enumerate_rsp_t *>(r.getResponse());
         EXPECT_EQ(MC_ERR_BAD_SELECT, rec->mc_error.mc_errnum);
         // The error text must tell where parsing stopped, not just that the string was bad.
         EXPECT_NE(nullptr, strstr(rec->mc_error.mc_error_msg, "position"));
       }},
      {"validate handles",
       [&] { return new RMACValidateRHRequestV1(handles, 2); },
       [] { return new RMACValidateRHResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         auto *recs = static_cast<RMACValidateRHResponseV1 &>(r).getResp();
         // One record per handle, in the order of the request: the invalid second handle gets its
         // own error and leaves the first record at 0.
         ASSERT_EQ(2u, r.getResponseCount());
         EXPECT_EQ(0u, recs[0].mc_error.mc_errnum);
         EXPECT_EQ(MC_ERR_RSRC_NOT_EXIST, recs[1].mc_error.mc_errnum);
       }},
      {"define",
       [&] { return new RMACDefineResourceRequestV1("VEK.Test", define, 1, 0); },
       [] { return new RMACDefineResourceResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         auto *rec = static_cast<mc_define_rsp_t *>(r.getResponse());
         EXPECT_EQ(0u, rec->mc_error.mc_errnum);
         // The new handle carries class id 0x12, the same id that the class definition row reads
         // from its second record.
         EXPECT_EQ(0x12, rec->mc_rsrc_hndl.class_id);
       }},
      {"undefine an unknown handle",
       [&] { return new RMACUndefineResourceRequestV1(*cu_ptr_invld_rsrc_hndl_1); },
       [] { return new RMACUndefineResourceResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         // The same invalid handle that validation reports as MC_ERR_RSRC_NOT_EXIST gives
         // MC_ERR_UNKNOWN_RESOURCE when an operation is tried on it.
         EXPECT_EQ(MC_ERR_UNKNOWN_RESOURCE, static_cast<mc_rsrc_hndl_rsp_t *>(r.getResponse())->mc_error.mc_errnum);
       }},
      {"unregister an unknown registration",
       [&] { return new RMACUnregEventRequestV1(4711); },
       [] { return new RMACUnregEventResponseV1; },
       [&](RMACResponseBaseV1 &r) {
         EXPECT_EQ(MC_ERR_UNKNOWN_REGISTRATION, static_cast<RMACUnregEventResponseV1 &>(r).getUnregEventResp()->mc_error.mc_errnum);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Request and response stay the caller's. Both live until the end of the pass, since check
    // reads records through the response.
    std::unique_ptr<RMACRequestV1> request(c.request());
    std::unique_ptr<RMACResponseBaseV1> response(c.response());
    // Returns 0 for the error rows too: the return value tells whether an answer came back, while
    // the outcome of the operation is in the record.
    ASSERT_EQ(0, session->submitRequest(request.get(), response.get()));
    ASSERT_NE(nullptr, response->getResponse());
    // A failed ASSERT inside check leaves only that lambda, so the remaining rows still run. The
    // two ASSERTs above leave the whole test.
    c.check(*response);
  }
}

// Follows one registration from immediate evaluation through a change to its end. The submits
// block on the test thread while the events arrive on the dispatch thread.
TEST_F(Session, RegistrationsDeliverEventsUntilUnregistered) {
  dispatch();
  struct Cb : RMACEventCallbackV1 {
    Recorder rec;
    Tally tally;
    std::thread::id thread;
    int handleCallback(RMACResponseBaseV1 *response) override {
      mc_event_2_t *e = static_cast<RMACEventResponseV1 *>(response)->getEvent();
      // Logs flags and OpState as "flags/value". The registration asks for Name only, yet OpState
      // is in the event as well, since the expression uses it.
      rec.note(std::to_string(e->mc_event_flags) + "/" + std::to_string(uintOf(e->mc_attrs, e->mc_attr_count, "OpState")));
      // Stored before the tally is raised and read by the test after its wait, which is why a
      // plain member is enough.
      thread = std::this_thread::get_id();
      tally.add();
      return 0;
    }
  } cb;
  char name[] = "Name";
  char *names[] = {name};
  RMACEventRegSelectRequestV1 reg(MC_REG_OPTS_IMMED_EVAL, "VEK.Test", "Group==\"a\"", names, 1,
                                  "OpState != OpState@P", nullptr, &cb);
  RMACRegistrationResponseV1 regResponse;
  ASSERT_EQ(0, session->submitRequest(&reg, &regResponse));
  ASSERT_EQ(0u, regResponse.getRegistration()->mc_error.mc_errnum);
  // Immediate evaluation yields one event for each of the two selected resources before anything
  // has changed, logged as "4/2" twice.
  ASSERT_TRUE(cb.tally.waitFor(2));
  // OpState of r2 goes from 2 to 1, so the expression comparing it with its previous value holds
  // and a third event, "0/1", follows.
  server.report(r2, {uintAttr("OpState", 1)});
  ASSERT_TRUE(cb.tally.waitFor(3));
  EXPECT_EQ(dispatcher.get_id(), cb.thread);

  RMACUnregEventRequestV1 unreg(regResponse.getRegistration()->mc_registration_id);
  RMACUnregEventResponseV1 unregResponse;
  ASSERT_EQ(0, session->submitRequest(&unreg, &unregResponse));
  EXPECT_EQ(0u, unregResponse.getUnregEventResp()->mc_error.mc_errnum);
  // The same kind of change on r1 would fire the expression again. After the unregistration it
  // must not, so once sync() returns the log still has three entries.
  server.report(r1, {uintAttr("OpState", 1)});
  sync();
  EXPECT_EQ((std::vector<std::string>{"4/2", "4/2", "0/1"}), cb.rec.log);
}

// The daemon's registration batch: per registration one count for its response and one for
// its callback's first call; a selection that matches nothing still completes it, with one
// event carrying MC_ERR_NO_MATCH.
TEST_F(Session, RegistrationBatchCompletesAlsoForASelectionMatchingNothing) {
  session->startDispatchThread();
  struct Bundle {
    std::mutex lock;
    std::condition_variable cv;
    // Changed only with lock held: the test sets it and the dispatch thread lowers it through
    // down().
    int count = 0;
    void down() {
      std::lock_guard<std::mutex> guard(lock);
      --count;
      cv.notify_all();
    }
  } bundle;
  struct FirstCall : RMACEventCallbackV1 {
    Bundle *bundle = nullptr;
    // A registration can call back more than once: the list of r2 and r1 gives two events. Only
    // the first may count, or the bundle would reach zero before all four expected steps were
    // done.
    bool first = true;
    std::vector<uint32_t> errors, flags;
    int handleCallback(RMACResponseBaseV1 *response) override {
      mc_event_2_t *e = static_cast<RMACEventResponseV1 *>(response)->getEvent();
      errors.push_back(e->mc_error.mc_errnum);
      flags.push_back(e->mc_event_flags);
      if (first) bundle->down();
      first = false;
      return 0;
    }
  } none, list;
  // Copies id and error while the group is processing its answers, then counts down. The test
  // reads them after its wait on the same mutex.
  struct RegResp : RMACRegistrationResponseV1 {
    Bundle *bundle = nullptr;
    uint32_t id = 0, error = 0;
    int processResponse() override {
      id = getRegistration()->mc_registration_id;
      error = getRegistration()->mc_error.mc_errnum;
      bundle->down();
      return 0;
    }
  } noneResp, listResp;
  none.bundle = list.bundle = noneResp.bundle = listResp.bundle = &bundle;
  Recorder rec;
  Tally tally;
  zv_resource_handle_t members[] = {r2, r1};
  auto group = std::make_unique<RMACCommandGroupV1>(session.get(), MC_CMD_GRP_OPTS_NONE);
  RMACEventRegSelectRequestV1 byNothing(MC_REG_OPTS_IMMED_EVAL, "VEK.Test", "Group==\"none\"", nullptr, 0,
                                        "OpState!=OpState@P", nullptr, &none);
  RMACEventRegHandleRequestV1 byList(MC_REG_OPTS_IMMED_EVAL, members, 2, nullptr, 0, "OpState!=OpState@P",
                                     nullptr, &list);
  // Taken before the submits and held until wait_for releases it. A callback that comes early
  // blocks in down() until the test is waiting, so no wakeup is lost; it also means that the
  // submits and the send must not wait for those callbacks.
  std::unique_lock<std::mutex> wait(bundle.lock);
  // Two registrations with two steps each, the response and the first callback: 2 * 2 = 4.
  bundle.count = 4;
  ASSERT_EQ(0, session->submitRequest(group->getIndex(), &byNothing, &noneResp));
  ASSERT_EQ(0, session->submitRequest(group->getIndex(), &byList, &listResp));
  ASSERT_EQ(0, session->sendCommandGroup(group->getIndex(), new SelfDeletingCompletion(rec, tally)));
  ASSERT_TRUE(bundle.cv.wait_for(wait, std::chrono::seconds(20), [&] { return bundle.count == 0; }));
  wait.unlock();
  // The bundle reaching zero does not say that the completion has returned. The group is deleted
  // only after this wait, so processResponse is no longer running on it.
  ASSERT_TRUE(tally.waitFor(1));
  group.reset();
  // The bundle counted just the first call of the list callback. sync() lets the second event
  // arrive before the vectors are read.
  sync();
  EXPECT_EQ(0u, noneResp.error);
  // A selection without a match is still a valid registration with its own id and no error;
  // MC_ERR_NO_MATCH comes through the event.
  EXPECT_NE(0u, noneResp.id);
  EXPECT_EQ(std::vector<uint32_t>{MC_ERR_NO_MATCH}, none.errors);
  EXPECT_EQ((std::vector<uint32_t>{0, 0}), list.errors);
  EXPECT_EQ((std::vector<uint32_t>{MC_EVENT_IMMED_EVAL, MC_EVENT_IMMED_EVAL}), list.flags);
}

TEST_F(Session, PlainCompletionGroupIsFreedByThePlatformAndRunsOnTheDispatchThread) {
  dispatch();
  Recorder rec;
  Tally tally;
  // Kept outside the loop because the answers arrive after the group is sent, and the test must
  // hold the callbacks until then.
  std::vector<std::unique_ptr<OnlineCb>> callbacks;
  char node[] = "node1";
  char *nodes[] = {node};
  auto *group = new RMACCommandGroupV1(session.get(), MC_CMD_GRP_OPTS_NONE);
  for (int i = 0; i < 3; ++i) {
    callbacks.push_back(std::make_unique<OnlineCb>(rec, tally, "cb" + std::to_string(i)));
    // The request is destroyed at the end of each pass, before the group is sent, so the group
    // cannot depend on the request object. The middle request uses the invalid handle and must
    // fail alone.
    RMACOnlineRequestV1 request(i == 1 ? *cu_ptr_invld_rsrc_hndl_1 : r1, nodes, 1, nullptr);
    ASSERT_EQ(0, session->submitRequest(group->getIndex(), &request, callbacks.back().get()));
  }
  EXPECT_EQ(3u, group->numberOfCommands());
  EXPECT_FALSE(group->isGroupEmpty());
  // From here on the group belongs to the platform and may already be freed, so the pointer is not
  // used again.
  ASSERT_EQ(0, session->sendCommandGroup(group->getIndex(), new RMACCompletionCallbackV1));
  ASSERT_TRUE(tally.waitFor(3));
  sync();
  // Callbacks run in the order of submission, and the failed second command does not keep the
  // third from being answered.
  EXPECT_EQ((std::vector<std::string>{"cb0:0", "cb1:" + std::to_string(MC_ERR_UNKNOWN_RESOURCE), "cb2:0"}), rec.log);
  // The group and the completion callback are the platform's: nothing to delete here.
}

TEST_F(Session, GroupAnswersReachResponsesOnlyThroughTheCompletionCallback) {
  dispatch();
  Recorder rec;
  Tally tally;
  // Held answers give the test a moment where the group is sent but cannot complete.
  server.holdAnswers(true);
  auto group = std::make_unique<RMACCommandGroupV1>(session.get(), MC_CMD_GRP_OPTS_NONE);
  CountingResponse a(rec, "a"), b(rec, "b");
  RMACResetRequestV1 ra(r1, nullptr), rb(r2, nullptr);
  ASSERT_EQ(0, session->submitRequest(group->getIndex(), &ra, &a));
  ASSERT_EQ(0, session->submitRequest(group->getIndex(), &rb, &b));
  ASSERT_EQ(0, session->sendCommandGroup(group->getIndex(), new SelfDeletingCompletion(rec, tally)));
  sync();
  // With the answers held, neither the completion nor a single response has been called.
  EXPECT_TRUE(rec.log.empty());
  server.releaseHeld();
  ASSERT_TRUE(tally.waitFor(1));
  group.reset();  // the maker deletes the group after its wait, as the daemon does
  // The completion runs first and processes a and b in the order of submission from inside its
  // handler; only then does it delete itself.
  EXPECT_EQ((std::vector<std::string>{"completion", "a:0", "b:0", "completion deleted"}), rec.log);
}

// Deletes groups while their answers are still held, once with a completion subclass and once with
// a plain completion, and then lets the answers go.
TEST_F(Session, LateAnswersOfADeletedGroupAreDropped) {
  dispatch();
  Recorder rec;
  Tally tally;
  server.holdAnswers(true);
  {
    auto *kept = new SelfDeletingCompletion(rec, tally);
    auto group = std::make_unique<RMACCommandGroupV1>(session.get(), MC_CMD_GRP_OPTS_NONE);
    // On the heap so that it can be freed before the answer is released. A late answer that was
    // still delivered would touch a dead object.
    auto response = std::make_unique<CountingResponse>(rec, "late");
    RMACOnlineRequestV1 request(r1, nullptr, 0, nullptr);
    ASSERT_EQ(0, session->submitRequest(group->getIndex(), &request, response.get()));
    ASSERT_EQ(0, session->sendCommandGroup(group->getIndex(), kept));
    group.reset();
    response.reset();
    delete kept;  // a subclass is never freed by the platform
  }
  {
    // A plain completion callback of a deleted group is freed by the platform.
    auto group = std::make_unique<RMACCommandGroupV1>(session.get(), MC_CMD_GRP_OPTS_NONE);
    RMACOfflineResponseV1 response;
    RMACOfflineRequestV1 request(r1, 0, nullptr);
    ASSERT_EQ(0, session->submitRequest(group->getIndex(), &request, &response));
    ASSERT_EQ(0, session->sendCommandGroup(group->getIndex(), new RMACCompletionCallbackV1));
  }
  server.releaseHeld();
  sync();
  // The one entry comes from the test's own delete of kept. "completion" or "late:0" would mean
  // that an answer still reached the deleted group.
  EXPECT_EQ((std::vector<std::string>{"completion deleted"}), rec.log);
  EXPECT_EQ(0, tally.count());
}

// A completion that owns its group, as the daemon's do: it frees both when told that the
// group cannot complete any more.
struct GroupOwningCompletion : SelfDeletingCompletion {
  using SelfDeletingCompletion::SelfDeletingCompletion;
  void sessionEnded() override {
    rec.note("session ended");
    // Destroys the group member first and then runs the base destructor, so the group is already
    // gone when "completion deleted" is logged.
    delete this;
  }
  std::unique_ptr<RMACCommandGroupV1> group;
};

TEST_F(Session, ASessionEndingBeforeItsGroupsCompletedFreesTheirCompletions) {
  dispatch();
  Recorder rec;
  Tally tally;
  server.holdAnswers(true);
  // A raw pointer on purpose: the object frees itself in sessionEnded, and with it the group it
  // owns.
  auto *owning = new GroupOwningCompletion(rec, tally);
  owning->group = std::make_unique<RMACCommandGroupV1>(session.get(), MC_CMD_GRP_OPTS_NONE);
  CountingResponse never(rec, "never");
  RMACResetRequestV1 reset(r1, nullptr);
  ASSERT_EQ(0, session->submitRequest(owning->group->getIndex(), &reset, &never));
  ASSERT_EQ(0, session->sendCommandGroup(owning->group->getIndex(), owning));
  // A plain completion and its group are the platform's to free at the end too.
  auto *plain = new RMACCommandGroupV1(session.get(), MC_CMD_GRP_OPTS_NONE);
  RMACOfflineResponseV1 offline;
  RMACOfflineRequestV1 request(r1, 0, nullptr);
  ASSERT_EQ(0, session->submitRequest(plain->getIndex(), &request, &offline));
  ASSERT_EQ(0, session->sendCommandGroup(plain->getIndex(), new RMACCompletionCallbackV1));
  sync();
  // Ends the session while both groups still wait for held answers, so neither can complete
  // normally.
  stop();
  // handleCallback never ran, so there is no "completion" entry, no "never:0" and no count. The
  // plain completion logs nothing of its own.
  EXPECT_EQ((std::vector<std::string>{"session ended", "completion deleted"}), rec.log);
  EXPECT_EQ(0, tally.count());
}

TEST_F(Session, GroupDeletedWhileItsAnswersRunStopsBeforeTheNextAnswer) {
  dispatch();
  Recorder rec;
  Tally tally;
  auto *group = new RMACCommandGroupV1(session.get(), MC_CMD_GRP_OPTS_NONE);
  CountingResponse first(rec, "first"), second(rec, "second");
  // Deletes the group from within its own processResponse, which therefore has to notice this
  // before it goes on to the second answer.
  first.onProcess = [&] { delete group; };
  RMACResetRequestV1 ra(r1, nullptr), rb(r2, nullptr);
  ASSERT_EQ(0, session->submitRequest(group->getIndex(), &ra, &first));
  ASSERT_EQ(0, session->submitRequest(group->getIndex(), &rb, &second));
  ASSERT_EQ(0, session->sendCommandGroup(group->getIndex(), new SelfDeletingCompletion(rec, tally)));
  ASSERT_TRUE(tally.waitFor(1));
  // "second:0" is missing although its request was sent with the group. The completion still gets
  // back from processResponse and finishes as usual.
  EXPECT_EQ((std::vector<std::string>{"completion", "first:0", "completion deleted"}), rec.log);
}

TEST_F(Session, GroupHoldsAtMost65535CommandsAndUnsentGroupsAreTheMakers) {
  // On the stack and never sent, so ownership never passes to the platform and the scope frees it.
  RMACCommandGroupV1 group(session.get(), MC_CMD_GRP_OPTS_NONE);
  EXPECT_TRUE(group.isGroupEmpty());
  RMACResetRequestV1 request(r1, nullptr);
  RMACResetCallbackV1 callback;
  for (uint32_t i = 0; i < MC_CMD_GRP_MAX_COMMANDS; ++i) {
    ASSERT_EQ(0, session->submitRequest(group.getIndex(), &request, &callback));
  }
  EXPECT_EQ(65535u, group.numberOfCommands());
  // One command more than the 65535 accepted above. The refusal comes as the return value of the
  // submit.
  EXPECT_EQ(static_cast<int>(MC_ERR_GROUP_FULL), session->submitRequest(group.getIndex(), &request, &callback));
  EXPECT_EQ(static_cast<int>(MC_ERR_UNKNOWN_GROUP), session->submitRequest(999, &request, &callback));
  // Submitting to a group only queues the command: after 65535 submits without a send, the server
  // has seen no request.
  EXPECT_EQ(0u, server.requestCount());
}

TEST_F(Session, LostSessionsAnswerWithTheUnreachableNumber) {
  // A session without a transport, with its own dispatch thread to run the callback that reports
  // the loss.
  auto unconnected = std::make_unique<RMACSessionV1>(nullptr);
  std::thread unconnectedDispatcher([&] { unconnected->dispatchAndStay(); });
  Recorder rec;
  Tally tally;
  OnlineCb callback(rec, tally, "online");
  auto *group = new RMACCommandGroupV1(unconnected.get(), MC_CMD_GRP_OPTS_NONE);
  RMACOnlineRequestV1 request(r1, nullptr, 0, nullptr);
  // Queueing and sending still return 0 without a connection; the loss is reported as the error
  // number of the answer, so callers have a single place to look.
  ASSERT_EQ(0, unconnected->submitRequest(group->getIndex(), &request, &callback));
  ASSERT_EQ(0, unconnected->sendCommandGroup(group->getIndex(), new RMACCompletionCallbackV1));
  ASSERT_TRUE(tally.waitFor(1));
  EXPECT_EQ(std::vector<std::string>{"online:" + std::to_string(MC_ERR_SESSION_LOST)}, rec.log);
  EXPECT_TRUE(wqt_is_action_error(MC_ERR_SESSION_LOST));

  server.closeAll();
  RMACResetResponseV1 response;
  // An ungrouped submit on a lost connection returns the error and also fills the record. The
  // online request can be paired with a reset response here because both use the same handle
  // record.
  EXPECT_EQ(static_cast<int>(MC_ERR_SESSION_LOST), session->submitRequest(&request, &response));
  EXPECT_EQ(MC_ERR_SESSION_LOST, static_cast<mc_rsrc_hndl_rsp_t *>(response.getResponse())->mc_error.mc_errnum);
  // Nothing else in this test tells dispatchAndStay to return, so the session is destroyed first
  // and the thread joined afterwards.
  unconnected.reset();
  unconnectedDispatcher.join();
}

TEST_F(Session, ShortLivedSessionToANodeByAddressRunsAClassAction) {
  // The factory is global state: sessions built from an address take their transport from it,
  // which leads them to the fixture's server. It is cleared again at the end of the test.
  installWqtTransportFactory(server.factory());
  struct ActionCb : RMACClassActionCallbackV1 {
    int status = 0;
    uint32_t error = 0;
    int handleCallback(RMACResponseBaseV1 *response) override {
      auto *record = static_cast<RMACClassActionResponseV1 *>(response)->getClassAction();
      error = record->mc_error.mc_errnum;
      status = error == 0 ? 1 : 0;
      return 0;
    }
  };
  for (const char *action : {"Poke", "Nope"}) {
    auto peer = std::make_unique<RMACSessionV1>(RMAC_TRACE_LEVEL_FYI, "10.1.0.2", 0,
                                                MC_SESSION_OPTS_LOCAL_SCOPE | MC_SESSION_OPTS_IP_AUTHENTICATION);
    RMACInvokeClassActionRequestV1 request("VEK.Test", action, 0, 0, 1, ZV_RSRC_HANDLE_PTR, &r1);
    ActionCb callback;
    // Without a group the callback has already run when submitRequest returns, so its status can
    // be read at once and the local callback may go out of scope.
    ASSERT_EQ(0, peer->submitRequest(&request, &callback));
    // "Nope" is submitted successfully as well; the callback finds the error in its record and
    // leaves status at 0.
    EXPECT_EQ(std::string(action) == "Poke" ? 1 : 0, callback.status);
  }
  installWqtTransportFactory(nullptr);
  // Each of the two passes opened one session, and both asked the factory for the address given to
  // the constructor.
  EXPECT_EQ((std::vector<std::string>{"10.1.0.2", "10.1.0.2"}), server.hosts());
}

// The blocking calls store a response through their first output pointer and the number of records
// in count. The caller frees each response with mc_free_response_1, including one that carries an
// error.
TEST_F(Session, BlockingCallsQuerySetAndEnumerate) {
  char name[] = "Name";
  char *names[] = {name};
  mc_query_rsp_t *query = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, mc_query_p_handle_bp_1(session.get(), &query, &count, &r1, names, 1));
  ASSERT_EQ(1u, count);
  ASSERT_EQ(1u, query->mc_attr_count);
  EXPECT_STREQ("r1", query->mc_attrs[0].mc_at_value.text);
  mc_free_response_1(query);

  char other[] = "renamed";
  mc_attribute_t set[] = {{name, -1, ZV_CHAR_PTR, {}}};
  set[0].mc_at_value.text = other;
  mc_rsrc_hndl_rsp_t *setResponse = nullptr;
  ASSERT_EQ(0, mc_set_handle_bp_1(session.get(), &setResponse, &count, &r2, set, 1));
  EXPECT_EQ(0u, setResponse->mc_error.mc_errnum);
  mc_free_response_1(setResponse);

  // Selecting by the new name shows that the set above took effect on r2.
  ASSERT_EQ(0, mc_query_p_select_bp_1(session.get(), &query, &count, "VEK.Test", "Name==\"renamed\"", names, 1));
  ASSERT_EQ(1u, count);
  EXPECT_TRUE(cu_rsrcs_are_same_1(&query->mc_rsrc_hndl, &r2));
  mc_free_response_1(query);

  mc_enumerate_rsp_t *handles = nullptr;
  ASSERT_EQ(0, mc_enumerate_resources_bp_1(session.get(), &handles, &count, "VEK.Test", ""));
  EXPECT_EQ(2u, handles->mc_count);
  mc_free_response_1(handles);

  ASSERT_EQ(0, mc_enumerate_resources_bp_1(session.get(), &handles, &count, "VEK.Nope", ""));
  // An unknown class is reported in the record while the call returns 0, so a caller has to look
  // at both.
  EXPECT_EQ(MC_ERR_UNKNOWN_CLASS, handles->mc_error.mc_errnum);
  mc_free_response_1(handles);
  // Freeing a null response is allowed.
  mc_free_response_1(nullptr);
  // A missing handle is an error of the call itself and therefore shows up in the return value,
  // not in a record.
  EXPECT_EQ(static_cast<int>(MC_ERR_BAD_ARGUMENT), mc_query_p_handle_bp_1(session.get(), &query, &count, nullptr, nullptr, 0));
}

}  // namespace
}  // namespace dorv_wqt
