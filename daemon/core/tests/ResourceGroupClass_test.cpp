// VEK.ResourceGroup on the shared frame, over a model with nodes and the default node
// equivalency: the define's value checks and verification with their messages, the group
// built in the model once its row is committed, and its undefine.
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>

#include "daemon/core/internal/ResourceGroupRccp.h"
#include "daemon/core/internal/TOLVAHost.h"
#include "daemon/core/testing/DefaultNodes.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/core/tests/ResourceClassFixture.h"
#include "daemon/core/tests/SubscriptionValues.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/Node.h"
#include "daemon/model/RG.h"
#include "daemon/model/Request.h"
#include "daemon/model/RequestMessage.h"
#include "daemon/model/Root.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/ReplaceConfig.h"
#include "platform/rmf/RMRequestContext.h"
#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/WqtTransport.h"
#include "platform/wqt/testing/FakeWqtServer.h"

using namespace dorv_rmf2v;
using namespace frame_test;
using namespace subscription_test;

namespace {

// The node class, the node's handle and the default nodes share this id. An allowed node is
// accepted or refused by the class in its handle, so the three must agree.
constexpr wqt_resource_class_id_t NODE_CLASS_ID = 0x20;

// ClassWorld for the real group class, with a model behind it: one node and the default node
// equivalency. The model is built in the constructor's body, after the base has set gpTOLVA and
// made this node master.
class ResourceGroupClass : public ClassWorld<ResourceGroupRccp> {
 protected:
  ResourceGroupClass() {
    gActiveTOLVA_VN = 0x01020007;
    gpKARVQ = &queue;
    defaultNodes = makeDefaultNodes(central, nodeClass, NODE_CLASS_ID);
    cu_make_rsrc_hndl_1(NODE_CLASS_ID, 0, 0, 1, &nodeHandle);
    // Not deleted through this pointer: the destructor takes the nodes from the model's own list.
    node = new Node(central.modelHost(), "node1", 1, 0x101, &nodeHandle, nullptr);
  }
  // Takes the model down from the top: the defined objects first, then the default equivalency,
  // which central must let go of before it is deleted, and the nodes last. The loop runs over a
  // snapshot, so deleting a node does not disturb it. The base destructor clears gpTOLVA after
  // this body, so that global is still set throughout.
  ~ResourceGroupClass() override {
    undefineModel(central, defaultNodes);
    central.setDefaultEqu(nullptr);
    defaultNodes->deleteSelf();
    for (ResBase *n : central.snapshot(LISTNODE)) n->deleteSelf();
    gpKARVQ = nullptr;
  }
  static void addHandle(RMAttrList &values, int32_t id, const zv_resource_handle_t &handle) {
    zv_value_t v{};
    v.handle = const_cast<zv_resource_handle_t *>(&handle);
    values.add(id, ZV_RSRC_HANDLE_PTR, v);
  }
  // The text of a define's one answer, empty when it was accepted. With another number of answers
  // the count is returned instead, so the caller's comparison fails with a readable reason and no
  // missing answer is touched.
  std::string defineText(const RMAttrList &values) {
    std::vector<RMAnswer> answers = define(values);
    return answers.size() == 1 ? text(answers[0]) : "answers: " + std::to_string(answers.size());
  }

  KARVQ queue;  // off: trees are locked and reported locally
  ClassInfo nodeClass{NODE_CLASS_ID, 0, "VEK.PeerNode", &central.directory()};
  Equivalency *defaultNodes = nullptr;
  zv_resource_handle_t nodeHandle{};
  Node *node = nullptr;
};

}  // namespace

// Each case breaks one rule of the definition and expects that rule's message. The group defined
// first takes the name rg1; the other cases use rg2, which stays free because they are all
// refused.
TEST_F(ResourceGroupClass, DefineErrorsAnswerTheirMessages) {
  ASSERT_EQ(defineText(named("rg1")), "");
  zv_resource_handle_t stranger{};
  // Class 0x77 is not the node class 0x20, which makes this handle no node.
  cu_make_rsrc_hndl_1(0x77, 0, 0, 9, &stranger);
  struct Case {
    const char *what;
    RMAttrList values;
    const char *message;
  };
  std::vector<Case> cases;
  cases.push_back({"name taken", named("rg1"), "3174-050 Resource group name \"rg1\" already defined.\n"});
  RMAttrList priority = named("rg2");
  // 201 is the first value past the range; the next test defines a group with 200.
  addU32(priority, RG_PRIORITY, 201);
  cases.push_back({"priority 201", priority, "3174-054 Resource group priority must be between 0 and 200.\n"});
  RMAttrList location = named("rg2");
  addU32(location, RG_MEMBERLOCATION, 2);
  cases.push_back(
      {"member location 2", location, "3174-056 Resource group has an invalid value for attribute MemberLocation: 2.\n"});
  RMAttrList online = named("rg2");
  // 0 asks for online and 1 for offline. A group that is just being defined has no members yet, so
  // it cannot be brought online.
  addU32(online, RG_NOMINALSTATE, 0);
  cases.push_back({"online without members", online, "3174-065 Resource group \"rg2\" cannot be brought online - Empty Tree.\n"});
  RMAttrList allowed = named("rg2");
  addHandle(allowed, RG_ALLOWEDNODE, stranger);
  cases.push_back({"allowed node not a node", allowed,
                   "3174-051 Resource group has an invalid allowed node as the equivalency members do not belong to "
                   "VEK.PeerNode.\n"});
  for (const Case &c : cases) EXPECT_EQ(defineText(c.values), c.message) << c.what;
  // rg1 is still the one group in the model: the five refusals built nothing.
  EXPECT_EQ(central.getCount(LISTRG), 1);
}

