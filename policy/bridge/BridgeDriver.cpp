/*
 * Replays recorded policy calls through a TOLVA_KARV bridge, using daemon model objects built from
 * the replay's configuration. Names in a call are looked up in iv_index and mapped by iv_models to
 * the model object that the bridge is given. The first driving call opens a sequence through
 * join(), later calls go on in it, and endSequence() closes it and stores its record. Actions the
 * bridge hands out wait in iv_actions until a call answers them. Meanwhile the observer callbacks
 * collect orders, traces and events, and check the state set on a group against the report it came
 * from.
 */
#include "policy/bridge/BridgeDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <stdexcept>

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
#include "engine/model/ZelStructure.h"
#include "policy/replay/ObjectIndex.h"

namespace bridge_replay {
namespace {

using Kind = ReplayObject::Kind;

// The model's change bit of a group's exclude list.
constexpr long cv_excludeListChanged = 0x80;

// The daemon around the bridge, for the bridge's lines and empty-cluster calls: the
// engine's own trace reaches the test through the observer.
class QuietDaemon : public BridgeHost {
 public:
  void log(const char *) override {}
  void eventlog(const char *) override {}
  bool keepsNarration() const override { return false; }
  void clusterIsEmpty(uint32_t) override {}
};

// Gives an empty string for a null one, since a std::string must not be built from a null pointer.
const char *text(const IString &value) {
  const char *chars = value;
  return chars != nullptr ? chars : "";
}

HarvestedOrder harvested(const AgentOrder &order) {
  HarvestedOrder made{text(order.role), order.orderId, text(order.resourceName), {}};
  // Unused slots have an empty id and are skipped, so a parameter's place in the result need not
  // be its slot number in the order.
  for (unsigned i = 0; i < AgentOrder::cv_uMaxParms; ++i)
    if (order.strParmIds[i].length() != 0)
      made.parameters.push_back({text(order.strParmIds[i]), {order.intParms[i], text(order.strParms[i])}});
  return made;
}

// The daemon's action kind of the replay's.
::ActType daemonAct(ActType act) {
  // Inside this namespace the plain names are the replay's and those with a leading :: are the
  // daemon's. Mapping by name keeps this right even if the two enumerations number their values
  // differently. A kind not listed becomes ::ACT_NONE.
  switch (act) {
    case ACT_SEND_ONLINE: return ::ACT_SEND_ONLINE;
    case ACT_SEND_OFFLINE: return ::ACT_SEND_OFFLINE;
    case ACT_SEND_RESET: return ::ACT_SEND_RESET;
    default: return ::ACT_NONE;
  }
}

// The model's operational quorum of the replay's, by name.
::RBOQStatus daemonQuorum(RBOQStatus status) {
  // A status without a case here becomes ::RBOQ_UNKNOWN.
  switch (status) {
    case HAS_RBOQ_QUORUM: return ::HAS_RBOQ_QUORUM;
    case PENDING_RBOQ_QUORUM: return ::PENDING_RBOQ_QUORUM;
    case NO_RBOQ_QUORUM: return ::NO_RBOQ_QUORUM;
    case RBOQ_NOT_SUPPORTED: return ::RBOQ_NOT_SUPPORTED;
    default: return ::RBOQ_UNKNOWN;
  }
}

// The group's move status of the move phases a move passes through (none, stopping,
// starting elsewhere, backing out); 0 for the others, which are not checked.
uint32_t moveStatusOf(std::uint32_t phase) {
  // Not a plain doubling, though it looks like one: 1, 4 and 0x10 give 2, 8 and 0x20, but 0x40
  // stays 0x40.
  switch (phase) {
    case 1: return 2;
    case 4: return 8;
    case 0x10: return 0x20;
    case 0x40: return 0x40;
    default: return 0;
  }
}

// What is wrong with the state, quorum and move status the bridge set on a group from its
// report: the settled cases only (a bound, wanted group available is online; one unbound
// and down is offline; one whose node is gone is failed offline; a group with quorum has
// it), and the move status of the phases a move passes through.
std::string groupStateProblem(const HarvestedOrder &report, wqt_opstate_t state, uint32_t quorumStatus,
                              uint32_t moveStatus) {
  // Returns the first problem found, in the order state, quorum, move status, or an empty string.
  // With observed 0x200, binding 2 and desired 1 the group has to be online; with desired 0 the
  // state is left unchecked.
  const std::uint32_t observed = report.number("status/observed"), binding = report.number("status/binding");
  const bool wanted = report.number("status/desired") == 1;
  // -1 means that nothing is expected of the state. The three conditions below ask for different
  // observed values, so at most one of them sets it.
  wqt_opstate_t expected = static_cast<wqt_opstate_t>(-1);
  if (observed == 0x200 && binding == 2 && wanted) expected = WQT_OPSTATE_ONLINE;
  if ((observed == 1 || observed == 4) && binding == 1) expected = WQT_OPSTATE_OFFLINE;
  if (observed == 2 || observed == 8) expected = WQT_OPSTATE_FAILED_OFFLINE;
  if (expected != static_cast<wqt_opstate_t>(-1) && state != expected)
    return "the group's state is " + std::to_string(state) + ", not " + std::to_string(expected);
  // Compared on every report and in both directions: a quorum the report lacks is a problem just
  // as a reported one that was not set.
  if ((report.number("group/quorum") == 0x10) != (quorumStatus == ::HAS_RBOQ_QUORUM))
    return "the group's quorum is " + std::to_string(quorumStatus);
  const uint32_t expectedMove = moveStatusOf(report.number("order/move/phase"));
  if (expectedMove != 0 && moveStatus != expectedMove)
    return "the group's move status is " + std::to_string(moveStatus) + ", not " + std::to_string(expectedMove);
  return {};
}

// A request's own text (malloc'd, as the record frees it) becomes `value`.
void replaceText(char *&field, const std::string &value) {
  // Freeing a null pointer does nothing, so the field may be unset. The copy comes from strdup
  // because the record releases it with free.
  std::free(field);
  field = strdup(value.c_str());
}

// The driver observes its own bridge, and inherits the observer privately so that users of the
// driver cannot call those methods. It keeps one reference on each mirrored model object and owns
// the actions that no call has answered yet.
class BridgeDriver final : public PolicyDriver, private KarvObserver {
 public:
  // These ids stay below 0x40, from where resourceClass() numbers the classes of the
  // configuration. A new fixed id has to stay below that as well.
  static constexpr wqt_resource_class_id_t cv_nodeClass = 0x21, cv_groupClass = 0x10, cv_memberClass = 0x11,
                                           cv_equivalencyClass = 0x12, cv_relationshipClass = 0x13;

