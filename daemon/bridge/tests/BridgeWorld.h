/*
 * Lets a test build a small cluster model in memory, drive the bridge directly in place of the
 * daemon's queue, and read back what the engine holds. The constructor registers the resource
 * classes with the central object before making the bridge, and the create helpers then add
 * objects that all hang off that central object. A typical test opens a sequence with
 * startWithNodes, calls the bridge, and closes the sequence with drain, which hands over the
 * resulting actions. Engine state is looked up by the object's engine name, while the bridge's
 * lines are collected by the recording host.
 */
#pragma once
// The bridge over the real engine with the daemon's policy loaded and the cluster resource
// made, beside a model of a state-only central object: nodes, groups, fixed and floating
// resources, equivalencies and relationships built through the model's create operations.
// The bridge's lines are recorded; everything is undefined and destroyed at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelBuilder.h"
#include "daemon/support/DaemonGlobals.h"
#include "engine/facade/Zel_KARVE.h"
#include "engine/model/AgentOrder.h"
#include "grindle/codec/TvsCodec.h"

// The bridge's lines, recorded under a mutex: a command thread's work item may write beside
// the queue thread.
class RecordingDaemon : public BridgeHost {
 public:
  void log(const char *text) override {
    std::lock_guard<std::mutex> guard(mutex);
    lines.emplace_back(text);
  }
  void eventlog(const char *text) override {
    std::lock_guard<std::mutex> guard(mutex);
    // An event goes into both lists, so logged() finds it too; events alone tells it apart from a
    // plain line.
    lines.emplace_back(text);
    events.emplace_back(text);
  }
  void clusterIsEmpty(uint32_t mode) override { emptyModes.push_back(mode); }
  bool logged(const std::string &line) {
    std::lock_guard<std::mutex> guard(mutex);
    // The whole line must match, leading blanks included; a part of it is not found.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Public because a test that scans lines itself while a queue thread is running must hold it.
  // logged() takes it on its own, so it must not be called with the mutex already held.
  std::mutex mutex;

  std::vector<std::string> lines, events;
  std::vector<uint32_t> emptyModes;
};

class BridgeWorld {
 public:
  static constexpr wqt_resource_class_id_t NODE_CLASS = 0x21, APP_CLASS = 0x40, GROUP_CLASS = 0x10,
                                           MGDRSRC_CLASS = 0x11, EQU_CLASS = 0x12, REL_CLASS = 0x13;

  // The policy program (or another program of policy/) encoded as vendle encodes it.
  static std::vector<unsigned char> program(const char *name = "TOLVA_LOGIC.tvs") {
    // Found from this source file, not the working directory:
    // daemon/bridge/tests/../../../policy/TOLVA_LOGIC.tvs normalises to policy/TOLVA_LOGIC.tvs.
    const std::string path =
        (std::filesystem::path(__FILE__).parent_path() / "../../../policy" / name).lexically_normal().string();
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ZelGrindle::encodeTvs({text, path, {}, {}, {}});
  }

  explicit BridgeWorld(bool started = true) {
    // Claimed only when no central object is set; the destructor clears the global only if it
    // still points to this world's own.
    if (gpTOLVA == nullptr) gpTOLVA = &central;
    gActiveTOLVA_VN = 0x01020007;
    std::snprintf(gMyClusterName, sizeof gMyClusterName, "%s", "vekcluster");
    // Each class is entered twice, by id and by name, so that a lookup by either key finds the
    // same ClassInfo.
    central.mapInsert(NODE_CLASS, &nodeClass);
    central.mapInsert("VEK.PeerNode", &nodeClass);
    central.mapInsert(APP_CLASS, &appClass);
    central.mapInsert("VEK.App", &appClass);
    bridge = std::make_unique<TOLVA_KARV>(&daemon);
    // An unstarted world has a bridge but no policy and no cluster resource. A test that wants the
    // process's one engine for another bridge must reset this one first.
    if (!started) return;
    std::vector<unsigned char> file = program();
    std::list<void *> actions;
    EXPECT_EQ(bridge->executeWorkitem(file.data(), static_cast<uint32_t>(file.size()), &actions, nullptr, nullptr),
              RC_OK);
    EXPECT_EQ(bridge->initializeCluster(), RC_OK);
  }
  ~BridgeWorld() {
    // The bridge, and the engine with it, must go before the model it refers to. Member
    // destruction would come too late, since it runs after this body; the reset does nothing if a
    // test has already dropped the bridge. Nodes go last, after the objects placed on them.
    bridge.reset();
    undefineModel(central, nullptr);
    for (ResBase *node : central.snapshot(LISTNODE)) node->deleteSelf();
    if (gpTOLVA == &central) gpTOLVA = nullptr;
  }