// Follows a group through the three places it lives in: its row, its control point and its object
// in the model. The undefine must clear the model and the row together.
TEST_F(ResourceGroupClass, ADefinedGroupIsInTheModelOnItsNodeUntilItsUndefine) {
  RMAttrList values = named("rg1");
  // The highest priority allowed.
  addU32(values, RG_PRIORITY, 200);
  addHandle(values, RG_ALLOWEDNODE, nodeHandle);
  std::vector<RMAnswer> answers = define(values);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(answers[0].errorId(), 0) << text(answers[0]);
  auto *group = static_cast<RG *>(central.findRsrcByName(LISTRG, "rg1"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->getPriority(), 200u);
  auto *rcp = static_cast<ResourceGroupRcp *>(rccp->findRcpByHandle(&answers[0].handle));
  ASSERT_NE(rcp, nullptr);
  // The control point and the name lookup must lead to the same object, since requests come in by
  // the first and the model works by the second.
  EXPECT_EQ(rcp->getpRG(), group);
  EXPECT_EQ(rcp->getName(), "rg1");

  answers = undefine({answers[0].handle});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errorId(), 0) << text(answers[0]);
  EXPECT_EQ(central.findRsrcByName(LISTRG, "rg1"), nullptr);
  // No row at all is left, as this group was the only one defined.
  EXPECT_FALSE(rccp->dataInRegistry());
}

// createRsrc reads the rows and builds the model's groups from them. The test runs it twice, once
// over a good row and once over a row whose allowed node is not valid.
TEST_F(ResourceGroupClass, TheStartUpReadingRebuildsEveryStoredGroup) {
  RMAttrList values = named("rg1");
  addU32(values, RG_PRIORITY, 9);
  addHandle(values, RG_ALLOWEDNODE, nodeHandle);
  std::vector<RMAnswer> answers = define(values);
  ASSERT_EQ(answers.size(), 1u);
  const zv_resource_handle_t handle = answers[0].handle;
  // The model of a new start knows nothing of the group; its row and control point stay.
  central.findRsrcByName(LISTRG, "rg1")->objUnDef(false);
  ASSERT_EQ(central.findRsrcByName(LISTRG, "rg1"), nullptr);

  // The control point kept from the define is not made again but has to be linked to the new
  // group, which the last check of this part looks at.
  rccp->createRsrc();
  auto *group = static_cast<RG *>(central.findRsrcByName(LISTRG, "rg1"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->getPriority(), 9u);
  // No ids here, against the one expected after the second reading below, so that id comes from
  // the allowed node and not from the missing members.
  EXPECT_TRUE(group->getConfigValidityIds().empty());
  EXPECT_EQ(static_cast<ResourceGroupRcp *>(rccp->findRcpByHandle(&handle))->getpRG(), group);

  // A stored allowed node that is the invalid handle: the group's tree is not valid, for
  // an empty allowed node list (a group without members has no valid tree anyway).
  group->objUnDef(false);
  RMAttrList invalid;
  addHandle(invalid, RG_ALLOWEDNODE, *cu_ptr_invld_rsrc_hndl_1);
  zv_value_t key{};
  key.handle = const_cast<zv_resource_handle_t *>(&handle);
  // Written straight into the table because a define checks its allowed node and would not store
  // this one. The row is found by its handle, which is the key.
  ASSERT_TRUE(rccp->getResourceTable()->changeRowByKey(key, ZV_RSRC_HANDLE_PTR, invalid.data(), invalid.count()));
  rccp->createRsrc();
  group = static_cast<RG *>(central.findRsrcByName(LISTRG, "rg1"));
  // The group is built even from the bad row, so that it can still be found and repaired or
  // undefined; what is wrong with it is kept in its validity ids.
  ASSERT_NE(group, nullptr);
  EXPECT_FALSE(group->getRoot()->isValid());
  EXPECT_EQ(group->getConfigValidityIds(), std::vector<uint32_t>{155});
}

// Changes go through the control point to the same model object, without a new one being built.
// The later part takes the quorum away and then lowers the version, one condition at a time.
TEST_F(ResourceGroupClass, AChangeReachesTheModelGroupAndNominalStateAloneNeedsNoQuorum) {
  RMAttrList values = named("rg1");
  addU32(values, RG_PRIORITY, 1);
  std::vector<RMAnswer> answers = define(values);
  ASSERT_EQ(answers.size(), 1u);
  auto *rcp = static_cast<ResourceGroupRcp *>(rccp->findRcpByHandle(&answers[0].handle));
  ASSERT_NE(rcp, nullptr);
  // Kept to show below that a rename changes this object in place: the new name must find the same
  // pointer.
  RG *group = rcp->getpRG();

  RMAttrList renamed = named("rg2");
  addU32(renamed, RG_PRIORITY, 7);
  EXPECT_TRUE(setOn(rcp, renamed).empty());
  EXPECT_EQ(central.findRsrcByName(LISTRG, "rg2"), group);
  EXPECT_EQ(group->getPriority(), 7u);
  EXPECT_EQ(rcp->getName(), "rg2");
  EXPECT_EQ(defineText(named("rg1")), "") << "the old name is free again";

  // Without quorum a priority change is refused, but a nominal state on its own still gets
  // through, so that groups can be controlled in that state.
  central.role().setConfigQuorum(false);
  RMAttrList priority, offline, online;
  addU32(priority, RG_PRIORITY, 8);
  addU32(offline, RG_NOMINALSTATE, 1);
  addU32(online, RG_NOMINALSTATE, 0);
  answers = setOn(rcp, priority);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(text(answers[0]), "3174-010 Command not allowed - VEK.Ombrel not in configuration quorum.\n");
  EXPECT_TRUE(setOn(rcp, offline).empty());
  answers = setOn(rcp, online);
  ASSERT_EQ(answers.size(), 1u);
  // The refusal comes from the empty tree and not from the quorum: the change to online passed the
  // command check and reached the group's own check.
  EXPECT_EQ(text(answers[0]).rfind("3174-065 Resource group ", 0), 0u) << text(answers[0]);
  // Still the 7 of the rename, so the refused change to 8 did not touch the group.
  EXPECT_EQ(group->getPriority(), 7u);

  // Owner, Description and Location need 1.2.0.0 at a change as at a define.
  central.role().setConfigQuorum(true);
  gActiveTOLVA_VN = 0x01010000;
  RMAttrList description;
  zv_value_t v{};
  v.text = const_cast<char *>("web tier");
  description.add(RG_DESCRIPTION, ZV_CHAR_PTR, v);
  answers = setOn(rcp, description);
  ASSERT_EQ(answers.size(), 1u);
  // The answer names the attribute at fault, so a client that sets several can tell which one was
  // refused.
  EXPECT_EQ(answers[0].attributeId, RG_DESCRIPTION);
  EXPECT_EQ(text(answers[0]),
            "3174-069 This attribute is not supported for Resource Group in the current active version of the cluster.\n");
}

// The init bit (bit 0) of a subscription's filter is the model group's alone: the row
// stores the filter without it, the group keeps it.
TEST_F(ResourceGroupClass, ASubscriptionsInitBitReachesTheGroupButNotTheRow) {
  std::vector<RMAnswer> answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  auto *rcp = static_cast<ResourceGroupRcp *>(rccp->findRcpByHandle(&answers[0].handle));
  ASSERT_NE(rcp, nullptr);
  RMAttrList values;
  // 7 has bits 0, 1 and 2 set. Without bit 0 it is 6, the value expected in the row, while the
  // group is expected to keep 7.
  addSubscription(values, RG_SUBSCRIPTION, 7);
  EXPECT_TRUE(setOn(rcp, values).empty());
  EXPECT_EQ(storedFilters(*rccp, answers[0].handle, RG_SUBSCRIPTION), std::vector<uint64_t>{6});
  const std::vector<ResBase::subscription> kept = rcp->getpRG()->getSubscriptions();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].EventFilter, 7u);
}

