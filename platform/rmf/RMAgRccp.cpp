/*
 * Answers define and undefine requests for a resource class whose rows are kept in step across a
 * group of nodes. The leader does the work, and other members redirect the client to it or answer
 * that they are not ready. The leader builds the rows, with one fixed constituent for each node of
 * a floating resource, puts questions to the nodes concerned and writes the accepted changes in
 * one replicate call. checkRequest is the answering side for such questions: it runs the validate
 * hooks and changes no rows. A node that serves alone leaves the whole request to RMRccp.
 */
#include "platform/rmf/RMAgRccp.h"

#include <algorithm>
#include <map>

#include "platform/rmf/RMAgRcp.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMRequestContext.h"
#include "platform/rmf/RMRmcpGbl.h"

namespace dorv_rmf2v {

RMAgRccp::RMAgRccp(const dorv_rmf::RMClassDef *classDef, RMRmcpGbl *rmcp, uint32_t flags)
    : RMRccp(classDef, rmcp), rmcpGbl_(rmcp), flags_(flags | 0x08) {}

RMAgVerUpd *RMAgRccp::getVerUpd() { return rmcpGbl_->findCoordination(getClassName()); }

// The hold can be empty when the class has no coordination, so askNode and answerAwayFromLeader
// test it before use.
RMRmcpGbl::CoordinationHold RMAgRccp::holdVerUpd() { return rmcpGbl_->holdCoordination(getClassName()); }

// Returns null when nothing is refused; otherwise the first bad value in list order decides. An
// attribute that is not given passes, and so does a NodeIDs value with a null array, but a Name
// given as null or empty text is refused.
RMErrorPtr RMAgRccp::refusalOfValues(const rm_attribute_value_t *values, uint32_t count) {
  const int32_t nodesId = resourceAttrId("NodeIDs");
  const int32_t nameId = resourceAttrId("Name");
  for (uint32_t i = 0; i < count; ++i) {
    const rm_attribute_value_t &v = values[i];
    if (v.attribute_id == nodesId && v.data_type == ZV_UINT64_ARRAY && v.value.array) {
      for (uint32_t e = 0; e < v.value.array->element_count; ++e)
        if (!rmcpGbl_->isDomainNode(v.value.array->elements[e].u64))
          return RMUnknownNodeError(v.value.array->elements[e].u64);
    }
    if (v.attribute_id == nameId && v.data_type == ZV_CHAR_PTR && (!v.value.text || !*v.value.text))
      return RMEmptyValueError("Name");
  }
  return nullptr;
}

// True means that the response has been answered and the caller must return. False guarantees a
// non-empty hold on the leader, which is why the callers use verUpd without another test
// afterwards. A leader id of 0 means that none is known, so there is nowhere to redirect to.
bool RMAgRccp::answerAwayFromLeader(const RMRmcpGbl::CoordinationHold &verUpd, RMResponse *response) {
  if (verUpd && verUpd->isLeader()) return false;
  const uint64_t leader = verUpd ? verUpd->getGroupLeaderNodeId() : 0;
  if (leader == 0) {
    response->errorResponse(RMCommonError(RM_ERR_RM_NOT_READY).get());
  } else {
    response->redirectResponse(leader);
  }
  return true;
}

namespace {
// Where a define puts its resource: the NodeIDs given, and whether the ResourceType given
// makes it floating.
struct Placement {
  std::vector<uint64_t> nodes;
  bool floating = false;
  // The node of a fixed resource: the first of its NodeIDs when its ResourceType is 0
  // (or not given); 0 for a floating resource.
  uint64_t fixedNode() const { return floating || nodes.empty() ? 0 : nodes.front(); }
};

// When an attribute is given twice, the last value wins, which is why nodes is cleared first.
// NodeIDs {3, 5} with ResourceType 0 gives fixedNode() 3; with ResourceType 1 the resource is
// floating and fixedNode() is 0.
Placement placementOf(const RMRccp &rccp, const rm_attribute_value_t *values, uint32_t count) {
  Placement placement;
  const int32_t typeId = rccp.resourceAttrId("ResourceType");
  const int32_t nodesId = rccp.resourceAttrId("NodeIDs");
  for (uint32_t i = 0; i < count; ++i) {
    const rm_attribute_value_t &v = values[i];
    if (v.attribute_id == typeId && v.data_type == ZV_UINT32) placement.floating = v.value.u32 != 0;
    if (v.attribute_id == nodesId && v.data_type == ZV_UINT64_ARRAY && v.value.array) {
      placement.nodes.clear();
      for (uint32_t e = 0; e < v.value.array->element_count; ++e)
        placement.nodes.push_back(v.value.array->elements[e].u64);
    }
  }
  return placement;
}

// The node of a fixed resource, 0 for a floating one.
uint64_t nodeOfHandle(const zv_resource_handle_t &handle) {
  uint64_t node = 0;
  // A handle whose node cannot be read counts as floating too, so its 0 leads to no question.
  if (!cu_rsrc_is_fixed_1(&handle) || cu_get_resource_node_id_1(&handle, &node) != 0) return 0;
  return node;
}
}  // namespace

// Both hooks accept everything by default. An override refuses by throwing, and checkRequest turns
// the exception into the error of the answer.
void RMAgRccp::validateDefineOnNode(const rm_attribute_value_t *, uint32_t) {}
void RMAgRccp::validateUndefineOnNode(RMAgRcp &, uint32_t) {}

void RMAgRccp::checkRequest(const RMRequest &r, RMResponse &response) {
  auto agentRcp = [&](const zv_resource_handle_t &h) { return dynamic_cast<RMAgRcp *>(findAndReserveRcp(&h)); };
  try {
    switch (r.kind) {
      case RMRequestKind::DefineResource:
        validateDefineOnNode(r.values.data(), r.values.count());
        break;
      case RMRequestKind::UndefineResources:
        for (const zv_resource_handle_t &h : r.handles) {
          RMAgRcp *rcp = agentRcp(h);
          // A handle without an agent object on this node gets no answer of its own.
          // undefineResources collects only errors, so that silence counts as consent.
          if (!rcp) continue;
          RMRcpReservation reservation(rcp);
          // The inner try ties a refusal to its own handle and lets the remaining handles be
          // checked; the outer one would end the whole answer.
          try {
            validateUndefineOnNode(*rcp, r.options);
          } catch (...) {
            RMErrorPtr refused = RMMapExceptionToError(std::current_exception());
            static_cast<RMUndefineResourcesResponse &>(response).undefineResourcesResponse(&h, refused.get());
          }
        }
        break;
      case RMRequestKind::SetAttributeValues:
        // Only the first handle is looked at. With no handle, or one not found here, the answer
        // completes without an error.
        if (RMAgRcp *rcp = r.handles.empty() ? nullptr : agentRcp(r.handles[0])) {
          RMRcpReservation reservation(rcp);
          rcp->validateSetResourceParmsOnNode(r.values.data(), r.values.count());
        }
        break;
      default:
        response.errorResponse(RMCommonError(RM_ERR_NOT_SUPPORTED).get());
        return;
    }
  } catch (...) {
    // No responseComplete follows an errorResponse, here or in defineResource, so this path must
    // return.
    response.errorResponse(RMMapExceptionToError(std::current_exception()).get());
    return;
  }
  response.responseComplete();
}

RMRequest RMAgRccp::questionOf(RMRequestKind kind) const {
  RMRequest question;
  question.kind = kind;
  question.className = getClassName();
  // The client and options of the request being served go along, so that the asked node judges the
  // question on behalf of the original client. Outside a request they keep their defaults.
  if (const RMRequest *current = RMRequestContext::current()) {
    question.client = current->client;
    question.options = current->options;
  }
  return question;
}

std::vector<RMAnswer> RMAgRccp::askNode(uint64_t node, RMRequest question) {
  RMRmcpGbl::CoordinationHold verUpd = holdVerUpd();
  return verUpd ? verUpd->ask(node, std::move(question)) : std::vector<RMAnswer>();
}

// Gives the first error among the node's answers, or null when there is none. The error is moved
// out, so the caller owns it after the list of answers is gone.
RMErrorPtr RMAgRccp::refusalOf(uint64_t node, RMRequest question) {
  for (RMAnswer &a : askNode(node, std::move(question)))
    if (a.error) return std::move(a.error);
  return nullptr;
}

zv_resource_handle_t RMAgRccp::newHandle(uint64_t node) {
  zv_resource_handle_t handle;
  makeResourceHandles(rmcpGbl_->getNodeNumber(), node != 0, 1, &handle);
  // For a fixed resource the handle is made again with the target node in place of this one, so
  // that nodeOfHandle later gives that node back. The last two 32-bit words of the first handle
  // are kept as one 64-bit number: 1 and 5 become 0x100000005.
  if (node != 0) cu_make_rsrc_hndl_1(getClassId(), 1, node, (uint64_t{handle.id[2]} << 32) | handle.id[3], &handle);
  return handle;
}

std::vector<std::pair<zv_resource_handle_t, RMAttrList>> RMAgRccp::constituentRows(
    const zv_resource_handle_t &aggregate, const rm_attribute_value_t *values, uint32_t count) {
  std::vector<std::pair<zv_resource_handle_t, RMAttrList>> rows;
  const int32_t aggregateId = resourceAttrId("AggregateResource");
  const int32_t typeId = resourceAttrId("ResourceType");
  const int32_t nodesId = resourceAttrId("NodeIDs");
  // A class that lacks one of these three attributes has no constituents, so even a floating
  // resource gets just its own row.
  if (aggregateId < 0 || typeId < 0 || nodesId < 0) return rows;
  std::vector<uint64_t> nodes = placementOf(*this, values, count).nodes;
  std::sort(nodes.begin(), nodes.end());
  // unique drops only neighbours, so the list must be sorted first. NodeIDs {5, 3, 5, 0} ends as
  // one row for node 3 and one for node 5, with the 0 skipped in the loop.
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  for (uint64_t node : nodes) {
    if (node == 0) continue;
    RMAttrList given;
    // A constituent inherits every value given for the aggregate except the three that are set
    // below: type 0 for fixed, its single node, and the handle of its aggregate.
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t id = values[i].attribute_id;
      if (id != typeId && id != nodesId && id != aggregateId) given.add(id, values[i].data_type, values[i].value);
    }
    zv_value_t v{};
    v.u32 = 0;
    given.add(typeId, ZV_UINT32, v);
    given.addU64Array(nodesId, {node});
    v.handle = const_cast<zv_resource_handle_t *>(&aggregate);
    given.add(aggregateId, ZV_RSRC_HANDLE_PTR, v);
    zv_resource_handle_t handle = newHandle(node);
    rows.emplace_back(handle, newRowValues(handle, given.data(), given.count()));
  }
  return rows;
}

