// Requests through the framework to the sample resource manager: define, list, select,
// change, read, actions, online and offline, undefine; the framework's error answers;
// rows that survive a restart; the queue before start.
#include <gtest/gtest.h>

#include "platform/rmf/testing/SampleRM.h"

namespace rmf_test {
namespace {

// Drives a SampleRmcp through run() and checks how many answers come back, of what kind, with
// which errorId(), where 0 means success. The fixture gives each test a started control point over
// a database file in its own temporary folder. The queue tests build their own instead, because
// they submit before start() or never call it, and watch an RMReplyCollector directly. The tests
// also look behind the answers, casting what findRccp() and findRcpByHandle() return to the sample
// types to read what they recorded.
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rmcp_ = std::make_unique<SampleRmcp>(1, folder_.file("node1.db"));
    rmcp_->start();
  }
  // Declared before rmcp_ so that it is destroyed after it: the control point goes away while its
  // database folder still exists.
  TempFolder folder_;
  std::unique_ptr<SampleRmcp> rmcp_;
};

// Answers need not follow the order of ids: ids that fail are answered before the values that were
// read, so callers that mix both must index accordingly.
std::vector<RMAnswer> getAttrs(RMRmcp &rmcp, const zv_resource_handle_t &h, std::vector<int32_t> ids) {
  RMRequest r = resourceRequest(RMRequestKind::GetAttributeValues, h);
  r.ids = std::move(ids);
  return run(rmcp, std::move(r));
}

TEST_F(FrameworkTest, DefineListChangeActionUndefine) {
  zv_resource_handle_t a = defineOk(*rmcp_, "alpha", 5);
  zv_resource_handle_t b = defineOk(*rmcp_, "beta");
  EXPECT_FALSE(cu_rsrcs_are_same_1(&a, &b));
  EXPECT_EQ(a.class_id, RMRccp::classIdOf("Rmf.Sample"));

  EXPECT_EQ(run(*rmcp_, request(RMRequestKind::EnumerateResources)).size(), 2u);
  RMRequest select = request(RMRequestKind::EnumerateResources);
  select.hasSelect = true;
  // alpha has Size 5 and fails both conditions. beta was defined without a size and must show 7
  // here, so the match also checks the value a resource gets when none is given.
  select.select = "Size = 7 && Name =~ 'b.*'";
  std::vector<RMAnswer> selected = run(*rmcp_, std::move(select));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_TRUE(cu_rsrcs_are_same_1(&selected[0].handle, &b));

  // Change Size, read it back; the resource control point saw the change.
  RMRequest set = resourceRequest(RMRequestKind::SetAttributeValues, a);
  zv_value_t size{};
  size.u32 = 42;
  set.values.add(kSize, ZV_UINT32, size);
  std::vector<RMAnswer> setAnswers = run(*rmcp_, std::move(set));
  ASSERT_EQ(setAnswers.size(), 1u);
  // A set answers with the attribute's id and outcome, not its value, which is why the test reads
  // Size back separately.
  EXPECT_EQ(setAnswers[0].kind, RMAnswerKind::AttributeId);
  EXPECT_EQ(setAnswers[0].errorId(), 0);
  std::vector<RMAnswer> read = getAttrs(*rmcp_, a, {kName, kSize});
  ASSERT_EQ(read.size(), 2u);
  EXPECT_STREQ(read[0].values[0].value.text, "alpha");
  EXPECT_EQ(read[1].values[0].value.u32, 42u);
  auto *rcp = static_cast<SampleRcp *>(rmcp_->findRccp("Rmf.Sample")->findRcpByHandle(&a));
  ASSERT_NE(rcp, nullptr);
  // Only the set to 42 counts as a change; defining alpha with Size 5 does not.
  EXPECT_EQ(rcp->changes(), 1u);

  // The resource action echoes its input.
  RMRequest action = resourceRequest(RMRequestKind::InvokeAction, a);
  // The first argument must agree with the number of values listed. The request's input owns the
  // structure from here on.
  action.input.reset(RMMakeSdImm(2, {RMImmU32(9), RMImmText("hi")}));
  std::vector<RMAnswer> echoed = run(*rmcp_, std::move(action));
  ASSERT_EQ(echoed.size(), 1u);
  ASSERT_NE(echoed[0].output, nullptr);
  EXPECT_EQ(echoed[0].output->elements[0].value.u32, 9u);
  EXPECT_STREQ(echoed[0].output->elements[1].value.text, "hi");

  // Online with OpState monitored reports the new state.
  RMRequest monitor = resourceRequest(RMRequestKind::StartMonitoringResourceAttrs, a);
  monitor.ids = {0};
  std::vector<RMAnswer> first = run(*rmcp_, std::move(monitor));
  ASSERT_EQ(first.size(), 1u);
  // Starting to monitor answers at once with the current value, before the online request below is
  // made.
  EXPECT_EQ(first[0].values[0].value.u32, 2u);
  EXPECT_EQ(run(*rmcp_, resourceRequest(RMRequestKind::Online, a))[0].errorId(), 0);

  RMRequest undefine = request(RMRequestKind::UndefineResources);
  // Both handles go in one request, and each gets its own answer.
  undefine.handles = {a, b};
  std::vector<RMAnswer> gone = run(*rmcp_, std::move(undefine));
  ASSERT_EQ(gone.size(), 2u);
  EXPECT_EQ(gone[0].errorId(), 0);
  EXPECT_TRUE(run(*rmcp_, request(RMRequestKind::EnumerateResources)).empty());
  // The control point must be gone as well as the row, so the lookup by handle finds nothing.
  EXPECT_EQ(rmcp_->findRccp("Rmf.Sample")->findRcpByHandle(&a), nullptr);
}