  BridgeDriver() {
    recorded::reset();
    // A daemon object already installed is left in place. The destructor likewise clears the
    // pointer only when it is this driver's.
    if (gpTOLVA == nullptr) gpTOLVA = &iv_central;
    gActiveTOLVA_VN = 0x01020007;
    iv_central.mapInsert(cv_nodeClass, &iv_nodeClass);
    iv_central.mapInsert("VEK.PeerNode", &iv_nodeClass);
    iv_bridge = std::make_unique<TOLVA_KARV>(&iv_daemon);
    iv_bridge->setObserver(this);
  }
  ~BridgeDriver() override {
    // Actions still filed here were never handed back to the bridge, so the driver deletes them,
    // and does so while their target objects still exist.
    for (auto &[name, actions] : iv_actions)
      for (Action *action : actions) delete action;
    // Detached first, so that nothing the bridge does while it ends is reported to this driver.
    iv_bridge->setObserver(nullptr);
    iv_bridge.reset();
    undefineModel(iv_central, nullptr);
    for (ResBase *node : iv_central.snapshot(LISTNODE)) node->deleteSelf();
    // Nodes last: a resource's end reaches its node.
    std::stable_partition(iv_held.begin(), iv_held.end(), [](ResBase *res) { return res->getKind() != NODE; });
    // Gives back the reference that mirror() took. Until here it kept the objects alive through
    // the undefining above.
    for (ResBase *res : iv_held) res->decRef(false);
    if (gpTOLVA == &iv_central) gpTOLVA = nullptr;
  }

  // Runs the file as a work item with a record of its own and without beginSequence. Call it only
  // between sequences, because beginRecord() clears the record in progress.
  KarvRc loadEngineFile(std::vector<unsigned char> file) override {
    std::list<void *> actions;
    beginRecord();
    const KARV_RC rc =
        iv_bridge->executeWorkitem(file.data(), static_cast<uint32_t>(file.size()), &actions, nullptr, nullptr);
    // Only RC_OH_NO gives 8. Any other result, even one that is not RC_OK, leaves the main result
    // at 0.
    iv_mainResult = rc == RC_OH_NO ? 8 : 0;
    keep(actions);
    endRecord();
    return rc;
  }
  int mainResult() const override { return iv_mainResult; }

  KarvRc startEngine(const std::vector<NodeConfig> &nodes, const std::string &clusterName) override {
    // Goes through all steps even when one fails and returns the greatest code. The calls in the
    // braces below run from left to right, as the language guarantees for such a list, so the
    // engine is started before quorum, session and publishers are set.
    KarvRc worst = initCluster(clusterName);
    for (KarvRc rc : {startKARV(), setQuorum(true, false), setSession(true), setPublishers("ALL")})
      worst = std::max(worst, rc);
    for (const NodeConfig &node : nodes) {
      worst = std::max(worst, defineNode(node));
      // Excluding looks the node up and throws for an unknown name, so the node has to be defined
      // first.
      if (node.excluded) worst = std::max(worst, excludeNode(node.name));
    }
    return worst;
  }
  KarvRc initCluster(const std::string &clusterName) override {
    // A name longer than the daemon's buffer is cut to fit and still ends in a null character.
    std::snprintf(gMyClusterName, sizeof gMyClusterName, "%s", clusterName.c_str());
    join();
    return iv_bridge->initializeCluster();
  }
  // The comma runs join() first, so the sequence is open when the bridge is called, and the
  // bridge's code is what is returned. The other one-line calls follow the same pattern.
  KarvRc reinitialize() override { return join(), iv_bridge->reinitialize(); }
  KarvRc startKARV() override { return join(), iv_bridge->startKARV(); }
  KarvRc stopKARV(bool delayed) override { return join(), iv_bridge->stopKARV(delayed); }
  KarvRc setQuorum(bool inQuorum, bool pending) override { return join(), iv_bridge->setQuorum(inQuorum, pending); }
  KarvRc setSession(bool inSession) override { return join(), iv_bridge->setSession(inSession); }
  KarvRc setPublishers(const char *value) override { return join(), iv_bridge->setPublishers(value); }

