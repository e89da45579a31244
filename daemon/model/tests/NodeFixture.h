#pragma once
// A central object with the node class known, its default node equivalency and nodes of
// that class, for the tests of node changes and equivalencies. A world of its own can be
// made beside a test's (its objects are its own; gpTOLVA names the first).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/Node.h"
#include "daemon/peer/UpdCtl.h"

class NodeWorld {
 public:
  static constexpr wqt_resource_class_id_t NODE_CLASS_ID = 0x21;

  NodeWorld() {
    if (gpTOLVA == nullptr) gpTOLVA = &central;
    central.mapInsert(NODE_CLASS_ID, &nodeClass);
    central.mapInsert("VEK.PeerNode", &nodeClass);
    defaultNodes = nodeEquivalency("defaultNodeList", nullptr);
    defaultNodes->setTOLVAObj(true);
    central.setDefaultEqu(defaultNodes);
  }
  virtual ~NodeWorld() {
    central.setDefaultEqu(nullptr);
    release(defaultNodes);
    for (ResBase *node : central.snapshot(LISTNODE)) node->deleteSelf();
    if (gpTOLVA != &central) return;
    gpUpdCtl = nullptr;
    gpTOLVA = nullptr;
  }

  Equivalency *nodeEquivalency(const char *name, const char *selectString, uint32_t minimum = 1) {
    return new Equivalency(central.modelHost(), nullptr, name, "VEK.PeerNode", selectString, ANY, minimum, nullptr, nullptr);
  }
  // Lets the equivalency's members go, then the equivalency itself.
  static void release(Equivalency *equivalency) {
    if (std::unique_ptr<ResList> members{equivalency->getPtr(MBRS, false, false)})
      for (ResBase *member : *members) equivalency->updMbr(CHG_DELETE, member, false, true);
    equivalency->deleteSelf();
  }
  static zv_resource_handle_t handleOf(uint32_t number, wqt_resource_class_id_t classId = NODE_CLASS_ID) {
    zv_resource_handle_t handle{};
    cu_make_rsrc_hndl_1(classId, 0, 0, number, &handle);
    return handle;
  }
  Node *newNode(uint32_t number, wqt_resource_class_id_t classId = NODE_CLASS_ID) {
    const zv_resource_handle_t handle = handleOf(number, classId);
    return new Node(central.modelHost(), ("node" + std::to_string(number)).c_str(), number, 0x100 + number, &handle, nullptr);
  }
  // Peer-domain changes of a node.
  static void domain(Node *node, chgd_t chg) { node->WQTUpd(chg, static_cast<Equivalency *>(nullptr)); }
  static bool memberOf(ResBase *object, Equivalency *equivalency) {
    return equivalency->findMbrByRH(object->getRsrcHndl()) == object;
  }
  static bool listsEquivalency(ResBase *object, ObjChg_t list, ResBase *equivalency) {
    std::unique_ptr<ResList> copy(object->getPtr(list, false, false));
    return copy != nullptr && std::find(copy->begin(), copy->end(), equivalency) != copy->end();
  }
  bool inNodeList(Node *node) {
    for (ResBase *object : central.snapshot(LISTNODE))
      if (object == node) return true;
    return false;
  }

  TOLVA central;
  ClassInfo nodeClass{NODE_CLASS_ID, 0, "VEK.PeerNode", &central.directory()};
  Equivalency *defaultNodes = nullptr;
};

class NodeFixture : public ::testing::Test, public NodeWorld {};
