// The daemon's verifications against real resources through dorvd: on a one-node cluster
// whose VEK.Ninveld serves VEK.Test, a central object reads the classes and nodes through
// its WQT session; a group with two fixed VEK.Test resources and a relationship between
// them is verified and built, its resources registered and the tree valid; a definition
// that breaks a rule then gets its message.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Ninvel/TestClassDef.h"
#include "daemon/cluster/ClusterStartup.h"
#include "daemon/cluster/VerificationCount.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/TOLVAClusterHost.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/Node.h"
#include "daemon/support/DaemonGlobals.h"
#include "platform/rmf/RMHubRequester.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtHubTransport.h"
#include "tests/cluster/TestCluster.h"
#include "tests/cluster/WqtTestResponses.h"

namespace {

using namespace dorv_rmf2v;

// The central object's cluster host without the peer side: the start-up's join and stops
// are only counted.
class QuietHost : public TOLVAClusterHost {
 public:
  using TOLVAClusterHost::TOLVAClusterHost;
  void join() override {}
  void calculateQuorum() override {}
  void verifyConfigComplete() override {}
  // Records the code instead of ending the process, so the test can check it afterwards; -1 means
  // that no stop was asked for.
  void die(int code, unsigned, const char *) override { died = code; }
  int died = -1;
};

// Takes over the error and releases it, so the caller must not use it again. No error gives "",
// which lets a check against "" stand for success and print the message when it fails. One
// trailing newline is dropped so that expected texts can be written without it.
std::string textOf(cu_error_t *error) {
  if (error == nullptr) return "";
  std::string text = cu_get_errmsg_1(error);
  cu_rel_error_1(error);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Works in layers, each needing the one before: real resources defined through dorvd, a session
// that reports them, and a central object in this process that verifies against them. The clean-up
// at the end takes the model apart before the session and cluster it relies on go out of scope.
TEST(VerifyHub, AGroupOfTestResourcesAndTheirRelationshipVerifyAndBuild) {
  cluster_test::TestCluster cluster(1, std::string("* ninvel ") + NINVELD_PROGRAM + "\n");
  const std::string serving = "resource manager node1/ninvel serves VEK.Test\n";
  // The log is read from its start at each check, so a line written before the wait began counts
  // too. The define requests below need the class to be served.
  ASSERT_TRUE(cluster.waitUntil([&] {
    std::ifstream in(cluster.home() + "/dorvd.log");
    std::stringstream log;
    log << in.rdbuf();
    return log.str().find(serving) != std::string::npos;
  }));
  RMHubRequester requester(cluster.hub());
  // The session has a client connection of its own; the requester shares the fixture's.
  RMACSessionV1 session{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(cluster.socketPath(), "node1", "verify"))};
  session.startDispatchThread();
  // The node has to be visible in the session before initNodes() reads the nodes through it.
  ASSERT_TRUE(wqt_test::waitReported(session, "VEK.PeerNode", "Name == \"node1\""));
  const std::string nodeText = cluster.nodeId("node1");
  ASSERT_FALSE(nodeText.empty());
  // Base 16 accepts the "0x" prefix that dorvctl prints: "0x1f" would give 31.
  const uint64_t nodeId = std::stoull(nodeText, nullptr, 16);

  // Handles of the real resources "t0" and "t1" as dorvd's side returned them; the checks below
  // name the resources by these.
  zv_resource_handle_t real[2];
  for (int i = 0; i < 2; ++i) {
    RMRequest define;
    define.kind = RMRequestKind::DefineResource;
    define.className = vek_ninvel::TEST_CLASS_NAME;
    const std::string name = "t" + std::to_string(i);
    // Points into `name`, which therefore has to live until the request has been sent.
    zv_value_t text{};
    text.text = const_cast<char *>(name.c_str());
    define.values.add(vek_ninvel::TA_NAME, ZV_CHAR_PTR, text);
    define.values.addU64Array(vek_ninvel::TA_NODE_IDS, {nodeId});
    std::vector<RMAnswer> answers = requester.send("node1", define);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].errorId(), 0) << cu_get_errmsg_1(answers[0].error.get());
    real[i] = answers[0].handle;
    const std::string select = "Name == \"" + name + "\"";
    // Defined is not yet reported: the verification below needs the session to know the resource,
    // so each one is awaited, "t0" with Name == "t0".
    ASSERT_TRUE(wqt_test::waitReported(session, vek_ninvel::TEST_CLASS_NAME, select.c_str()));
  }

  gActiveTOLVA_VN = 0x01020007;
  auto central = std::make_unique<TOLVA>();
  // Both globals point at objects owned by this test, so they are set before the start-up and
  // cleared before those objects are destroyed.
  gpTOLVA = central.get();
  gpRMACSession = &session;
  QuietHost host{*central};
  VerificationCount counting{host};
  ClusterStartup startup{host, counting};
  // Class information comes first, and its presence is checked before the nodes are read.
  startup.initClassInfo(nullptr);
  ASSERT_TRUE(central->getHasClsInfo());
  startup.initNodes();
  // initNodes() is called for its effect, so a failure is looked for in the code the host
  // recorded.
  ASSERT_EQ(host.died, -1);
  // Looks the node up by the id dorvctl listed, which ties the cluster's view to the central
  // object's.
  ASSERT_NE(central->findNodeByID(reinterpret_cast<const unsigned long long *>(&nodeId)), nullptr);

  // The group, its two members and the relationship, each verified in define mode.
  ResBase *allowed = nullptr;
  // Each object takes two steps, verify and then create; what the verification fills in, here
  // `allowed`, is handed on to the creation.
  ASSERT_EQ(textOf(central->verifyRGObj(nullptr, "rg", 0, 10, 1, allowed, nullptr, false, false)), "");
  // The test makes up the handles of the group, memberships and relationship itself. The second
  // field keeps them apart: 0x7f00, 0x7f01 and 0x7f02.
  const zv_resource_handle_t groupHandle{0x0001, 0x7f00, {1, 0, 0, 0}};
  RG *group = nullptr;
  ASSERT_EQ(textOf(central->createRGObj(&groupHandle, nullptr, "rg", 0, 10, WQT_OPSTATE_OFFLINE, nullptr, group,
                                        allowed, nullptr, nullptr, false)),
            "");
  Resource *members[2] = {};
  for (int i = 0; i < 2; ++i) {
    RG *into = nullptr;
    ResBase *object = nullptr;
    bool registrationFailed = false, gone = false;
    ASSERT_EQ(textOf(central->verifyRsrcObj(&real[i], "rg", 1, RESOURCE, into, ANYPOLICY, object, registrationFailed,
                                            gone, false, false)),
              "");
    // The name "rg" must lead to the very group created above, not to another object.
    ASSERT_EQ(into, group);
    ASSERT_NE(object, nullptr);
    // The registration happens during verification, before createRsrcObj() is called.
    EXPECT_FALSE(static_cast<Resource *>(object)->regEvntKinds().empty()) << "registered";
    // Identifies the membership, while real[i] identifies the resource behind it. Counting starts
    // at 1, so "t0" gets {1, 0, 0, 0} and "t1" gets {2, 0, 0, 0}.
    const zv_resource_handle_t definition{0x0001, 0x7f01, {static_cast<uint32_t>(i + 1), 0, 0, 0}};
    ASSERT_EQ(textOf(central->createRsrcObj(&definition, "rg", &real[i], 1, RESOURCE, nullptr, group, ANYPOLICY,
                                            nullptr, nullptr, object, members[i], false)),
              "");
  }
  zv_array_t *targets = cu_new_array_1(1);
  // Holds a pointer to real[1], not a copy; the array is used again for the duplicate below.
  targets->elements[0].handle = &real[1];
  ResList collected;
  Resource *source = nullptr;
  ASSERT_EQ(textOf(central->verifyRelObj(&real[0], targets, DEPENDSON, NOCONDITION, "t0on1", collected, source, nullptr,
                                         false, false)),
            "");
  // The handles were resolved to the member objects: "t0" is the source and "t1" the single
  // target, so "t0" depends on "t1".
  ASSERT_EQ(source, members[0]);
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected.front(), members[1]);
  const zv_resource_handle_t relationshipHandle{0x0001, 0x7f02, {1, 0, 0, 0}};
  ManagedRelationship *relationship = nullptr;
  ASSERT_EQ(textOf(central->createRelObj(&relationshipHandle, &real[0], nullptr, DEPENDSON, NOCONDITION, "t0on1",
                                         nullptr, &collected, source, relationship, false)),
            "");
  // Conditions dorvd does not log: checked again every 20 ms.
  const auto recheck = std::chrono::milliseconds(20);
  // Validity follows from events that arrive on their own time, hence a wait. From here on the
  // checks are EXPECT, so a failure still lets the clean-up run.
  EXPECT_TRUE(cluster.waitUntil([&] { return members[0]->isValid() && members[1]->isValid() && group->isValid(); },
                                std::chrono::seconds(20), recheck));

  // The same relationship again, and a member twice.
  collected.clear();
  // The new name "again" does not help: source, target and kind are the same as in "t0on1", and
  // that makes it a duplicate.
  EXPECT_EQ(textOf(central->verifyRelObj(&real[0], targets, DEPENDSON, NOCONDITION, "again", collected, source, nullptr,
                                         false, false)),
            "3174-157 Managed relationship duplicates a previously defined relationship.");
  RG *into = nullptr;
  ResBase *object = nullptr;
  bool registrationFailed = false, gone = false;
  // Refused even though the group asked for is the one that already holds "t1".
  EXPECT_EQ(textOf(central->verifyRsrcObj(&real[1], "rg", 1, RESOURCE, into, ANYPOLICY, object, registrationFailed,
                                          gone, false, false)),
            "3174-101 Managed resource cannot be in more than one resource group, already in \"rg\".");

  // Frees the array alone; the handle it points to is an element of `real`.
  std::free(targets);
  // Taking the model apart starts cancellations of the resources' registrations, which the wait
  // below lets finish.
  undefineModel(*central, central->getDefaultEqu());
  // Every cancellation is answered before the nodes go: a late callback may hold the last
  // reference of a resource, whose end leaves its node.
  EXPECT_TRUE(cluster.waitUntil([&] { return central->registrar().pendingCancellations() == 0; },
                                std::chrono::seconds(20), recheck));
  startup.releaseEventCallbacks();
  // Goes over a snapshot because deleting a node can change the list it came from.
  for (ResBase *node : central->snapshot(LISTNODE)) node->deleteSelf();
  // Cleared once the nodes are gone; the central object stays reachable until its class
  // information has been deleted too.
  gpRMACSession = nullptr;
  deleteClassInfos(*central);
  gpTOLVA = nullptr;
}

}  // namespace
