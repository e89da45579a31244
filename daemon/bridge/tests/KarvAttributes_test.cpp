/*
 * Drives the bridge's calls for attribute changes, failover, suspension and publishers, and checks
 * what reaches the engine. A test usually changes a daemon object first, then calls the bridge,
 * then reads the engine's variables or the daemon's log; changing the object alone leaves the
 * engine as it was. The fixture opens a sequence in its constructor and ends it in its destructor,
 * so each test body runs inside that one open sequence.
 */
#include "daemon/bridge/tests/BridgeWorld.h"

namespace {

class KarvAttributes : public BridgeFixture {
 protected:
  // The member initialisers below have run by now, so the nodes and the group exist. Both nodes
  // are known to the engine by the time the group that allows n1 is defined.
  KarvAttributes() {
    EXPECT_EQ(bridge->beginSequence(), RC_OK);
    for (Node *n : {n1, n2}) EXPECT_EQ(bridge->defineNode(n), RC_OK);
    top->addAllowedNode(n1);
    EXPECT_EQ(bridge->defineResource(top), RC_OK);
    bridge->Sync_Config();
  }
  ~KarvAttributes() override { EXPECT_EQ(bridge->endSequence(nullptr), RC_OK); }
  // The equivalency made in a partial pass of its own, as a relationship's supporter is.
  Equivalency *equivalency(const char *name, std::initializer_list<ResBase *> members) {
    ResList list;
    for (ResBase *member : members) list.push_back(member);
    const zv_resource_handle_t own = handle(EQU_CLASS, 900);
    Equivalency *made = nullptr;
    EXPECT_EQ(builder().createEquObj(&own, name, "VEK.PeerNode", nullptr, ANY, 1, nullptr, nullptr, &list, made, false),
              nullptr);
    static constexpr uint32_t all[4] = {~0U, ~0U, ~0U, ~0U};
    // makeResource has to stand between this call and Zel_Ins_Complete_Configuration, which open
    // and close the partial pass.
    EXPECT_EQ(bridge->facade()->Zel_Ins_Update_Configuration("TOLVA Resources", 1), 0);
    bridge->makeResource(made, all);
    EXPECT_EQ(bridge->facade()->Zel_Ins_Complete_Configuration(), 0);
    return made;
  }