  ModelBuilder builder() { return ModelBuilder(central.modelHost()); }
  static zv_resource_handle_t handle(wqt_resource_class_id_t classId, uint32_t serial, uint64_t node = 0) {
    zv_resource_handle_t h{};
    // Node 0 means no node: the flag before it is then 0, and 1 for a handle bound to a node.
    cu_make_rsrc_hndl_1(classId, node != 0 ? 1 : 0, node, serial, &h);
    return h;
  }

  Node *node(uint32_t number, const char *name = nullptr) {
    // The handle comes from the caller's number, not from serial_, so each node of a world needs
    // its own number. node(2) is named "n2" and has the id 0x102.
    const zv_resource_handle_t own = handle(NODE_CLASS, number);
    const std::string named = name != nullptr ? name : "n" + std::to_string(number);
    return new Node(central.modelHost(), named.c_str(), number, 0x100 + number, &own, nullptr);
  }
  RG *group(const char *name, uint32_t location = 0, wqt_opstate_t nominal = WQT_OPSTATE_OFFLINE) {
    const zv_resource_handle_t own = handle(GROUP_CLASS, ++serial_);
    RG *made = nullptr;
    builder().createRGObj(&own, nullptr, name, location, 0, nominal, nullptr, made, nullptr, nullptr, nullptr, false);
    return made;
  }
  // A resource of VEK.App fixed on `on`, a managed member of `into` when given.
  // `Kind` is Resource or a test kind derived from it.
  template <class Kind = Resource>
  Resource *fixed(const char *name, Node *on, RG *into = nullptr) {
    // One serial serves both handles, which differ by class: after a group took 1, the resource is
    // 2 in APP_CLASS and its definition 2 in MGDRSRC_CLASS.
    const uint32_t id = ++serial_;
    const zv_resource_handle_t real = handle(APP_CLASS, id, on != nullptr ? on->getNodeID() : 0);
    const zv_resource_handle_t definition = handle(MGDRSRC_CLASS, id);
    auto *found = new Kind(central.modelHost(), nullptr, into != nullptr ? &definition : nullptr, &real, 1, &appClass,
                           RESOURCE, nullptr, false, ANYPOLICY, nullptr, nullptr);
    found->setName(name);
    if (on != nullptr) {
      found->setNode(on);
      on->addResource(found);
    }
    // Without a group the bare resource is returned. With one, the result is the member the
    // builder reports, and it stays null if the builder sets none.
    if (into == nullptr) return found;
    Resource *member = nullptr;
    EXPECT_EQ(builder().createRsrcObj(&definition, into->rsrcName, &real, 1, RESOURCE, nullptr, into, ANYPOLICY,
                                      nullptr, nullptr, found, member, false),
              nullptr);
    return member;
  }
  Resource *nest(RG *child, RG *parent) {
    const zv_resource_handle_t definition = handle(MGDRSRC_CLASS, ++serial_);
    Resource *member = nullptr;
    // The child group itself stands where fixed() passes a resource: its handle is the real one
    // and no new object is built for it here.
    EXPECT_EQ(builder().createRsrcObj(&definition, parent->rsrcName, child->getRsrcHndl(), 1, RESOURCE, nullptr,
                                      parent, ANYPOLICY, nullptr, nullptr, child, member, false),
              nullptr);
    return member;
  }
  ManagedRelationship *relationship(Resource *source, std::initializer_list<ResBase *> targets, uint32_t kind,
                                    uint32_t condition = NOCONDITION) {
    ResList list;
    for (ResBase *target : targets) list.push_back(target);
    const zv_resource_handle_t own = handle(REL_CLASS, ++serial_);
    ManagedRelationship *made = nullptr;
    EXPECT_EQ(builder().createRelObj(&own, source->getRsrcHndl(), nullptr, kind, condition,
                                     ("rel" + std::to_string(serial_)).c_str(), nullptr, &list, source, made, false),
              nullptr);
    return made;
  }

