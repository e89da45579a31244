/*
 * Presents the simulated cluster as WQT resources of the platform classes, as seen from one viewer
 * node. refresh works out the wanted resources from the Cluster, compares them with present_ and
 * passes only the differences to the evaluator, along with the event list. serve answers from the
 * same evaluator, so cluster resources are as fresh as the last refresh. Audit log entries take
 * another path: they come from Define requests and never enter present_, so refresh leaves them
 * alone.
 */
#include "platform/dorvd/internal/WqtPlatformView.h"

#include "platform/base/States.h"
#include "platform/dorvd/internal/WqtLocalAnswers.h"
#include "platform/dorvd/internal/WqtPlatformClasses.h"
#include "platform/hubclient/NodeAddress.h"
#include "platform/wqt/WqtErrors.h"

namespace dorv_hub {

namespace {

constexpr const char *PEER_NODE = "VEK.PeerNode";
constexpr const char *PEER_DOMAIN = "VEK.PeerDomain";
constexpr const char *NETWORK_INTERFACE = "VEK.NetworkInterface";
constexpr const char *AUDIT_LOG = "VEK.AuditLog";

}  // namespace

WqtPlatformView::WqtPlatformView(std::string viewer, std::map<std::string, uint16_t> classIds)
    : viewer_(std::move(viewer)), classIds_(std::move(classIds)) {
  for (const dorv_wqt::WqtClassSchema &schema : wqtPlatformClasses()) evaluator_.defineClass(schema);
}

bool WqtPlatformView::serves(const std::string &className) {
  return className == PEER_NODE || className == PEER_DOMAIN || className == NETWORK_INTERFACE ||
         className == AUDIT_LOG;
}

// Trouble with one handle or select string goes into the item's error; what breaks out of the
// switch gets the not-supported failure at the end. That is any kind without a case, and Define
// for a class other than VEK.AuditLog.
dorv_wqt::WqtAnswer WqtPlatformView::serve(const std::string &className, const dorv_wqt::WqtRequest &request,
                                           std::vector<dorv_wqt::WqtEvent> &out) {
  using Kind = dorv_wqt::WqtRequestKind;
  dorv_wqt::WqtAnswer answer;
  switch (request.kind) {
    case Kind::QueryClassAttrs: {
      dorv_wqt::WqtAnswerItem &item = answer.items.emplace_back();
      item.name = className;
      // The simulated domains count quorum the normal way: a majority of the defined nodes.
      if (className == PEER_NODE) item.attrs.push_back({"QuorumType", -1, dorv_wqt::WqtValue::of_uint32(0)});
      return answer;
    }
    case Kind::QdefPAttr:
    case Kind::QdefDAttr:
      for (const dorv_wqt::WqtClassSchema &schema : wqtPlatformClasses()) {
        if (schema.name == className) return attributeDefinitions(schema, request.kind == Kind::QdefDAttr, request.names);
      }
      return answer;
    case Kind::Enumerate: {
      dorv_wqt::WqtAnswerItem &item = answer.items.emplace_back();
      // No error is added here when nothing matches, unlike QuerySelect, which fails with
      // MC_ERR_NO_MATCH.
      item.error = evaluator_.select(className, request.selectString, item.handles);
      return answer;
    }
    case Kind::QuerySelect: return querySelect(evaluator_, className, request.selectString, request.names);
    case Kind::QueryHandle:
      for (const zv_resource_handle_t &h : request.handles) {
        answer.items.push_back(resourceRecord(evaluator_, className, h, request.names));
      }
      return answer;
    case Kind::ValidateHandles:
      for (const zv_resource_handle_t &h : request.handles) {
        dorv_wqt::WqtAnswerItem &item = answer.items.emplace_back();
        item.handle = h;
        if (!evaluator_.values(h)) item.error = {MC_ERR_RSRC_NOT_EXIST, "no resource of " + className + " has the handle"};
      }
      return answer;
    case Kind::Define: {
      if (className != AUDIT_LOG) break;
      dorv_wqt::WqtAnswerItem &item = answer.items.emplace_back();
      item.name = className;
      // Counted up before use, so the first entry has serial 1; the count moves on even when
      // defineResource reports an error.
      item.handle = handleOf(AUDIT_LOG, static_cast<uint32_t>(++auditEntries_), 0);
      item.error = evaluator_.defineResource(className, item.handle, viewer_, request.attrs, out);
      return answer;
    }
    default:
      break;
  }
  return dorv_wqt::WqtAnswer::failure(MC_ERR_NOT_SUPPORTED, "the platform class " + className + " offers no control");
}

zv_resource_handle_t WqtPlatformView::handleOf(const std::string &className, uint32_t serial,
                                               uint64_t nodeId) const {
  zv_resource_handle_t handle{};
  auto id = classIds_.find(className);
  // A class missing from classIds_ gets class id 0, which WqtClassTable never assigns. Callers
  // pass node id 0 for the domain and audit entries, which belong to no single node, and that
  // clears the flag before it.
  cu_make_rsrc_hndl_1(id == classIds_.end() ? 0 : id->second, nodeId != 0, nodeId, serial, &handle);
  return handle;
}

// Builds the full picture anew on each call and changes no member. A viewer that is not in the
// cluster yields an empty map, which makes refresh undefine everything in present_.
std::map<WqtPlatformView::Key, WqtPlatformView::Resource> WqtPlatformView::wanted(const Cluster &cluster) const {
  std::map<Key, Resource> out;
  const NodeState *self = nullptr;
  for (const NodeState &n : cluster.nodes()) {
    if (n.config.name == viewer_) self = &n;
  }
  if (!self) return out;
  const ClusterConfig &config = cluster.config();
  for (const NodeState &n : cluster.nodes()) {
    // A viewer in the domain sees the nodes of the domain; one outside it sees only itself.
    const bool seen = self->config.inDomain ? n.config.inDomain : &n == self;
    if (!seen) continue;
    // Online is the viewer's judgement: a running node that self cannot reach shows as offline.
    const bool online = n.up() && cluster.connected(*self, n);
    Resource node{PEER_NODE, handleOf(PEER_NODE, 1, n.config.id), n.config.name, {}};
    // The C++ type of each value picks the Plain alternative and with it the WQT type in toWqt,
    // hence the uint32_t casts; it has to agree with the schema.
    node.attrs = {{"Name", n.config.name},
                  {"NodeList", std::vector<uint32_t>{n.config.number}},
                  {"NodeIDs", std::vector<uint64_t>{n.config.id}},
                  {"NodeNameList", std::vector<std::string>{n.config.name}},
                  {"DORVVersion", config.platformVersion},
                  {"ClassVersions", std::vector<std::string>{}},
                  {"OpState", uint32_t(online ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE)}};
    out[{PEER_NODE, n.config.name}] = std::move(node);
    addInterfaces(config, n, online, out);
  }
  if (self->config.inDomain) {
    Resource domain{PEER_DOMAIN, handleOf(PEER_DOMAIN, 1, 0), viewer_, {}};
    domain.attrs = {{"Name", config.clusterName}, {"OpQuorumState", uint32_t(cluster.quorum(*self))}};
    out[{PEER_DOMAIN, config.clusterName}] = std::move(domain);
  }
  return out;
}

void WqtPlatformView::addInterfaces(const ClusterConfig &config, const NodeState &n, bool online,
                                    std::map<Key, Resource> &out) const {
  auto add = [&](uint32_t serial, const std::string &name, const std::string &address, const std::string &mask,
                 bool up) {
    Resource nic{NETWORK_INTERFACE, handleOf(NETWORK_INTERFACE, serial, n.config.id), n.config.name, {}};
    nic.attrs = {{"Name", name},
                 {"NodeIDs", std::vector<uint64_t>{n.config.id}},
                 {"IPAddress", address},
                 {"SubnetMask", mask},
                 {"ResourceType", uint32_t(0)},
                 {"OpState", uint32_t(online && up ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE)}};
    // The node name is part of the key because interface names such as lo repeat from node to
    // node.
    out[{NETWORK_INTERFACE, n.config.name + " " + name}] = std::move(nic);
  };
  // Without node networks, each node gets a single loopback interface whose state follows online
  // alone.
  if (!config.nodeNetworks) return add(1, "lo", nodeAddress(n.config.number), "255.0.0.0", true);
  for (size_t k = 0; k < config.networks.size(); ++k) {
    // The serial comes from the place in config.networks, not from a running count, so a skipped
    // interface does not shift later handles: with the second of three absent, the others keep 1
    // and 3.
    const uint32_t serial = static_cast<uint32_t>(k + 1);
    if (!n.up()) {
      // A node that is down has no network: its interfaces are offline with their planned addresses.
      const dorv_net::InterfacePlan plan = dorv_net::interfacePlan(config.networks[k], k, n.config.number);
      add(serial, plan.name, dorv_net::ipv4Text(plan.address), dorv_net::maskText(plan.block.prefix), false);
      continue;
    }
    // An interface missing on a running node is left out, so refresh undefines it, whereas one on
    // a stopped node stays listed as offline.
    if (k >= n.interfaces.size() || !n.interfaces[k].present) continue;
    const dorv_net::InterfaceState &state = n.interfaces[k];
    add(serial, state.name, state.address ? dorv_net::ipv4Text(*state.address) : "",
        state.address ? dorv_net::maskText(state.prefix) : "", state.up);
  }
}

std::vector<dorv_wqt::WqtAttr> WqtPlatformView::toWqt(const std::map<std::string, Plain> &attrs) {
  std::vector<dorv_wqt::WqtAttr> out;
  for (const auto &[name, plain] : attrs) {
    dorv_wqt::WqtAttr &attr = out.emplace_back();
    attr.name = name;
    // The branch is chosen at compile time for each stored type; the final else takes the text
    // list, so a new Plain alternative needs its own branch before it.
    attr.value = std::visit(
        [](const auto &v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, uint32_t>) return dorv_wqt::WqtValue::of_uint32(v);
          else if constexpr (std::is_same_v<T, std::string>) return dorv_wqt::WqtValue::of_text(v);
          else if constexpr (std::is_same_v<T, std::vector<uint32_t>>) return dorv_wqt::WqtValue::of_uint32_array(v);
          else if constexpr (std::is_same_v<T, std::vector<uint64_t>>) return dorv_wqt::WqtValue::of_uint64_array(v);
          else return dorv_wqt::WqtValue::of_text_array(v);
        },
        plain);
  }
  return out;
}