  KarvRc defineNode(const NodeConfig &config) override {
    join();
    Node *node = nodeNamed(config.name);
    if (node == nullptr) {
      // Counts from 1, so the first node gets number 1 and id 0x101. Serial 0 is never given to a
      // node, which modifyAttrRGExcludeList() relies on.
      const uint32_t number = ++iv_nodes;
      const zv_resource_handle_t own = handle(cv_nodeClass, number);
      node = new Node(iv_central.modelHost(), config.name.c_str(), number, 0x100 + number, &own, nullptr);
      mirror(node, Kind::Node, config.name, "VEK.PeerNode", "");
    }
    // Set for a known node too, and before the bridge is called. Defining a node again thus
    // changes its state but keeps its model object.
    node->NodeState = static_cast<node_state_t>(config.state);
    const KarvRc rc = iv_bridge->defineNode(node);
    refreshPointers();
    return rc;
  }
  // The model object stays in the index, so a later defineNode() with the same name uses it again.
  KarvRc deleteNode(const std::string &name) override { return join(), iv_bridge->deleteNode(nodeOf(name)); }
  KarvRc excludeNode(const std::string &name) override { return join(), iv_bridge->excludeNode(nodeOf(name)); }
  KarvRc includeNode(const std::string &name) override { return join(), iv_bridge->includeNode(nodeOf(name)); }
  KarvRc excludeIfEmpty(const std::string &name) override {
    return join(), iv_bridge->excludeIfEmpty(nodeOf(name));
  }

  // Brings the engine to exactly the given trees. If A and B are held and B and C are given, A is
  // deleted, B is passed as changed and C is defined, in that order. Groups and their resources
  // are built only for a tree that is new or was undefined before.
  KarvRc syncTrees(const std::vector<GroupConfig> &trees) override {
    join();
    std::vector<RG *> given;
    std::vector<const GroupConfig *> made;
    for (const GroupConfig &tree : trees) {
      RG *top = groupNamed(tree.name);
      if (top == nullptr) {
        top = makeTree(tree);
        made.push_back(&tree);
      }
      given.push_back(top);
    }
    // Equivalencies and relationships may name any tree of the configuration; of a tree
    // given again only the equivalencies' members change.
    for (const GroupConfig &tree : trees) makeEquivalencies(tree);
    for (const GroupConfig *tree : made) makeRelationships(*tree);
    KarvRc worst = RC_OK;
    // Also the held trees that did not change go through changeResource. The iterator moves on by
    // hand because erase already returns the next position.
    for (auto it = iv_tops.begin(); it != iv_tops.end();) {
      if (std::find(given.begin(), given.end(), *it) == given.end()) {
        // The daemon undefines the tree's model objects, then has the engine drop the tree.
        (*it)->objUnDef(false);
        worst = std::max(worst, iv_bridge->deleteResource(*it));
        it = iv_tops.erase(it);
      } else {
        worst = std::max(worst, iv_bridge->changeResource(*it));
        ++it;
      }
    }
    for (RG *top : given)
      if (std::find(iv_tops.begin(), iv_tops.end(), top) == iv_tops.end()) {
        // New trees join iv_tops only here, after the loop above, which would otherwise pass them
        // to the engine as changed ones.
        worst = std::max(worst, iv_bridge->defineResource(top));
        iv_tops.push_back(top);
      }
    iv_bridge->Sync_Config();
    // Needed after the pass, as it may have made or dropped engine objects whose pointer texts the
    // index holds.
    refreshPointers();
    return worst;
  }

  KarvRc reportState(const std::string &reference, wqt_opstate_t state) override {
    join();
    ResBase *res = model(reference);
    // Only a resource takes the state directly. For other kinds the model is left alone and the
    // bridge alone is told.
    if (res->getKind() == RESOURCE) static_cast<Resource *>(res)->setState(state);
    return iv_bridge->reportState(res, state);
  }
  KarvRc reportNodeState(const std::string &name, NodeState state) override {
    join();
    Node *node = nodeOf(name);
    node->NodeState = static_cast<node_state_t>(state);
    return iv_bridge->reportState(node, static_cast<node_state_t>(state));
  }
  KarvRc setResOpQuorum(const std::string &reference, RBOQStatus status) override {
    return join(), iv_bridge->setResOpQuorum(model(reference), daemonQuorum(status));
  }
  KarvRc setResHealthState(const std::string &reference, wqt_healthstate_t health) override {
    return join(), iv_bridge->setResHealthState(model(reference), health);
  }
  KarvRc reportMoveState(const std::string &reference, zv_movestate_t state) override {
    return join(), iv_bridge->reportMoveState(model(reference), state);
  }
  KarvRc rejectAction(ActionRc reason, const std::string &reference, ActType act,
                      wqt_opstate_t rejectState) override {
    join();
    // The action leaves iv_actions here, so the destructor will not delete it after it has gone to
    // the bridge. Its reject state has to be written before the call that reads it.
    Action *action = takeAction(reference, act);
    action->reject_state = rejectState;
    return iv_bridge->rejectAction(reason, action);
  }
  KarvRc returnAction(ActionRc reason, const std::string &reference, ActType act) override {
    join();
    Action *action = takeAction(reference, act);
    return iv_bridge->returnAction(reason, action);
  }
  KarvRc reportAction(ActionRc reason, const std::string &reference) override {
    return join(), iv_bridge->reportAction(reason, model(reference), ::ACT_NONE);
  }