// The enumeration takes a plain callback and a void pointer, so the lambda cannot capture and
// reaches its state through Search. Handles are copied into the result, so the list does not
// depend on the objects visited.
std::vector<zv_resource_handle_t> RMAgRccp::constituentsOf(const zv_resource_handle_t &aggregate) {
  struct Search {
    const zv_resource_handle_t &aggregate;
    std::vector<zv_resource_handle_t> found;
  } search{aggregate, {}};
  enumerateRcps(
      [](RMRcp *rcp, void *arg) {
        auto &s = *static_cast<Search *>(arg);
        auto *agent = dynamic_cast<RMAgRcp *>(rcp);
        if (agent && cu_rsrcs_are_same_1(agent->getAggregate(), &s.aggregate))
          s.found.push_back(*rcp->getResourceHandle());
        return 1;
      },
      &search);
  return search.found;
}

// Nothing is written until each check has passed, so a refused define leaves no row behind. The
// order matters: values are judged before leadership, so any member refuses a bad one without a
// redirect, and verUpd may be used freely only after answerAwayFromLeader has returned false.
void RMAgRccp::defineResource(RMDefineResourceResponse *response, uint32_t options, const rm_attribute_value_t *values,
                              uint32_t count) {
  if (answerWithoutQuorum(response)) return;
  if (RMErrorPtr refused = refusalOfValues(values, count)) {
    response->errorResponse(refused.get());
    return;
  }
  RMRmcpGbl::CoordinationHold verUpd = holdVerUpd();
  if (servesNodeAlone(verUpd)) return RMRccp::defineResource(response, options, values, count);
  if (answerAwayFromLeader(verUpd, response)) return;
  if (!checkDefineValues(response, values, count)) {
    response->responseComplete();
    return;
  }
  // No result is looked at here, so an override can stop the define only by throwing.
  validateDefineParms(values, count);
  const Placement placement = placementOf(*this, values, count);
  const zv_resource_handle_t handle = newHandle(placement.fixedNode());
  RMAttrList row = newRowValues(handle, values, count);
  std::vector<std::pair<zv_resource_handle_t, RMAttrList>> constituents;
  if (placement.floating) constituents = constituentRows(handle, values, count);
  // The node of the fixed resource, or of each constituent, checks its row first.
  std::vector<std::pair<uint64_t, const RMAttrList *>> checks;
  // checks points into row and constituents, so neither may be changed or grown until the
  // questions have been asked.
  if (placement.fixedNode() != 0) checks.emplace_back(placement.fixedNode(), &row);
  for (const auto &[h, values] : constituents) checks.emplace_back(nodeOfHandle(h), &values);
  if (checksOnEveryMember()) {
    for (uint64_t member : verUpd->memberNodeIds()) {
      // A node that already checks a row is not asked twice. For a floating resource on nodes 1
      // and 2 in a group of 1, 2 and 3, the first two check their constituents and node 3 checks
      // the aggregate's row.
      const bool asked = std::any_of(checks.begin(), checks.end(), [&](const auto &c) { return c.first == member; });
      if (!asked) checks.emplace_back(member, &row);
    }
  }
  for (const auto &[node, values] : checks) {
    RMRequest question = questionOf(RMRequestKind::DefineResource);
    question.values = *values;
    // One refusal ends the whole define, even when other nodes have already agreed.
    if (RMErrorPtr refused = refusalOf(node, std::move(question))) {
      response->errorResponse(refused.get());
      return;
    }
  }
  uint32_t classNumber = verUpd->classNumberOf(getClassDef());
  // The resource and its constituents go into the same update, so that no member gets an aggregate
  // without its parts.
  verUpd->replicate([&](RMVerUpd &u) {
    u.addResource(classNumber, &handle, row.data(), row.count());
    for (auto &[h, values] : constituents) u.addResource(classNumber, &h, values.data(), values.count());
  });
  response->defineResourceResponse(&handle, nullptr);
  response->responseComplete();
  int32_t defined = 0;
  reportDynAttributeValues(&defined, 1, nullptr);
}

