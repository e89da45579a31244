#include "daemon/cluster/NodeChanges.h"

#include "daemon/core/OmbrelTrace.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResBase.h"

OffRoadHook hookNodeWQTUpd("Node::WQTUpd");

namespace {
constexpr const char *NODE_CLASS = "VEK.PeerNode";
}

ResBase *makeDefaultNodeList() {
  auto *list = new ResBase();
  list->setKind(EQUIVALENCY);
  list->setName("defaultNodeList");
  list->EquMbrClass = const_cast<char *>(NODE_CLASS);  // not owned by the object
  list->setRsrcPolicy(ANYPOLICY);
  list->setTOLVAObj(true);
  list->setValid(true, false);
  return list;
}

void releaseDefaultNodeList(ResBase *list) {
  if (ResList *members = list->getMembers()) {
    for (ResBase *member : *members) list->rmvMember(member);
    delete members;
  }
  list->deleteSelf();
}

void reportNodeChange(Node *node, chgd_t change, ResBase *equivalency) {
  hookNodeWQTUpd.call(node, change);
  if (equivalency == nullptr || node == nullptr) return;
  const bool member = equivalency->findMbrByRH(node->getRsrcHndl()) != nullptr;
  if (change == CHG_ADD && !member) {
    equivalency->addMember(node);
  } else if (change != CHG_ADD && member) {
    equivalency->rmvMember(node);
  }
  traceInfo(2, "reportNodeChange() node %u change %d members %u", node->getNodeNum(), change,
            equivalency->getMemberCnt());
}
