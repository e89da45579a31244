/*
 * Fills a TOLVA with nodes and classes, then lets a benchmark grow the model in two steps:
 * discover creates Resource objects on the nodes and queues them, and resource takes them off that
 * queue in order and defines them in a group. tree combines this with nested groups and
 * relationships, so discover has to run first and find enough. Handles and names draw on one
 * shared counter. The global gpTOLVA points at this object's own TOLVA while it lives, so two
 * Configurations must not overlap.
 */
#pragma once
// A configuration for the daemon's benchmarks: a central object with eight nodes in its
// domain and ten member classes, each starting after the next one, and what is built in
// it through the create operations as the resource classes build them.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelBuilder.h"
#include "daemon/model/Node.h"
#include "daemon/support/DaemonGlobals.h"

namespace bench_daemon {

inline constexpr wqt_resource_class_id_t NODE_CLASS = 0x21, GROUP_CLASS = 0x10, MGDRSRC_CLASS = 0x11, EQU_CLASS = 0x12,
                                  REL_CLASS = 0x13, FIRST_CLASS = 0x40;
inline constexpr int CLASSES = 10, NODES = 8;

// A node of 0 means a handle bound to no node: handleOf(0x21, 3) passes 0, 0, 3 on, while
// handleOf(0x40, 9, 2) passes 1, 2, 9.
inline zv_resource_handle_t handleOf(wqt_resource_class_id_t classId, uint32_t serial, uint64_t node = 0) {
  zv_resource_handle_t h{};
  cu_make_rsrc_hndl_1(classId, node != 0 ? 1 : 0, node, serial, &h);
  return h;
}

class Configuration {
 public:
  Configuration() {
    gActiveTOLVA_VN = 0x01020007;
    gpTOLVA = &central;
    central.mapInsert(NODE_CLASS, &nodeClass);
    central.mapInsert("VEK.PeerNode", &nodeClass);
    defaultNodes = new Equivalency(central.modelHost(), nullptr, "defaultNodeList", "VEK.PeerNode", nullptr, ANY, 1,
                                   nullptr, nullptr);
    defaultNodes->setTOLVAObj(true);
    central.setDefaultEqu(defaultNodes);
    // Ids run from 0x40 for VEK.C0 to 0x49 for VEK.C9, and every class is entered under both its
    // id and its name.
    for (int i = 0; i < CLASSES; ++i) {
      const std::string name = "VEK.C" + std::to_string(i);
      classes.push_back(std::make_unique<ClassInfo>(FIRST_CLASS + i, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, name.c_str(),
                                                    &central.directory()));
      central.mapInsert(classes.back()->getClassId(), classes.back().get());
      central.mapInsert(classes.back()->getClsName(), classes.back().get());
    }
    // VEK.C0 names VEK.C1 and so on up to VEK.C8, which names VEK.C9; the last class gets no
    // sequence. The text is a heap copy because cu_free_value_1 releases it with the array.
    for (int i = 0; i + 1 < CLASSES; ++i) {
      zv_value_t next{};
      next.array = cu_new_array_1(1);
      next.array->elements[0].text = strdup(("VEK.C" + std::to_string(i + 1)).c_str());
      classes[i]->setStartSeq(&next);
      cu_free_value_1(ZV_CHAR_PTR_ARRAY, &next);
    }
    for (uint32_t n = 1; n <= NODES; ++n) {
      const zv_resource_handle_t h = handleOf(NODE_CLASS, n);
      nodes.push_back(new Node(central.modelHost(), ("node" + std::to_string(n)).c_str(), n, 0x100 + n, &h, nullptr));
      nodes.back()->WQTUpd(CHG_ADD, static_cast<Equivalency *>(nullptr));
    }
  }
  // The order matters: defined objects go first, then the nodes leave the default list, then that
  // list and the nodes themselves are deleted. The loops walk snapshots because their bodies
  // change the list. gpTOLVA is cleared last, so it stays set during the teardown.
  ~Configuration() {
    undefineModel(central, defaultNodes);
    central.setDefaultEqu(nullptr);
    for (ResBase *member : central.snapshot(LISTNODE)) defaultNodes->updMbr(CHG_DELETE, member, false, true);
    defaultNodes->deleteSelf();
    for (ResBase *node : central.snapshot(LISTNODE)) node->deleteSelf();
    gpTOLVA = nullptr;
  }