// CreatePeerRcp on a replace client: a control point of the class for a handle that has
// none, asked by the master's daemon with one handle; any other input or asker makes nothing.
TEST_F(ResourceGroupClass, APeerControlPointIsMadeOnlyForTheMastersDaemonOnTheReplaceClient) {
  // The master is another node here, so this test plays the client's side of a replacement.
  constexpr uint64_t MASTER = 0x2002;
  TOLVAHost peerHost;
  ReplaceConfig replace(peerHost, host, controller);
  gpReplaceConfig = &replace;
  replace.setReplaceConfigState(REPLACE_ACTIVE);
  replace.setReplaceClient(1);
  central.role().setMaster(false);
  central.role().setMasterID(MASTER);
  zv_resource_handle_t peer{}, other{};
  // Carries the group class's id but has no control point yet; other has the id of a different
  // class.
  cu_make_rsrc_hndl_1(rccp->getClassId(), 0, 0, 77, &peer);
  cu_make_rsrc_hndl_1(0x77, 0, 0, 78, &other);
  // Runs the class action as a given client. invokeClassAction has no parameter for the caller, so
  // the identity travels in the current request: the scope must be open around the call. Unless
  // there is exactly one answer an empty one is returned, which fails the callers' checks of the
  // text or the output.
  auto action = [&](const RMClientIdentity &who, RMSdPtr input) {
    RMRequest request;
    request.client = who;
    RMRequestScope scope(request);
    Answers a;
    RMActionResponse response(a.request, a.sink, nullptr);
    rccp->invokeClassAction(&response, 0, input.get());
    EXPECT_TRUE(a.sink->isComplete());
    std::vector<RMAnswer> answers = a.sink->answers();
    return answers.size() == 1 ? std::move(answers[0]) : RMAnswer{};
  };
  // The node id and the program name both count: two of the refused cases change one of them and
  // keep the other.
  const RMClientIdentity master{0, 0, MASTER, "VEK.Ombreld"};
  // Inputs are functions, so that each case makes its own structured data when it runs, and the
  // action's caller frees it.
  const struct {
    const char *what;
    RMClientIdentity who;
    std::function<RMSdPtr()> input;
  } kRefused[] = {
      {"no input", master, [] { return RMSdPtr(); }},
      {"two elements", master, [&] { return RMSdPtr(RMMakeSdImm(2, {RMImmHandle(&peer), RMImmHandle(&peer)})); }},
      {"a number", master, [] { return RMSdPtr(RMMakeSdImm(1, {RMImmU32(77)})); }},
      {"another class", master, [&] { return RMSdPtr(RMMakeSdImm(1, {RMImmHandle(&other)})); }},
      {"another program", {0, 0, MASTER, "dorvctl"}, [&] { return RMSdPtr(RMMakeSdImm(1, {RMImmHandle(&peer)})); }},
      {"another node", {0, 0, 0x3003, "VEK.Ombreld"}, [&] { return RMSdPtr(RMMakeSdImm(1, {RMImmHandle(&peer)})); }},
  };
  for (const auto &c : kRefused) {
    const RMAnswer answer = action(c.who, c.input());
    EXPECT_EQ(text(answer), "3174-301 Input to the \"CreatePeerRcp\" action is not valid.\n") << c.what;
    // A refusal must leave no control point behind; otherwise the accepted call below would be
    // refused because one exists.
    EXPECT_EQ(rccp->findRcpByHandle(&peer), nullptr) << c.what;
  }
  const RMAnswer made = action(master, RMSdPtr(RMMakeSdImm(1, {RMImmHandle(&peer)})));
  EXPECT_EQ(made.errorId(), 0) << text(made);
  ASSERT_NE(made.output, nullptr);
  // The action answers with one number, 1, for a control point that was made.
  EXPECT_EQ(made.output->elements[0].value.u32, 1u);
  ASSERT_NE(rccp->findRcpByHandle(&peer), nullptr);
  // The replacement counts the control point as made for a peer, besides the class knowing it.
  EXPECT_EQ(replace.records().peerRcpCount(), 1u);
  // The same call by the same caller as the accepted one: only the control point that now exists
  // makes the difference.
  EXPECT_EQ(text(action(master, RMSdPtr(RMMakeSdImm(1, {RMImmHandle(&peer)})))).rfind("3174-301", 0), 0u)
      << "a handle with a control point";

  replace.clearReplaceConfigMode();
  EXPECT_EQ(text(action(master, RMSdPtr(RMMakeSdImm(1, {RMImmHandle(&other)})))).rfind("3174-301", 0), 0u)
      << "outside the mode";
  // Cleared by hand because replace is local to this test.
  gpReplaceConfig = nullptr;
}

