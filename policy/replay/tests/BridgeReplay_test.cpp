/*
 * Checks that the replay turns daemon-level commands into the engine names, variables,
 * relationships and orders the bridge would produce. The tests define nodes and trees by daemon
 * names, issue commands, and read the engine back by variable or relationship; orders are
 * harvested by endSequence, so expectations about them stand after it, while many variables are
 * read before it. Every test but the engine file one also expects no invariant violations.
 * Commands within a test build on the state the earlier ones left, so their order matters.
 */
#include "policy/replay/BridgeReplay.h"

#include <gtest/gtest.h>

#include "policy/replay/tests/ReplayFixture.h"

using namespace bridge_replay;

namespace {

// app keeps the default Unknown state until a test reports another one.
GroupConfig oneApp(std::uint32_t nominal) { return {"rg1", nominal, {fixed("app", "n1")}}; }

using BridgeReplayTest = ReplayFixture;

TEST_F(BridgeReplayTest, StartDefinesClusterNodeAndTreeAndHarvestsOrders) {
  start();
  ASSERT_EQ(replay.syncTrees({oneApp(2)}), RC_OK);
  // Orders read as role, order number and engine name, so this is order 1 of the CMObserver role
  // for the group; app itself gets none yet.
  EXPECT_EQ(described(replay.endSequence()), std::vector<std::string>{"CMObserver:1@rg1/ResGroup/VEK.ResourceGroup"});
  EXPECT_EQ(replay.endSequenceResult(), RC_OK);
  EXPECT_EQ(violations(), std::vector<std::string>{});

  EXPECT_EQ(replay.variable("Cluster", "resource/nature"), 64u);
  EXPECT_EQ(replay.variable("Cluster", "flag/mode"), 1u);
  EXPECT_EQ(replay.variable("Cluster", "flag/quorum"), 0u);
  EXPECT_EQ(replay.variable("n1", "node/bit"), 1u);
  EXPECT_EQ(replay.variable("app", "resource/nature"), 1u);
  // The mask matches the bit of the node the resource runs on: 1 for n1 here, and 2 for ip@n2 in
  // the two-node tree test.
  EXPECT_EQ(replay.variable("app", "node/mask_0"), 1u);
  EXPECT_EQ(replay.variable("rg1", "status/desired/default"), 2u);
  // A round trip: the pointer text stored in the engine must lead back to the object it was
  // written for, since orders name their target by that pointer.
  EXPECT_EQ(replay.engineNameOfPointer(replay.variableText("app", "config/pointer")), "app/Fixed/VEK.Test/n1");
  EXPECT_EQ(replay.relationships("app"), std::vector<std::string>{"RunsOn>n1/Node/NC"});
  // The extra parentheses keep the macro from splitting the braced list at its comma; one-element
  // lists do without them.
  EXPECT_EQ(replay.relationships("rg1"), (std::vector<std::string>{"InCluster>Cluster", "bind/HasMember>app/Fixed/VEK.Test/n1"}));

  // This report is the one change since the sequence above, which gave the observer's order alone;
  // now app itself is ordered.
  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_OFFLINE), RC_OK);
  const std::vector<HarvestedOrder> orders = replay.endSequence();
  ASSERT_EQ(described(orders), std::vector<std::string>{"ClusterManager:1@app/Fixed/VEK.Test/n1"});
  // The ASSERT before it ends the test unless exactly one order came, so orders[0] exists.
  EXPECT_EQ(orders[0].text("config/pointer"), replay.object("app").pointer);
  EXPECT_TRUE(orders[0].has("flag/failed"));
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(BridgeReplayTest, NodesTakeTheLowestFreeSlot) {
  start({{"n1"}, {"n2"}});
  EXPECT_EQ(replay.variable("n2", "node/bit"), 2u);
  // n2 must stay for this to prove anything: it holds slot 2, so numbering after the highest slot
  // would give n3 a 3, whereas the lowest free slot is n1's old 1.
  ASSERT_EQ(replay.deleteNode("n1"), RC_OK);
  ASSERT_EQ(replay.defineNode({"n3"}), RC_OK);
  EXPECT_EQ(replay.variable("n3", "node/bit"), 1u);
  EXPECT_EQ(replay.resource("n1"), nullptr);
  replay.endSequence();
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(BridgeReplayTest, TreesReachTheEngineWithTheBridgesNames) {
  start({{"n1"}, {"n2"}});
  // ip lists n2 before n1, against the order in which the nodes were defined, so that the Selects
  // numbers below show which order is kept.
  GroupConfig rg1{"rg1", 1, {fixed("db", "n1"), fixed("app", "n1"), floating("ip", {"n2", "n1"})}};
  rg1.relationships = {{"app", Relation::DEPENDSON, {"db"}}, {"app", Relation::STARTAFTER, {"ip"}, Condition::IFONLINE}};
  GroupConfig rg2{"rg2", 2, {fixed("web", "n2")}};
  rg2.relationships = {{"rg2", Relation::STOPSAFTER, {"rg1"}}};
  ASSERT_EQ(replay.syncTrees({rg1, rg2}), RC_OK);
  replay.endSequence();
  EXPECT_EQ(violations(), std::vector<std::string>{});

  // One DEPENDSON becomes two links, a Collocated and a bind/DependsOn, while a condition is
  // appended to the name of its link, as in bind/StartsAfter/IfOnline.
  EXPECT_EQ(replay.relationships("app"),
            (std::vector<std::string>{"RunsOn>n1/Node/NC", "Collocated>db/Fixed/VEK.Test/n1",
                                      "bind/DependsOn>db/Fixed/VEK.Test/n1", "bind/StartsAfter/IfOnline>ip/Float/VEK.Test"}));
  // Selects/1 goes to n2 and Selects/2 to n1: the numbers follow the node list of the resource.
  EXPECT_EQ(replay.relationships("ip"),
            (std::vector<std::string>{"InCluster>Cluster", "Selectable>ip/Fixed/VEK.Test/n2",
                                      "Selectable>ip/Fixed/VEK.Test/n1", "Selects/1>ip/Fixed/VEK.Test/n2",
                                      "Selects/2>ip/Fixed/VEK.Test/n1"}));
  EXPECT_EQ(replay.relationships("rg2"), (std::vector<std::string>{"InCluster>Cluster", "StopsAfter>rg1/ResGroup/VEK.ResourceGroup",
                                                                   "bind/HasMember>web/Fixed/VEK.Test/n2"}));
  // The bind forms carry no supporters for an online: only plain links, such as the
  // binder's, do; a partner that is no daemon object is one the bridge cannot resolve.
  EXPECT_EQ(replay.supporters("app"), std::vector<std::string>{});
  // These links are added through the facade directly, since syncTrees writes the bind forms. They
  // go between Update_Configuration and Complete_Configuration, and the selection is cleared first
  // so that they attach to app alone.
  Zel_KARVE &facade = replay.facade();
  const char *app[] = {"app/Fixed/VEK.Test/n1"};
  Zel_String_Array selection{1, app};
  ASSERT_EQ(facade.Zel_Ins_Update_Configuration("plain links", 1), 0);
  facade.Zel_Ins_Clear_Resource_Selection();
  ASSERT_EQ(facade.Zel_Ins_Add_By_Name(&selection), 0);
  ASSERT_EQ(facade.Zel_Ins_Add_Relationship("DependsOn", "db/Fixed/VEK.Test/n1"), 0);
  ASSERT_EQ(facade.Zel_Ins_Add_Relationship("StartsAfter/IfOnline", "db/Fixed/VEK.Test/n1"), 0);
  ASSERT_EQ(facade.Zel_Ins_Add_Relationship("StartsAfter", "Cluster"), 0);
  ASSERT_EQ(facade.Zel_Ins_Complete_Configuration(), 0);
  // Two of the three links name db, yet it is listed once; the question mark marks the partner
  // that is no daemon object.
  EXPECT_EQ(replay.supporters("app"), (std::vector<std::string>{"db/Fixed/VEK.Test/n1", "?Cluster"}));
  EXPECT_EQ(replay.variable("ip", "resource/nature"), 2u);
  EXPECT_EQ(replay.variable("ip", "policy/selection"), 1u);
  EXPECT_EQ(replay.variable("ip@n2", "node/mask_0"), 2u);
  // The low byte holds the wanted state: rg1's nominal 1 (online) gives 8, and a nominal 2
  // (offline) gives 4 in the request test.
  EXPECT_EQ(replay.variable("rg1", "request/desiredStatus") & 0xFF, 8u);

  // A tree no longer given is dropped with its resources, and disconnected.
  ASSERT_EQ(replay.syncTrees({rg1}), RC_OK);
  const std::vector<std::string> orders = described(replay.endSequence());
  EXPECT_EQ(replay.resource("web"), nullptr);
  EXPECT_EQ(replay.resource("rg2"), nullptr);
  // Searched for rather than compared as a whole list, because the sequence may give other orders
  // besides the disconnect.
  EXPECT_NE(std::find(orders.begin(), orders.end(), "ClusterManager:4096@web/Fixed/VEK.Test/n2"), orders.end());
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(BridgeReplayTest, EquivalenciesAreSelectorsAndFailoverShowsTheirRemovedMembers) {
  start({{"n1"}, {"n2"}});
  GroupConfig rg1{"rg1", 2, {floating("ip", {"n1", "n2"})}};
  // No tree defines nic, so the two members are made as fixed resources of class VEK.Test just
  // because the equivalency names them.
  rg1.equivalencies = {{"eth", {"nic@n1", "nic@n2"}}};
  rg1.relationships = {{"ip", Relation::DEPENDSON, {"eth"}}};
  ASSERT_EQ(replay.syncTrees({rg1}), RC_OK);
  EXPECT_EQ(replay.relationships("eth"),
            (std::vector<std::string>{"InCluster>Cluster", "Selectable>nic/Fixed/VEK.Test/n1",
                                      "Selectable>nic/Fixed/VEK.Test/n2", "Selects/1>nic/Fixed/VEK.Test/n1",
                                      "Selects/2>nic/Fixed/VEK.Test/n2"}));
  EXPECT_EQ(replay.variable("eth", "resource/nature"), 16u);
  EXPECT_EQ(replay.variable("eth", "node/mask_3"), 0xFFFFFFFFu);
  const std::vector<std::string> ip = replay.relationships("ip");
  EXPECT_NE(std::find(ip.begin(), ip.end(), "bind/DependsOn>eth/Equivalency/VEK.Equivalency"), ip.end());
  EXPECT_NE(std::find(ip.begin(), ip.end(), "Collocated>eth/Equivalency/VEK.Equivalency"), ip.end());

  // syncTrees has filled the call log already; the size taken here limits the search below to the
  // calls made by the failover.
  const std::size_t before = replay.facadeCalls().size();
  ASSERT_EQ(replay.initiateFailover("eth", {"nic@n1"}), RC_OK);
  // The exclude list reads 0 again once the command returns, so the test looks to the call log for
  // an evaluation made during it.
  EXPECT_EQ(replay.variable("eth", "resource/exclude/list"), 0u);
  const auto &calls = replay.facadeCalls();
  EXPECT_TRUE(std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
                          [](const FacadeCall &call) { return call.call == "Zel_Ins_Evaluate"; }));
  replay.endSequence();
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(BridgeReplayTest, ResourcesOfNoGroupAreMadeAsDescribedWhenNamedAndAMemberListChanges) {
  start({{"n1"}, {"n2"}});
  GroupConfig rg1{"rg1", 2, {floating("ip", {"n1", "n2"})}};
  // Both interfaces are called nic and differ in node and state, so each must be matched by name
  // and node together.
  rg1.outside = {interface("nic", "n1"), interface("nic", "n2", WQT_OPSTATE_OFFLINE)};
  rg1.equivalencies = {{"eth", {"nic@n1", "nic@n2"}}};
  rg1.relationships = {{"ip", Relation::DEPENDSON, {"eth"}}};
  ASSERT_EQ(replay.syncTrees({rg1}), RC_OK);
  // The variable is inverted: 1 stands for a resource that cannot be controlled, as interface()
  // makes it.
  EXPECT_EQ(replay.variable("nic@n1", "resource/controllable"), 1u);
  EXPECT_EQ(replay.variable("nic@n1", "status/reported"), 512u);
  EXPECT_EQ(replay.variable("nic@n2", "status/reported"), 4u);
  EXPECT_EQ(replay.relationships("nic@n1"), std::vector<std::string>{"RunsOn>n1/Node/NC"}) << "in no group";
  const std::vector<FacadeCall> &calls = replay.facadeCalls();
  // The filter on the command keeps evaluations made by other commands, such as those of start,
  // from counting.
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const FacadeCall &call) {
    return call.command == "syncTrees" && call.call == "Zel_Ins_Evaluate";
  })) << "the requests of the objects made are evaluated when the sequence ends";

  // outside still describes nic@n1, but nothing names it any more, so it must go: a description
  // alone does not keep an object. nic@n2 moves up from Selects/2 to Selects/1.
  rg1.equivalencies = {{"eth", {"nic@n2"}}};
  ASSERT_EQ(replay.syncTrees({rg1}), RC_OK);
  EXPECT_EQ(replay.relationships("eth"), (std::vector<std::string>{"InCluster>Cluster", "Selectable>nic/Fixed/VEK.Test/n2",
                                                                   "Selects/1>nic/Fixed/VEK.Test/n2"}));
  const std::vector<std::string> orders = described(replay.endSequence());
  EXPECT_EQ(replay.resource("nic@n1"), nullptr) << "named by nothing any more";
  EXPECT_NE(std::find(orders.begin(), orders.end(), "ClusterManager:4096@nic/Fixed/VEK.Test/n1"), orders.end());
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(BridgeReplayTest, StatesAndOutcomesBecomeTheBridgesVariables) {
  start();
  replay.syncTrees({oneApp(2)});
  struct StateCase {
    unsigned state;
    KarvRc rc;
    std::uint32_t reported, operational, unknown, manual;
  };
  // The rows run on the same app without a reset, so each starts from what the row before left.
  // State 129 expects the reported value of state 1, 512, with flag/automation set besides.
  const StateCase states[] = {{1, RC_OK, 512, 2, 0, 0},   {2, RC_OK, 4, 2, 0, 0},       {3, RC_OK, 8, 8, 0, 0},
                              {4, RC_OK, 2048, 2, 0, 0},  {5, RC_OK, 256, 2, 0, 0},     {6, RC_OK, 4096, 2, 0, 0},
                              {8, RC_OK, 16384, 2, 0, 0}, {129, RC_OK, 512, 2, 0, 1},   {0, RC_OK, 512, 1, 1, 0}};
  for (const StateCase &c : states) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(replay.reportState("app", static_cast<wqt_opstate_t>(c.state)), c.rc);
    EXPECT_EQ(replay.variable("app", "status/reported"), c.reported);
    EXPECT_EQ(replay.variable("app", "status/operational"), c.operational);
    EXPECT_EQ(replay.variable("app", "reported/unknown"), c.unknown);
    EXPECT_EQ(replay.variable("app", "flag/automation"), c.manual);
  }
  // Kept out of the table because a mixed state is not accepted like the others: the command
  // returns RC_SNO.
  EXPECT_EQ(replay.reportState("app", WQT_OPSTATE_MIXED), RC_SNO);

  struct OutcomeCase {
    const char *command;
    ActionRc rc;
    ActType act;
    std::uint32_t progress, reason;
  };
  // The same code means different things by command and action: ACCEPTED_RC gives reason 0x400
  // when rejected but 0 when returned, and RM_RETURNED_ERROR_RC gives progress 1 for an online but
  // 0 for a reset. The reset row follows one that left progress at 1, so its 0 shows that the
  // value is rewritten and not merely left alone.
  const OutcomeCase outcomes[] = {{"reject", ACCEPTED_RC, ACT_SEND_ONLINE, 2, 0x400},
                                  {"reject", NODE_GONE_RC, ACT_SEND_ONLINE, 1, 0x20},
                                  {"reject", RETRIES_EXCEEDED_RC, ACT_SEND_ONLINE, 8, 0x80},
                                  {"return", ACCEPTED_RC, ACT_SEND_ONLINE, 2, 0},
                                  {"return", RM_RETURNED_ERROR_RC, ACT_SEND_ONLINE, 1, 4},
                                  {"return", RM_RETURNED_ERROR_RC, ACT_SEND_RESET, 0, 4},
                                  {"report", ONLINE_TIMED_OUT_RC, ACT_NONE, 4, 0x800},
                                  {"report", MAXIMUM_TIMED_OUT_RC, ACT_NONE, 8, 0x800}};
  for (const OutcomeCase &c : outcomes) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.rc));
    const std::string command = c.command;
    // The act column matters for reject and return only; reportAction takes none.
    const KarvRc rc = command == "reject"   ? replay.rejectAction(c.rc, "app", c.act)
                      : command == "return" ? replay.returnAction(c.rc, "app", c.act)
                                            : replay.reportAction(c.rc, "app");
    EXPECT_EQ(rc, RC_OK);
    EXPECT_EQ(replay.variable("app", "order/automation/progress"), c.progress);
    EXPECT_EQ(replay.variable("app", "order/automation/progress/reason"), c.reason);
  }
  replay.endSequence();
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(BridgeReplayTest, RequestsCarryTheBridgesPrioritiesAndVariables) {
  start({{"n1"}, {"n2"}});
  replay.syncTrees({oneApp(2)});
  Request start;
  start.priority = 1;
  start.source = "operator";
  start.userId = "root";
  start.comment = "maintenance over";
  start.hasToken = true;
  start.token[0] = 0x1a;
  start.token[2] = 77;
  start.nodes = {"n2"};
  ASSERT_EQ(replay.modifyAttrRequests("rg1", {start}), RC_OK);
  // The start outranks the group's nominal offline: 8 in the low byte where the nominal state
  // alone gives 4.
  EXPECT_EQ(replay.variable("rg1", "request/desiredStatus") & 0xFF, 8u);
  EXPECT_EQ(replay.variable("rg1", "request/desiredStatus/priority"), 0x02728000u);
  EXPECT_EQ(replay.variableText("rg1", "request/desiredStatus/operator"), "root");
  EXPECT_EQ(replay.variableText("rg1", "request/desiredStatus/comment"), "maintenance over");
  // The four token words are written in hexadecimal without padding: 0x1a gives 1a, 77 gives 4d,
  // and the two words left unset give 0.
  EXPECT_EQ(replay.variableText("rg1", "request/desiredStatus/token"), "1a 0 4d 0");
  EXPECT_EQ(replay.variableText("rg1", "request/desiredStatus/nodelist"), "n2/Node/NC");

  // Withdrawn, the nominal offline wins again.
  start.withdraw = true;
  // The withdrawal is the same request sent again with its flag set, so priority, source and the
  // rest still match the one to remove.
  ASSERT_EQ(replay.modifyAttrRequests("rg1", {start}), RC_OK);
  EXPECT_EQ(replay.variable("rg1", "request/desiredStatus") & 0xFF, 4u);

  Request move;
  move.action = REQUEST_MOVE;
  // The move is asked of app, a fixed resource, and is refused.
  EXPECT_EQ(replay.modifyAttrRequests("app", {move}), RC_NOGO);
  replay.endSequence();
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(BridgeReplayTest, TreeCommandsAndLocksOnAProgramThatGrantsNothing) {
  start();
  replay.syncTrees({oneApp(2)});
  EXPECT_EQ(replay.testTree("rg1"), RC_OK);  // the group is not up
  // The refusal must leave no trace: both the lock count and the lock request read 0 afterwards.
  EXPECT_EQ(replay.lockTree("rg1"), RC_NOGO);
  EXPECT_EQ(replay.variable("rg1", "lock/count"), 0u);
  EXPECT_EQ(replay.variable("rg1", "request/lock"), 0u);
  // Naming one tree twice checks that a refused lock of several leaves no count behind either.
  EXPECT_EQ(replay.lockTrees({"rg1", "rg1"}), RC_NOGO);
  EXPECT_EQ(replay.variable("rg1", "lock/count"), 0u);

  EXPECT_EQ(replay.resetTree("rg1", "n1"), RC_OK);
  // The command succeeds, yet no reset request remains set on the group after it returns.
  EXPECT_EQ(replay.variable("rg1", "request/reset"), 0u);
  // The deactivation replaces the nominal request; the cancel removes it.
  EXPECT_EQ(replay.deactivateTree("rg1"), RC_OK);
  replay.endSequence();
  EXPECT_EQ(replay.variable("rg1", "request/desiredStatus") & 0xFF, 4u);
  EXPECT_EQ(replay.variable("rg1", "request/desiredStatus/priority"), 0x02720000u);
  EXPECT_EQ(replay.cancelTree("rg1"), RC_OK);
  replay.endSequence();
  // Compared without the 0xFF mask: the whole value must be 0, so not even the nominal request is
  // left.
  EXPECT_EQ(replay.variable("rg1", "request/desiredStatus"), 0u);

  EXPECT_EQ(replay.setSuspended("n1", true), RC_OK);
  EXPECT_EQ(replay.variable("n1", "flag/suspended"), 1u);
  // n1 still counts as empty although app is defined on it, since app has not been reported
  // online.
  EXPECT_EQ(replay.excludeIfEmpty("n1"), RC_OK);
  EXPECT_EQ(replay.variable("n1", "node/excluded"), 0x80000001u);
  EXPECT_EQ(replay.includeNode("n1"), RC_OK);
  EXPECT_EQ(replay.variable("n1", "node/excluded"), 0u);
  EXPECT_EQ(replay.modifyAttrRGExcludeList("rg1", {"n1"}), RC_OK);
  EXPECT_EQ(replay.variableText("rg1", "resource/exclude/list"), "n1/Node/NC");
  // A delayed stop reported complete puts the cluster's mode back to 0, as the bridge does.
  EXPECT_EQ(replay.stopKARV(true), RC_OK);
  // The mode is 1 after start and 2 from the stop until the sequence ends, so it has to be read on
  // both sides of endSequence.
  EXPECT_EQ(replay.variable("Cluster", "flag/mode"), 2u);
  EXPECT_EQ(described(replay.endSequence()), std::vector<std::string>{"CMObserver:4@Cluster"});
  EXPECT_EQ(replay.variable("Cluster", "flag/mode"), 0u);
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(BridgeReplayTest, SubscriptionsRelateTheAgentAndReinitializeEmptiesTheEngine) {
  start();
  replay.syncTrees({oneApp(2)});
  const std::string agent = BridgeReplay::cv_szAgent;
  ASSERT_EQ(replay.modifyAttrSubscriptionList("rg1", {{"TOLVA", 2, 0}, {"WQT", 3, 1}}), RC_OK);
  // The agent's links come out in the reverse of the order given: WQT was second in the list and
  // is first here.
  EXPECT_EQ(replay.relationships(agent), (std::vector<std::string>{"SubscribeEvent/WQT/3>rg1/ResGroup/VEK.ResourceGroup",
                                                                   "SubscribeEvent/TOLVA/2>rg1/ResGroup/VEK.ResourceGroup"}));
  // Filter bit 0 is set for WQT and not for TOLVA; one subscription asking for an initial event is
  // enough to set the variable.
  EXPECT_EQ(replay.variable("rg1", "resource/initial/event"), 1u);
  // The last facade call closes the configuration, so the command asks for no evaluation after it.
  EXPECT_EQ(replay.facadeCalls().back().call, "Zel_Ins_Complete_Configuration");
  // The list given replaces the earlier one, so an empty list removes both subscriptions.
  ASSERT_EQ(replay.modifyAttrSubscriptionList("rg1", {}), RC_OK);
  EXPECT_EQ(replay.relationships(agent), std::vector<std::string>{});

  ASSERT_EQ(replay.reinitialize(), RC_OK);
  EXPECT_EQ(replay.resource("rg1"), nullptr);
  EXPECT_EQ(replay.resource("app"), nullptr);
  // Groups and resources are gone after the reinitialization, while the node stays defined.
  EXPECT_NE(replay.resource("n1"), nullptr);
  replay.endSequence();
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(BridgeReplayTest, EngineFileHeaderIsChecked) {
  std::vector<unsigned char> file = BridgeReplay::encodeProgram(program("replay_contract.tvs"));
  std::vector<unsigned char> corrupt = file;
  // One flipped bit keeps the length intact, so this copy has to fail on its content, whereas the
  // 27-byte copy below fails for being cut short.
  corrupt[40] ^= 1;
  EXPECT_EQ(replay.loadEngineFile(std::vector<unsigned char>(file.begin(), file.begin() + 27)), RC_NOGO);
  EXPECT_EQ(replay.loadEngineFile(corrupt), RC_NOGO);
  // A refused file must define nothing: not even the Cluster object exists. The good file is then
  // accepted by the same replay, so the refusals do not block a later load.
  EXPECT_EQ(replay.resource("Cluster"), nullptr);
  EXPECT_EQ(replay.loadEngineFile(file), RC_OK);
  EXPECT_LE(replay.mainResult(), 4);
}

}  // namespace