  KarvRc modifyAttrRequests(const std::string &reference, std::vector<Request> requests) override {
    join();
    RequestList list;
    for (const Request &given : requests) {
      auto made = std::make_unique<request>(static_cast<uint32_t>(given.action), given.source.c_str(), true);
      made->priority = given.priority;
      if (given.withdraw) made->flag = REQUEST_FLAG_CANCELLED;
      // A request names nodes by the daemon's objects: the daemon's request layer refuses a
      // submission naming one it does not know, so the bridge never sees it.
      for (const std::string &node : given.nodes) {
        Node *named = nodeNamed(node);
        // One unknown node drops the whole list, including the requests already built, and the
        // bridge is not called.
        if (named == nullptr) return refused(("a request naming the unknown node " + node).c_str());
        made->addNode(named);
      }
      replaceText(made->userID, given.userId);
      replaceText(made->comments, given.comment);
      if (given.hasToken) {
        // The first two words form one 64-bit id, low word first: words 5 and 1 give 0x100000005.
        // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
        made->token->nodeId = (static_cast<uint64_t>(given.token[1]) << 32) | given.token[0];
        made->token->seconds = given.token[2];
        made->token->microseconds = given.token[3];
      }
      list.push_back(std::move(made));
    }
    return iv_bridge->modifyAttr(model(reference), 0x40, &list);
  }
  KarvRc setSuspended(const std::string &reference, bool suspended) override {
    return join(), iv_bridge->setSuspended(model(reference), suspended);
  }
  KarvRc modifyAttrSubscriptionList(const std::string &reference, std::vector<Subscription> subscriptions) override {
    join();
    ResBase *res = model(reference);
    // The list given replaces the old one; it is not added to it.
    res->itsSubscriptions.clear();
    for (const Subscription &given : subscriptions)
      res->itsSubscriptions.push_back({given.consumer, given.family, given.filter});
    return iv_bridge->modifyAttr(res, 0x400);
  }
  // As the group's change gives the daemon a new ExcludedList: the handles stored, the nodes
  // they name resolved, and the change bits handed to the engine as the queue's work item
  // does. A node the daemon does not know is a handle that names no node.
  KarvRc modifyAttrRGExcludeList(const std::string &reference, const std::vector<std::string> &nodes) override {
    join();
    ResBase *res = model(reference);
    auto *group = res->getKind() == RESGROUP ? static_cast<RG *>(res) : nullptr;
    // Anything but a group has no list to store, so the bridge gets just the change bit and
    // decides on the answer.
    if (group == nullptr) return iv_bridge->modifyAttr(res, cv_excludeListChanged);
    std::vector<zv_resource_handle_t> handles;
    for (const std::string &name : nodes) {
      Node *node = nodeNamed(name);
      // Serial 0 belongs to no node, since defineNode() counts from 1.
      handles.push_back(node != nullptr ? *node->getRsrcHndl() : handle(cv_nodeClass, 0));
    }
    // For an empty list this can be the library's shared empty array, which must not be freed;
    // hence the test before the free below.
    zv_array_t *list = cu_new_array_1(static_cast<uint32_t>(handles.size()));
    // The elements point into the vector, so it has to be complete before this loop: a later
    // push_back could move the handles and leave the pointers dangling.
    for (std::size_t i = 0; i < handles.size(); ++i) list->elements[i].handle = &handles[i];
    group->setExcludedList(list);
    if (list != cu_ptr_empty_array_1) std::free(list);  // the handles are the vector's
    group->updExcludedNodes();
    // The bits are taken last, so that they include whatever the two updates above have marked.
    return iv_bridge->modifyAttr(group, group->takeModified());
  }
  KarvRc initiateFailover(const std::string &equivalency, const std::vector<std::string> &removed) override {
    join();
    auto *members = new ResList;
    for (const std::string &member : removed) members->push_back(model(member));
    return iv_bridge->initiateFailover(model(equivalency), members);
  }

  KarvRc testTree(const std::string &group) override { return join(), iv_bridge->testResource(model(group)); }
  KarvRc deactivateTree(const std::string &group) override {
    return join(), iv_bridge->deactivateResource(model(group));
  }
  KarvRc cancelTree(const std::string &group) override { return join(), iv_bridge->cancelResource(model(group)); }
  KarvRc resetTree(const std::string &group, const std::string &node) override {
    return join(), iv_bridge->resetResource(model(group), nodeOf(node));
  }
  KarvRc lockResource(const std::string &reference, bool noGlobalLock) override {
    return join(), iv_bridge->lockResource(model(reference), noGlobalLock);
  }
  KarvRc unlockResource(const std::string &reference, bool noGlobalLock) override {
    return join(), iv_bridge->unlockResource(model(reference), noGlobalLock);
  }
  KarvRc lockTrees(const std::vector<std::string> &groups) override {
    join();
    ResList roots;
    rootsOf(groups, roots);
    return iv_bridge->lockTrees(roots);
  }
  KarvRc unlockTrees(const std::vector<std::string> &groups) override {
    join();
    ResList roots;
    rootsOf(groups, roots);
    return iv_bridge->unlockTrees(roots);
  }

  // Without an open sequence this opens one and closes it at once, which still adds a record.
  std::vector<HarvestedOrder> endSequence() override {
    join();
    std::list<void *> actions;
    iv_endResult = iv_bridge->endSequence(&actions);
    iv_open = false;
    // A report checked by groupStateSet() has been erased, so what is left here was drained but
    // never reached its group.
    for (const auto &[name, report] : iv_groupReports)
      iv_findings.push_back(report.describe() + ": not set on the daemon's group");
    iv_groupReports.clear();
    keep(actions);
    endRecord();
    // endRecord() has moved on to an empty record, so the orders are read from the one just
    // stored.
    return iv_sequences.back().orders;
  }
  KarvRc endSequenceResult() const override { return iv_endResult; }
  bool inSequence() const override { return iv_open; }