// One bad request and the error it must give. The label is printed on failure, and make builds the
// request when its turn comes, from a handle that exists. An errorId of 0 stands for
// RM_ERR_UNKNOWN_ACTION, so a row cannot expect success.
struct ErrorCase {
  const char *what;
  std::function<RMRequest(const zv_resource_handle_t &known)> make;
  int32_t errorId;
};

TEST_F(FrameworkTest, BadInputGetsTheFrameworksErrors) {
  zv_resource_handle_t known = defineOk(*rmcp_, "known");
  zv_resource_handle_t unknown = known;
  // A nonzero mask always changes the word, so this handle differs from the known one while its
  // class stays the same. The lookup then fails on the resource, not on the class.
  unknown.id[3] ^= 0x5a5a;
  const ErrorCase cases[] = {
      {"unknown class", [](auto &) { return request(RMRequestKind::EnumerateResources, "Rmf.Nothing"); },
       RM_ERR_UNKNOWN_CLASS},
      {"malformed select",
       [](auto &) {
         RMRequest r = request(RMRequestKind::EnumerateResources);
         r.hasSelect = true;
         // The comparison has no right-hand side, so the expression cannot be parsed.
         r.select = "Size >";
         return r;
       },
       RM_ERR_BAD_SELECT},
      {"missing required", [](auto &) { return request(RMRequestKind::DefineResource); }, RM_ERR_REQUIRED},
      {"wrong type",
       [](auto &) {
         // The request starts out as a valid define, leaving the type of Size as the one thing
         // wrong. The number 3 would fit either type, so the type tag alone must cause the
         // refusal.
         RMRequest r = defineRequest("x");
         zv_value_t v{};
         v.i32 = 3;
         r.values.add(kSize, ZV_INT32, v);
         return r;
       },
       RM_ERR_WRONG_TYPE},
      {"repeated",
       [](auto &) {
         RMRequest r = defineRequest("x");
         zv_value_t v{};
         v.text = const_cast<char *>("y");
         // defineRequest() has already put a name in the list, so this makes two entries with the
         // same id.
         r.values.add(kName, ZV_CHAR_PTR, v);
         return r;
       },
       RM_ERR_REPEATED},
      {"invalid at define",
       [](auto &) {
         RMRequest r = defineRequest("x");
         zv_value_t v{};
         v.u32 = 1;
         // The type is acceptable here; the attribute itself may not be given at define.
         r.values.add(kVariety, ZV_UINT32, v);
         return r;
       },
       RM_ERR_INVALID_FOR_DEFINE},
      {"class check", [](auto &) { return defineRequest("x", 101); }, kSizeTooLarge},
      {"online of an unknown handle", [&](auto &) { return resourceRequest(RMRequestKind::Online, unknown); },
       RM_ERR_NO_SUCH_RESOURCE},
      {"reset of an unknown handle", [&](auto &) { return resourceRequest(RMRequestKind::Reset, unknown); },
       RM_ERR_NO_SUCH_RESOURCE},
      {"get of an unknown handle", [&](auto &) { return resourceRequest(RMRequestKind::GetAttributeValues, unknown); },
       RM_ERR_UNKNOWN_HANDLE},
      {"unknown action", [](auto &k) { return resourceRequest(RMRequestKind::InvokeAction, k); }, 0},
      {"exception in a control point",
       [](auto &) {
         RMRequest r = request(RMRequestKind::InvokeClassAction);
         // This class action throws inside the sample's control point. The framework must turn the
         // exception into an answer rather than let it escape.
         r.actionId = 7;
         return r;
       },
       RM_ERR_INTERNAL},
      {"not supported", [](auto &k) { return resourceRequest(RMRequestKind::Reset, k); }, RM_ERR_NOT_SUPPORTED},
  };
  for (const ErrorCase &c : cases) {
    RMRequest r = c.make(known);
    // The row is found by its label, so renaming the label would leave the action id at its
    // default. That default is a working action: the echo request above is sent without setting
    // it.
    if (std::string(c.what) == "unknown action") r.actionId = 3;
    std::vector<RMAnswer> answers = run(*rmcp_, std::move(r));
    // Each bad request must give exactly one answer, so one that is silently dropped fails here
    // too.
    ASSERT_EQ(answers.size(), 1u) << c.what;
    int32_t expected = c.errorId ? c.errorId : RM_ERR_UNKNOWN_ACTION;
    EXPECT_EQ(answers[0].errorId(), expected) << c.what << ": " << cu_get_errmsg_1(answers[0].error.get());
  }
  // Nothing bad was defined.
  EXPECT_EQ(run(*rmcp_, request(RMRequestKind::EnumerateResources)).size(), 1u);
}