void WqtPlatformView::refresh(const Cluster &cluster, std::vector<dorv_wqt::WqtEvent> &out) {
  std::map<Key, Resource> next = wanted(cluster);
  // Resources that are gone are undefined first, by the handle kept in present_, since next no
  // longer has one. The loop goes on from the iterator erase returns, as the erased one is
  // invalid.
  for (auto it = present_.begin(); it != present_.end();) {
    if (next.count(it->first)) {
      ++it;
      continue;
    }
    evaluator_.undefineResource(it->second.handle, out);
    it = present_.erase(it);
  }
  for (auto &[key, resource] : next) {
    auto was = present_.find(key);
    if (was == present_.end()) {
      evaluator_.defineResource(resource.className, resource.handle, resource.node, toWqt(resource.attrs), out);
      // The move comes last because defineResource still reads from resource.
      present_.emplace(key, std::move(resource));
      continue;
    }
    // Only attributes whose value differs are sent. When a peer goes down, its VEK.PeerNode
    // resource keeps its key and OpState alone changes from online to offline; a resource with no
    // difference is skipped.
    std::map<std::string, Plain> changed;
    for (const auto &[name, value] : resource.attrs) {
      auto old = was->second.attrs.find(name);
      if (old == was->second.attrs.end() || old->second != value) changed.emplace(name, value);
    }
    if (changed.empty()) continue;
    evaluator_.changeResource(resource.handle, toWqt(changed), out);
    // Stored after the change is passed on, so that the next refresh compares against these
    // values.
    was->second = std::move(resource);
  }
}

}  // namespace dorv_hub
