// Requests on groups and managed resources in the model: the record, the messages applied
// on the master and on other nodes (replacement, duplicates, removals, the engine's work
// copies), refused bodies, the temporary objects of a node that lacks the object, the
// submission's refusals in their order, the engine's reports, the listings, and the bounded
// wait of a submission whose message is never applied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "daemon/engineq/KARVQ.h"
#include "daemon/model/RequestMessage.h"
#include "daemon/model/RequestWork.h"
#include "daemon/model/tests/ModelFixture.h"
#include "daemon/support/OmbrelMessages.h"
#include "platform/base/VirtualClock.h"
#include "platform/rmf/RMRequestContext.h"
#include "platform/rmf/RMValues.h"

namespace {

using dorv_rmf2v::RMImmText;
using dorv_rmf2v::RMImmU32;

// A model host that hands the request messages its objects propose to the test.
class SendingHost : public ObservingModelHost {
 public:
  using ObservingModelHost::ObservingModelHost;
  // The body is recorded before it is delivered, so a test can read it even if nothing applies it.
  // The true result only says that the message was taken; whether it is applied depends on
  // deliver.
  bool sendRequestMessage(std::vector<char> body) override {
    sent.push_back(body);
    if (deliver) deliver(std::move(body));
    return true;
  }
  std::vector<std::vector<char>> sent;
  // While this is empty, a message is recorded and goes no further. The timeout test relies on
  // that.
  std::function<void(std::vector<char>)> deliver;
};

// The source and action of a stored request, which is as much as most tests need to compare the
// list and its order.
struct Entry {
  std::string source;
  uint32_t action;
  bool operator==(const Entry &) const = default;
};

// The fixture runs as the master with an active engine queue. Tests either apply a message body
// directly to an object, or submit a request through a group on the sending host and decide
// themselves how its message comes back.
class RequestsTest : public ModelFixture {
 protected:
  RequestsTest() {
    queue.activate();
    // The queue is published through the global pointer, which the destructor clears again before
    // the queue member is destroyed.
    gpKARVQ = &queue;
    central.role().setMaster(true);
    // This id reappears as the node id in the token of a submission.
    central.role().setMasterID(0x1234);
  }
  ~RequestsTest() override {
    undefineAll();  // while the sending host that some objects live in is still there
    // Temporary objects are released here one by one: each is first taken off its list, then
    // deleted. The loop runs over a snapshot, so removing entries does not disturb it.
    for (ResBase *temporary : central.snapshot(LISTTEMPRSRC)) {
      central.directory().removeThis(LISTTEMPRSRC, temporary);
      temporary->deleteSelf();
    }
    gpKARVQ = nullptr;
  }

  // A group built on the sending host, so that the test sees what it proposes.
  RG *sendingGroup(const char *name, uint32_t location = 0) {
    // The instance number comes from the first letter of the name: "sent" gives 900 + 115 = 1015.
    // Two groups of one test whose names start with the same letter would get the same handle.
    const zv_resource_handle_t own = handle(GROUP_CLASS, 900 + static_cast<uint32_t>(name[0]));
    RG *made = nullptr;
    EXPECT_EQ(ModelBuilder(sending).createRGObj(&own, nullptr, name, location, 0, WQT_OPSTATE_OFFLINE, nullptr, made,
                                                nullptr, nullptr, nullptr, false),
              nullptr);
    return made;
  }

  // Makes the message body that a submission would send, with a fixed token, user and comment. The
  // listing test expects these values in its output, so changing them here changes that text.
  static std::vector<char> body(const ResBase *target, uint32_t action, const char *source, uint32_t priority = 0,
                                std::vector<uint64_t> ids = {}, bool scheduled = false) {
    RequestMessage m;
    m.handle = const_cast<ResBase *>(target)->rsrcHndl;
    m.priority = priority;
    m.action = action;
    m.scheduled = scheduled;
    m.token = {7, 8, 9};
    m.source = source;
    m.nodeIds = std::move(ids);
    m.userID = "alice";
    m.comments = "nightly";
    return writeRequestBody(m, true, REQUEST_SPARE_WITH_USER);
  }
  // Applies a body directly to the object and so passes by the checks of a submission. Tests use
  // it to bring about a state quickly.
  static void apply(ResBase *target, const std::vector<char> &b, bool rg = true) {
    target->modifyRequest(b.data(), static_cast<unsigned>(b.size()), rg);
  }
  static std::vector<Entry> entries(ResBase *object) {
    std::vector<Entry> out;
    // The list may only be read under the request lock, since other threads apply messages in some
    // tests. The result is a copy, so it can be compared after the lock is released.
    std::lock_guard<std::mutex> guard(object->getReqLock());
    for (const auto &req : *object->getRequest()) out.push_back({req->source, req->action});
    return out;
  }
  // The work copies queued since the last call: action and flag of each, in order.
  std::vector<std::pair<uint32_t, uint32_t>> work() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const KARVQ::QueuedWork &item : queue.queuedWork()) {
      // The queue carries other kinds of work as well; only items with this reason hold a request
      // list.
      if (item.reason != MODIFY_REQUEST) continue;
      for (const auto &copy : *static_cast<RequestList *>(item.parm.vp)) out.emplace_back(copy->action, copy->flag);
    }
    // The queue still holds the items of earlier calls, so those already reported are cut from the
    // front. With two seen and three present, one is returned and the count becomes three. The
    // minimum keeps the erase within the vector.
    out.erase(out.begin(), out.begin() + static_cast<long>(std::min(seen_, out.size())));
    seen_ += out.size();
    return out;
  }

  // The queue goes first: its items hold groups that live in the sending host.
  SendingHost sending{central.modelHost()};
  KARVQ queue;

 private:
  size_t seen_ = 0;
};