TEST_F(FrameworkTest, SelectErrorNamesThePosition) {
  RMRequest r = request(RMRequestKind::EnumerateResources);
  r.hasSelect = true;
  // The first two ampersands form the operator; the third cannot begin an operand. Only the word
  // "position" is checked in the message, not the number.
  r.select = "Name == 'a' &&& Size > 1";
  std::vector<RMAnswer> answers = run(*rmcp_, std::move(r));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(std::string(cu_get_errmsg_1(answers[0].error.get())).find("position"), std::string::npos);
}

TEST_F(FrameworkTest, AttributeChecksAnswerPerId) {
  zv_resource_handle_t h = defineOk(*rmcp_, "one");
  // One good id between two kinds of failure: 99 lies outside the attribute range, while kLabel
  // exists but is of a variety this request cannot read. The two errors come first, so the name,
  // asked for first, is read[2].
  std::vector<RMAnswer> read = getAttrs(*rmcp_, h, {kName, 99, kLabel});
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].attributeId, 99);
  EXPECT_EQ(read[0].errorId(), RM_ERR_ATTR_RANGE);
  EXPECT_EQ(read[1].attributeId, kLabel);
  EXPECT_EQ(read[1].errorId(), RM_ERR_WRONG_VARIETY);
  EXPECT_STREQ(read[2].values[0].value.text, "one");

  RMRequest set = resourceRequest(RMRequestKind::SetAttributeValues, h);
  zv_value_t v{};
  v.u32 = 1;
  set.values.add(kVariety, ZV_UINT32, v);  // read-only
  // The union can be reused because the list has already taken the earlier value together with its
  // type.
  v.u32 = 3;
  set.values.add(kSize, ZV_UINT32, v);
  std::vector<RMAnswer> setAnswers = run(*rmcp_, std::move(set));
  // The refused attribute does not stop the other one: the first answer carries the error, and
  // Size is still set.
  ASSERT_EQ(setAnswers.size(), 2u);
  EXPECT_EQ(setAnswers[0].errorId(), RM_ERR_NOT_SETTABLE);
  EXPECT_EQ(setAnswers[1].errorId(), 0);

  RMRequest setClass = request(RMRequestKind::SetClassAttributeValues);
  zv_value_t text{};
  text.text = const_cast<char *>("hello");
  setClass.values.add(1, ZV_CHAR_PTR, text);
  EXPECT_EQ(run(*rmcp_, std::move(setClass))[0].errorId(), 0);
  RMRequest getClass = request(RMRequestKind::GetClassAttributeValues);
  // The same id as in the set above, so the text must come back from where the class kept it.
  getClass.ids = {1};
  EXPECT_STREQ(run(*rmcp_, std::move(getClass))[0].values[0].value.text, "hello");
}

TEST_F(FrameworkTest, ClientIdentityIsTheRequestsDuringTheCall) {
  RMRequest r = defineRequest("mine");
  // Values unlike those of an ordinary test process, so a match shows that the identity came from
  // the request.
  r.client.uid = 4321;
  r.client.gid = 99;
  EXPECT_EQ(run(*rmcp_, std::move(r))[0].errorId(), 0);
  EXPECT_EQ(static_cast<SampleRccp *>(rmcp_->findRccp("Rmf.Sample"))->lastDefiner(), 4321u);
  RMClientIdentity outside;
  // Once run() has returned, no request is in progress on this path, so there is no client to hand
  // out.
  EXPECT_FALSE(RMRequestContext::client(outside));
}

