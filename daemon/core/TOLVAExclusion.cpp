// The control class's excluded nodes as the central object applies them to the nodes.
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
  std::lock_guard<std::mutex> lock(settingsLock);
  its_ExcludedList = std::move(excluded);
}

std::vector<Node *> TOLVA::getExcludedList() const {
  std::lock_guard<std::mutex> lock(settingsLock);
  return its_ExcludedList;
}
