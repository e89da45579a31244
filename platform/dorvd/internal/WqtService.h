#pragma once
// The WQT channel of dorvd (CHANNEL_WQT, layouts in platform/wqt/WqtHubChannel.h): a
// session's requests reach the resource manager serving their class through RmfService,
// starting on the session's node (an online on the first node it names; an enumeration
// on every node, gathered); the managers' answers come back as one WQT answer per request. Class definitions are answered from
// the cluster's class table (WqtClassTable), which learns every class a manager announces.
//
// Event registrations are evaluated by a WqtEventEvaluator against what the managers
// report (WQT_SCHEMA, WQT_REPORT); their events go to the session that registered, after
// the registration's answer. A session's registrations end with its connection. A fixed
// resource is known by what its own node's manager reports; a manager that resynchronises
// its class (it started, or its rows were replaced) defines every resource again, and the
// fixed resources of its node it did not define are forgotten.
//
// The platform's own classes ("VEK.PeerNode", "VEK.PeerDomain", "VEK.NetworkInterface")
// are served by dorvd itself from one WqtPlatformView per node: queries, enumerations,
// attribute definitions and registrations made on a node see the cluster as that node does;
// every node or connectivity change refreshes the views and sends their events.
//
// Attribute definitions and queries by select string are answered from the schemas and
// values the managers report. For a class announced for the whole cluster (every node's
// manager holds all its resources, and redirects to the one that decides), enumerations go
// to the session node's manager alone, and so does the selection of a select query,
// whose records are then the reported values of the handles that manager selected.
//
// A class-attribute query or change for a class whose schema no manager has reported yet
// waits, as RmfService holds a request, while a program dorvd started on the session's node
// has not announced its classes, and then for the schema of the manager that announced it,
// at most RmfService::STARTING_WAIT; then it is answered, or fails, as without the wait.
//
// A routed request that its managers leave unanswered for the cluster's wqt_timeout_ms
// fails with MC_ERR_RM_NO_ANSWER; answers that come later are dropped. Test hooks
// (WQT_HOOK) make a class's requests never answered, answered late or failed.
//
// Failures: an unknown class is MC_ERR_UNKNOWN_CLASS; a handle whose class id is no class of
// the table is MC_ERR_UNKNOWN_RESOURCE; routing failures are the numbers of wqtErrorOfHubCode.
// At most MAX_OUTSTANDING requests of a connection wait for managers at a time; the rest
// wait in the connection's queue (at most MAX_QUEUED, beyond it they fail); a session
// that goes away has its waiting requests cancelled, and their late answers are dropped.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dorvd/internal/ChannelService.h"
#include "platform/dorvd/internal/EventLog.h"
#include "platform/dorvd/internal/HubServer.h"
#include "platform/dorvd/internal/NodeObserver.h"
#include "platform/dorvd/internal/RmfService.h"
#include "platform/dorvd/internal/SimulatedCluster.h"
#include "platform/dorvd/internal/TimerQueue.h"
#include "platform/dorvd/internal/WqtClassTable.h"
#include "platform/dorvd/internal/WqtPlatformView.h"
#include "platform/rmf/RMHandleKey.h"
#include "platform/wqt/WqtEventEvaluator.h"
#include "platform/wqt/WqtHubChannel.h"
#include "platform/wqt/WqtMessage.h"

namespace dorv_hub {

class WqtService : public ChannelService, public NodeObserver {
 public:
  static constexpr unsigned MAX_OUTSTANDING = 256;
  static constexpr size_t MAX_QUEUED = 2 * 65535;  // two full command groups

  WqtService(const std::string &home, SimulatedCluster &cluster, RmfService &rmf, HubServer &server,
             TimerQueue &timers, EventLog &log);

  void onFrame(Connection &connection, const Frame &frame) override;
  void onClose(Connection &connection) override;

  // A manager announced the classes it serves.
  void classesAnnounced(const std::set<std::string> &classes);

  void nodeUp(const NodeState &) override { refreshViews(); }
  // The resources fixed to a node that went down are reported in the unknown state: their
  // manager no longer answers for them.
  void nodeDown(const NodeState &node, bool) override;
  void partitioned() override { refreshViews(); }
  void healed(const HealOutcome &) override { refreshViews(); }
  void networkChanged(const NodeState &) override { refreshViews(); }

 private:
  struct Pending {
    uint64_t connection = 0;
    uint64_t tag = 0;
    std::vector<uint32_t> rmfIds;  // RmfService's ids of the request, for cancel
    unsigned remaining = 0;        // nodes that have not completed or failed yet
    unsigned completed = 0;
    std::optional<dorv_wqt::WqtError> failure;  // the first routing failure
    dorv_wqt::WqtRequestKind kind{};
    std::string className;
    zv_resource_handle_t handle{};  // the first resource of the request
    dorv_wqt::WqtAnswer answer;
    uint64_t timer = 0;        // the time-out
    uint32_t lateMs = 0;       // a test hook holds the answer this long
    // A select query whose manager selected the handles: the attributes its records show.
    std::optional<std::vector<std::string>> records;
  };
  struct Hook {
    dorv_wqt::WqtHookMode mode = dorv_wqt::WQT_HOOK_NONE;
    uint32_t value = 0;
  };