  const ReplayObject *findObject(const std::string &reference) const override { return iv_index.find(reference); }
  const std::vector<const ReplayObject *> objects() const override { return iv_index.all(); }
  std::string engineNameOfPointer(const std::string &pointer) const override {
    const ReplayObject *object = iv_index.byPointer(pointer);
    return object != nullptr ? object->engineName : std::string();
  }
  bool throughDaemonModel() const override { return true; }
  const std::vector<std::string> &findings() const override { return iv_findings; }
  const std::vector<FacadeCall> &facadeCalls() const override { return iv_noCalls; }
  const std::vector<SequenceRecord> &sequences() const override { return iv_sequences; }
  Zel_KARVE &facade() override { return *iv_bridge->facade(); }

 private:
  // --- the observer ---
  void orderDrained(const AgentOrder &order) override {
    iv_record.orders.push_back(harvested(order));
    const HarvestedOrder &made = iv_record.orders.back();
    // Kept until the bridge sets the group's state. A second report for the same group replaces
    // the first, so the check uses the latest one.
    if (made.role == "CMObserver" && made.orderId == 1 && made.has("group/quorum")) iv_groupReports[made.resource] = made;
  }
  // The group's state as the bridge set it, against the report it came from.
  void groupStateSet(RG &group, uint32_t quorumStatus) override {
    // getName hands out an array that the caller has to delete, which the unique_ptr does on every
    // way out.
    std::unique_ptr<char[]> name(TOLVA_KARV::getName(&group));
    auto it = iv_groupReports.find(name.get());
    if (it == iv_groupReports.end()) return;
    const std::string problem = groupStateProblem(it->second, group.getRGState(), quorumStatus, group.getRGMoveStatus());
    if (!problem.empty()) iv_findings.push_back(it->second.describe() + ": " + problem);
    // Erased whether or not there was a problem, since otherwise endSequence() would also call it
    // not set.
    iv_groupReports.erase(it);
  }
  void traced(const char *line) override { recorded::addTrace(line); }
  void published(const void *dataVector) override { recorded::addEvent(dataVector); }
  void notified(void *object, unsigned priority, unsigned orderId, const char *sourceId, unsigned what) override {
    // The source may be null and is then recorded as an empty string.
    recorded::addNotification({object, priority, orderId, sourceId != nullptr ? sourceId : "", what});
  }

  // --- sequences ---
  void join() {
    // Makes join() harmless to repeat, so each call can begin with it whether or not a sequence is
    // open.
    if (iv_open) return;
    beginRecord();
    // The record is begun first, so what the bridge reports while it opens the sequence is already
    // counted in it. If opening fails, iv_open stays false and the next call tries again.
    iv_open = iv_bridge->beginSequence() == RC_OK;
  }
  void beginRecord() {
    iv_record = {};
    iv_record.number = iv_sequences.size() + 1;
    // The engine's count is a running total, so its value at the start is kept and subtracted at
    // the end: 12 at the start and 15 at the end make 3 passes. Without a structure yet the start
    // counts as 0.
    iv_passesAtBegin = ZelStructure::current != nullptr ? ZelStructure::current->getEvaluationPassCount() : 0;
  }
  void endRecord() {
    if (ZelStructure::current != nullptr)
      iv_record.evaluationPasses = ZelStructure::current->getEvaluationPassCount() - iv_passesAtBegin;
    iv_sequences.push_back(iv_record);
    iv_record = {};
  }
  // Takes over the actions and files them by the engine name of their target, in the order they
  // came. The list is emptied so that no action is held in two places.
  void keep(std::list<void *> &actions) {
    for (void *made : actions) {
      auto *action = static_cast<Action *>(made);
      std::unique_ptr<char[]> name(TOLVA_KARV::getName(action->getTarget()));
      iv_actions[name.get()].push_back(action);
    }
    actions.clear();
  }
  // The outstanding action of that kind (any kind for ACT_NONE) for the resource, else a
  // new one.
  Action *takeAction(const std::string &reference, ActType act) {
    // The reference is translated because actions are filed under engine names. The search runs
    // from the front and so finds the oldest one that fits.
    auto it = iv_actions.find(engineName(reference));
    if (it != iv_actions.end())
      for (auto at = it->second.begin(); at != it->second.end(); ++at)
        if (act == ACT_NONE || (*at)->requestedAction == daemonAct(act)) {
          Action *action = *at;
          it->second.erase(at);
          return action;
        }
    // The daemon answers later outcomes (an exhausted retry, a time-out) from its own
    // records once the first answer consumed the bridge's action.
    return new Action(daemonAct(act), model(reference));
  }
  // Leaves a line in the recorded trace, so that a replay which skipped something shows it there.
  KarvRc notDriven(const char *what) {
    recorded::addTrace((std::string("bridge driver: ") + what + " not driven").c_str());
    return RC_OH_NO;
  }
  // Differs from notDriven() in the code: RC_NOGO is the daemon's refusal, RC_OH_NO a call the
  // driver does not carry out.
  KarvRc refused(const char *what) {
    recorded::addTrace((std::string("bridge driver: ") + what + " refused by the daemon").c_str());
    return RC_NOGO;
  }

