// What the central object passes on to the peer group's provider and the host-membership
// subscriber about nodes.
#include "daemon/core/OmbrelTrace.h"
#include "daemon/core/TOLVA.h"
#include "daemon/model/Node.h"

void TOLVA::nodeJoin(Node *node) { traceInfo(1, "TOLVA::nodeJoin() node %u", node ? node->getNodeNum() : 0); }

void TOLVA::nodeLeave(Node *node) { traceInfo(1, "TOLVA::nodeLeave() node %u", node ? node->getNodeNum() : 0); }

void TOLVA::providerUnRegister(uint32_t nodeNum) {
  if (Provider *member = its_groupMember.load()) member->UnRegister(nodeNum);
}

void TOLVA::subscriberNodeUnRegister(uint32_t nodeNum) {
  traceInfo(2, "TOLVA::subscriberNodeUnRegister() node %u", nodeNum);
}