  void request(Connection &c, const Frame &frame);
  void schema(Connection &c, const Frame &frame);
  void hook(Connection &c, const Frame &frame);
  void timedOut(uint64_t key);
  // Forgets an answered request and routes the connection's queued ones into its place.
  void done(uint64_t connection, std::map<uint64_t, Pending>::iterator it);
  // Answers a finished request and forgets it.
  void finish(uint64_t key);
  void report(Connection &c, const Frame &frame);
  using HandleSet = std::map<dorv_rmf2v::RMHandleKey, zv_resource_handle_t>;
  // The resources of the class known here that are fixed to the node.
  HandleSet fixedResources(const std::string &node, const std::string &className) const;
  void registration(Connection &c, uint64_t tag, const dorv_wqt::WqtRequest &request);
  void unregister(Connection &c, uint64_t tag, const dorv_wqt::WqtRequest &request);
  void deliver(const std::vector<dorv_wqt::WqtEvent> &events);
  void serve(Connection &c, uint64_t tag, const dorv_wqt::WqtRequest &request);
  void refreshViews();
  // The view of the connection's node when the request is for a platform class, else null.
  WqtPlatformView *platformView(const Connection &c, const std::string &className);
  // Removes a registration from the evaluator that holds it.
  void forget(mc_registration_id_t id);
  void route(Connection &c, uint64_t tag, const dorv_wqt::WqtRequest &request, bool mayAwaitSchema = true);
  // A class-attribute request for a class without a schema, held for a starting manager.
  struct AwaitingSchema {
    uint64_t connection = 0;
    uint64_t tag = 0;
    dorv_wqt::WqtRequest request;
    RmfCall call;  // the node and class it waits for, as RmfService's hold sees them
    uint64_t timer = 0;
  };
  // Whether the request waits for the schema of its class: a class-attribute request of a
  // class without one, on a node whose programs have not all announced.
  bool awaitsSchema(const Connection &c, const dorv_wqt::WqtRequest &request, const std::string &className);
  // Whether a held request still waits: no schema yet, and its manager announced (the
  // schema follows) or may still announce.
  bool schemaStillComing(const AwaitingSchema &held);
  // Routes the held requests that no longer wait.
  void settleAwaitingSchema();
  void routeHeld(uint64_t key);
  dorv_wqt::WqtAnswer classDefinitions(const std::string &className) const;
  // Attribute definitions and queries by select string, answered from the class's schema
  // and its resources' reported values; nothing for other requests.
  std::optional<dorv_wqt::WqtAnswer> localAnswer(const dorv_wqt::WqtRequest &request) const;
  // The class a request is for: its class name, else the class of its first handle.
  std::string classOf(const dorv_wqt::WqtRequest &request) const;
  void reply(uint64_t key, const RmfReply &reply);
  void collect(Pending &p, const std::string &answerBytes);
  // A class's attribute values come one answer each; the client gets one record of the
  // class with all of them, by name.
  void collectClassAttrs(Pending &p, dorv_wqt::WqtAnswerItem item);
  void send(uint64_t connection, uint64_t tag, const dorv_wqt::WqtAnswer &answer);
  // The records of a select query for the handles its manager selected.
  dorv_wqt::WqtAnswer selectedRecords(const Pending &p) const;

  SimulatedCluster &cluster_;
  RmfService &rmf_;
  HubServer &server_;
  TimerQueue &timers_;
  EventLog &log_;
  WqtClassTable classes_;
  std::map<std::string, Hook> hooks_;  // by class
  // Resources a resynchronising manager has not defined again yet, by (node, class).
  std::map<std::pair<std::string, std::string>, HandleSet> unconfirmed_;
  std::map<uint64_t, Pending> pending_;  // by a key of this service
  std::map<uint64_t, std::set<uint64_t>> byConnection_;
  struct Queued {
    uint64_t tag;
    dorv_wqt::WqtRequest request;
  };
  std::map<uint64_t, std::deque<Queued>> queued_;  // by connection
  std::map<uint64_t, AwaitingSchema> awaitingSchema_;  // by a key of this service
  bool draining_ = false;
  uint64_t nextKey_ = 1;
  dorv_wqt::WqtEventEvaluator evaluator_;
  std::map<mc_registration_id_t, uint64_t> registrations_;  // registration -> connection
  std::map<std::string, std::unique_ptr<WqtPlatformView>> views_;  // by node
  std::map<mc_registration_id_t, WqtPlatformView *> platformRegistrations_;
  mc_registration_id_t nextRegistration_ = 1;
};

}  // namespace dorv_hub