  // --- the model ---
  // The trees' roots, as the queue hands them to the bridge.
  void rootsOf(const std::vector<std::string> &groups, ResList &roots) {
    // A nested group is replaced by the root of its tree. Two groups of one tree put that root in
    // the list twice.
    for (const std::string &group : groups) roots.push_back(model(group)->getRoot());
  }
  // The second argument of the library call depends on the node: 1 when a node id is given, 0 for
  // an object that is on no node.
  static zv_resource_handle_t handle(wqt_resource_class_id_t classId, uint32_t serial, uint64_t node = 0) {
    zv_resource_handle_t made{};
    cu_make_rsrc_hndl_1(classId, node != 0 ? 1 : 0, node, serial, &made);
    return made;
  }
  ModelBuilder builder() { return ModelBuilder(iv_central.modelHost()); }
  ClassInfo &resourceClass(const std::string &name) {
    auto &known = iv_classes[name];
    if (known == nullptr) {
      // The lookup above has already inserted the empty entry, so the size counts the new class
      // too: the first class gets 0x41 and the second 0x42.
      const auto id = static_cast<wqt_resource_class_id_t>(0x40 + iv_classes.size());
      known = std::make_unique<ClassInfo>(id, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, name.c_str(), &iv_central.directory());
      iv_central.mapInsert(id, known.get());
      iv_central.mapInsert(name.c_str(), known.get());
    }
    return *known;
  }
  // Enters a model object in the index under its replay name and links both ways of finding it:
  // the engine name for the bridge's side and iv_models for the driver's. An object that is not
  // mirrored cannot be named in a later call.
  ReplayObject &mirror(ResBase *res, Kind kind, const std::string &name, const std::string &className,
                       const std::string &node) {
    ReplayObject probe = ReplayObject::named(kind, name, className, node);
    std::unique_ptr<char[]> engine(TOLVA_KARV::getName(res));
    probe.engineName = engine.get();
    ReplayObject &made = iv_index.add(std::move(probe));
    // The address of the index entry is the key, so entries must stay where they are for as long
    // as the driver lives.
    iv_models[&made] = res;
    // Held, so that the index never names a destroyed object (an undefined tree's).
    res->upRef(false, false);
    iv_held.push_back(res);
    return made;
  }
  // The handle texts of the objects the bridge holds now (they change only when a
  // configuration pass makes objects).
  void refreshPointers() {
    for (auto &[object, res] : iv_models) {
      // Null for an object the engine does not hold, for instance a node that was deleted. The
      // entry then keeps its last pointer text, while inUse is still brought up to date.
      ZelResource *engine = iv_bridge->facade()->findResource(object->engineName.c_str());
      const char *pointer = engine != nullptr ? engine->getVarStr("config/pointer") : nullptr;
      // Goes through the index instead of writing the field, so that looking up by pointer follows
      // the change.
      if (pointer != nullptr && object->pointer != pointer) iv_index.setPointer(*object, pointer);
      object->inUse = res->isTouched();
    }
  }
  ResBase *model(const std::string &reference) {
    auto it = iv_models.find(&object(reference));
    // Throws, because a name without a model object means the replay and its configuration do not
    // fit together.
    if (it == iv_models.end()) throw std::runtime_error("no model object " + reference);
    return it->second;
  }
  // For calls that need the node to exist. Where an unknown name is a case to be handled, use
  // nodeNamed(), which returns null.
  Node *nodeOf(const std::string &name) {
    Node *node = nodeNamed(name);
    if (node == nullptr) throw std::runtime_error("no node " + name);
    return node;
  }
  Node *nodeNamed(const std::string &name) {
    ReplayObject *object = iv_index.node(name);
    return object != nullptr ? static_cast<Node *>(iv_models[object]) : nullptr;
  }
  // The group of that name, none when it was undefined.
  RG *groupNamed(const std::string &name) {
    const ReplayObject *object = iv_index.find(name);
    if (object == nullptr || object->kind != Kind::Group) return nullptr;
    auto *group = static_cast<RG *>(iv_models[const_cast<ReplayObject *>(object)]);
    // An undefined group is still in the index, since the driver holds a reference on it. Treating
    // it as absent makes syncTrees() build the tree anew.
    return group->isDeleted() ? nullptr : group;
  }