// A master that stays after a replacement removes every object of its model but the default
// node equivalency, then reads the committed configuration again, each group linked to the
// control point of its row.
TEST_F(ResourceGroupClass, TheModelIsRemovedAndReadAgainFromTheRegistry) {
  std::vector<RMAnswer> answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  const zv_resource_handle_t handle = answers[0].handle;
  // The object passed is the one to keep. The row and the control point are not part of the model
  // and survive, which is what the reading below relies on.
  central.removeAllObjects(defaultNodes);
  EXPECT_TRUE(central.snapshot(LISTRG).empty());
  EXPECT_EQ(central.findRsrcByName(LISTRG, "rg1"), nullptr);
  rccp->createRsrc();
  auto *group = static_cast<RG *>(central.findRsrcByName(LISTRG, "rg1"));
  ASSERT_NE(group, nullptr);
  auto *rcp = static_cast<ResourceGroupRcp *>(rccp->findRcpByHandle(&handle));
  ASSERT_NE(rcp, nullptr);
  // The control point outlived its first group and must now lead to the new one, not to the object
  // removed.
  EXPECT_EQ(rcp->getpRG(), group);
}

// scheduleNewCfgInit marks the rebuild as due and createNewRsrc carries it out, so the order of
// the two calls matters.
TEST_F(ResourceGroupClass, TheRebuildOfANewConfigurationDefinesEveryTreeToTheEngine) {
  std::vector<RMAnswer> answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  auto *group = static_cast<RG *>(central.findRsrcByName(LISTRG, "rg1"));
  ASSERT_NE(group, nullptr);
  Root *root = group->getRoot();
  ASSERT_NE(root, nullptr);
  {
    ServedQueue served;
    central.scheduleNewCfgInit();
    central.createNewRsrc();
    // Exactly one define order, for the tree of the one group. The comparison is by pointer, so
    // the order has to carry the group's own root.
    EXPECT_EQ(served.objectsOf(DEFINE_TREE), std::vector<void *>{root});
  }
  // Back to the fixture's queue, since the serving one existed only in the block above.
  gpKARVQ = &queue;
  // The mark is gone once the rebuild has run, so it is not done a second time.
  EXPECT_FALSE(central.getNewCfgInit());
}

