#pragma once
// The nodes' class of a central object and its default node equivalency, as the start-up's
// reading of the cluster makes them, for tests and benchmarks that verify groups.
#include "daemon/core/TOLVA.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/model/Equivalency.h"

// Maps `nodeClass` (of id `classId`) as VEK.PeerNode and sets the default node equivalency,
// which the caller deletes (deleteSelf) after setting it back to none.
inline Equivalency *makeDefaultNodes(TOLVA &central, ClassInfo &nodeClass, wqt_resource_class_id_t classId) {
  central.mapInsert(classId, &nodeClass);
  central.mapInsert("VEK.PeerNode", &nodeClass);
  central.setTOLVAclass(LISTNODE, classId);
  auto *nodes = new Equivalency(central.modelHost(), nullptr, "defaultNodeList", "VEK.PeerNode", nullptr, ANY, 1,
                                nullptr, nullptr);
  nodes->setTOLVAObj(true);
  central.setDefaultEqu(nodes);
  return nodes;
}
