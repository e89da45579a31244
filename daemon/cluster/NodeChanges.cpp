/*
 * Makes the daemon's own equivalency of peer nodes and releases it, taking the members out before
 * the object goes.
 */
#include "daemon/cluster/internal/NodeChanges.h"

#include <memory>

#include "daemon/model/Equivalency.h"

Equivalency *makeDefaultNodeList(ModelHost &host) {
  auto *list = new Equivalency(host, nullptr, "defaultNodeList", "VEK.PeerNode", nullptr, ANY, 1, nullptr, nullptr);
  list->setTOLVAObj(true);
  return list;
}

void releaseDefaultNodeList(Equivalency *list) {
  // The list is a separate one owned here, so members can be removed while it is walked.
  if (std::unique_ptr<ResList> members{list->getPtr(MBRS, false, false)})
    for (ResBase *member : *members) list->updMbr(CHG_DELETE, member, false, true);
  list->deleteSelf();
}