  // The group, its members and its nested groups, as members of `parent` when given.
  RG *makeTree(const GroupConfig &config, RG *parent = nullptr) {
    // Works from the top down: a group is complete and tied to its parent before its own nested
    // groups are made.
    RG *group = makeGroup(config);
    if (parent != nullptr) memberOf(group, parent);
    for (const GroupConfig &nested : config.groups) makeTree(nested, group);
    return group;
  }
  RG *makeGroup(const GroupConfig &config) {
    const zv_resource_handle_t own = handle(cv_groupClass, ++iv_serial);
    RG *group = nullptr;
    builder().createRGObj(&own, nullptr, config.name.c_str(), config.memberLocation, config.priority,
                          config.nominalState == 1 ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE, nullptr, group,
                          nullptr, nullptr, nullptr, false);
    // The builder hands the group back through the reference argument, so a null there is the only
    // sign of failure that is looked at.
    if (group == nullptr) throw std::runtime_error("group " + config.name + " not made");
    mirror(group, Kind::Group, config.name, "VEK.ResourceGroup", "");
    if (config.allowedNodes.empty()) {
      // An empty list allows every node known at this moment. Nodes defined later are not added,
      // so define them before the trees.
      for (ReplayObject *node : definedNodes()) group->addAllowedNode(static_cast<Node *>(iv_models[node]));
    } else {
      for (const std::string &node : config.allowedNodes) group->addAllowedNode(nodeOf(node));
    }
    // Made with no group to belong to; they exist so that relationships and equivalencies can name
    // them.
    for (const ResourceConfig &resource : config.outside)
      makeResource(resource, resource.nodes.front(), nullptr, Kind::Fixed);
    for (const ResourceConfig &resource : config.resources) {
      if (resource.type == ResourceType::Fixed) {
        makeResource(resource, resource.nodes.front(), group, Kind::Fixed);
        continue;
      }
      const bool floating = resource.type == ResourceType::Floating;
      // A floating or concurrent resource becomes one aggregate on no node, which is the group's
      // member, and one fixed resource per node tied to it by ResSwitch. Two nodes thus give an
      // aggregate and two fixed resources, each with its own entry in the index.
      Resource *aggregate = makeResource(resource, "", group, floating ? Kind::Floating : Kind::Concurrent);
      std::vector<uint64_t> ids;
      for (const std::string &node : resource.nodes) ids.push_back(nodeOf(node)->getNodeID());
      aggregate->setNodeList(ids.data(), static_cast<uint32_t>(ids.size()));
      for (const std::string &node : resource.nodes)
        makeResource(resource, node, nullptr, Kind::Fixed)->ResSwitch(aggregate);
    }
    return group;
  }
  // A real resource of the class on `node` (an aggregate of that kind on none), the member
  // of `into` when given, with the state it reports when made.
  Resource *makeResource(const ResourceConfig &config, const std::string &node, RG *into, Kind kind) {
    Node *on = node.empty() ? nullptr : nodeOf(node);
    // One serial serves both handles below; they differ in their class id.
    const uint32_t id = ++iv_serial;
    ClassInfo &cls = resourceClass(config.className);
    const zv_resource_handle_t real = handle(cls.getClassId(), id, on != nullptr ? on->getNodeID() : 0);
    const zv_resource_handle_t definition = handle(cv_memberClass, id);
    auto *found = new Resource(iv_central.modelHost(), nullptr, into != nullptr ? &definition : nullptr, &real, 1,
                               &cls, RESOURCE, nullptr, false, ANYPOLICY, nullptr, nullptr);
    found->setName(config.name.c_str());
    if (on != nullptr) {
      found->setNode(on);
      // The link is made in both directions: the resource knows its node and the node lists the
      // resource.
      on->addResource(found);
    }
    if (kind != Kind::Fixed) found->setType(kind == Kind::Floating ? WQT_TYPE_FLOATING : WQT_TYPE_CONCURRENT);
    // State and type are set before the resource goes to the builder, so the member entry is made
    // from a resource that already has them.
    found->setState(config.state);
    if (!config.controllable) found->setUncontrollable();
    Resource *made = found;
    if (into != nullptr) {
      Resource *member = nullptr;
      builder().createRsrcObj(&definition, into->rsrcName, &real, config.mandatory ? 1 : 0, RESOURCE, nullptr, into,
                              ANYPOLICY, nullptr, nullptr, found, member, false);
      // When the builder makes a separate member entry, that entry is what gets mirrored, so later
      // references by name reach the member and not the resource behind it.
      if (member != nullptr) made = member;
    }
    ReplayObject &mirrored = mirror(made, kind, config.name, config.className, node);
    mirrored.controllable = config.controllable;
    mirrored.mandatory = config.mandatory;
    return made;
  }
  // Ties a nested group to its parent through a member entry that refers to the child's handle,
  // always as a mandatory member.
  void memberOf(RG *child, RG *parent) {
    const zv_resource_handle_t definition = handle(cv_memberClass, ++iv_serial);
    Resource *member = nullptr;
    builder().createRsrcObj(&definition, parent->rsrcName, child->getRsrcHndl(), 1, RESOURCE, nullptr, parent,
                            ANYPOLICY, nullptr, nullptr, child, member, false);
  }
  // The resource that stands for the object in relationships, as source or target: a
  // group's own resource (a nested group's member entry, made for a top group), or the
  // resource itself.
  Resource *standingFor(ResBase *object) {
    if (object->getKind() != RESGROUP) return static_cast<Resource *>(object);
    auto *group = static_cast<RG *>(object);
    if (Resource *own = group->getRGToRsrc(false)) return own;
    const zv_resource_handle_t definition = handle(cv_memberClass, ++iv_serial);
    Resource *member = nullptr;
    builder().createRsrcObj(&definition, nullptr, group->getRsrcHndl(), 1, RESOURCE, nullptr, nullptr, ANYPOLICY,
                            nullptr, nullptr, group, member, false);
    // Read back from the group instead of from member, so the answer comes from the same place
    // that the check above looks at.
    return group->getRGToRsrc(false);
  }
  // Equivalencies that relationships name (one among a group's members is not driven),
  // made or, for a tree given again, given their new members.
  void makeEquivalencies(const GroupConfig &config) {
    for (const EquivalencyConfig &equivalency : config.equivalencies) {
      if (equivalency.member) {
        notDriven("equivalencies among a group's members");
        continue;
      }
      // Remembers the members last given. For a new name this inserts an empty list.
      std::vector<std::string> &known = iv_equivalencyMembers[equivalency.name];
      // Both conditions are needed: a new equivalency without members equals the empty list just
      // inserted, and only the lookup shows that it still has to be made.
      if (findObject(equivalency.name) != nullptr && known == equivalency.members) continue;
      known = equivalency.members;
      std::string memberClass = "VEK.PeerNode";
      auto members = std::make_unique<ResList>();
      for (const std::string &member : equivalency.members) {
        ResBase *made = memberNamed(member);
        // The class of the last member that is not a node wins, so the members are expected to
        // share one class. With nodes only, or no members, it stays VEK.PeerNode.
        if (made->getKind() != NODE) memberClass = object(member).className;
        members->push_back(made);
      }
      if (findObject(equivalency.name) != nullptr) {
        // The existing object is updated in place, which keeps relationships that point to it
        // valid.
        auto *changed = static_cast<Equivalency *>(model(equivalency.name));
        changed->updMbrs(members.get(), changed->getClassId());
        continue;
      }
      const zv_resource_handle_t own = handle(cv_equivalencyClass, ++iv_serial);
      Equivalency *made = nullptr;
      builder().createEquObj(&own, equivalency.name.c_str(), memberClass.c_str(), nullptr,
                             static_cast<EquSelPolicy>(equivalency.selectionPolicy), 1, nullptr, nullptr,
                             members.get(), made, false);
      if (made == nullptr) throw std::runtime_error("equivalency " + equivalency.name + " not made");
      mirror(made, Kind::Equivalency, equivalency.name, equivalency.className, "").selectionPolicy =
          equivalency.selectionPolicy;
    }
    for (const GroupConfig &nested : config.groups) makeEquivalencies(nested);
  }
  // An equivalency's member; "x@node" names a fixed resource of VEK.Test, made when no tree
  // has it.
  ResBase *memberNamed(const std::string &member) {
    // For "disk@n1" the name is "disk" and the node is "n1". An unknown name without an @ is not
    // made, and the lookup at the end throws.
    const std::size_t at = member.find('@');
    if (findObject(member) == nullptr && at != std::string::npos)
      makeResource(ResourceConfig{member.substr(0, at), ResourceType::Fixed, {member.substr(at + 1)}},
                   member.substr(at + 1), nullptr, Kind::Fixed);
    return model(member);
  }
  void makeRelationships(const GroupConfig &config) {
    for (const RelationshipConfig &rel : config.relationships) {
      // Source and supporters may lie in other trees, so this runs only after every group and
      // equivalency of the configuration exists.
      Resource *source = standingFor(model(rel.source));
      ResList targets;
      for (const std::string &supporter : rel.supporters) {
        ResBase *target = model(supporter);
        // A group is replaced by the resource that stands for it; resources, nodes and
        // equivalencies are passed as they are.
        targets.push_back(target->getKind() == RESGROUP ? standingFor(target) : target);
      }
      const zv_resource_handle_t own = handle(cv_relationshipClass, ++iv_serial);
      ManagedRelationship *made = nullptr;
      // The name is built from the serial just drawn, for example rel17, so no two relationships
      // share one.
      builder().createRelObj(&own, source->getRsrcHndl(), nullptr, static_cast<uint32_t>(rel.kind),
                             static_cast<uint32_t>(rel.condition), ("rel" + std::to_string(iv_serial)).c_str(),
                             nullptr, &targets, source, made, false);
    }
    for (const GroupConfig &nested : config.groups) makeRelationships(nested);
  }
  std::vector<ReplayObject *> definedNodes() {
    std::vector<ReplayObject *> nodes;
    for (const ReplayObject *object : iv_index.all())
      if (object->kind == Kind::Node) nodes.push_back(const_cast<ReplayObject *>(object));
    return nodes;
  }