// A client's read during a replacement answers from the record of the control point's own
// handle; the reporter's reads (no client) and a record of another handle answer from the
// row. A client's enumeration on the master lists the records, a selection by name the
// record of that name. A replace client that is not the master redirects both.
TEST_F(ResourceGroupClass, ReadsAndEnumerationsDuringAReplacementAnswerFromItsRecords) {
  RMAttrList values = named("rg1");
  addU32(values, RG_PRIORITY, 3);
  std::vector<RMAnswer> answers = define(values);
  ASSERT_EQ(answers.size(), 1u);
  const zv_resource_handle_t rg1 = answers[0].handle;
  answers = define(named("rg2"));
  ASSERT_EQ(answers.size(), 1u);
  const zv_resource_handle_t rg2 = answers[0].handle;
  TOLVAHost peerHost;
  ReplaceConfig replace(peerHost, host, controller);
  gpReplaceConfig = &replace;
  replace.setReplaceConfigState(REPLACE_ACTIVE);
  // Both records carry the handle of rg1, the second under the name rg2. The control point of rg2
  // therefore finds no record by its handle, although one has its name.
  for (const auto &[name, handle] : {std::pair{"rg1", rg1}, std::pair{"rg2", rg1}}) {
    ReplaceInfo record;
    record.rh = handle;
    record.name = name;
    record.row = named(name);
    addU32(record.row, RG_PRIORITY, 9);
    ASSERT_TRUE(replace.records().save(RGMAP, record));
  }
  // Reads three attributes and returns the numbers among them; the description is text and is left
  // out, so two numbers come back, the priority and the member location.
  auto read = [&](const zv_resource_handle_t &handle, bool client, bool *redirected = nullptr) {
    const std::vector<int32_t> ids = {RG_PRIORITY, RG_MEMBERLOCATION, RG_DESCRIPTION};
    Answers a;
    RMAttributeValueResponse response(a.request, a.sink, nullptr);
    auto *rcp = rccp->findRcpByHandle(&handle);
    RMRequest request;
    // Without a scope there is no current request, which is how the daemon's own reads are told
    // from a client's. The scope sits in an optional so that it can stay open through the call
    // when there is a client.
    std::optional<RMRequestScope> scope;
    if (client) scope.emplace(request);
    rcp->getAttributeValues(&response, ids.data(), static_cast<uint32_t>(ids.size()));
    if (redirected) *redirected = response.isRedirected();
    std::vector<uint32_t> numbers;
    for (const RMAnswer &answer : a.sink->answers())
      for (uint32_t i = 0; i < answer.values.count(); ++i)
        if (answer.values[i].data_type == ZV_UINT32) numbers.push_back(answer.values[i].value.u32);
    return numbers;
  };
  EXPECT_EQ(read(rg1, true), (std::vector<uint32_t>{9, 1})) << "the record, with the default member location";
  EXPECT_EQ(read(rg1, false), (std::vector<uint32_t>{3, 1})) << "the reporter reads the row";
  // The row of rg2 was defined without a priority and reads 0; a 9 would mean that the record was
  // found by name.
  EXPECT_EQ(read(rg2, true), (std::vector<uint32_t>{0, 1})) << "a record of another handle does not answer";
  // Returns the number of answers, with or without a selection and with or without a client.
  auto enumerate = [&](const char *select, bool client, bool *redirected = nullptr) {
    Answers a;
    RMEnumResourcesResponse response(a.request, a.sink, nullptr);
    RMRequest request;
    std::optional<RMRequestScope> scope;
    if (client) scope.emplace(request);
    if (select) rccp->enumerateSelectResources(&response, select);
    else rccp->enumerateResources(&response);
    if (redirected) *redirected = response.isRedirected();
    return a.sink->answers().size();
  };
  // For a client only a selection by Name is answered from the records, with or without blanks
  // around the operator. Both records have priority 9, yet a selection by priority lists none, and
  // neither does a name without its closing quote. Without a client the counts come from the two
  // rows.
  const struct {
    const char *select;
    bool client;
    size_t handles;
  } kEnumerations[] = {{nullptr, true, 2},          {"Name == \"rg2\"", true, 1}, {"Name==\"rg9\"", true, 0},
                       {"Priority == 9", true, 0},   {"Name == \"rg1", true, 0},  {nullptr, false, 2},
                       {"Name == \"rg2\"", false, 1}};
  for (const auto &e : kEnumerations)
    EXPECT_EQ(enumerate(e.select, e.client), e.handles) << (e.select ? e.select : "all") << " " << e.client;
  // On a client that is not the master both kinds of request go elsewhere, even though this node
  // holds records.
  central.role().setMaster(false);
  replace.setReplaceClient(1);
  bool redirected = false;
  read(rg1, true, &redirected);
  EXPECT_TRUE(redirected);
  redirected = false;
  enumerate("Name == \"rg2\"", true, &redirected);
  EXPECT_TRUE(redirected);
  replace.clearReplaceConfigMode();
  gpReplaceConfig = nullptr;
}

