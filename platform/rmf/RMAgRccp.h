#pragma once
// The class control point of an agent resource manager. Definitions, removals and
// attribute changes run on the leader of the class's coordination group: another node
// redirects them there, and the leader replicates each change to every node's registry
// (RMAgVerUpd), where the framework creates, changes and deletes the resource control
// points. The framework's checks of the class definition (ids, types, invalid-at-define
// and required attributes, read-only attributes) come before validateDefineParms and
// validateSetResourceParms.
//
// What only a resource's own node can tell (whether its users and commands exist there,
// its state) is checked there before the leader replicates a change: the leader asks the
// node of each fixed resource (or constituent) a define, change or undefine concerns
// (RMAgVerUpd::ask), which runs validateDefineOnNode, validateUndefineOnNode or
// RMAgRcp::validateSetResourceParmsOnNode; a refusal there refuses the request and nothing
// replicates. A node that is not a member of the class's group runs no manager of the
// class and is not asked.
//
// A floating resource of a class with an AggregateResource attribute has constituents:
// one fixed resource on each node of its NodeIDs, defined with it and with its values,
// whose AggregateResource is the floating resource. Its changes (but for NodeIDs) reach
// its constituents, and its removal removes them.
//
// A define, change or undefine is refused at once (RM_ERR_NO_QUORUM) on a node whose side
// of the peer domain has no quorum, and its coordination group commits it only where the
// change may be made (RMAgVerUpd). Node ids in NodeIDs must name nodes of the domain, and a
// Name must not be empty. A resource's node that runs no manager of the class (it is not a
// member of the group) is not asked: its resources are defined, changed and undefined
// unchecked by it, and its manager takes them with the group's configuration when it
// starts.
//
// A subclass calls createRCPs() at the end of its constructor, once its createRCP can
// run. A class that never had a coordination object serves its node alone.
#include <mutex>
#include <vector>

#include "platform/rmf/RMRccp.h"
#include "platform/rmf/RMRmcpGbl.h"

namespace dorv_rmf2v {

class RMAgRcp;
class RMAgVerUpd;

class RMAgRccp : public RMRccp {
 public:
  RMAgRccp(const dorv_rmf::RMClassDef *classDef, RMRmcpGbl *rmcp, uint32_t flags);

  void defineResource(RMDefineResourceResponse *response, uint32_t options, const rm_attribute_value_t *values,
                      uint32_t count) override;
  void undefineResources(RMUndefineResourcesResponse *response, uint32_t options, const zv_resource_handle_t *handles,
                         uint32_t count) override;
  void invokeClassAction(RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input) override;
  // The class action of the coordination of a domain change; the default answers
  // RM_ERR_UNKNOWN_ACTION.
  virtual void invokeCoordinationAction(RMActionResponse *response, int32_t actionId,
                                        const zv_structured_data_t *input);

  // The checks of the resource's node, run there (see above). `values`: the row of a new
  // fixed resource or constituent of this node; `options`: the undefine's. Each throws
  // dorv_base::CErrorException to refuse; the defaults accept.
  virtual void validateDefineOnNode(const rm_attribute_value_t *values, uint32_t count);
  virtual void validateUndefineOnNode(RMAgRcp &rcp, uint32_t options);
  // Whether every member of the class's group runs those checks of a define or change, not
  // only the nodes of its resources: for rules each node decides about itself. The other
  // members check the row of the resource defined (a floating one's own) or changed.
  virtual bool checksOnEveryMember() const { return false; }
  // Runs those checks for a request of the leader; answers their refusals.
  void checkRequest(const RMRequest &request, RMResponse &response) override;

  // On the leader: the first refusal of node `node` of `question` (a define, change or
  // undefine of this class, asked as a check), or null.
  RMErrorPtr refusalOf(uint64_t node, RMRequest question);
  // The answers of node `node` to `question`.
  std::vector<RMAnswer> askNode(uint64_t node, RMRequest question);
  // A question of the kind for this class, from the client of the current request.
  RMRequest questionOf(RMRequestKind kind) const;

  RMRmcpGbl *getRmcpGbl() const { return rmcpGbl_; }
  RMAgVerUpd *getVerUpd();
  // The class's coordination object held for the request that runs: its destruction
  // waits until the request let it go.
  RMRmcpGbl::CoordinationHold holdVerUpd();
  uint32_t getFlags() const { return flags_; }

  // A critical resource changed its state outside a request (for example removed while
  // online): the framework tells the clients.
  void critRsrcChangedState(RMAgRcp *rcp, uint32_t fromState, uint32_t toState);

  std::unique_lock<std::recursive_mutex> lockRccp() { return std::unique_lock<std::recursive_mutex>(lock_); }

  // Whether a define, change or undefine runs on this node alone: the class never had a
  // coordination object. Once it had one that ended, such a request is refused instead
  // (by answerAwayFromLeader), so that no change reaches this node's registry alone.
  static bool servesNodeAlone(const RMRmcpGbl::CoordinationHold &verUpd) { return !verUpd && !verUpd.ended(); }
  // Answers a request that the leader of the class's coordination `verUpd` must run,
  // when this node cannot: redirected to the leader when another node leads;
  // RM_ERR_RM_NOT_READY when there is no leader yet or the coordination ended. True when
  // it answered.
  bool answerAwayFromLeader(const RMRmcpGbl::CoordinationHold &verUpd, RMResponse *response);
  // The refusal of values of a define or change that the framework checks for every agent
  // class (node ids of NodeIDs, an empty Name), or null.
  RMErrorPtr refusalOfValues(const rm_attribute_value_t *values, uint32_t count);

  // The resources whose aggregate is `aggregate`.
  std::vector<zv_resource_handle_t> constituentsOf(const zv_resource_handle_t &aggregate);

 private:
  // A new handle unique in the cluster: fixed to `node`, or floating for 0.
  zv_resource_handle_t newHandle(uint64_t node);
  // The rows of the constituents a define of the floating resource `aggregate` makes.
  std::vector<std::pair<zv_resource_handle_t, RMAttrList>> constituentRows(const zv_resource_handle_t &aggregate,
                                                                            const rm_attribute_value_t *values,
                                                                            uint32_t count);

  RMRmcpGbl *rmcpGbl_;
  uint32_t flags_;
  std::recursive_mutex lock_;
};

}  // namespace dorv_rmf2v