// Unlike a define, this can succeed in part: each handle gets its own result, and a refused
// resource does not hold back the others.
void RMAgRccp::undefineResources(RMUndefineResourcesResponse *response, uint32_t options,
                                 const zv_resource_handle_t *handles, uint32_t count) {
  if (answerWithoutQuorum(response)) return;
  RMRmcpGbl::CoordinationHold verUpd = holdVerUpd();
  if (servesNodeAlone(verUpd)) return RMRccp::undefineResources(response, options, handles, count);
  if (answerAwayFromLeader(verUpd, response)) return;
  std::vector<zv_resource_handle_t> known, removed;
  for (uint32_t i = 0; i < count; ++i) {
    if (findRcpByHandle(&handles[i])) {
      known.push_back(handles[i]);
    } else {
      response->undefineResourcesResponse(&handles[i], RMCommonError(RM_ERR_UNKNOWN_HANDLE).get());
    }
  }
  // Each resource goes with its constituents; the nodes of the fixed ones check them first.
  std::vector<std::vector<zv_resource_handle_t>> groups;
  // One question for each node gathers all its handles. With an aggregate on nodes 1 and 2 and a
  // fixed resource on node 2, node 1 is asked about one handle and node 2 about two.
  std::map<uint64_t, RMRequest> questions;
  for (const zv_resource_handle_t &h : known) {
    std::vector<zv_resource_handle_t> &group = groups.emplace_back(constituentsOf(h));
    group.push_back(h);
    for (const zv_resource_handle_t &member : group) {
      const uint64_t node = nodeOfHandle(member);
      if (node == 0) continue;
      // try_emplace leaves an existing question alone, so it is set up once and later members only
      // add their handles.
      auto [at, added] = questions.try_emplace(node);
      if (added) at->second = questionOf(RMRequestKind::UndefineResources);
      at->second.handles.push_back(member);
    }
  }
  std::map<RMHandleKey, RMErrorPtr> refusals;
  for (auto &[node, question] : questions) {
    for (RMAnswer &a : askNode(node, std::move(question))) {
      // Keyed by handle, so that a refusal finds its way back to the group it belongs to. The
      // first error for a handle is kept.
      if (a.error) refusals.try_emplace(RMKeyOf(a.handle), std::move(a.error));
    }
  }
  std::vector<zv_resource_handle_t> passed;
  for (size_t i = 0; i < known.size(); ++i) {
    const RMErrorPtr *refused = nullptr;
    // One refused member keeps its whole group: if node 2 refuses its constituent, the aggregate
    // and the constituent on node 1 stay as well, and the client gets that error for the handle it
    // named.
    for (const zv_resource_handle_t &member : groups[i]) {
      auto found = refusals.find(RMKeyOf(member));
      if (!refused && found != refusals.end()) refused = &found->second;
    }
    if (refused) {
      response->undefineResourcesResponse(&known[i], refused->get());
      continue;
    }
    passed.push_back(known[i]);
    for (const zv_resource_handle_t &member : groups[i]) {
      // A client may name an aggregate and one of its constituents in the same request. The
      // constituent is then in two groups but must be deleted only once.
      const bool listed = std::any_of(removed.begin(), removed.end(),
                                      [&](const zv_resource_handle_t &r) { return cu_rsrcs_are_same_1(&r, &member); });
      if (!listed) removed.push_back(member);
    }
  }
  // Each group holds at least the named handle itself, so removed is empty exactly when passed is,
  // and then no update is made.
  if (!removed.empty()) {
    uint32_t classNumber = verUpd->classNumberOf(getClassDef());
    verUpd->replicate([&](RMVerUpd &u) {
      for (const zv_resource_handle_t &h : removed) u.delResource(classNumber, &h);
    });
    for (const zv_resource_handle_t &h : passed) response->undefineResourcesResponse(&h, nullptr);
  }
  response->responseComplete();
  if (removed.empty()) return;
  // The notification lists all deleted rows, including constituents the client did not name, and
  // goes out only after the rows are gone and the response is complete.
  notifyResourcesUndefined(removed.data(), static_cast<uint32_t>(removed.size()));
  int32_t undefined = 1;
  reportDynAttributeValues(&undefined, 1, nullptr);
}

// Passed on from whichever node received it; no quorum or leader test is made here, so an override
// of invokeCoordinationAction that needs one must make it.
void RMAgRccp::invokeClassAction(RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input) {
  invokeCoordinationAction(response, actionId, input);
}

// By default every action is unknown. Unlike errorResponse, actionErrorResponse is followed by
// responseComplete.
void RMAgRccp::invokeCoordinationAction(RMActionResponse *response, int32_t, const zv_structured_data_t *) {
  response->actionErrorResponse(RMCommonError(RM_ERR_UNKNOWN_ACTION).get());
  response->responseComplete();
}

void RMAgRccp::critRsrcChangedState(RMAgRcp *rcp, uint32_t fromState, uint32_t toState) {
  RMNotification n;
  n.kind = RMNotificationKind::CriticalResourceState;
  n.className = getClassName();
  n.handles.push_back(*rcp->getResourceHandle());
  zv_value_t from{}, to{};
  from.u32 = fromState;
  to.u32 = toState;
  // Receivers tell the two states apart by id: 0 carries the old state and 1 the new one.
  n.values.add(0, ZV_UINT32, from);
  n.values.add(1, ZV_UINT32, to);
  rmcpGbl_->notify(n);
}

}  // namespace dorv_rmf2v