  // Declared first and so destroyed last: the node class and the classes in iv_classes are built
  // with a pointer to its directory.
  TOLVA iv_central;
  ClassInfo iv_nodeClass{cv_nodeClass, 0, "VEK.PeerNode", &iv_central.directory()};
  std::map<std::string, std::unique_ptr<ClassInfo>> iv_classes;
  // The bridge keeps working with this host, so it stands before iv_bridge and outlives it.
  QuietDaemon iv_daemon;
  std::unique_ptr<TOLVA_KARV> iv_bridge;
  ObjectIndex iv_index;
  std::map<ReplayObject *, ResBase *> iv_models;
  // The top groups the engine holds now. The pointers carry no reference of their own; iv_held
  // keeps the objects alive.
  std::vector<RG *> iv_tops;
  std::vector<ResBase *> iv_held;  // every object mirrored, one reference each
  std::map<std::string, std::vector<std::string>> iv_equivalencyMembers;  // as last given
  std::map<std::string, std::vector<Action *>> iv_actions;  // outstanding, by target engine name
  // The last serial given out, shared by groups, members, equivalencies and relationships. It is
  // raised before use, so serials start at 1, and it never goes back.
  uint32_t iv_serial = 0;
  uint32_t iv_nodes = 0;
  bool iv_open = false;
  int iv_mainResult = 0;
  KarvRc iv_endResult = RC_OK;
  std::uint64_t iv_passesAtBegin = 0;
  SequenceRecord iv_record;
  std::vector<SequenceRecord> iv_sequences;
  // Stays empty, as this driver goes through the bridge and records no facade calls. It gives
  // facadeCalls() an object to refer to.
  const std::vector<FacadeCall> iv_noCalls;
  std::map<std::string, HarvestedOrder> iv_groupReports;  // drained, not yet set on the group
  // Grows over the driver's whole life; ending a sequence does not clear it.
  std::vector<std::string> iv_findings;
};

}  // namespace

std::unique_ptr<PolicyDriver> makeBridgeDriver() { return std::make_unique<BridgeDriver>(); }
// Callers that do not care which driver they get use this one, so the choice is made in a single
// place.
std::unique_ptr<PolicyDriver> makePolicyDriver() { return makeBridgeDriver(); }

}  // namespace bridge_replay