// A define on the lead of a replacement queues its row in the replacement's open update,
// makes its control point at once and records it; a change of it is recorded when it sets
// one value; a definition or a change refused is answered and ends the replacement
// without change.
TEST_F(ResourceGroupClass, ADefineOnTheLeadOfAReplacementIsRecordedAndARefusalEndsIt) {
  ReplacementLead lead(host, controller);
  ReplaceConfig &replace = lead.replace;
  lead.begin();

  // Answered at once with a handle, although nothing is committed until the replacement ends.
  std::vector<RMAnswer> answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(answers[0].errorId(), 0) << text(answers[0]);
  const zv_resource_handle_t handle = answers[0].handle;
  ReplaceInfo record;
  // The record is found by the group's name and must hold the handle the client was given, since
  // later reads and changes go by that handle.
  ASSERT_TRUE(replace.records().findReplaceInfoMap(RGMAP, "rg1", &record));
  EXPECT_TRUE(cu_rsrcs_are_same_1(&record.rh, &handle));
  auto *rcp = static_cast<ResourceGroupRcp *>(rccp->findRcpByHandle(&handle));
  ASSERT_NE(rcp, nullptr);
  EXPECT_EQ(rcp->getName(), "rg1");
  EXPECT_FALSE(hasRow(handle)) << "the row waits in the replacement's update";
  {
    // The reporter's read (no client's) answers from the record: there is no row yet.
    Answers a;
    RMAttributeValueResponse response(a.request, a.sink, nullptr);
    const int32_t ids[] = {RG_NAME};
    rcp->getAttributeValues(&response, ids, 1);
    ASSERT_EQ(a.sink->answers().size(), 1u);
    ASSERT_EQ(a.sink->answers()[0].values.count(), 1u);
    EXPECT_STREQ(a.sink->answers()[0].values[0].value.text, "rg1");
  }
  // The define started the timer that limits how long a replacement may wait for its next step.
  EXPECT_TRUE(replace.replTimerRuns());
  // Its changes: NominalState alone is recorded; the ranges of a definition refuse first.
  RMAttrList offline, priority;
  addU32(offline, RG_NOMINALSTATE, 1);
  // Accepted and recorded: one value, and that one is NominalState.
  EXPECT_TRUE(setOn(rcp, offline).empty());
  addU32(priority, RG_PRIORITY, 201);
  // One value as well, but 201 is past the range, and the range is checked before the change would
  // be recorded.
  std::vector<RMAnswer> refused = setOn(rcp, priority);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(text(refused[0]), "3174-054 Resource group priority must be between 0 and 200.\n");
  EXPECT_FALSE(replace.isInReplaceConfigMode()) << "a refused change ends the replacement";
  lead.begin();
  ASSERT_EQ(defineText(named("rg1")), "");
  ASSERT_TRUE(replace.records().findReplaceInfoMap(RGMAP, "rg1", &record));
  // Looked up through the new record: the group defined in this replacement has a control point of
  // its own, and the earlier pointer is not to be used again.
  rcp = static_cast<ResourceGroupRcp *>(rccp->findRcpByHandle(&record.rh));
  // Both values would be fine by themselves, a free name and a priority within 0 to 200; it is
  // their number and the first one's kind that refuse the change.
  RMAttrList two = named("rg9");
  addU32(two, RG_PRIORITY, 5);
  refused = setOn(rcp, two);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].errorId(), RM_ERR_ATTR_RANGE) << "two values, the first not NominalState";
  EXPECT_FALSE(replace.isInReplaceConfigMode());
  lead.begin();
  // Accepted again, so the replacement that ended left no claim on the name rg1.
  ASSERT_EQ(defineText(named("rg1")), "");

  // The name is taken by a record alone, as no row exists yet, so the check for names has to look
  // at the records too.
  answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(text(answers[0]), "3174-050 Resource group name \"rg1\" already defined.\n");
  EXPECT_FALSE(replace.isInReplaceConfigMode());
  // Ending the replacement also closes its update and drops its records; the row of rg1 is then
  // never written.
  EXPECT_FALSE(replace.replaceUpdOpen());
  EXPECT_EQ(replace.records().count(RGMAP), 0u);
  EXPECT_FALSE(hasRow(handle));

  // An empty name is a name: a second group under it is refused like any name taken, with
  // no control point made for it (one no record names would outlive the abort).
  const auto controlPoints = [this] {
    return rccp->enumerateRcps([](dorv_rmf2v::RMRcp *, void *) { return 1; }, nullptr);
  };
  lead.begin();
  ASSERT_EQ(defineText(named("")), "");
  const uint32_t recorded = controlPoints();
  answers = define(named(""));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(text(answers[0]), "3174-050 Resource group name \"\" already defined.\n");
  EXPECT_FALSE(replace.isInReplaceConfigMode());
  EXPECT_EQ(controlPoints(), recorded);
}