  Node *n1 = node(1), *n2 = node(2);
  RG *top = group("top");
};

// Bit 0x1 is the rename and 0x4 the nominal state, so 0x5 asks for both and the rename goes first.
// When it fails, 0x4 is not carried out. An empty mask and the unknown bit 0x800, logged in
// decimal as 2048, are refused.
TEST_F(KarvAttributes, TheMaskIsHandledInBitOrderAndABadOneRefused) {
  EXPECT_EQ(bridge->modifyAttr(top, 0x200), RC_OK);
  EXPECT_EQ(bridge->modifyAttr(top, 0), RC_NOGO);
  EXPECT_EQ(bridge->modifyAttr(top, 0x800), RC_NOGO);
  EXPECT_TRUE(daemon.logged("ModifyAttr: Call to modifyAttr with an unknown attribute mask.: 2048"));
  EXPECT_EQ(bridge->modifyAttr(top, 0x20), RC_NOGO);  // a policy on a group

  // Renames that cannot be made change nothing: a new name that is taken, one that is too
  // long, an old resource that is gone. Each fails before the group's attributes.
  RG *taken = group("taken");
  EXPECT_EQ(bridge->defineResource(taken), RC_OK);
  bridge->Sync_Config();
  ZelResource *engineTop = bridge->facade()->findResource("top/ResGroup/VEK.ResourceGroup");
  ASSERT_NE(engineTop, nullptr);
  // Changes the daemon's object only; the engine's default stays 2 until bit 0x4 gets through.
  top->modifyNomState(WQT_OPSTATE_ONLINE);
  top->modifyName("taken");
  EXPECT_EQ(bridge->modifyAttr(top, 0x5), RC_NOGO);
  EXPECT_TRUE(daemon.logged("ModifyAttrName: KARV Resource with new name already exists for: taken/ResGroup/VEK.ResourceGroup"));
  top->modifyName("top");
  // With the 27 characters of "/ResGroup/VEK.ResourceGroup" the engine name would come to 267.
  top->modifyName(std::string(240, 'r').c_str());
  EXPECT_EQ(bridge->modifyAttr(top, 0x5), RC_NOGO);
  EXPECT_TRUE(daemon.logged("ModifyAttrName: New name too long for: " + std::string(240, 'r')));
  EXPECT_EQ(bridge->facade()->findResource("(to long)"), nullptr);
  // The second rename makes "again" the old name, and the engine has no resource of that name.
  top->modifyName("again");
  top->modifyName("once more");
  EXPECT_EQ(bridge->modifyAttr(top, 0x5), RC_NOGO);
  EXPECT_EQ(engineTop->getVarInt("status/desired/default"), 2U);
  // With the engine's own name back and 0x4 alone in the mask, the default goes from 2 to 1.
  top->setName("top");
  EXPECT_EQ(bridge->modifyAttr(top, 0x4), RC_OK);
  EXPECT_EQ(engineTop->getVarInt("status/desired/default"), 1U);
}

// A group's excluded nodes by engine name; a name with a blank cannot be matched in the
// blank-separated list and is left out.
TEST_F(KarvAttributes, TheGroupsExcludedNodesWithoutANameThatHoldsABlank) {
  Node *blank = node(3, "a b");
  zv_resource_handle_t handles[] = {*n2->getRsrcHndl(), *blank->getRsrcHndl()};
  zv_array_t *given = cu_new_array_1(2);
  given->elements[0].handle = &handles[0];
  given->elements[1].handle = &handles[1];
  top->setExcludedList(given);
  std::free(given);
  top->updExcludedNodes();
  EXPECT_EQ(bridge->modifyAttr(top, 0x80), RC_OK);
  EXPECT_EQ(number(top, "resource/exclude/list"), 1U);
  EXPECT_EQ(text(top, "resource/exclude/list"), "n2/Node/VEK.PeerNode");
  EXPECT_TRUE(daemon.logged("ModifyAttrRGExcludeList: Node name with a blank left out: a b/Node/VEK.PeerNode"));
  top->setExcludedList(nullptr);
  top->updExcludedNodes();
  EXPECT_EQ(bridge->modifyAttr(top, 0x80), RC_OK);
  EXPECT_EQ(number(top, "resource/exclude/list"), 0U);
}

TEST_F(KarvAttributes, SubscriptionsInitialEventFirstAndNoConsumerWithASlash) {
  top->itsSubscriptions = {{"later", 7, 0}, {"first", 7, 1}, {"bad/name", 3, 1}};
  EXPECT_EQ(bridge->modifyAttr(top, 0x400), RC_OK);
  // A line that is not found yields lines.size(), so the check below fails if the "first" line is
  // missing.
  const auto at = [&](const std::string &line) {
    return std::find(daemon.lines.begin(), daemon.lines.end(), line) - daemon.lines.begin();
  };
  EXPECT_LT(at("ModifySubscription: Establish subscription : SubscribeEvent/first/7"),
            at("ModifySubscription: Establish subscription : SubscribeEvent/later/7"));
  EXPECT_TRUE(daemon.logged("ModifySubscription: Consumer with a \"/\" left out: bad/name"));
  // The initial event asked for is delivered by the policy in the evaluation that follows,
  // which resets the request.
  EXPECT_EQ(number(top, "resource/initial/event"), 0U);
  top->itsSubscriptions.clear();
}

TEST_F(KarvAttributes, AFailoverShowsTheRemovedMembersForOneEvaluation) {
  Equivalency *nodes = equivalency("nodes", {n1, n2});
  ASSERT_NE(engine(nodes), nullptr);
  auto *removed = new ResList;
  removed->push_back(n1);
  removed->push_back(n2);
  EXPECT_EQ(bridge->initiateFailover(nodes, removed), RC_OK);
  EXPECT_TRUE(daemon.logged("InitiateFailover: Set the exclude list to: n1/Node/VEK.PeerNode n2/Node/VEK.PeerNode"));
  // The list is empty again when the call returns, so the names can be seen only in the log.
  EXPECT_EQ(number(nodes, "resource/exclude/list"), 0U);
  EXPECT_EQ(bridge->initiateFailover(nodes, nullptr), RC_OK);
  EXPECT_TRUE(daemon.logged("InitiateFailover: Set the exclude list to: "));
  EXPECT_EQ(bridge->setSuspended(nodes, true), RC_OK);
  EXPECT_EQ(text(nodes, "flag/suspended"), "Recovery suspended");
}

TEST_F(KarvAttributes, PublisherMasksFromTheSetting) {
  // ALL adds 1 and WQT adds 2; the match minds case, so "all,wqt" gives 0.
  const std::pair<const char *, int> rows[] = {{"ALL,WQT", 3}, {"WQT", 2}, {"ALL", 1}, {"NONE", 0},
                                               {"", 0},        {nullptr, 0}, {"all,wqt", 0}};
  ZelResource *cluster = bridge->facade()->findResource("Cluster");
  for (const auto &[setting, mask] : rows) {
    EXPECT_EQ(bridge->setPublishers(setting), RC_OK);
    EXPECT_EQ(TOLVA_KARV::publisherMask(), mask) << (setting != nullptr ? setting : "null");
    EXPECT_EQ(cluster->getVarInt("flag/publish"), static_cast<uint32_t>(mask));
    // Null and empty are stored as NONE, other settings as given, even "all,wqt" with its mask of
    // 0.
    EXPECT_STREQ(cluster->getVarStr("flag/publish"), setting != nullptr && *setting != '\0' ? setting : "NONE");
  }
}

}  // namespace
