/*
 * Carries out attribute changes and the online, offline and reset requests of one resource. A
 * change passes the checks made here, then those of the nodes it concerns, and is replicated only
 * if none refused. An operation runs on the resource's own node, and its response is parked in
 * operation_ until opComplete takes it out, which may be long after the request returned. The
 * state fields are atomics and need no lock, while operation_ is touched only under
 * operationMutex_.
 */
#include "platform/rmf/RMAgRcp.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/rmf/RMAgRccp.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRmcpGbl.h"

namespace dorv_rmf2v {

RMAgRcp::RMAgRcp(const zv_resource_handle_t *handle, RMAgRccp *rccp, uint64_t nodeId,
                 const zv_resource_handle_t *aggregate, uint32_t type, uint32_t, uint32_t variety)
    : RMRcp(handle, rccp, variety), nodeId_(nodeId), hasAggregate_(aggregate != nullptr), type_(type) {
  if (aggregate) aggregate_ = *aggregate;
}

// Answers an operation that is still running, so that its client does not wait forever; without
// one, opComplete returns -1 and nothing happens.
RMAgRcp::~RMAgRcp() {
  RMErrorPtr gone = RMCommonError(RM_ERR_RM_GONE);
  opComplete(gone.get());
}

RMAgRccp *RMAgRcp::getAgRccp() const { return static_cast<RMAgRccp *>(getRccp()); }

void RMAgRcp::deleteRcp() { deleted_.store(true); }

bool RMAgRcp::isLocal() {
  return cu_rsrc_is_fixed_1(getResourceHandle()) && nodeId_ == getRmcp()->getNodeId();
}

// 0 means "run it here": it is the answer for a floating resource as well as for a fixed one of
// this node.
uint64_t RMAgRcp::getTargetNodeId() {
  if (!cu_rsrc_is_fixed_1(getResourceHandle()) || nodeId_ == getRmcp()->getNodeId()) return 0;
  return nodeId_;
}

bool RMAgRcp::isCritical() const {
  return protectionMode_.load() != 0 && opState_.load() == WQT_OPSTATE_ONLINE;
}

namespace {
// The id of a dynamic attribute is its position in the class definition's table; -1 when the class
// has no definition or no attribute of that name.
int32_t dynamicIdOf(const RMRccp &rccp, const char *name) {
  const dorv_rmf::RMClassDef *def = rccp.getClassDef();
  for (uint32_t i = 0; def && i < def->dynResAttrCount; ++i) {
    if (std::strcmp(def->pDynResAttrs[i].pName, name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}
}  // namespace

void RMAgRcp::setOpState(uint32_t state) {
  // The exchange compares and stores in one step, so of two threads that set the same new state
  // only one goes on to report it.
  if (opState_.exchange(state) == state) return;
  int32_t id = dynamicIdOf(*getRccp(), "OpState");
  if (id >= 0 && testMonitoringFlag(id)) reportDynAttributeValues(&id, 1, nullptr);
}

void RMAgRcp::startMonitoringComplete(int32_t id, const cu_error_t *error) {
  if (!error && testMonitoringFlag(id)) reportDynAttributeValues(&id, 1, nullptr);
}

void RMAgRcp::stopMonitoringComplete(int32_t) {}

void RMAgRcp::setAttributeValues(RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                                 uint32_t count) {
  RMAgRccp *rccp = getAgRccp();
  if (rccp->answerWithoutQuorum(response)) return;
  if (RMErrorPtr refused = rccp->refusalOfValues(values, count)) {
    response->errorResponse(refused.get());
    return;
  }
  // Held until the method returns, because verUpd is used for the questions and for the
  // replication below.
  RMRmcpGbl::CoordinationHold verUpd = rccp->holdVerUpd();
  if (RMAgRccp::servesNodeAlone(verUpd)) return RMRcp::setAttributeValues(response, values, count);
  if (rccp->answerAwayFromLeader(verUpd, response)) return;
  const dorv_rmf::RMClassDef *def = rccp->getClassDef();
  RMAttrList accepted =
      rccp->checkSetValues(response, values, count, def->pPersResAttrs, def->persResAttrCount, getResourceVariety());
  if (!accepted.empty()) {
    validateSetResourceParms(accepted.data(), accepted.count());
    // A floating resource's constituents take its changes, but keep their nodes.
    const int32_t nodesId = rccp->resourceAttrId("NodeIDs");
    RMAttrList inherited;
    // A change of NodeIDs and one other attribute hands down just the other one; a change of
    // NodeIDs alone leaves the list empty, and then no constituent is looked up, asked or changed.
    for (uint32_t i = 0; i < accepted.count(); ++i)
      if (accepted[i].attribute_id != nodesId)
        inherited.add(accepted[i].attribute_id, accepted[i].data_type, accepted[i].value);
    const std::vector<zv_resource_handle_t> constituents =
        inherited.empty() ? std::vector<zv_resource_handle_t>() : rccp->constituentsOf(*getResourceHandle());
    // The resource's node, or each constituent's, checks the change first.
    std::vector<std::pair<uint64_t, RMRequest>> questions;
    auto ask = [&](uint64_t node, const zv_resource_handle_t &h, const RMAttrList &values) {
      RMRequest question = rccp->questionOf(RMRequestKind::SetAttributeValues);
      question.handles = {h};
      question.values = values;
      questions.emplace_back(node, std::move(question));
    };
    // A floating resource has no node of its own to ask; it is checked through its constituents
    // and, where the class wants it, by every member.
    if (cu_rsrc_is_fixed_1(getResourceHandle())) ask(nodeId_, *getResourceHandle(), accepted);
    for (const zv_resource_handle_t &c : constituents) {
      uint64_t node = 0;
      if (cu_get_resource_node_id_1(&c, &node) == 0) ask(node, c, inherited);
    }
    if (rccp->checksOnEveryMember()) {
      for (uint64_t member : verUpd->memberNodeIds()) {
        // A member asked already about its own row is not asked again. With members 1, 2 and 3 and
        // constituents on 1 and 2, only 3 gets the floating resource's own row.
        const bool asked = std::any_of(questions.begin(), questions.end(), [&](const auto &q) { return q.first == member; });
        if (!asked) ask(member, *getResourceHandle(), accepted);
      }
    }
    // The nodes are asked one after the other and the first refusal ends the request, while
    // nothing has been replicated yet.
    for (auto &[node, question] : questions) {
      if (RMErrorPtr refused = rccp->refusalOf(node, std::move(question))) {
        response->errorResponse(refused.get());
        return;
      }
    }
    uint32_t classNumber = verUpd->classNumberOf(def);
    // The resource and its constituents go into one buffer, so each node applies them together.
    // replicate throws when the change was not committed, so the attributes below are answered as
    // changed only after it succeeded.
    verUpd->replicate([&](RMVerUpd &u) {
      u.chgResource(classNumber, getResourceHandle(), accepted.data(), accepted.count());
      for (const zv_resource_handle_t &c : constituents)
        u.chgResource(classNumber, &c, inherited.data(), inherited.count());
    });
    for (uint32_t i = 0; i < accepted.count(); ++i) response->attributeIdResponse(accepted[i].attribute_id, nullptr);
  }
  response->responseComplete();
}

void RMAgRcp::validateSetResourceParmsOnNode(const rm_attribute_value_t *, uint32_t) {}

void RMAgRcp::runOperation(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count,
                           Operation operation) {
  // A target other than 0 is the node of another node's fixed resource. With a coordination object
  // the redirect goes only to a member of the group, since no other node could run the operation.
  if (uint64_t target = getTargetNodeId()) {
    RMRmcpGbl::CoordinationHold verUpd = getAgRccp()->holdVerUpd();
    if (verUpd && !verUpd->isMember(target)) {
      // Its node is down, or runs no manager of the class now.
      RMRmcpGbl *rmcp = getAgRccp()->getRmcpGbl();
      const bool up = rmcp->isNodeUp(rmcp->lookupNodeNumber(target));
      response->errorResponse(RMCommonError(up ? RM_ERR_CLASS_NOT_SERVED : RM_ERR_NODE_DOWN).get());
    } else {
      response->redirectResponse(target);
    }
    return;
  }
  {
    // One operation runs at a time; a second one is refused while the first has not completed. The
    // lock ends before the operation is called, because doOnline and its like may call opComplete
    // on this same thread, which takes operationMutex_ too.
    dorv_base::MutexLock lock(operationMutex_);
    if (operation_) {
      response->errorResponse(RMCommonError(RM_ERR_RM_NOT_READY).get());
      return;
    }
    operation_ = response->hold<RMSimpleResponse>();
  }
  // An operation that throws ends with its error, so that the next one is not refused as
  // still running; one that completed before it threw has answered already.
  try {
    (this->*operation)(handles, count);
  } catch (...) {
    RMErrorPtr error = RMMapExceptionToError(std::current_exception());
    opComplete(error.get());
  }
}

void RMAgRcp::online(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count) {
  runOperation(response, handles, count, &RMAgRcp::doOnline);
}

void RMAgRcp::offline(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count) {
  runOperation(response, handles, count, &RMAgRcp::doOffline);
}

void RMAgRcp::reset(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count) {
  runOperation(response, handles, count, &RMAgRcp::doReset);
}

void RMAgRcp::doOnline(const zv_resource_handle_t *, uint32_t) { opComplete(nullptr); }
void RMAgRcp::doOffline(const zv_resource_handle_t *, uint32_t) { opComplete(nullptr); }
void RMAgRcp::doReset(const zv_resource_handle_t *, uint32_t) { opComplete(nullptr); }

// The swap under the lock lets exactly one caller get the response, so a late or repeated
// completion finds none and returns -1. The answer is sent without the lock, and by then the next
// operation may already start.
int RMAgRcp::opComplete(const cu_error_t *error) {
  std::shared_ptr<RMSimpleResponse> response;
  {
    dorv_base::MutexLock lock(operationMutex_);
    response.swap(operation_);
  }
  if (!response) return -1;
  response->simpleResponse(error);
  response->responseComplete();
  return 0;
}

}  // namespace dorv_rmf2v