// A define on the lead of a replacement whose replace client is another node asks for the
// client's control point of the new group (CreatePeerRcp, sent as this daemon to itself and
// redirected to the client); a client that cannot make it fails the define, which ends the
// replacement without change.
TEST_F(ResourceGroupClass, ADefineOfAReplacementAsksTheReplaceClientForItsControlPoint) {
  Worker worker;
  // Its destructor runs however the test is left, also by a failed ASSERT, and before worker,
  // declared above it, is destroyed.
  struct Unset {
    ~Unset() {
      gpTimerWorkerThread = nullptr;
      dorv_wqt::installWqtTransportFactory(nullptr);
    }
  } unset;
  gpTimerWorkerThread = &worker;
  dorv_wqt::FakeWqtServer server;
  dorv_wqt::installWqtTransportFactory(server.factory());
  constexpr uint64_t CLIENT = 0x202;
  TOLVAHost peerHost;
  ReplaceConfig replace(peerHost, host, controller);
  gpReplaceConfig = &replace;
  // A null result means that the replacement began. The client id is set each time because the end
  // of a replacement sets it back to 0, as checked below.
  auto begin = [&] {
    ASSERT_EQ(replace.beginReplaceConfig(), nullptr);
    replace.setQelCfgClientId(CLIENT);
  };
  dorv_wqt::FakeClass groups;
  // The class is there with its id and its name attribute, but without actions, so the call fails
  // on the action and not on an unknown class.
  groups.schema = {"VEK.ResourceGroup", {{"Name", ZV_CHAR_PTR, {}}}};
  groups.id = rccp->getClassId();
  server.addClass(groups);

  begin();
  std::vector<RMAnswer> answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  // The client's error is handed on as the answer of the define itself.
  EXPECT_EQ(answers[0].errorId(), static_cast<int32_t>(MC_ERR_UNKNOWN_ACTION)) << "the client has no such action";
  EXPECT_FALSE(replace.isInReplaceConfigMode());
  EXPECT_EQ(replace.records().count(RGMAP), 0u);
  EXPECT_EQ(replace.getQelCfgClient(), 0u);
  // The control point made on this node for the new group has to go as well when the client cannot
  // make its own.
  EXPECT_EQ(rccp->findRcpByHandle(&answers[0].handle), nullptr);

  groups.actions = {"CreatePeerRcp"};
  // Added again under the same id, now with the action.
  server.addClass(groups);
  begin();
  ASSERT_EQ(defineText(named("rg1")), "");
  // The count is over the whole test: the failed attempt before is not among the orders.
  ASSERT_EQ(server.orders().size(), 1u);
  EXPECT_EQ(server.orders()[0].action, "CreatePeerRcp");
  EXPECT_EQ(server.hosts().back(), "") << "the session is this node's";
  EXPECT_EQ(replace.records().count(RGMAP), 1u);
  EXPECT_TRUE(replace.isInReplaceConfigMode());
  // This daemon's own request goes on to the client; anyone else's is refused here.
  ReplaceInfo record;
  ASSERT_TRUE(replace.records().findReplaceInfoMap(RGMAP, "rg1", &record));
  // Two requests from the same node, with and without the daemon's program name. The expected
  // redirection follows from that name alone.
  for (const RMClientIdentity &who : {RMClientIdentity{0, 0, 0x1001, "VEK.Ombreld"}, RMClientIdentity{0, 0, 0x1001, ""}}) {
    RMRequest request;
    request.client = who;
    RMRequestScope scope(request);
    Answers a;
    RMActionResponse response(a.request, a.sink, nullptr);
    RMSdPtr input(RMMakeSdImm(1, {RMImmHandle(&record.rh)}));
    rccp->invokeClassAction(&response, 0, input.get());
    EXPECT_EQ(response.isRedirected(), !who.program.empty()) << who.program;
  }
  // The replacement is still open after the accepted define, so it is ended here; null means that
  // this worked.
  EXPECT_EQ(replace.abortReplaceConfig(), nullptr);
  gpReplaceConfig = nullptr;
}