  // The engine started as the daemon starts it, in quorum and in session, with the nodes up
  // and defined; the sequence stays open.
  void startWithNodes(std::initializer_list<Node *> nodes) {
    EXPECT_EQ(bridge->beginSequence(), RC_OK);
    EXPECT_EQ(bridge->startKARV(), RC_OK);
    EXPECT_EQ(bridge->setQuorum(true, false), RC_OK);
    EXPECT_EQ(bridge->setSession(true), RC_OK);
    for (Node *n : nodes) {
      // Set before the call, so that defineNode meets a node that is already up.
      n->NodeState = NODE_UP;
      EXPECT_EQ(bridge->defineNode(n), RC_OK);
    }
  }

  // One order as the engine leaves it, with (variable, number, text) parameters.
  struct Parameter {
    const char *name;
    unsigned number;
    std::string text;
  };
  void queueOrder(const char *role, unsigned id, std::initializer_list<Parameter> parameters) {
    // Bypasses the policy: the order is put straight into the engine's queue. Parameter n fills
    // slot n of all three arrays, so the list must not be longer than they are.
    auto *order = new AgentOrder(nullptr, nullptr, id);
    order->role = role;
    unsigned slot = 0;
    for (const Parameter &parameter : parameters) {
      order->strParmIds[slot] = parameter.name;
      order->intParms[slot] = parameter.number;
      order->strParms[slot] = parameter.text.c_str();
      ++slot;
    }
    bridge->facade()->agentQueue().enqueueOrder(order);
  }
  // Ends the open sequence; the actions it made (which the caller owns).
  std::vector<Action *> drain(KARV_RC expected = RC_OK) {
    std::list<void *> made;
    EXPECT_EQ(bridge->endSequence(&made), expected);
    std::vector<Action *> actions;
    for (void *action : made) actions.push_back(static_cast<Action *>(action));
    return actions;
  }
  ZelResource *engine(ResBase *object) {
    // getName returns a new array, which the array form of unique_ptr frees with delete[].
    std::unique_ptr<char[]> name(TOLVA_KARV::getName(object));
    return bridge->facade()->findResource(name.get());
  }
  std::string text(ResBase *object, const char *variable) {
    ZelResource *resource = engine(object);
    const char *value = resource != nullptr ? resource->getVarStr(variable) : nullptr;
    // An empty result covers both an object the engine does not know and a variable without text;
    // use engine() to tell them apart.
    return value != nullptr ? value : "";
  }
  uint32_t number(ResBase *object, const char *variable) {
    ZelResource *resource = engine(object);
    // The marker keeps an unknown object distinct from a variable that is 0.
    return resource != nullptr ? resource->getVarInt(variable) : 0xDEADBEEF;
  }

  // Declaration order matters: the class objects take central's directory, and the bridge keeps a
  // pointer to daemon. Members are destroyed in reverse, so each outlives those that use it.
  TOLVA central;
  ClassInfo nodeClass{NODE_CLASS, 0, "VEK.PeerNode", &central.directory()};
  ClassInfo appClass{APP_CLASS, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.App", &central.directory()};
  RecordingDaemon daemon;
  std::unique_ptr<TOLVA_KARV> bridge;

 private:
  uint32_t serial_ = 0;
};

// Each test gets a fresh world with the policy loaded, and calls the helpers as its own members.
class BridgeFixture : public ::testing::Test, public BridgeWorld {};