  // Each call makes a new equivalency under a new serial. The error of a create is released
  // unreported, here and in the methods below, so the returned pointer, null beforehand, is the
  // caller's one sign of the outcome.
  Equivalency *allNodes() {
    ResList members;
    for (Node *node : nodes) members.push_back(node);
    const zv_resource_handle_t own = handleOf(EQU_CLASS, ++serial);
    Equivalency *made = nullptr;
    release(builder().createEquObj(&own, ("E" + std::to_string(serial)).c_str(), "VEK.PeerNode", nullptr, ANY, 1,
                                   nullptr, nullptr, &members, made, false));
    return made;
  }
  RG *group(ResBase *allowed) {
    const zv_resource_handle_t own = handleOf(GROUP_CLASS, ++serial);
    RG *made = nullptr;
    release(builder().createRGObj(&own, nullptr, ("G" + std::to_string(serial)).c_str(), 0, 0, WQT_OPSTATE_OFFLINE,
                                  nullptr, made, allowed, nullptr, nullptr, false));
    return made;
  }
  // Resources found on the nodes as the verification finds them (with the handles of
  // their definitions) before they are defined: `count` fixed resources of the classes in
  // turn (or all of class `only`), on `on` or round the nodes.
  void discover(int count, Node *on = nullptr, int only = -1) {
    for (int i = 0; i < count; ++i) {
      const uint32_t id = ++serial;
      // The node follows the running serial and the class follows i: on a fresh Configuration,
      // discover(3) gives r1 to r3 the classes VEK.C0 to VEK.C2 on node2 to node4.
      Node *node = on != nullptr ? on : nodes[id % NODES];
      const int c = only >= 0 ? only : i % CLASSES;
      // Both handles share the serial, but the real one carries the node and the definition's does
      // not.
      const zv_resource_handle_t real = handleOf(FIRST_CLASS + c, id, node->getNodeID());
      const zv_resource_handle_t definition = handleOf(MGDRSRC_CLASS, id);
      auto *r = new Resource(central.modelHost(), nullptr, &definition, &real, 1, classes[c].get(), RESOURCE, nullptr,
                             false, ANYPOLICY, nullptr, nullptr);
      r->setName(("r" + std::to_string(id)).c_str());
      r->setNode(node);
      node->addResource(r);
      found_.push_back(r);
    }
  }
  // The next resource found, defined as a managed resource of `into`.
  Resource *resource(RG *into) {
    // The queue must not be empty here, as front on an empty deque is undefined.
    Resource *r = found_.front();
    found_.pop_front();
    Resource *member = nullptr;
    release(builder().createRsrcObj(r->getMgdResHndl(), into->rsrcName, r->getRsrcHndl(), 1, RESOURCE, nullptr, into,
                                    ANYPOLICY, nullptr, nullptr, r, member, false));
    return member;
  }
  // The child group takes the place a found resource has in resource(): its own handle is the real
  // one, under a new definition handle.
  void nest(RG *child, RG *parent) {
    const zv_resource_handle_t definition = handleOf(MGDRSRC_CLASS, ++serial);
    Resource *member = nullptr;
    release(builder().createRsrcObj(&definition, parent->rsrcName, child->getRsrcHndl(), 1, RESOURCE, nullptr, parent,
                                    ANYPOLICY, nullptr, nullptr, child, member, false));
  }
  ManagedRelationship *relationship(Resource *source, Resource *target, uint32_t kind = COLLOCATE) {
    ResList targets;
    targets.push_back(target);
    const zv_resource_handle_t own = handleOf(REL_CLASS, ++serial);
    ManagedRelationship *made = nullptr;
    release(builder().createRelObj(&own, source->getRsrcHndl(), nullptr, kind, NOCONDITION,
                                   ("rel" + std::to_string(serial)).c_str(), nullptr, &targets, source, made, false));
    return made;
  }

  // A top-level group with `nested` nested groups, `perGroup` of the resources found in
  // each, and `relationships` collocations among the top group's resources.
  RG *tree(int nested, int perGroup, int relationships, Equivalency *allowed) {
    RG *top = group(allowed);
    std::vector<RG *> groups{top};
    for (int i = 0; i < nested; ++i) {
      groups.push_back(group(allowed));
      nest(groups.back(), top);
    }
    std::vector<Resource *> own;
    for (RG *g : groups)
      for (int i = 0; i < perGroup; ++i) {
        Resource *r = resource(g);
        if (g == top) own.push_back(r);
      }
    // Pairs run in a ring: with three resources and four relationships they are 0 to 1, 1 to 2, 2
    // to 0 and 0 to 1 again. With fewer than two resources none is made, which avoids a
    // relationship to itself and a modulo by zero.
    for (int i = 0; i < relationships && own.size() > 1; ++i)
      relationship(own[i % own.size()], own[(i + 1) % own.size()]);
    return top;
  }

  // Declared before the classes, since nodeClass takes its directory when initialised, and
  // therefore destroyed after them.
  TOLVA central;
  ClassInfo nodeClass{NODE_CLASS, 0, "VEK.PeerNode", &central.directory()};
  Equivalency *defaultNodes = nullptr;
  std::vector<std::unique_ptr<ClassInfo>> classes;
  std::vector<Node *> nodes;
  // Incremented before use, so the first object gets 1.
  uint32_t serial = 0;

 private:
  std::deque<Resource *> found_;
  ModelBuilder builder() { return ModelBuilder(central.modelHost()); }
  static void release(cu_error_t *error) {
    if (error != nullptr) cu_rel_error_1(error);
  }
};

}  // namespace bench_daemon