// SubmitRequest and ListRequest on a group's control point: the version gate, the model's
// checks answered as the action's error, the listing options, and another node's forwarding.
TEST_F(ResourceGroupClass, TheRequestActionsGoThroughTheModelGroupOnTheMaster) {
  std::vector<RMAnswer> answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  auto *rcp = static_cast<ResourceGroupRcp *>(rccp->findRcpByHandle(&answers[0].handle));
  ASSERT_NE(rcp, nullptr);
  RG *group = rcp->getpRG();
  ASSERT_NE(group, nullptr);
  bool redirected = false;
  // Takes ownership of the input and runs the action on the group's control point. The outer
  // redirected is set anew by each call, for the check at the end.
  auto action = [&](int32_t id, zv_structured_data_t *input) {
    RMSdPtr owned(input);
    Answers a;
    RMActionResponse response(a.request, a.sink, nullptr);
    rcp->invokeAction(&response, id, owned.get());
    redirected = response.isRedirected();
    // A forwarded action is answered by the other node, so its response need not be complete here.
    EXPECT_TRUE(redirected || a.sink->isComplete());
    std::vector<RMAnswer> got = a.sink->answers();
    return got.size() == 1 ? std::move(got[0]) : RMAnswer{};
  };
  // Builds the six parameters of SubmitRequest. The fourth is a list of nodes: it goes in as a
  // number to hold the place and is then turned into an empty array.
  auto submission = [](uint32_t priority, uint32_t requested) {
    zv_structured_data_t *sd = RMMakeSdImm(
        6, {RMImmU32(priority), RMImmU32(requested), RMImmText("Operator"), RMImmU32(0), RMImmText(""), RMImmText("")});
    sd->elements[3].data_type = ZV_UINT64_ARRAY;
    sd->elements[3].value.array = cu_new_array_1(0);
    return sd;
  };
  const std::string listInput = "3174-301 Input to the \"ListRequest\" action is not valid.\n";
  // For the listing, 0 and 3 lie on either side of the two options, 1 and 2, and the text "1" has
  // a valid value but the wrong type. The lock request has a valid priority, passes the model's
  // checks and fails where it would be replicated.
  const struct {
    const char *what;
    int32_t id;
    std::function<zv_structured_data_t *()> input;
    std::string message;
  } kRefused[] = {
      {"priority 3", RESOURCE_ACTION_SUBMIT_REQUEST, [&] { return submission(3, REQUEST_START); },
       "3174-025 Value \"3\" provided for input parameter \"Priority\" in SubmitRequest action is not valid.\n"},
      {"no peer group to replicate to", RESOURCE_ACTION_SUBMIT_REQUEST, [&] { return submission(1, REQUEST_LOCK); },
       "3174-008 Failed to update resource because of configuration data replication errors.\n"},
      {"option 0", RESOURCE_ACTION_LIST_REQUEST, [] { return RMMakeSdImm(1, {RMImmU32(0)}); }, listInput},
      {"option 3", RESOURCE_ACTION_LIST_REQUEST, [] { return RMMakeSdImm(1, {RMImmU32(3)}); }, listInput},
      {"option as text", RESOURCE_ACTION_LIST_REQUEST, [] { return RMMakeSdImm(1, {RMImmText("1")}); }, listInput},
  };
  for (const auto &c : kRefused) EXPECT_EQ(text(action(c.id, c.input())), c.message) << c.what;
  // An id that is neither of the two actions is refused by its id, without input being needed.
  EXPECT_EQ(action(2, nullptr).errorId(), RM_ERR_UNKNOWN_ACTION);
  {
    zv_resource_handle_t unbuilt{};
    cu_make_rsrc_hndl_1(rccp->getClassId(), 0, 0, 99, &unbuilt);
    // Made directly and not by a define, so no group of the model was linked to it.
    ResourceGroupRcp withoutGroup(&unbuilt, rccp, "rgx", 1);
    Answers a;
    RMActionResponse response(a.request, a.sink, nullptr);
    withoutGroup.invokeAction(&response, RESOURCE_ACTION_LIST_REQUEST, nullptr);
    ASSERT_EQ(a.sink->answers().size(), 1u);
    EXPECT_EQ(text(a.sink->answers()[0]), "3174-021 Resource does not exist.\n") << "no model group to list";
  }

  // Without requests nothing is listed, in any form.
  for (zv_structured_data_t *input : {static_cast<zv_structured_data_t *>(nullptr), RMMakeSdImm(1, {RMImmU32(1)})}) {
    const RMAnswer answer = action(RESOURCE_ACTION_LIST_REQUEST, input);
    EXPECT_EQ(answer.errorId(), 0) << text(answer);
    // Success without output, not an error and not an empty list: a client has to expect that
    // nothing comes back.
    EXPECT_EQ(answer.output, nullptr);
  }

  // Goes straight to the model, as the daemon would apply a replicated message, because the action
  // cannot replicate in this fixture.
  RequestMessage applied;
  applied.handle = group->rsrcHndl;
  applied.priority = 2;
  applied.action = REQUEST_START;
  applied.token = {7, 8, 9};
  applied.source = "Operator";
  // The message is turned into bytes first, since the group reads a request from its serialized
  // form.
  const std::vector<char> body = writeRequestBody(applied, true, REQUEST_SPARE_WITH_USER);
  group->modifyRequest(body.data(), static_cast<unsigned>(body.size()), true);
  RMAnswer listed = action(RESOURCE_ACTION_LIST_REQUEST, RMMakeSdImm(1, {RMImmU32(1)}));
  ASSERT_NE(listed.output, nullptr) << text(listed);
  ASSERT_EQ(listed.output->element_count, 1u);
  ASSERT_EQ(listed.output->elements[0].data_type, ZV_BINARY_PTR);
  const zv_binary_t *results = listed.output->elements[0].value.binary;
  // Option 1 lists as text: priority 2 and the source Operator appear as set above, the start
  // action as 0, no nodes as {}, and the token begins with its first byte, 7, as 07. A search from
  // position 0 tests for the prefix only. The string is built with the length given, without
  // counting on a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(results->data), results->length).rfind(
                "priority::2::action::0::source::Operator::nodes::{}::flag::00000000::token::07", 0),
            0u);
  listed = action(RESOURCE_ACTION_LIST_REQUEST, nullptr);
  ASSERT_NE(listed.output, nullptr) << text(listed);
  // Without input the listing is binary and begins with a 32-bit count of its records. The count
  // is copied out because the bytes need not be aligned for a direct read.
  const zv_binary_t *structured = listed.output->elements[0].value.binary;
  ASSERT_GE(structured->length, sizeof(uint32_t));
  uint32_t count = 0;
  std::memcpy(&count, structured->data, sizeof count);
  EXPECT_EQ(count, 1u) << "one structured record";
  // Option 2 passes the input check but gives no output for this request, which option 1 did list.
  EXPECT_EQ(action(RESOURCE_ACTION_LIST_REQUEST, RMMakeSdImm(1, {RMImmU32(2)})).output, nullptr);

  gActiveTOLVA_VN = 0x01010000;
  const std::string gate = "3174-026 This functionality is not supported by current active version of the cluster.\n";
  EXPECT_EQ(text(action(RESOURCE_ACTION_SUBMIT_REQUEST, submission(0, REQUEST_START))), gate);
  EXPECT_EQ(text(action(RESOURCE_ACTION_LIST_REQUEST, nullptr)), gate);

  central.role().setMaster(false);
  // With a master elsewhere there is a node to forward to. The old version is still active, so the
  // redirection also shows that the role is looked at before the version.
  central.role().setMasterID(0x2002);
  action(RESOURCE_ACTION_LIST_REQUEST, nullptr);
  EXPECT_TRUE(redirected) << "another node forwards the action to the master";
  central.role().setMaster(true);
  // Drops the request put in by hand, so that the teardown finds this node as master and the group
  // without requests.
  group->getRequestsAndClear();
}
