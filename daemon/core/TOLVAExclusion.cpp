// The control class's excluded nodes as the central object applies them to the nodes, and
// the nodes whose exclusion is complete.
#include <algorithm>

#include "daemon/core/TOLVA.h"
#include "daemon/model/Node.h"

void TOLVA::markNodeExcluded() {
  std::vector<Node *> excluded;
  for (const zv_resource_handle_t &handle : getExcludedNodes()) {
    if (auto *node = static_cast<Node *>(findRsrcByRH(LISTNODE, &handle))) {
      node->setExcluded(true, false);
      excluded.push_back(node);
    }
  }
  std::sort(excluded.begin(), excluded.end());
  dorv_base::MutexLock lock(settingsLock);
  its_ExcludedList = std::move(excluded);
}

std::vector<Node *> TOLVA::getExcludedList() const {
  dorv_base::MutexLock lock(settingsLock);
  return its_ExcludedList;
}

std::vector<uint32_t> TOLVA::getExclusionComplete() {
  std::vector<uint32_t> out{0, 0};
  for (ResBase *object : snapshot(LISTNODE)) {
    auto *node = static_cast<Node *>(object);
    if (!node->getExclusionComplete()) continue;
    out.push_back(node->getNodeNum());
    out.push_back(0);
    ++out[0];
  }
  return out;
}
