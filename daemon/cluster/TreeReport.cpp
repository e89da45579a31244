/*
 * Passes a non-empty list of trees to the engine queue if the host has one; otherwise drops a
 * reference on each tree and empties the list.
 */
#include "daemon/cluster/internal/TreeReport.h"

#include "daemon/model/EngineQueue.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ResBase.h"
#include "daemon/model/ResList.h"

void reportTrees(ModelHost &host, ResList &trees) {
  if (trees.empty()) return;
  if (EngineQueue *queue = host.engineQueue()) {
    queue->informKARV(trees, true);
    return;
  }
  for (ResBase *tree : trees) tree->decRef(false);
  trees.clear();
}
