// What the central object passes on to the peer group's provider and the host-membership
// subscriber about nodes.
#include "daemon/core/TOLVA.h"
#include "daemon/model/Node.h"
#include "daemon/peer/Group.h"
#include "daemon/peer/PeerProtocol.h"
#include "daemon/support/OmbrelTrace.h"

void TOLVA::nodeJoin(Node *node) {
  traceInfo(1, "TOLVA::nodeJoin() node %u", node ? node->getNodeNum() : 0);
  if (its_Protocol) its_Protocol->nodeJoin();
}

void TOLVA::nodeLeave(Node *node) {
  traceInfo(1, "TOLVA::nodeLeave() node %u", node ? node->getNodeNum() : 0);
  if (its_Protocol) its_Protocol->nodeLeave();
}

void TOLVA::providerUnRegister(uint32_t nodeNum) {
  if (Provider *member = its_groupMember.load()) member->UnRegister(nodeNum);
}

void TOLVA::subscriberNodeUnRegister(uint32_t nodeNum) {
  if (gpGroup && gpGroup->getSubscriber()) gpGroup->getSubscriber()->nodeUnRegister(nodeNum);
}