TEST_F(RequestsTest, TheRecordCopiesItsFieldsAndHoldsItsNodes) {
  Node *node = up(1);
  // The node may already be referenced by the model, so the test compares with this count and not
  // with zero.
  const unsigned before = node->getRefCt();
  {
    request move(REQUEST_MOVE, "Operator", true);
    EXPECT_STREQ(move.userID, "");
    EXPECT_STREQ(move.comments, "");
    ASSERT_NE(move.token, nullptr);
    EXPECT_EQ(move.nodeIDs->element_count, 0u);
    move.priority = 2;
    // Ids and node objects are kept apart. 77 belongs to no node here and is still kept as an id;
    // only addNode takes a reference.
    move.setNodeIds({node->getNodeID(), 77});
    move.addNode(node);
    EXPECT_EQ(node->getRefCt(), before + 1) << "the node list holds a reference";
    request copy(move);
    EXPECT_EQ(node->getRefCt(), before + 2);
    EXPECT_EQ(copy.priority, 2u);
    EXPECT_EQ(copy.nodeIdList(), (std::vector<uint64_t>{node->getNodeID(), 77}));
    // The text is duplicated, not shared, so either record can be destroyed first.
    EXPECT_NE(copy.source, move.source);
    request bare(REQUEST_START);
    bare = move;
    EXPECT_TRUE(bare == move);
    // An assignment that released its own texts before copying them would lose the source here.
    bare = bare;  // a self-assignment keeps everything
    EXPECT_STREQ(bare.source, "Operator");
  }
  EXPECT_EQ(node->getRefCt(), before) << "every reference is given back with its record";

  // Two records are equal when action and source match. A record without a source equals another
  // one without, but not one that names a source.
  struct Case {
    request a, b;
    bool equal;
  } cases[] = {{request(REQUEST_START, "Operator", false), request(REQUEST_START, "Operator", false), true},
               {request(REQUEST_START, "Operator", false), request(REQUEST_STOP, "Operator", false), false},
               {request(REQUEST_START, "Operator", false), request(REQUEST_START, "ExtSched", false), false},
               {request(REQUEST_LOCK), request(REQUEST_LOCK), true},
               {request(REQUEST_LOCK), request(REQUEST_LOCK, "Operator", false), false}};
  for (const Case &c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.action << " " << c.b.action;
}

// The steps build on each other, so their order matters. A start or stop replaces the same
// source's earlier one, a lock stands beside it, and a removal reports the record it took away.
TEST_F(RequestsTest, TheMasterAppliesReplacesDropsAndRemovesWithTheEngineWorkCopies) {
  Node *node = up(1);
  RG *g = group("web");
  // The flags add up: a replacement is also marked as new, and a cancellation carries all three
  // marks.
  const uint32_t NEW = REQUEST_FLAG_NEW, REPLACED = NEW | REQUEST_FLAG_REPLACED,
                 CANCELLED = REPLACED | REQUEST_FLAG_CANCELLED;
  using Work = std::vector<std::pair<uint32_t, uint32_t>>;
  struct Step {
    uint32_t action;
    const char *source;
    std::vector<Entry> after;
    Work work;
  } steps[] = {
      {REQUEST_START, "Operator", {{"Operator", REQUEST_START}}, {{REQUEST_START, NEW}}},
      {REQUEST_STOP, "Operator", {{"Operator", REQUEST_STOP}}, {{REQUEST_STOP, REPLACED}}},
      {REQUEST_LOCK, "Operator", {{"Operator", REQUEST_STOP}, {"Operator", REQUEST_LOCK}}, {{REQUEST_LOCK, NEW}}},
      {REQUEST_LOCK, "Operator", {{"Operator", REQUEST_STOP}, {"Operator", REQUEST_LOCK}}, {}},
      {REQUEST_START, "ExtSched",
       {{"Operator", REQUEST_STOP}, {"Operator", REQUEST_LOCK}, {"ExtSched", REQUEST_START}},
       {{REQUEST_START, NEW}}},
      {REQUEST_CANCEL, "Operator", {{"Operator", REQUEST_LOCK}, {"ExtSched", REQUEST_START}}, {{REQUEST_STOP, CANCELLED}}},
      {REQUEST_UNLOCK, "Operator", {{"ExtSched", REQUEST_START}}, {{REQUEST_LOCK, CANCELLED}}},
      {REQUEST_CANCEL, "Operator", {{"ExtSched", REQUEST_START}}, {}},
  };
  // Cancelling the stop hands the engine a copy with action stop, not cancel, and unlocking one
  // with action lock. The second lock and the last cancel change nothing, so they must not queue
  // any work.
  for (const Step &s : steps) {
    apply(g, body(g, s.action, s.source));
    EXPECT_EQ(entries(g), s.after) << s.action << " " << s.source;
    EXPECT_EQ(work(), s.work) << s.action << " " << s.source;
  }
  EXPECT_EQ(g->takeModified() & 0x40, 0x40);

  // A move keeps its node ids; known nodes join its node list.
  apply(g, body(g, REQUEST_MOVE, "Operator", 1, {node->getNodeID(), 999}));
  {
    std::lock_guard<std::mutex> guard(g->getReqLock());
    const request &move = *g->getRequest()->back();
    EXPECT_EQ(move.nodeIdList(), (std::vector<uint64_t>{node->getNodeID(), 999}));
    ASSERT_EQ(move.nodes.size(), 1u);
    EXPECT_EQ(move.nodes[0], node);
    EXPECT_EQ(move.priority, 1u);
    EXPECT_STREQ(move.userID, "alice");
  }
  EXPECT_EQ(work(), (Work{{REQUEST_MOVE, NEW}}));
  apply(g, body(g, REQUEST_MOVE, "Operator"));
  EXPECT_EQ(work(), Work{}) << "a second move of the same source is dropped";
  apply(g, body(g, REQUEST_REMOVE_MOVE, "Operator"));
  EXPECT_EQ(entries(g), (std::vector<Entry>{{"ExtSched", REQUEST_START}}));
  EXPECT_EQ(work(), Work{}) << "the removal of a move is no engine work";

  // A message the master scheduled is not applied again on the master.
  apply(g, body(g, REQUEST_STOP, "Automation", 0, {}, true));
  EXPECT_EQ(entries(g), (std::vector<Entry>{{"ExtSched", REQUEST_START}}));
}

// Bodies are checked on receipt too, not only when a request is submitted. A refused one must
// leave the list untouched and give the engine nothing.
TEST_F(RequestsTest, ABodyOutOfRangeChangesNothing) {
  RG *g = group("web");
  apply(g, body(g, REQUEST_START, "Operator"));
  std::vector<char> scheduledOutOfRange = body(g, REQUEST_STOP, "Operator");
  // The action shares its word with the scheduled mark. The value 7 is combined with the mark to
  // show that the range check looks at the action without it.
  const uint32_t bad = REQUEST_SCHEDULED | 7;
  std::memcpy(scheduledOutOfRange.data() + 24, &bad, 4);
  std::vector<char> cut = body(g, REQUEST_STOP, "Operator");
  // At 50 bytes the body ends shortly after its fixed part, within the variable texts, so a reader
  // that trusted the lengths would run past the end.
  cut.resize(50);
  // The lower-case "operator" is refused here although a submission accepts it: a submission
  // normalises the source before sending, so a body must already carry the stored spelling.
  const std::vector<char> refused[] = {body(g, REQUEST_STOP, "Operator", 4), body(g, 6, "Operator"),
                                       scheduledOutOfRange, body(g, REQUEST_STOP, ""), body(g, REQUEST_STOP, "operator"),
                                       body(g, REQUEST_STOP, "Oper\nator"), cut};
  for (const std::vector<char> &b : refused) apply(g, b);
  EXPECT_EQ(entries(g), (std::vector<Entry>{{"Operator", REQUEST_START}}));
  EXPECT_EQ(work().size(), 1u) << "only the first start is engine work";
}

TEST_F(RequestsTest, ANodeThatIsNotMasterAppliesToItsRealObjectOrKeepsATemporaryOne) {
  central.role().setMaster(false);
  RG *g = group("web");
  std::vector<char> start = body(g, REQUEST_START, "Operator");
  // The call names no object. The handle inside the body decides which one gets the request.
  central.applyRequest(start.data(), start.size());
  EXPECT_EQ(entries(g), (std::vector<Entry>{{"Operator", REQUEST_START}})) << "the real group, not a temporary one";
  EXPECT_TRUE(central.snapshot(LISTTEMPRSRC).empty());
  EXPECT_TRUE(work().empty()) << "no engine work off the master";

  // A group this node does not hold yet: its requests wait on a temporary object, which
  // the group takes over when it is made.
  const zv_resource_handle_t later = handle(GROUP_CLASS, 500);
  RequestMessage m;
  m.handle = later;
  m.action = REQUEST_LOCK;
  m.source = "ExtSched";
  const std::vector<char> lock = writeRequestBody(m, true, REQUEST_SPARE_WITH_USER);
  central.applyRequest(lock.data(), lock.size());
  // The same lock is delivered twice on purpose: a temporary object must be found again by its
  // handle, and must drop duplicates as a real one does.
  central.applyRequest(lock.data(), lock.size());
  ASSERT_EQ(central.snapshot(LISTTEMPRSRC).size(), 1u);
  EXPECT_EQ(entries(central.snapshot(LISTTEMPRSRC)[0]), (std::vector<Entry>{{"ExtSched", REQUEST_LOCK}}));
  RG *made = nullptr;
  // The new group carries the handle the requests were addressed to, and that is how it finds the
  // temporary object to take over.
  ASSERT_EQ(builder().createRGObj(&later, nullptr, "late", 0, 0, WQT_OPSTATE_OFFLINE, nullptr, made, nullptr, nullptr,
                                  nullptr, false),
            nullptr);
  EXPECT_EQ(entries(made), (std::vector<Entry>{{"ExtSched", REQUEST_LOCK}}));
  EXPECT_TRUE(central.snapshot(LISTTEMPRSRC).empty()) << "the temporary object is gone";

  // The master without the object makes no temporary one.
  central.role().setMaster(true);
  // No group has this handle. The master must not keep a request for an object it does not hold,
  // unlike the other nodes above.
  m.handle = handle(GROUP_CLASS, 501);
  const std::vector<char> unknown = writeRequestBody(m, true, REQUEST_SPARE_WITH_USER);
  central.applyRequest(unknown.data(), unknown.size());
  EXPECT_TRUE(central.snapshot(LISTTEMPRSRC).empty());
}

// The input of SubmitRequest for a group.
zv_structured_data_t *input(uint32_t priority, uint32_t action, const char *source,
                            std::vector<uint64_t> nodes = {}, const char *user = "", const char *comments = "") {
  // Slot 3 is created as a number only to hold its place and is turned into the array of node ids
  // just below, since the immediate values used here are plain numbers and texts.
  zv_structured_data_t *sd = dorv_rmf2v::RMMakeSdImm(
      6, {RMImmU32(priority), RMImmU32(action), RMImmText(source), RMImmU32(0), RMImmText(user), RMImmText(comments)});
  sd->elements[3].data_type = ZV_UINT64_ARRAY;
  sd->elements[3].value.array = cu_new_array_1(static_cast<uint32_t>(nodes.size()));
  for (size_t i = 0; i < nodes.size(); ++i) sd->elements[3].value.array->elements[i].u64 = nodes[i];
  return sd;
}

// What is left of a submission once its error and packet are released. Zero in both numbers stands
// for success.
struct Outcome {
  int32_t errorId;
  int32_t msgNumber;
  std::string message;
  std::string mesg;
};

// Takes over the input and frees it, so an input can be submitted only once. The error's fields
// are copied before the error is released, and the result must agree with the presence of an
// error.
Outcome submit(ResBase *target, zv_structured_data_t *in, bool rg = true) {
  void *packet = nullptr;
  uint32_t len = 0;
  cu_error_t *error = nullptr;
  std::string mesg;
  const bool ok = target->sendRequest(in, packet, len, rg, error, mesg);
  cu_free_sd_1(in);
  std::free(packet);
  Outcome out{0, 0, "", mesg};
  EXPECT_EQ(ok, error == nullptr);
  if (error != nullptr) {
    out = {error->error_id, error->msg_number, error->message, mesg};
    cu_rel_error_1(error);
  }
  return out;
}

// Each case is built to pass the checks before the one it aims at, so its error number also shows
// the order of the checks. A check moved forward would answer some case with another number.
TEST_F(RequestsTest, SubmissionsAreRefusedInTheOrderOfTheChecks) {
  Node *one = up(1);
  Node *two = up(2);
  Equivalency *onlyOne = equivalency("onlyOne", {one});
  // The group may only use node one. A move to node two therefore gets as far as the last check of
  // the table.
  RG *top = group("top", onlyOne);
  RG *inner = group("inner");
  nest(inner, top);
  resource(top, appClass);
  RG *fixed = group("fixed");
  // This resource is tied to one node, which is what makes its group unfit for a move.
  resource(fixed, appClass, one);
  // The groups are set online so that a move is not already turned down for the state, as it is
  // for the offline group.
  top->setRGState(WQT_OPSTATE_ONLINE);
  fixed->setRGState(WQT_OPSTATE_ONLINE);
  inner->setRGState(WQT_OPSTATE_ONLINE);
  RG *offline = group("offline");
  offline->setRGState(WQT_OPSTATE_OFFLINE);
  // A request from another source is in place, so the refused cancel below shows that the source
  // has to match.
  apply(top, body(top, REQUEST_START, "ExtSched"));

  // The value is in the right place but has the wrong type, which must be noticed before it is
  // read as a number.
  zv_structured_data_t *textPriority = input(0, REQUEST_START, "Operator");
  textPriority->elements[0].data_type = ZV_CHAR_PTR;
  textPriority->elements[0].value.text = strdup("high");
  // With only two elements, priority and action are present and the source is the first one
  // missing, so the source is what the error names.
  zv_structured_data_t *shortInput = dorv_rmf2v::RMMakeSdImm(2, {RMImmU32(0), RMImmU32(0)});
  struct Case {
    RG *target;
    zv_structured_data_t *in;
    int32_t errorId, msgNumber;
    std::string message;
  } cases[] = {
      {top, nullptr, 0x1000f, 25, "3174-025 Value \"missing input parameter\" provided for input parameter \"\""},
      {top, input(3, REQUEST_START, "Operator"), 0x1000f, 25, "\"3\" provided for input parameter \"Priority\""},
      {top, input(0, 6, "Operator"), 0x1000f, 25, "\"6\" provided for input parameter \"Action\""},
      {top, input(0, REQUEST_START, ""), 0x1000f, 25, "\"NULL\" provided for input parameter \"Source\""},
      {top, textPriority, 0x1000f, 25, "input parameter \"Priority\""},
      {top, shortInput, 0x1000f, 25, "\"missing input parameter\" provided for input parameter \"Source\""},
      {top, input(0, REQUEST_START, "Operator", {}, "a::b"), 0x1000f, 25, "\"a::b\" provided for input parameter \"UserID\""},
      {top, input(0, REQUEST_START, "Operator", {}, "", "two\nlines"), 0x1000f, 25, "input parameter \"Comments\""},
      {top, input(0, REQUEST_CANCEL, "Operator"), 0x1000f, 27, "3174-027 There is no previous request from source [Operator]"},
      {offline, input(0, REQUEST_MOVE, "Operator", {one->getNodeID()}), 63, 44, "3174-063"},
      {inner, input(0, REQUEST_MOVE, "Operator", {one->getNodeID()}), 66, 47, "3174-066"},
      {fixed, input(0, REQUEST_MOVE, "Operator", {one->getNodeID()}), 67, 48, "3174-067"},
      {top, input(0, REQUEST_MOVE, "Operator"), 64, 45, "3174-064"},
      {top, input(0, REQUEST_MOVE, "Operator", {one->getNodeID(), 4242, 5353}), 0x1000f, 40, "3174-059 Node ID 4242 can"},
      {top, input(0, REQUEST_MOVE, "Operator", {two->getNodeID()}), 62, 43, "3174-062"},
  };
  // In the case with three node ids the first is valid and the other two are unknown; only the
  // first unknown one, 4242, is named.
  for (const Case &c : cases) {
    const Outcome out = submit(c.target, c.in);
    EXPECT_EQ(out.errorId, c.errorId) << c.message;
    EXPECT_EQ(out.msgNumber, c.msgNumber) << c.message;
    EXPECT_NE(out.message.find(c.message), std::string::npos) << out.message;
  }
  // A second move whatever its source, while one is in effect.
  apply(top, body(top, REQUEST_MOVE, "Automation"));
  const Outcome second = submit(top, input(0, REQUEST_MOVE, "Operator", {one->getNodeID()}));
  EXPECT_EQ(second.errorId, 29);
  EXPECT_EQ(second.msgNumber, 29);
  // A cancel from a source written otherwise finds the stored, normalised one.
  apply(top, body(top, REQUEST_START, "UNKNOWN"));
  // "foo" is not a source the daemon keeps as written; the request stored under "UNKNOWN" counts
  // as its previous one. Without that match the answer would be the one for a missing request,
  // number 27.
  const Outcome noGroup = submit(top, input(0, REQUEST_CANCEL, "foo"));
  EXPECT_EQ(noGroup.msgNumber, MSG_UPDATE_FAILED) << "the cancel passes its check; without a peer group it fails";
  EXPECT_TRUE(entries(offline).empty()) << "no refusal changed anything";
}

// Follows a submission through the whole loop: the message is sent, applied on another thread, and
// the waiting caller is woken and given the token of its request.
TEST_F(RequestsTest, ASubmissionIsAppliedAndWokenWithItsToken) {
  RG *g = sendingGroup("sent");
  g->setRGState(WQT_OPSTATE_ONLINE);
  std::thread applier;
  sending.deliver = [&](std::vector<char> b) {
    // The message is applied on its own thread, as the submitter waits for that to happen. The
    // body is copied into the thread because the parameter ends with the call.
    applier = std::thread([g, b] { apply(g, b); });
  };
  void *packet = nullptr;
  uint32_t len = 0;
  cu_error_t *error = nullptr;
  std::string mesg;
  zv_structured_data_t *in = input(1, REQUEST_START, "operator", {}, "", "after hours");
  ASSERT_TRUE(g->sendRequest(in, packet, len, true, error, mesg));
  applier.join();
  cu_free_sd_1(in);
  // The packet is the 16-byte token and nothing else. The same bytes must be in the stored record,
  // so a caller can recognise its request later.
  ASSERT_EQ(len, 16u);
  token_t token;
  std::memcpy(&token, packet, 16);
  std::free(packet);
  EXPECT_EQ(token.nodeId, 0x1234u) << "the master's node id";
  std::lock_guard<std::mutex> guard(g->getReqLock());
  ASSERT_EQ(g->getRequest()->size(), 1u);
  const request &stored = *g->getRequest()->front();
  EXPECT_STREQ(stored.source, "Operator") << "the source is normalised";
  EXPECT_STREQ(stored.comments, "after hours");
  EXPECT_EQ(std::memcmp(stored.token, &token, 16), 0);
  ASSERT_EQ(sending.sent.size(), 1u);
  RequestMessage m;
  ASSERT_TRUE(readRequestBody(sending.sent[0].data(), sending.sent[0].size(), true, m));
  // The texts count with their terminating zero: 9 for "Operator", 1 for the empty user and 12 for
  // "after hours". With the other fields that makes 82 bytes before the spare.
  EXPECT_EQ(sending.sent[0].size(), 48 + 9 + 4 + 4 + 1 + 4 + 12 + REQUEST_SPARE_WITH_USER);
  EXPECT_EQ(m.priority, 1u);
  EXPECT_TRUE(cu_rsrcs_are_same_1(&m.handle, g->getRsrcHndl()));
}

TEST_F(RequestsTest, ASubmissionWhoseMessageIsNeverAppliedFailsAfterTheBound) {
  // The clock outlives the objects bound to it, which the fixture destroys.
  static dorv_base::VirtualClock clock;
  // The clock must be set before the group is made, since the group keeps using the clock it found
  // at its creation.
  dorv_base::setProcessClock(&clock);
  RG *g = sendingGroup("lost");  // its wait runs on the virtual clock
  std::thread timeKeeper([] {
    // Time may only move on once the submission is waiting. Advanced too early, the wait would
    // begin after the jump and would never reach its bound.
    ASSERT_TRUE(clock.waitForWaiters(1, std::chrono::milliseconds(10000)));
    // One second more than the bound makes sure the wait has expired; no real time has to pass.
    clock.advance(ResBase::REQUEST_APPLY_TIMEOUT + std::chrono::seconds(1));
  });
  const Outcome out = submit(g, input(0, REQUEST_START, "Operator"));
  timeKeeper.join();
  dorv_base::setProcessClock(nullptr);
  EXPECT_EQ(out.msgNumber, MSG_UPDATE_FAILED);
  EXPECT_NE(out.message.find("3174-008"), std::string::npos);
  // The protocol's late end of that message changes nothing and wakes nobody.
  g->requestNotApplied(sending.sent[0].data(), sending.sent[0].size());

  // A message the protocol ends without approval fails at once.
  std::thread ender;
  sending.deliver = [&ender, g](std::vector<char> b) {
    // Nobody advances the clock this time. The submission can therefore only return because this
    // call wakes it, and a missed wake-up would leave the test hanging.
    ender = std::thread([g, b] { g->requestNotApplied(b.data(), b.size()); });
  };
  EXPECT_EQ(submit(g, input(0, REQUEST_STOP, "Operator")).msgNumber, MSG_UPDATE_FAILED);
  ender.join();
  EXPECT_TRUE(entries(g).empty());
}

// The engine reports on requests through records whose flag holds the new state. State 1 is simply
// noted on this node, while the end of a move must reach the other nodes and is sent as a message.
TEST_F(RequestsTest, TheEngineReportFlagsAndReplicatesTheRemovalOfAMove) {
  RG *g = sendingGroup("engine");
  apply(g, body(g, REQUEST_START, "Operator"));
  apply(g, body(g, REQUEST_MOVE, "Automation"));
  // Builds such a report with a single record. Source and action select the stored request it is
  // about.
  auto report = [](const char *source, uint32_t action, uint32_t state) {
    RequestList records;
    records.push_back(std::make_unique<request>(action, source, false));
    records.back()->flag = state;
    return records;
  };
  RequestList satisfied = report("Operator", REQUEST_START, 1);
  EXPECT_TRUE(g->flagResourceRequest(satisfied));
  // The records are taken over by the call, which leaves the caller's list empty.
  EXPECT_TRUE(satisfied.empty());
  {
    std::lock_guard<std::mutex> guard(g->getReqLock());
    // Only the request with the reported source and action gets the flag; the move beside it keeps
    // 0.
    EXPECT_EQ(g->getRequest()->at(0)->flag, 1u);
    EXPECT_EQ(g->getRequest()->at(1)->flag, 0u);
  }
  EXPECT_TRUE(sending.sent.empty());

  std::thread applier;
  sending.deliver = [&](std::vector<char> b) {
    applier = std::thread([g, b] { apply(g, b); });
  };
  // State 4 on a move leads to a removal message. The move leaves the list when that message is
  // applied, not through the report itself.
  RequestList removed = report("Automation", REQUEST_MOVE, 4);
  EXPECT_TRUE(g->flagResourceRequest(removed));
  applier.join();
  ASSERT_EQ(sending.sent.size(), 1u);
  RequestMessage m;
  ASSERT_TRUE(readRequestBody(sending.sent[0].data(), sending.sent[0].size(), true, m));
  EXPECT_EQ(m.action, REQUEST_REMOVE_MOVE);
  EXPECT_EQ(m.source, "Automation");
  EXPECT_EQ(entries(g), (std::vector<Entry>{{"Operator", REQUEST_START}})) << "the move is removed";
}

TEST_F(RequestsTest, TheListingsInTextAndStructuredData) {
  Node *node = up(1);
  RG *g = group("listed");
  apply(g, body(g, REQUEST_START, "Operator", 2));
  apply(g, body(g, REQUEST_MOVE, "ExtSched", 1, {node->getNodeID(), 0xabc}));
  // The token's three numbers 7, 8 and 9 appear as the hexadecimal bytes in memory order, least
  // significant first: eight bytes for the first and four for each of the others.
  const std::string token = "0700000000000000" "08000000" "09000000";
  void *packet = nullptr;
  uint32_t len = 0;
  g->listRequest(packet, len, 1, true);
  // Format 1 gives one line of text for each request. Node ids are hexadecimal, and an empty list
  // is still shown as {}.
  const std::string expected =
      "priority::2::action::0::source::Operator::nodes::{}::flag::00000000::token::" + token +
      "::UserID::alice::Comments::nightly\n"
      "priority::1::action::2::source::ExtSched::nodes::{101,abc}::flag::00000000::token::" + token +
      "::UserID::alice::Comments::nightly\n";
  EXPECT_EQ(std::string(static_cast<char *>(packet), len), expected);
  std::free(packet);

  // The active version is a global variable, so it is set back after the check; otherwise the
  // listings that follow would lack the user fields as well.
  gActiveTOLVA_VN = 0x01020003;  // below the code level of the user fields
  g->listRequest(packet, len, 1, false);
  EXPECT_EQ(std::string(static_cast<char *>(packet), len).find("::UserID::"), std::string::npos);
  // In this call, made with false as the last argument, the flag follows the source directly and
  // no node list is printed. The compared text is exactly 56 characters long.
  EXPECT_EQ(std::string(static_cast<char *>(packet), len).substr(0, 56),
            "priority::2::action::0::source::Operator::flag::00000000");
  std::free(packet);
  gActiveTOLVA_VN = 0x01020007;

  g->listRequest(packet, len, 0, true);
  // The structured listing goes to clients: every place a value names in the buffer is its
  // offset from the buffer's start, never an address of the daemon.
  const char *base = static_cast<char *>(packet);
  // Checks that a place lies within the buffer and is aligned to 8 bytes before it is read. The
  // offset is added to the base here, as a client has to do.
  auto inBuffer = [&](uint64_t offset, size_t bytes) {
    EXPECT_LE(offset + bytes, len) << "an offset within the one buffer, not an address";
    EXPECT_EQ(offset % 8, 0u);
    return base + offset;
  };
  auto *array = static_cast<zv_array_t *>(packet);
  ASSERT_EQ(array->element_count, 2u);
  // The first record begins right after the array: 8 bytes of header and two elements of 8 bytes
  // each make 24.
  EXPECT_EQ(array->elements[0].u64, 24u);
  const auto *second = reinterpret_cast<const zv_structured_data_t *>(inBuffer(array->elements[1].u64, 8));
  ASSERT_EQ(second->element_count, 7u);
  EXPECT_EQ(second->elements[0].value.u32, 1u);
  EXPECT_EQ(second->elements[1].value.u32, REQUEST_MOVE);
  EXPECT_STREQ(inBuffer(second->elements[2].value.u64, 9), "ExtSched");
  // 24 bytes cover the header and the two ids of this node list.
  const auto *nodes = reinterpret_cast<const zv_array_t *>(inBuffer(second->elements[3].value.u64, 24));
  ASSERT_EQ(nodes->element_count, 2u);
  EXPECT_EQ(nodes->elements[1].u64, 0xabcu);
  EXPECT_STREQ(inBuffer(second->elements[6].value.u64, 8), "nightly");
  const auto *first = reinterpret_cast<const zv_structured_data_t *>(inBuffer(array->elements[0].u64, 8));
  const auto *noNodes = reinterpret_cast<const zv_array_t *>(inBuffer(first->elements[3].value.u64, 16));
  EXPECT_EQ(noNodes->element_count, 0u) << "an empty node list is named by its offset too";
  std::free(packet);

  // An unknown format yields no packet and a length of zero, so the pointer left from the previous
  // listing is overwritten.
  g->listRequest(packet, len, 2, true);
  EXPECT_EQ(packet, nullptr);
  EXPECT_EQ(len, 0u);
}

// The user is taken from the client's uid. An ordinary client may leave the field empty or give
// its own name, but naming someone else is refused. Only root may speak for another user.
TEST_F(RequestsTest, TheUserOfAClientsRequestIsItsOwnUnlessRootNamesAnother) {
  RG *g = sendingGroup("users");
  g->setRGState(WQT_OPSTATE_ONLINE);
  std::vector<std::thread> appliers;
  sending.deliver = [&](std::vector<char> b) { appliers.emplace_back([g, b] { apply(g, b); }); };
  // An uid that no account names: its number is its name.
  const uid_t nobody = 4000000123u;
  struct Case {
    uid_t uid;
    const char *given;
    const char *stored;  // null: refused
  } cases[] = {{nobody, "", "4000000123"}, {nobody, "4000000123", "4000000123"}, {nobody, "mallory", nullptr},
               {0, "alice", "alice"}};
  // Start and stop alternate, so that each accepted submission differs from the request already
  // stored and replaces it.
  uint32_t action = REQUEST_START;
  for (const Case &c : cases) {
    dorv_rmf2v::RMRequest client;
    client.client.uid = c.uid;
    // The scope makes this client the one being served for as long as the object lives, which is
    // one round of the loop.
    dorv_rmf2v::RMRequestScope scope(client);
    const Outcome out = submit(g, input(0, action, "Operator", {}, c.given));
    // The threads are joined before the list is read, and cleared so that the next round does not
    // join them again.
    for (std::thread &t : appliers) t.join();
    appliers.clear();
    if (c.stored == nullptr) {
      EXPECT_EQ(out.msgNumber, 25);
      EXPECT_NE(out.message.find("\"mallory\" provided for input parameter \"UserID\""), std::string::npos);
      // A refused request sent nothing and changed nothing, so the action for the next round stays
      // as it is.
      continue;
    }
    EXPECT_EQ(out.errorId, 0) << out.message;
    std::lock_guard<std::mutex> guard(g->getReqLock());
    EXPECT_STREQ(g->getRequest()->back()->userID, c.stored) << c.given;
    action = action == REQUEST_START ? REQUEST_STOP : REQUEST_START;
  }
}

// Both submissions may pass the check for a move in effect before either message is applied. The
// check and the sending must therefore hold together, or two moves would be stored.
TEST_F(RequestsTest, OfTwoMovesSubmittedAtOnceOneIsRefused) {
  const zv_resource_handle_t own = handle(GROUP_CLASS, 990);
  RG *g = nullptr;
  ASSERT_EQ(ModelBuilder(sending).createRGObj(&own, nullptr, "moving", 1, 0, WQT_OPSTATE_OFFLINE, nullptr, g, nullptr,
                                              nullptr, nullptr, false),
            nullptr);
  g->setRGState(WQT_OPSTATE_ONLINE);
  // Deliveries may come from two submitting threads, so adding to the vector needs its own lock.
  // After both are joined, it can be read without one.
  std::mutex appliersLock;
  std::vector<std::thread> appliers;
  sending.deliver = [&](std::vector<char> b) {
    std::lock_guard<std::mutex> guard(appliersLock);
    appliers.emplace_back([g, b] { apply(g, b); });
  };
  Outcome outcomes[2];
  std::thread first([&] { outcomes[0] = submit(g, input(0, REQUEST_MOVE, "Operator")); });
  std::thread second([&] { outcomes[1] = submit(g, input(0, REQUEST_MOVE, "ExtSched")); });
  first.join();
  second.join();
  for (std::thread &t : appliers) t.join();
  // Either of the two may win, so the sum is checked: 0 from the success and 29 from the refusal.
  EXPECT_EQ(outcomes[0].msgNumber + outcomes[1].msgNumber, 29) << "one succeeds, the other meets its move";
  // The refused move must be stopped before anything is sent, not when its message is applied.
  EXPECT_EQ(sending.sent.size(), 1u);
  EXPECT_EQ(entries(g).size(), 1u);
}

TEST_F(RequestsTest, ARequestScheduledByTheMasterIsSentWithItsMarkAndNotAppliedTwice) {
  Node *node = up(1);
  RG *g = sendingGroup("scheduled");
  apply(g, body(g, REQUEST_MOVE, "Automation", 0, {node->getNodeID()}));
  std::thread applier;
  sending.deliver = [&](std::vector<char> b) { applier = std::thread([g, b] { apply(g, b); }); };
  // The record is copied under the lock and sent after its release. The list may change in
  // between, and applying the message needs the same lock.
  request copy = [&] {
    std::lock_guard<std::mutex> guard(g->getReqLock());
    return *g->getRequest()->front();
  }();
  EXPECT_TRUE(g->sendOneRequest(copy, true));
  applier.join();
  RequestMessage m;
  ASSERT_TRUE(readRequestBody(sending.sent[0].data(), sending.sent[0].size(), true, m));
  EXPECT_TRUE(m.scheduled);
  // The node ids travel with the message, so a node that receives it can restore the whole move.
  EXPECT_EQ(m.nodeIds, std::vector<uint64_t>{node->getNodeID()});
  EXPECT_EQ(entries(g).size(), 1u) << "the master does not apply its scheduled message again";
}

// The master sends its requests again so that a joining member learns them. The scheduled mark
// keeps the master, which already holds them, from applying them a second time.
TEST_F(RequestsTest, EveryRequestInEffectIsSentAgainWithItsMarkAndNotAppliedTwice) {
  RG *g = sendingGroup("resent");
  EXPECT_FALSE(ResBase::anyRequestsInEffect(sending.directory())) << "nothing to send again for a joining member";
  apply(g, body(g, REQUEST_START, "Operator"));
  apply(g, body(g, REQUEST_LOCK, "ExtSched"));
  EXPECT_TRUE(ResBase::anyRequestsInEffect(sending.directory()));
  // This takes note of the engine work from the two requests above, so the last check sees only
  // what the resending might add.
  work();
  std::vector<std::thread> appliers;
  sending.deliver = [&](std::vector<char> b) { appliers.emplace_back([g, b] { apply(g, b); }); };
  ResBase::resendRequests(sending.directory());
  for (std::thread &applier : appliers) applier.join();
  ASSERT_EQ(sending.sent.size(), 2u);
  const std::vector<Entry> expected = {{"Operator", REQUEST_START}, {"ExtSched", REQUEST_LOCK}};
  // The messages follow the order of the request list, so a member that applies them in sequence
  // gets the same list.
  for (size_t i = 0; i < expected.size(); ++i) {
    RequestMessage m;
    ASSERT_TRUE(readRequestBody(sending.sent[i].data(), sending.sent[i].size(), true, m));
    EXPECT_TRUE(m.scheduled);
    EXPECT_EQ((Entry{m.source, m.action}), expected[i]);
    EXPECT_EQ(m.comments, "nightly");
  }
  EXPECT_EQ(entries(g), expected) << "the master applies none of them again";
  EXPECT_TRUE(work().empty());
}

}  // namespace