TEST_F(FrameworkTest, UndefineDoesNotWaitForARequestThatUsesTheResource) {
  zv_resource_handle_t h = defineOk(*rmcp_, "busy");
  RMRccp *rccp = rmcp_->findRccp("Rmf.Sample");
  // The reservation stands in for a request still working on the resource. It keeps the object
  // alive until release(), even after the resource is undefined.
  RMRcp *inUse = rccp->findAndReserveRcp(&h);
  ASSERT_NE(inUse, nullptr);
  RMRequest undefine = request(RMRequestKind::UndefineResources);
  undefine.handles = {h};
  EXPECT_EQ(run(*rmcp_, std::move(undefine))[0].errorId(), 0);
  // The resource disappears from lookup at once, although the reservation is still held.
  EXPECT_EQ(rccp->findRcpByHandle(&h), nullptr);
  EXPECT_EQ(inUse->getResourceHandle()->id[3], h.id[3]);  // still usable until released
  // Gives back the reservation taken above. The pointer must not be used after this, since it may
  // have been the last hold on the object.
  inUse->release();
}

TEST_F(FrameworkTest, RowsSurviveARestart) {
  zv_resource_handle_t h = defineOk(*rmcp_, "durable", 12);
  // The old control point must be destroyed first. Assigning directly would construct the new one
  // while the old one still had the same database file open.
  rmcp_.reset();
  rmcp_ = std::make_unique<SampleRmcp>(1, folder_.file("node1.db"));
  rmcp_->start();
  std::vector<RMAnswer> listed = run(*rmcp_, request(RMRequestKind::EnumerateResources));
  ASSERT_EQ(listed.size(), 1u);
  // Comparing with the handle from before the restart shows that the stored identity is reused,
  // not made anew.
  EXPECT_TRUE(cu_rsrcs_are_same_1(&listed[0].handle, &h));
  std::vector<RMAnswer> read = getAttrs(*rmcp_, h, {kSize});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].values[0].value.u32, 12u);
  // The control point exists again: the resource answers online.
  EXPECT_EQ(run(*rmcp_, resourceRequest(RMRequestKind::Online, h))[0].errorId(), 0);
}

TEST(FrameworkQueue, RequestsBeforeStartWaitAndRunAfterIt) {
  TempFolder folder;
  SampleRmcp rmcp(1, folder.file("queued.db"));
  auto collector = std::make_shared<RMReplyCollector>();
  rmcp.submit(defineRequest("early"), collector);
  // submit() returns without running the request, so the collector is still open until start()
  // lets the queue run.
  EXPECT_FALSE(collector->isComplete());
  rmcp.start();
  ASSERT_TRUE(collector->waitComplete());
  EXPECT_EQ(collector->answers()[0].errorId(), 0);
}

TEST(FrameworkQueue, TheQueueBeforeStartIsBounded) {
  TempFolder folder;
  SampleRmcp rmcp(1, folder.file("bounded.db"));
  std::vector<std::shared_ptr<RMReplyCollector>> waiting;
  // Fills the queue exactly to its limit; the request submitted after the loop is the first one
  // too many.
  for (size_t i = 0; i < RMRmcp::QUEUE_LIMIT; ++i) {
    waiting.push_back(std::make_shared<RMReplyCollector>());
    rmcp.submit(request(RMRequestKind::EnumerateResources), waiting.back());
  }
  auto refused = std::make_shared<RMReplyCollector>();
  rmcp.submit(request(RMRequestKind::EnumerateResources), refused);
  // The refusal arrives during submit() itself, since nothing has been started that could deliver
  // it later.
  ASSERT_TRUE(refused->isComplete());
  EXPECT_EQ(refused->answers()[0].errorId(), RM_ERR_RM_NOT_READY);
  // The last request admitted is untouched by the refusal and still waits its turn.
  EXPECT_FALSE(waiting.back()->isComplete());
  rmcp.start();
  for (auto &c : waiting) ASSERT_TRUE(c->waitComplete());
}

TEST(FrameworkQueue, RequestsLeftAtCleanupAreAnswered) {
  TempFolder folder;
  SampleRmcp rmcp(1, folder.file("left.db"));
  auto collector = std::make_shared<RMReplyCollector>();
  rmcp.submit(defineRequest("never"), collector);
  // Called without any start(), so the queued define never runs and cleanup itself must complete
  // the collector.
  rmcp.cleanup();
  ASSERT_TRUE(collector->isComplete());
  EXPECT_EQ(collector->answers()[0].errorId(), RM_ERR_RM_GONE);
}

TEST(FrameworkResponse, AResponseReleasedOpenAnswersRmGone) {
  auto request = std::make_shared<RMRequest>(defineRequest("x"));
  auto collector = std::make_shared<RMReplyCollector>();
  {
    // No answer is given to the response, so its destructor at the end of this block must send
    // one. Otherwise a client would wait forever.
    RMDefineResourceResponse response(request, collector, nullptr);
    (void)response;
  }
  ASSERT_TRUE(collector->isComplete());
  EXPECT_EQ(collector->answers()[0].errorId(), RM_ERR_RM_GONE);
}

}  // namespace
}  // namespace rmf_test
