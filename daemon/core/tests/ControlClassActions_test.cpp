// The control class's actions on a lone master: the dispatch and the input checks of every
// action, the coordination's answers and the exclusions they leave, the diagnosis and the
// data vectors through a running engine queue with a test source, the replace client, the
// replacement's begin, end and abort, and CompleteMigration's checks in their order.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "daemon/core/internal/EngineDiagnostics.h"
#include "daemon/core/internal/TOLVAHost.h"
#include "daemon/core/tests/ControlClassFixture.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/TOLVAMigration.h"
#include "daemon/support/Worker.h"
#include "platform/rmf/RMRequestContext.h"
#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/WqtTransport.h"
#include "platform/wqt/testing/FakeWqtServer.h"

using namespace control_test;

namespace {

// Structured data of these elements (texts and binary values copied); freed with the object.
struct Input {
  // The elements are copied first and the binaries the caller made are freed afterwards. A value
  // from binary() therefore belongs to the one Input it is passed to and must not be used again.
  Input(std::initializer_list<RMSdImm> elements) : sd(RMMakeSdImm(static_cast<uint32_t>(elements.size()), elements)) {
    for (const RMSdImm &element : elements)
      if (element.type == ZV_BINARY_PTR) std::free(element.value.binary);
  }
  zv_structured_data_t *get() const { return sd.get(); }
  RMSdPtr sd;
};

// Allocates the block that the Input constructor frees. The length comes from the string, so bytes
// of zero inside it are kept.
RMSdImm binary(const std::string &bytes) {
  zv_value_t v{};
  v.binary = cu_new_binary_1(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return {ZV_BINARY_PTR, v};
}

// Reports and work items of a test engine: a work item whose first byte is 0xff fails; the
// reply of any other is its bytes reversed.
struct TestEngine : EngineDiagnostics {
  std::string forName(const std::string &name) override { return "name:" + name; }
  std::string forObject(ResBase *object) override { return std::string("object:") + object->rsrcName; }
  // A failing item leaves `reply` as it was. Reversing the bytes makes the answer differ from the
  // input, so a test can tell that the item went through the engine and was not just echoed.
  KARV_RC executeWorkitem(const unsigned char *bytes, uint32_t length, std::string &reply) override {
    if (length > 0 && bytes[0] == 0xff) return RC_OH_NO;
    reply.assign(reinterpret_cast<const char *>(bytes), length);
    reply.assign(reply.rbegin(), reply.rend());
    return RC_OK;
  }
};

// Adds to the control class fixture what its actions reach through globals: the replace
// configuration, the migration and, after runEngine, an engine queue with the test source.
class ControlActions : public ControlClass {
 protected:
  ControlActions() {
    gpReplaceConfig = &replace;
    gpTOLVAMigration = &migration;
    // The highest value there is, so the check of this version lets migrations pass; the migration
    // test sets it to 0 to see the refusal.
    gDORVActiveVersion = 0xffffffff;
  }
  ~ControlActions() override {
    // The globals are cleared while the members they point at still exist, and the next test
    // starts without an engine.
    setEngineDiagnostics(nullptr);
    gpKARVQ = nullptr;
    gpReplaceConfig = nullptr;
    gpTOLVAMigration = nullptr;
    gDORVActiveVersion = 0;
  }
  // The one answer of an action.
  RMAnswer answer(int32_t id, const Input &input) {
    std::vector<RMAnswer> answers = action(id, input.get());
    // An EXPECT, because ASSERT cannot be used in a function that returns a value. With no answer
    // a default one is returned, so that the caller goes on and reports its own mismatch.
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? RMAnswer{} : std::move(answers[0]);
  }
  // Marks the queue as running without a thread that serves it; the diagnosis and the data vectors
  // need no more than that here. Tests call it after they have checked the answers given without
  // an engine.
  void runEngine() {
    queue.activate();
    gpKARVQ = &queue;
    setEngineDiagnostics(&engine);
  }
  static std::string outputText(const RMAnswer &a, uint32_t element) {
    // Missing output gives a marker text and not an empty string, so it cannot be taken for an
    // empty report.
    if (!a.output || element >= a.output->element_count) return "<none>";
    const zv_sd_element_t &e = a.output->elements[element];
    // Built from the stored length, since binary output may contain zero bytes.
    if (e.data_type == ZV_BINARY_PTR) return std::string(reinterpret_cast<char *>(e.value.binary->data), e.value.binary->length);
    return e.data_type == ZV_CHAR_PTR && e.value.text ? e.value.text : "<not text>";
  }
  static uint32_t outputNumber(const RMAnswer &a) {
    // The fallback differs from the 0 and 1 the tests expect, so an answer without output fails
    // the comparison.
    return a.output && a.output->element_count > 0 ? a.output->elements[0].value.u32 : 0xdeadbeef;
  }

  TOLVAHost peerHost;
  // Takes peerHost by name, so it is declared after it; host and controller come from the base
  // fixture.
  ReplaceConfig replace{peerHost, host, controller};
  TOLVAMigration migration;
  KARVQ queue;
  TestEngine engine;
};

std::string inputError(const char *action) { return std::string("3174-301 Input to the \"") + action + "\" action is not valid.\n"; }

}  // namespace

TEST_F(ControlActions, EveryActionRefusesInputOfTheWrongShape) {
  const zv_resource_handle_t none{};
  // Cases go wrong in the number of elements, in their types or in their values. For
  // configCoordination a request with 1 needs a node the cluster knows, so "" and "node9" fail;
  // one with 0 and no node needs the cluster's own name, so "beta" fails; and 3 is no known
  // request. The handle given to qeldiag is there for its type, as that action takes text.
  const struct {
    int32_t id;
    Input input;
    const char *name;
  } cases[] = {
      {CTRL_CONFIG_COORDINATION, Input{}, "configCoordination"},
      {CTRL_CONFIG_COORDINATION, Input{RMImmU32(1), RMImmText("alpha")}, "configCoordination"},
      {CTRL_CONFIG_COORDINATION, Input{RMImmText("1"), RMImmText("alpha"), RMImmText("node2")}, "configCoordination"},
      {CTRL_CONFIG_COORDINATION, Input{RMImmU32(1), RMImmText(""), RMImmText("node2")}, "configCoordination"},
      {CTRL_CONFIG_COORDINATION, Input{RMImmU32(1), RMImmText("alpha"), RMImmText("")}, "configCoordination"},
      {CTRL_CONFIG_COORDINATION, Input{RMImmU32(1), RMImmText("alpha"), RMImmText("node9")}, "configCoordination"},
      {CTRL_CONFIG_COORDINATION, Input{RMImmU32(0), RMImmText("beta"), RMImmText("")}, "configCoordination"},
      {CTRL_CONFIG_COORDINATION, Input{RMImmU32(3), RMImmText("alpha"), RMImmText("node2")}, "configCoordination"},
      {CTRL_QELDIAG, Input{}, "qeldiag"},
      {CTRL_QELDIAG, Input{RMImmText("")}, "qeldiag"},
      {CTRL_QELDIAG, Input{RMImmHandle(&none)}, "qeldiag"},
      {CTRL_QEL_REPLACE_CONFIG, Input{RMImmText("admin")}, "QelReplaceConfig"},
      {CTRL_QEL_REPLACE_CONFIG, Input{RMImmU32(1), RMImmText("admin")}, "QelReplaceConfig"},
      {CTRL_QEL_REPLACE_CONFIG, Input{RMImmText("admin"), RMImmU32(0)}, "QelReplaceConfig"},
      {CTRL_QEL_REPLACE_CONFIG, Input{RMImmText("admin"), RMImmU32(4)}, "QelReplaceConfig"},
      {CTRL_QEL_DVS, Input{RMImmText("vector")}, "qelDVS"},
      {CTRL_QEL_DVS, Input{binary("a"), binary("b")}, "qelDVS"},
      {CTRL_COMPLETE_MIGRATION, Input{RMImmU32(0), RMImmText("1.2.0.7")}, "CompleteMigration"},
      {CTRL_COMPLETE_MIGRATION, Input{RMImmU32(0), RMImmU32(7), RMImmU32(0)}, "CompleteMigration"},
      {CTRL_REPLACE_CONFIG_CLIENT, Input{RMImmU32(0), RMImmU32(0x1002)}, "ReplaceConfigClient"},
      {CTRL_REPLACE_CONFIG_CLIENT, Input{RMImmU32(0), RMImmU64(0x1009)}, "ReplaceConfigClient"},
  };
  for (const auto &c : cases) {
    // Names repeat in the table, so the trace adds the index, taken from the distance to the start
    // of the array.
    SCOPED_TRACE(std::string(c.name) + " case " + std::to_string(&c - cases));
    RMAnswer a = answer(c.id, c.input);
    EXPECT_EQ(message(a), inputError(c.name));
    EXPECT_FALSE(a.output);
  }
  // The two ids just outside the valid range, one below and one above. They get an error of their
  // own and not the input error, since there is no action to name.
  for (int32_t id : {-1, static_cast<int>(CTRL_ACTION_COUNT)}) EXPECT_EQ(answer(id, Input{}).errorId(), RM_ERR_UNKNOWN_ACTION);
  // The refused ReplaceConfigClient inputs, one with a 32-bit node id and one with a node outside
  // the cluster, must not have been recorded.
  EXPECT_EQ(replace.getQelCfgClient(), 0u);
}

TEST_F(ControlActions, ActionsOfAnotherNodeAreRedirectedToTheMaster) {
  central.role().setMaster(false);
  central.role().setMasterID(0x1003);
  for (int32_t id = 0; id < CTRL_ACTION_COUNT; ++id) {
    bool redirected = false;
    // A single number is valid input for none of the actions, yet each is redirected: who the
    // master is gets decided before the input is checked. A begin of a replacement with valid
    // input is answered differently, as a later test shows.
    action(id, Input{RMImmU32(1)}.get(), &redirected);
    EXPECT_TRUE(redirected) << id;
  }
}

TEST_F(ControlActions, CoordinationAnswersWhetherNodesMayGoAndLeavesThemExcluded) {
  // Request 1 asks about the one node named, here node2, which is nodes[1].
  RMAnswer one = answer(CTRL_CONFIG_COORDINATION, Input{RMImmU32(1), RMImmText("other"), RMImmText("node2")});
  EXPECT_EQ(outputNumber(one), 1u) << "one node: the cluster name is not compared";
  EXPECT_EQ(outputText(one, 1), "Node can be made offline");
  // The exclusion is a side effect of the positive answer and stays after the action is done.
  EXPECT_TRUE(nodes[1]->checkExcluded(true));
  EXPECT_FALSE(nodes[0]->checkExcluded(true));

  // A node the engine uses and that the engine cannot exclude (no engine runs) stays.
  nodes[1]->setExcluded(false, true);
  // In use and no longer excluded, node2 would have to be excluded through the engine, and no
  // engine runs in this test.
  nodes[1]->inUse(true);
  RMAnswer refused = answer(CTRL_CONFIG_COORDINATION, Input{RMImmU32(0), RMImmText("alpha"), RMImmText("")});
  EXPECT_EQ(outputNumber(refused), 0u);
  EXPECT_EQ(outputText(refused, 1),
            "Node cannot be made offline. Halvane Manager reports that there are resources online on this node");
  // The nodes are asked in order and the first refusal ends it. node1 had already agreed and keeps
  // its exclusion although the answer as a whole is 0, and node3 is not reached.
  EXPECT_TRUE(nodes[0]->checkExcluded(true)) << "asked before node2";
  EXPECT_FALSE(nodes[2]->checkExcluded(true)) << "not asked after node2";

  // node2 is still in use, but it is excluded beforehand this time, so nothing has to be asked of
  // the engine for it and the whole cluster can answer 1.
  nodes[1]->setExcluded(true, true);
  RMAnswer all = answer(CTRL_CONFIG_COORDINATION, Input{RMImmU32(2), RMImmText("alpha"), RMImmText("")});
  EXPECT_EQ(outputNumber(all), 1u);
  for (auto &node : nodes) EXPECT_TRUE(node->checkExcluded(true));
}

TEST_F(ControlActions, DiagnosisAndDataVectorsNeedARunningEngine) {
  const char *notReady = "3174-303 The automation engine is not initialized.\n";
  // Both inputs are well formed, so the missing engine is the reason for the refusal.
  EXPECT_EQ(message(answer(CTRL_QELDIAG, Input{RMImmText("Cluster")})), notReady);
  EXPECT_EQ(message(answer(CTRL_QEL_DVS, Input{binary("abc")})), notReady);
  runEngine();
  // Text in the form of six hexadecimal numbers is looked up as a handle, with or without 0x in
  // front. Serial 2 is node2, while serial 7 belongs to nothing. Trailing text spoils the form,
  // and 1ffff does not fit in sixteen bits. The query with percent signs must be handled as data
  // and not as a format.
  const struct {
    const char *query;
    const char *report;
  } cases[] = {
      {"Cluster", "name:Cluster"},
      {"IBM.Application/app1", "name:IBM.Application/app1"},
      {"0x4001 0x0002 0x00000000 0x00000002 0x00000000 0x00000000", "object:node2"},
      {"4001 2 0 7 0 0", "Resource handle not recognized\n"},
      {"4001 2 0 2 0 0 extra", "Resource handle not recognized\n"},
      {"%x %x %s %n", "Resource handle not recognized\n"},
      {"1ffff 2 0 2 0 0", "Resource handle not recognized\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(outputText(answer(CTRL_QELDIAG, Input{RMImmText(c.query)}), 0), c.report) << c.query;

  // The length 4 is given because the literal would otherwise end at its zero byte. The reversed
  // answer still has that byte in it, so both directions go by length.
  EXPECT_EQ(outputText(answer(CTRL_QEL_DVS, Input{binary(std::string("ab\0c", 4))}), 0), std::string("c\0ba", 4));
  RMAnswer failed = answer(CTRL_QEL_DVS, Input{binary("\xff")});
  EXPECT_FALSE(failed.output);
  // The code 3 in the message is the RC_OH_NO that the test engine returns for a first byte of
  // 0xff.
  EXPECT_EQ(message(failed), "3174-018 Error encountered when calling function \"executeWorkitem\". return code = 3\n");
}

// Only the daemon of the node a ReplaceConfigClient names records it, and only a node of the
// cluster outside a replacement.
TEST_F(ControlActions, TheReplaceClientIsANodeOfTheClusterRecordedOutsideAReplacement) {
  // Each row breaks one condition. The second has the right node but another program, the third
  // the right program on node 0x1003 while 0x1002 is named, and in the last the caller and the
  // named node agree but the cluster has no node 0x1009.
  const struct {
    const char *what;
    RMClientIdentity who;
    uint64_t nodeId;
  } kRefused[] = {
      {"no client identity", {0, 0, 0, ""}, 0x1002},
      {"another program of the node", {0, 0, 0x1002, "dorvctl"}, 0x1002},
      {"the daemon of another node", {0, 0, 0x1003, "VEK.Ombreld"}, 0x1002},
      {"a node outside the cluster", {0, 0, 0x1009, "VEK.Ombreld"}, 0x1009},
  };
  for (const auto &c : kRefused) {
    RMRequest request;
    request.client = c.who;
    // Makes the request the current one for as long as the scope lives, which is where the action
    // finds its caller. The request is declared first so that it outlives the scope.
    RMRequestScope scope(request);
    EXPECT_EQ(message(answer(CTRL_REPLACE_CONFIG_CLIENT, Input{RMImmU32(0), RMImmU64(c.nodeId)})),
              inputError("ReplaceConfigClient"))
        << c.what;
    EXPECT_EQ(replace.getQelCfgClient(), 0u) << c.what;
  }
  RMRequest request;
  // Node and program now both match the node id in the input, and 0x1002 is in the cluster.
  request.client = {0, 0, 0x1002, "VEK.Ombreld"};
  RMRequestScope scope(request);
  RMAnswer a = answer(CTRL_REPLACE_CONFIG_CLIENT, Input{RMImmU32(0), RMImmU64(0x1002)});
  EXPECT_EQ(outputNumber(a), 1u);
  EXPECT_EQ(replace.getQelCfgClient(), 0x1002u);
  // Outside the mode an abort succeeds, an end fails, and neither leaves a client recorded.
  RMAnswer end = answer(CTRL_QEL_REPLACE_CONFIG, Input{RMImmText("admin"), RMImmU32(REPLACE_ACTION_END)});
  EXPECT_EQ(message(end), "3174-304 Invalid action, Ombrel is not in ReplaceConfig mode.\n");
  EXPECT_EQ(replace.getQelCfgClient(), 0u);
  // Recorded once more, because the end has just cleared it and the abort could otherwise not be
  // seen to do so.
  ASSERT_EQ(outputNumber(answer(CTRL_REPLACE_CONFIG_CLIENT, Input{RMImmU32(0), RMImmU64(0x1002)})), 1u);
  // This mark is separate from the recorded node id: it says that this node is itself the replace
  // client. The abort has to clear both.
  replace.setReplaceClient(1);
  RMAnswer abort = answer(CTRL_QEL_REPLACE_CONFIG, Input{RMImmText("admin"), RMImmU32(REPLACE_ACTION_ABORT)});
  EXPECT_EQ(abort.errorId(), 0);
  EXPECT_EQ(outputNumber(abort), 0u);
  EXPECT_EQ(replace.getQelCfgClient(), 0u);
  EXPECT_EQ(replace.getReplaceClient(), 0);
  gActiveTOLVA_VN = TOLVA_R11_VN;
  // 9 is no valid replace action, yet the answer is about the version, so the active version is
  // checked before the input.
  EXPECT_EQ(message(answer(CTRL_QEL_REPLACE_CONFIG, Input{RMImmText("admin"), RMImmU32(9)})),
            "3174-305 Feature not enabled, Ombrel is either running in down graded or migration mode.\n");
}

// A begin on a node that is not the master tells the master that this node is the replace
// client, then hands the begin to the master through this daemon (both sent as this daemon to
// itself, here a fake WQT server) and answers with the master's answer: a refusal on either
// step leaves no client mark. The begin this daemon hands on goes straight to the master.
TEST_F(ControlActions, AReplaceClientKeepsItsMarkOnlyWhenTheMasterBeganTheReplacement) {
  // The factory is global, so it is taken out on every way out of the test, including the early
  // return of a failed ASSERT.
  struct Unset {
    ~Unset() { dorv_wqt::installWqtTransportFactory(nullptr); }
  } unset;
  dorv_wqt::FakeWqtServer server;
  dorv_wqt::installWqtTransportFactory(server.factory());
  central.role().setMaster(false);
  central.role().setMasterID(0x1003);
  dorv_wqt::FakeClass control;
  control.schema = {"VEK.TOLVAControl", {}};
  control.id = 0x30;
  const Input begin{RMImmText("admin"), RMImmU32(REPLACE_ACTION_BEGIN)};
  // `sent` lists the orders the fake server carried out. An action it does not know is refused and
  // not listed, so the first row expects none and the second just the client's order. In the
  // second row the master accepted the client, and the mark must still be taken back when the
  // begin is refused.
  const struct {
    const char *what;
    std::set<std::string> masterActions;  // what the fake master answers
    std::vector<std::string> sent;
    int32_t error;
    int32_t mark;
  } kCases[] = {
      {"the master refuses the client", {}, {}, MC_ERR_UNKNOWN_ACTION, 0},
      {"the master refuses the begin", {"ReplaceConfigClient"}, {"ReplaceConfigClient"}, MC_ERR_UNKNOWN_ACTION, 0},
      {"the master begins", {"ReplaceConfigClient", "QelReplaceConfig"}, {"ReplaceConfigClient", "QelReplaceConfig"}, 0, 1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    control.actions = c.masterActions;
    server.addClass(control);
    // The server keeps its orders across the cases, so each one looks at those added after this
    // point.
    const size_t before = server.orders().size();
    // Starts with the value that is not expected, so the action has to set it for the check to
    // pass.
    bool redirected = true;
    std::vector<RMAnswer> answers = action(CTRL_QEL_REPLACE_CONFIG, begin.get(), &redirected);
    EXPECT_FALSE(redirected) << "answered here with the master's answer";
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].errorId(), c.error);
    std::vector<std::string> sent;
    for (size_t i = before; i < server.orders().size(); ++i) sent.push_back(server.orders()[i].action);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(replace.getReplaceClient(), c.mark);
    if (c.error == 0) {
      EXPECT_EQ(outputText(answers[0], 0), "admin") << "the master's output (the fake echoes the input)";
    }
  }
  RMRequest request;
  // The identity is this node's own daemon, which marks the begin as one already handed on. Were
  // it treated like a client's begin, the daemon would send it to itself again without end.
  request.client = {0, 0, 0x1001, "VEK.Ombreld"};
  RMRequestScope scope(request);
  const size_t before = server.orders().size();
  bool redirected = false;
  action(CTRL_QEL_REPLACE_CONFIG, begin.get(), &redirected);
  EXPECT_TRUE(redirected);
  EXPECT_EQ(server.orders().size(), before);
}

// A replacement driven by QelReplaceConfig on the master: the begin enters the mode with
// the replace update open and the timer running; the end deletes the old configuration's
// rows, commits them with the new rows and the settings' defaults (none was changed in the
// mode) in one update and leaves the mode; an abort leaves the configuration as it was.
TEST_F(ControlActions, AReplacementReplacesTheWholeConfigurationInOneUpdate) {
  Worker worker;
  struct Unset {
    // Declared after the worker and so destroyed before it, which clears the global while the
    // worker still exists.
    ~Unset() { gpTimerWorkerThread = nullptr; }
  } unset;
  gpTimerWorkerThread = &worker;
  int exits = 0;
  // Counts how often the hook runs that follows a finished replacement; here it takes the place of
  // the daemon's exit.
  control->setAfterReplacement([&exits] { ++exits; });
  RMRccp &groups = *rmcp.getRccp("VEK.ResourceGroup");
  RMRccp &equivalencies = *rmcp.getRccp("VEK.Equivalency");
  // The list gets pointers into the caller's handle and name, so both are kept alive by the test
  // for as long as the row is used.
  auto row = [](RMRccp &rccp, const zv_resource_handle_t &handle, const char *name) {
    RMAttrList values;
    zv_value_t v{};
    v.handle = const_cast<zv_resource_handle_t *>(&handle);
    values.add(0, ZV_RSRC_HANDLE_PTR, v);
    v.text = const_cast<char *>(name);
    values.add(rccp.resourceAttrId("Name"), ZV_CHAR_PTR, v);
    return values;
  };
  // Attribute 0 is the handle that row() stores, so reading it tells whether the row is there. The
  // value read is owned by the caller and is freed at once.
  auto hasRow = [](RMRccp &rccp, const zv_resource_handle_t &handle) {
    rm_attribute_value_t value{};
    const bool found = rccp.getAttributeValue(&handle, 0, value);
    if (found) cu_free_attribute_values_1(&value, 1);
    return found;
  };
  // The old configuration: a group and an equivalency, and a changed setting.
  zv_resource_handle_t oldGroup{}, oldEquivalency{}, newGroup{}, abandoned{};
  cu_make_rsrc_hndl_1(groups.getClassId(), 0, 0, 1, &oldGroup);
  cu_make_rsrc_hndl_1(equivalencies.getClassId(), 0, 0, 2, &oldEquivalency);
  cu_make_rsrc_hndl_1(groups.getClassId(), 0, 0, 3, &newGroup);
  cu_make_rsrc_hndl_1(groups.getClassId(), 0, 0, 4, &abandoned);
  {
    // The old rows go through a normal command update, which must be completed before the
    // replacement opens its own.
    UpdObj update(COMMAND_UPD);
    ASSERT_EQ(controller.bgnUpdate(&update), UPD_OWNED_RC);
    RMAttrList group = row(groups, oldGroup, "old"), equivalency = row(equivalencies, oldEquivalency, "oldeq");
    updater.addResource(REG_RESOURCE_GROUP, &oldGroup, group.data(), group.count());
    updater.addResource(REG_EQUIVALENCY, &oldEquivalency, equivalency.data(), equivalency.count());
    ASSERT_EQ(controller.endUpdate(&update), UPD_SUCCESSFUL_RC);
    controller.CMDComplete(&update);
  }
  // 90 is not the default, so the later 60 can come from nothing but the reset at the end.
  ASSERT_TRUE(set(u32(CTRL_TIME_OUT, 90)).empty());
  const Input begin{RMImmText("admin"), RMImmU32(REPLACE_ACTION_BEGIN)};
  const Input end{RMImmText("admin"), RMImmU32(REPLACE_ACTION_END)};
  const Input abort{RMImmText("admin"), RMImmU32(REPLACE_ACTION_ABORT)};

  ASSERT_EQ(outputNumber(answer(CTRL_QEL_REPLACE_CONFIG, begin)), 0u);
  EXPECT_TRUE(replace.isInReplaceConfigMode());
  EXPECT_EQ(replace.getReplaceLead(), 1);
  EXPECT_TRUE(replace.replaceUpdOpen());
  EXPECT_TRUE(replace.replTimerRuns());
  // Searching backwards from position 0 tests the start of the text, so the message number is
  // compared and the wording is not.
  EXPECT_EQ(message(answer(CTRL_QEL_REPLACE_CONFIG, begin)).rfind("3174-313", 0), 0u) << "a second begin";
  RMAttrList fresh = row(groups, newGroup, "new");
  // Null means there was no error. The define joins the open replace update and does not commit
  // anything by itself.
  ASSERT_EQ(replace.defineResourceReplace(REG_RESOURCE_GROUP, newGroup, fresh.data(), fresh.count()), nullptr);
  EXPECT_FALSE(hasRow(groups, newGroup)) << "the new row waits in the replace update";
  // One commit covers it all: serials 1 and 2 are deleted, serial 3 becomes visible, and the
  // time-out goes from 90 back to 60.
  ASSERT_EQ(outputNumber(answer(CTRL_QEL_REPLACE_CONFIG, end)), 0u);
  EXPECT_FALSE(replace.isInReplaceConfigMode());
  EXPECT_FALSE(replace.replTimerRuns());
  EXPECT_EQ(exits, 1) << "the daemon ends for the new configuration";
  EXPECT_TRUE(hasRow(groups, newGroup));
  EXPECT_FALSE(hasRow(groups, oldGroup));
  EXPECT_FALSE(hasRow(equivalencies, oldEquivalency));
  EXPECT_EQ(number(CTRL_TIME_OUT), 60u) << "the settings' defaults";

  // The first replacement has left the mode, so a begin is accepted again. The group with serial 3
  // is now the configuration that an abort has to preserve.
  ASSERT_EQ(outputNumber(answer(CTRL_QEL_REPLACE_CONFIG, begin)), 0u);
  RMAttrList other = row(groups, abandoned, "abandoned");
  ASSERT_EQ(replace.defineResourceReplace(REG_RESOURCE_GROUP, abandoned, other.data(), other.count()), nullptr);
  ASSERT_EQ(outputNumber(answer(CTRL_QEL_REPLACE_CONFIG, abort)), 0u);
  EXPECT_FALSE(replace.isInReplaceConfigMode());
  EXPECT_FALSE(hasRow(groups, abandoned));
  EXPECT_TRUE(hasRow(groups, newGroup));
  // The hook belongs to a successful end; an abort leaves the count at 1.
  EXPECT_EQ(exits, 1);
}

// With gKeepDaemonAlive the master stays after an end: configuration commands wait (the
// new-configuration flag) until its model is read again; a failed end clears the flag.
TEST_F(ControlActions, AMasterThatStaysAfterAReplacementWaitsForItsNewModel) {
  Worker worker;
  struct Unset {
    ~Unset() {
      // Both globals are put back, as a daemon kept alive would change what an end does in the
      // tests that follow.
      gpTimerWorkerThread = nullptr;
      gKeepDaemonAlive = false;
    }
  } unset;
  gpTimerWorkerThread = &worker;
  gKeepDaemonAlive = true;
  int rebuilds = 0;
  control->setAfterReplacement([&rebuilds] { ++rebuilds; });
  const Input begin{RMImmText("admin"), RMImmU32(REPLACE_ACTION_BEGIN)};
  const Input end{RMImmText("admin"), RMImmU32(REPLACE_ACTION_END)};
  ASSERT_EQ(outputNumber(answer(CTRL_QEL_REPLACE_CONFIG, begin)), 0u);
  ASSERT_EQ(outputNumber(answer(CTRL_QEL_REPLACE_CONFIG, end)), 0u);
  // The flag is what makes cmdAllowed turn configuration commands away until the new model is
  // there.
  EXPECT_TRUE(central.getNewCfgInit());
  EXPECT_EQ(central.cmdAllowed(), CMD_NEWCONFIG_INIT_INPROCESS);
  EXPECT_EQ(rebuilds, 1);
  // Stands in for the reading of the new model, which does not happen here. Cleared, the flag also
  // cannot be left over when the failed end is checked below.
  central.setNewCfgInit(0);

  ASSERT_EQ(outputNumber(answer(CTRL_QEL_REPLACE_CONFIG, begin)), 0u);
  // Makes the commit of the end fail once, after the begin has succeeded.
  updater.failNextApplies(1);
  EXPECT_EQ(message(answer(CTRL_QEL_REPLACE_CONFIG, end)),
            "3174-008 Failed to update resource because of configuration data replication errors.\n");
  // If the flag stayed set after the failure, commands would wait for a new model that nothing is
  // going to read.
  EXPECT_FALSE(central.getNewCfgInit());
  EXPECT_FALSE(replace.isInReplaceConfigMode());
  EXPECT_EQ(rebuilds, 1);
}

TEST_F(ControlActions, CompleteMigrationChecksInTheirOrder) {
  gActiveTOLVA_VN = 0x01020002;
  central.role().setNodeCnt(3);
  const struct {
    uint32_t options;
    const char *version;
    const char *refusal;  // null: Result 0
  } cases[] = {
      {0, "1.2.0.8", "3174-308 Input to the \"CompleteMigration\" action is not valid. NewActiveVersion (\"1.2.0.8\") "
                     "cannot be higher than IVN (\"1.2.0.7\") or lower than current AVN (\"1.2.0.2\").\n"},
      {0, "1.2.0.1", "3174-308 Input to the \"CompleteMigration\" action is not valid. NewActiveVersion (\"1.2.0.1\") "
                     "cannot be higher than IVN (\"1.2.0.7\") or lower than current AVN (\"1.2.0.2\").\n"},
      {0, "1.2", "3174-307 Input to the \"CompleteMigration\" action is not valid. The range of NewActiveVersion is "
                 "between version \"1.1.1.0\" and version \"256.256.256.256\" - \"1.2\"\n"},
      {0, "0.258.0.7", "3174-307 Input to the \"CompleteMigration\" action is not valid. The range of NewActiveVersion "
                       "is between version \"1.1.1.0\" and version \"256.256.256.256\" - \"0.258.0.7\"\n"},
      {0, "1.2.0.7.1.2.3.45", "3174-301 Input to the \"CompleteMigration\" action is not valid.\n"},
      {2, "1.2.0.2", nullptr},  // the current version: nothing to do, before the option is looked at
      {0, "1.2.0.7", "3174-310 Cannot perform the \"CompleteMigration\" action. Current joined Ombrel daemon member "
                     "count (0) is different than the total node count (3). Use force option (\"-f\") to override.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    // Reset for each case, so that the check below speaks of this case alone.
    gProposedTOLVA_AVN = 0;
    RMAnswer a = answer(CTRL_COMPLETE_MIGRATION, Input{RMImmU32(c.options), RMImmText(c.version), RMImmU32(0)});
    EXPECT_EQ(message(a), c.refusal ? c.refusal : "");
    EXPECT_EQ(gProposedTOLVA_AVN.load(), 0u) << "no migration started";
  }
  // With both counts at 0 the count check cannot be what refuses this input.
  central.role().setNodeCnt(0);  // as many nodes as members
  EXPECT_EQ(message(answer(CTRL_COMPLETE_MIGRATION, Input{RMImmU32(2), RMImmText(""), RMImmU32(0)})),
            "3174-301 Input to the \"CompleteMigration\" action is not valid.\n");
  central.role().setNodeCnt(3);
  // Option 1 gets past the differing counts, so the next check, the one of this version, becomes
  // visible.
  gDORVActiveVersion = 0;
  EXPECT_EQ(message(answer(CTRL_COMPLETE_MIGRATION, Input{RMImmU32(1), RMImmText("1.2.0.7"), RMImmU32(0)})),
            "3174-314 Input to the \"CompleteMigration\" action is not valid. Current DORV active version number is "
            "incompatible to this NewActiveVersion: \"1.2.0.7\"\n");
  gDORVActiveVersion = 0xffffffff;
  // The counts still differ, 0 against 3, and option 1 overrides that. The third element, 30, is
  // the time-out the migration is expected to keep.
  RMAnswer forced = answer(CTRL_COMPLETE_MIGRATION, Input{RMImmU32(1), RMImmText("1.2.0.7"), RMImmU32(30)});
  EXPECT_EQ(forced.errorId(), 0) << message(forced);
  EXPECT_EQ(outputNumber(forced), 0u);
  // The proposed version was 0 after the last case of the table, so this value comes from the
  // forced call.
  EXPECT_EQ(gProposedTOLVA_AVN.load(), 0x01020007u) << "the migration started";
  EXPECT_EQ(migration.getTimeOutValue(), 30u);
}
