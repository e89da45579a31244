/*
 * Drives a real Zel_KARVE through the fixture, which holds the engine lock for the whole test, and
 * checks return codes, decoded replies, drained orders and recorded callbacks. Orders go from
 * sendOrder or a policy program through the final evaluation of a work item into both the agent
 * queue and the reply's orders table. Tests that need linked roles begin with defineDaemonPolicy,
 * because the agent must be defined before daemon_roles.tvs can link to it. Engine state is
 * reached through ZelStructure::current, which lives and dies with the facade, so each test starts
 * with a new structure.
 */
#include "engine/facade/tests/FacadeFixture.h"

#include "engine/model/ZelAgentProxy.h"
#include "engine/model/ZelLogic.h"

namespace {

using Word = ZelDataVector::Word;
// A row holds agent, resource, role and order number, followed by name, number and text for each
// parameter; an order without parameters has a row of four cells.
constexpr Word kOrdersTable = 0x80000103;

TEST_F(FacadeFixture, ABinaryWorkItemRunsItsMainAndTheHarvestLeavesOrdersNewestFirst) {
  defineDaemonPolicy();
  ZelResource *web = resource("web");
  ZelResource *db = resource("db");
  ASSERT_NE(web, nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(web->hasRelationship(ZelRelationship::FORWARD, "DependsOn"));
  // Expected as a parameter of order 1 and absent from order 2, so the test also shows that
  // parameters belong to one order and do not spread to the next.
  db->setVar("config/pointer", 0, "0x10");
  // The orders stay pending on the resource until endWorkItem runs the final evaluation, which is
  // why the queue is drained only after it.
  db->sendOrder(order("ClusterManager", 1));
  db->sendOrder(order("ClusterManager", 2));
  ASSERT_EQ(karve->Zel_Ins_Start_Workitem(), 0);
  EXPECT_EQ(endWorkItem(), 0);
  // The queue gives the later order first, 2 before 1, while the reply table below lists them as
  // sent, 1 before 2.
  EXPECT_EQ(drain(), (std::vector<std::string>{"ClusterManager:2@db", "ClusterManager:1@db config/pointer=0/0x10"}));
  EXPECT_EQ(rows(kOrdersTable),
            (Rows{{"TOLVA_Agent/AGT", "db", "ClusterManager", "1", "config/pointer", "0", "0x10"},
                  {"TOLVA_Agent/AGT", "db", "ClusterManager", "2"}}));
}

TEST_F(FacadeFixture, OrdersSentByThePolicyProgramAreHarvestedAtTheEndOfItsWorkItem) {
  defineDaemonPolicy();
  // Number and text are both set, to tell them apart in the drained line: they come out as 3/0x20.
  resource("db")->setVar("config/pointer", 3, "0x20");
  ASSERT_EQ(executeFile("send_orders.tvs"), 0);
  EXPECT_EQ(drain(), (std::vector<std::string>{"ClusterManager:2@db", "ClusterManager:1@db config/pointer=3/0x20"}));
  EXPECT_EQ(rows(kOrdersTable).size(), 2U);
}

TEST_F(FacadeFixture, ARequestAddedThroughTheFacadeCarriesItsVariables) {
  defineDaemonPolicy();
  static const char *db[] = {"db"};
  const Zel_String_Array names{1, db};
  Zel_Variable parms[] = {{"request/user", 7, "operator"}};
  const Zel_Variable_Array variables{1, parms};
  // Zel_Ins_Add_Request works on the selected resources, so the selection has to be made first.
  ASSERT_EQ(karve->Zel_Ins_Add_By_Name(&names), 0);
  EXPECT_EQ(karve->Zel_Ins_Add_Request("Online", "Operator", "unused", 1, 0x3000000, 0, 0, 0, &variables), 0);
  unsigned requests = 0;
  resource("db")->forEachRequest(
      [](ZelAgent::Request *, void *data) {
        ++*static_cast<unsigned *>(data);
        return 1;
      },
      &requests);
  EXPECT_EQ(requests, 1U);
  EXPECT_EQ(karve->Zel_Ins_Remove_Request("Online", "Operator"), 0);
  // The pair of type and origin found the request once; the second removal has nothing left and
  // answers 4. That 4 is cleared with the call, so the work item still ends with 0.
  EXPECT_EQ(karve->Zel_Ins_Remove_Request("Online", "Operator"), 4);
  EXPECT_EQ(endWorkItem(), 0);
}

TEST_F(FacadeFixture, EachEntryPointStartsFromAClearedCode) {
  // The rows form one sequence, not independent cases: each acts on the state left by the rows
  // before it, so moving a row changes the codes expected further down. For example, creating "db"
  // gives 8 before the update is opened and 0 after it.
  struct Step {
    const char *what;
    int (*call)(Zel_KARVE &);
    int expected;
  };
  // These arrays are static so that the lambdas can use them without a capture; a lambda with a
  // capture would not convert to the plain function pointer in Step.
  static const char *dbName[] = {"db"};
  static const char *nobody[] = {"nobody"};
  static const Zel_String_Array dbNames{1, dbName};
  static const Zel_String_Array noNames{1, nobody};
  static const Zel_String_Array noRoles{0, nullptr};
  const Step steps[] = {
      {"create outside an update", [](Zel_KARVE &k) { return k.Zel_Ins_Create_Resource("db"); }, 8},
      {"open the update", [](Zel_KARVE &k) { return k.Zel_Ins_Update_Configuration("Daemon", 1); }, 0},
      {"open it twice", [](Zel_KARVE &k) { return k.Zel_Ins_Update_Configuration("Daemon", 1); }, 8},
      {"create", [](Zel_KARVE &k) { return k.Zel_Ins_Create_Resource("db"); }, 0},
      {"create the dependent", [](Zel_KARVE &k) { return k.Zel_Ins_Create_Resource("web"); }, 0},
      {"relate", [](Zel_KARVE &k) { return k.Zel_Ins_Add_Relationship("DependsOn", "db"); }, 0},
      {"relate to a missing partner", [](Zel_KARVE &k) { return k.Zel_Ins_Add_Relationship("DependsOn", "gone"); }, 4},
      {"no roles runs nothing", [](Zel_KARVE &k) { return k.Zel_Ins_Link_To_Agent(&noRoles); }, 0},
      {"clear", [](Zel_KARVE &k) { return k.Zel_Ins_Clear_Resource_Selection(); }, 0},
      {"clear an empty selection", [](Zel_KARVE &k) { return k.Zel_Ins_Clear_Resource_Selection(); }, 4},
      {"select by name", [](Zel_KARVE &k) { return k.Zel_Ins_Add_By_Name(&dbNames); }, 0},
      {"select nothing by name", [](Zel_KARVE &k) { return k.Zel_Ins_Add_By_Name(&noNames); }, 4},
      {"define the daemon's agent", [](Zel_KARVE &k) { return k.defineSoftwareAgent("TOLVA_Agent/AGT"); }, 0},
      {"select a missing agent", [](Zel_KARVE &k) { return k.Zel_Ins_Select_Agent("Nobody/AGT"); }, 8},
      {"clear the agents", [](Zel_KARVE &k) { return k.Zel_Ins_Clear_Agent_Selection(); }, 0},
      {"clear no agents", [](Zel_KARVE &k) { return k.Zel_Ins_Clear_Agent_Selection(); }, 4},
      {"evaluate", [](Zel_KARVE &k) { return k.Zel_Ins_Evaluate(); }, 0},
      {"complete", [](Zel_KARVE &k) { return k.Zel_Ins_Complete_Configuration(); }, 0},
      {"complete again", [](Zel_KARVE &k) { return k.Zel_Ins_Complete_Configuration(); }, 8},
      {"delete a missing source", [](Zel_KARVE &k) { return k.Zel_Ins_Delete_Configuration("Nothing"); }, 4},
      {"cluster name", [](Zel_KARVE &k) { return k.Zel_Ins_Set_Cluster_Name("Prod"); }, 0},
      {"reopen the update", [](Zel_KARVE &k) { return k.Zel_Ins_Update_Configuration("Daemon", 1); }, 0},
      {"group of an unknown type", [](Zel_KARVE &k) { return k.Zel_Ins_Create_Group("NoSuchType", "rg"); }, 8},
      {"group", [](Zel_KARVE &k) { return k.Zel_Ins_Create_Group("Tolva", "rg"); }, 0},
      {"member", [](Zel_KARVE &k) { return k.Zel_Ins_Add_Group_Member("web"); }, 0},
      {"missing member, added by name", [](Zel_KARVE &k) { return k.Zel_Ins_Add_Group_Member("later"); }, 4},
      {"missing trigger, linked by name", [](Zel_KARVE &k) { return k.Zel_Ins_Link_To_Trigger(&noNames); }, 4},
      {"remove a missing relationship", [](Zel_KARVE &k) { return k.Zel_Ins_Remove_Relationship("X", "db", 0); }, 4},
      {"complete the second update", [](Zel_KARVE &k) { return k.Zel_Ins_Complete_Configuration(); }, 0},
  };
  EXPECT_EQ(karve->Zel_Ins_Start_Workitem(), 0);
  // Failing and succeeding steps are mixed on purpose of the check: a code 8 left over from one
  // call would turn the 0 expected of the next into a failure.
  for (const Step &step : steps) EXPECT_EQ(step.call(*karve), step.expected) << step.what;
  EXPECT_EQ(endWorkItem(), 0) << "the end of a sequence carries only what the final evaluation recorded";
  EXPECT_NE(resource("web"), nullptr);
  // The relationship was made in the first update of "Daemon" and is not stated again in the
  // second, so this also checks that reopening the same configuration keeps it.
  EXPECT_TRUE(resource("web")->hasRelationship(ZelRelationship::FORWARD, "DependsOn"));
  EXPECT_EQ(std::string(ZelStructure::current->getClusterName().getText()), "Prod");
  ASSERT_NE(resource("rg"), nullptr);
  EXPECT_NE(resource("rg")->castToResourceGroup(), nullptr);
}

TEST_F(FacadeFixture, SelectionEntryPointsWorkOnTheContextsSelection) {
  // The code 8 does not undo the rest of the program: its resources exist, and the selection by
  // name below finds both.
  ASSERT_EQ(executeFile("daemon_roles.tvs"), 8) << "the agent is not defined yet: LinkToAgent finds none";
  static const char *both[] = {"web", "db"};
  const Zel_String_Array names{2, both};
  Zel_RelSpec dependsOn{"DependsOn", 0};
  const Zel_RelSpec_Array forward{1, &dependsOn};
  Zel_Num_Variable mark{"test/mark", 5};
  const Zel_Num_Variable_Array filter{1, &mark};
  EXPECT_EQ(karve->Zel_Ins_Add_By_Name(&names), 0);
  std::vector<std::string> selected;
  // Returning 1 lets the walk go on to the next resource, and the walk itself then answers 1.
  auto collect = [](ZelResource *resource, void *data) {
    static_cast<std::vector<std::string> *>(data)->push_back(resource->getId().getText().c_str());
    return 1;
  };
  EXPECT_EQ(karve->forEachSelectedResource(collect, &selected), 1);
  EXPECT_EQ(selected.size(), 2U);
  EXPECT_EQ(karve->Zel_Debug_Dump_Selection(), 0);
  EXPECT_EQ(facade_bridge::countTrace("KARVE-PCODE resource selection dump: END"), 1U);
  // Only db gets the value 5 that the filter asks for, so web drops out of the selection.
  resource("db")->setVarInt("test/mark", 5);
  EXPECT_EQ(karve->Zel_Ins_Filter_By_Variable_Values(&filter), 0);
  // The callback appends, so the list must be emptied before each new walk or earlier names would
  // be counted again.
  selected.clear();
  karve->forEachSelectedResource(collect, &selected);
  EXPECT_EQ(selected, std::vector<std::string>{"db"});
  EXPECT_EQ(karve->Zel_Ins_Clear_Resource_Selection(), 0);
  static const char *web[] = {"web"};
  const Zel_String_Array webOnly{1, web};
  EXPECT_EQ(karve->Zel_Ins_Add_By_Name(&webOnly), 0);
  // The walk starts from the current selection, here web alone. Web stays selected and db is
  // added, which makes two, even with a depth of 0.
  EXPECT_EQ(karve->Zel_Ins_Add_By_Relationship(0, 0, &forward), 0);
  selected.clear();
  karve->forEachSelectedResource(collect, &selected);
  EXPECT_EQ(selected.size(), 2U) << "db joined along DependsOn";
  EXPECT_EQ(karve->Zel_Ins_Clear_Resource_Selection(), 0);
  EXPECT_NE(karve->Zel_Ins_Add_Request("Online", "Operator", "unused", 1, 0x3000000, 0, 0, 0, nullptr), 0)
      << "no resource selected";
  EXPECT_EQ(karve->Zel_Ins_Clear_Agent_Selection(), 4);
  EXPECT_EQ(endWorkItem(), 0);
}

TEST_F(FacadeFixture, AWorkItemWithoutMainOrThatIsRefusedEndsWithTwelveAfterTheFinalEvaluation) {
  defineDaemonPolicy();
  // The first vector is a well-formed program without a procedure MAIN, the second eight bytes
  // that are no work item; both must end the same way.
  const std::vector<std::vector<unsigned char>> vectors = {encodeFile("no_main.tvs"), {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const std::vector<unsigned char> &vector : vectors) {
    // The order is sent anew in each pass because the drain below empties the queue; one order per
    // pass shows that each failed run did its own harvest.
    resource("db")->sendOrder(order("ClusterManager", 1));
    EXPECT_EQ(execute(vector), 12);
    EXPECT_EQ(drain().size(), 1U) << "the final evaluation harvested the pending order";
  }
}

TEST_F(FacadeFixture, AResourceMadeAGroupKeepsItsLinksToTheDaemonsAgent) {
  defineDaemonPolicy();
  ZelAgent::Role *role = ZelStructure::current->locateRole("ClusterManager");
  ASSERT_TRUE(resource("db")->isLinkedWithAgent(role, g_pTolvaAgent));
  EXPECT_EQ(karve->Zel_Ins_Update_Configuration("Policy", 1), 0);
  // The name is that of an existing resource, which becomes a group under the same name. The
  // checks below look it up again instead of keeping a pointer, so they hold even if the engine
  // puts a new object in its place.
  EXPECT_EQ(karve->Zel_Ins_Create_Group("Tolva", "db"), 0);
  EXPECT_EQ(karve->Zel_Ins_Complete_Configuration(), 0);
  ASSERT_NE(resource("db")->castToResourceGroup(), nullptr);
  EXPECT_TRUE(resource("db")->isLinkedWithAgent(role, g_pTolvaAgent));
  EXPECT_EQ(endWorkItem(), 0);
  EXPECT_TRUE(drain().empty()) << "no disconnect order for a nature change";
}

TEST_F(FacadeFixture, WithoutAReplyPointerOrAnOutputMessageTheTargetsStayUntouched) {
  // The address of a local serves as a mark: any write to the target would change it. The facade
  // is called directly because the endWorkItem helper passes a null pointer and frees what comes
  // back.
  char sentinel = 'x';
  char *response = &sentinel;
  unsigned length = 77;
  EXPECT_EQ(karve->Zel_Ins_End_Workitem(&response, &length), 0);
  EXPECT_EQ(response, &sentinel);
  EXPECT_EQ(length, 77U);
  EXPECT_EQ(karve->Zel_Ins_End_Workitem(nullptr, nullptr), 0);
}

TEST_F(FacadeFixture, TheDaemonsAgentPublishesItsEventsAtTheEndOfTheWorkItem) {
  defineDaemonPolicy();
  ASSERT_NE(g_pTolvaAgent, nullptr);
  // Block and subscriber must be in place before the work item ends, since publishing happens
  // inside endWorkItem.
  g_pTolvaAgent->getEventTable(1, 1)->addBlock();
  g_pTolvaAgent->saveEventSubscriber("operator");
  EXPECT_EQ(endWorkItem(), 0);
  const auto events = facade_bridge::publishedEvents();
  // Exactly one vector also means that the work items run by defineDaemonPolicy published none, as
  // the record was last emptied when the fixture was built.
  ASSERT_EQ(events.size(), 1U);
  const ZelDataVector::testing::Decoded event = ZelDataVector::testing::decode(events.front());
  bool sawEventTable = false;
  for (const auto &table : event.tables) sawEventTable |= table.first.descriptor.uTableId == 0x80000105;
  EXPECT_TRUE(sawEventTable);
}

TEST_F(FacadeFixture, TheFootprintOutlivesTheCallersText) {
  ZelStructure::current->recordHistory(nullptr, "a global history message");
  char text[] = "daemon footprint";
  EXPECT_EQ(karve->Zel_Ins_Footprint(text), 0);
  // Had the facade kept the caller's pointer, the history would now show "Xaemon footprint".
  text[0] = 'X';
  EXPECT_EQ(endWorkItem(), 0);
  std::vector<std::string> footprints;
  karve->forEachGlobalHistoryMsg(
      [](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const char *footprint,
         const char *, void *data) {
        // A message may come without a footprint; a std::string must not be made from a null
        // pointer, so such a message is noted as "(none)".
        static_cast<std::vector<std::string> *>(data)->push_back(footprint != nullptr ? footprint : "(none)");
        return 1;
      },
      &footprints);
  ASSERT_FALSE(footprints.empty());
  EXPECT_EQ(footprints.back(), "daemon footprint");
}

TEST_F(FacadeFixture, TheBinderRunsInsideTheEvaluationAndItsResultsBecomeVariablesAndRelationships) {
  ASSERT_EQ(executeFile("binding.tvs"), 0);
  resource("n1")->setVarInt("resource/nature", 32);
  resource("M")->setVarInt("resource/nature", 1);
  resource("F")->setVarInt("resource/nature", 2);
  resource("App")->setVarInt("resource/nature", 1);
  // F and App are queued by hand, M is not; yet M ends with a binding status, so the binder's
  // results also reach resources outside this list.
  ZelStructure::current->addForBinding(resource("F"));
  ZelStructure::current->addForBinding(resource("App"));
  EXPECT_EQ(endWorkItem(), 0);
  // The evaluation uses up the collection, so a later work item does not bind the same resources
  // again unless they are added anew.
  EXPECT_EQ(ZelStructure::current->getBindingCollectionSize(), 0U);
  // The variable carries the status twice, as a bit in its number and as a word in its text, and
  // both have to agree.
  EXPECT_EQ(resource("M")->getVariable("status/binding"), std::uint32_t{ZelLogic::BindingStatus::Bit::Bound});
  EXPECT_STREQ(resource("M")->getVarStr("status/binding"), "Bound");
  EXPECT_TRUE(resource("App")->hasRelationship(ZelRelationship::FORWARD, "DependsOn"))
      << "the binder's actualized relationship";
}

// The engine's structures are the process's: a second facade beside a live one is refused
// before it touches them, and the live one goes on working.
TEST_F(FacadeFixture, ASecondLiveFacadeIsRefusedAndLeavesTheFirstWorking) {
  // The refusal is thrown as a plain text, so a handler for std::exception would not catch it.
  EXPECT_THROW(Zel_KARVE second, const char *);
  // This runs two whole work items on the first facade, the agent's definition and the policy
  // program, and asserts their codes itself.
  defineDaemonPolicy();
  EXPECT_NE(resource("web"), nullptr);
}

}  // namespace
