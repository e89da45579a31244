/*
 * Builds a cluster model in memory for the benches and takes it down again. The constructor
 * registers the classes, creates the nodes, then for each group makes one resource per node and a
 * group member from it. While an instance lives, the global gpTOLVA points at its central object,
 * so two instances must not overlap. The pointer vectors only give the benches access; teardown
 * goes through the central object.
 */
#pragma once
// The daemon's model at configuration size for the engine benches: three nodes and groups of
// three fixed resources, one on each node; the policy program encoded as the build encodes it.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/ModelBuilder.h"
#include "daemon/model/Node.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "grindle/codec/TvsCodec.h"

class BenchModel {
 public:
  static constexpr wqt_resource_class_id_t NODE_CLASS = 0x21, APP_CLASS = 0x40, GROUP_CLASS = 0x10,
                                           MGDRSRC_CLASS = 0x11;

  explicit BenchModel(int groupCount) {
    gActiveTOLVA_VN = 0x01020007;
    gpTOLVA = &central;
    central.mapInsert(NODE_CLASS, &nodeClass);
    central.mapInsert(APP_CLASS, &appClass);
    central.mapInsert("VEK.App", &appClass);
    for (uint32_t n = 1; n <= 3; ++n) {
      const zv_resource_handle_t own = handleOf(NODE_CLASS, n);
      nodes.push_back(new Node(central.modelHost(), ("n" + std::to_string(n)).c_str(), n, 0x100 + n, &own, nullptr));
    }
    // One counter numbers groups and resources alike: group 0 takes 1 and its resources 2 to 4,
    // then group 1 takes 5.
    uint32_t serial = 0;
    for (int g = 0; g < groupCount; ++g) {
      const zv_resource_handle_t own = handleOf(GROUP_CLASS, ++serial);
      RG *group = nullptr;
      ModelBuilder(central.modelHost())
          .createRGObj(&own, nullptr, ("g" + std::to_string(g)).c_str(), 0, 0, WQT_OPSTATE_OFFLINE, nullptr, group,
                       nullptr, nullptr, nullptr, false);
      groups.push_back(group);
      for (Node *n : nodes) {
        group->addAllowedNode(n);
        const uint32_t id = ++serial;
        const zv_resource_handle_t real = handleOf(APP_CLASS, id, n->getNodeID());
        // The definition shares its serial with the real resource; the class and the node tell the
        // two handles apart.
        const zv_resource_handle_t definition = handleOf(MGDRSRC_CLASS, id);
        auto *found = new Resource(central.modelHost(), nullptr, &definition, &real, 1, &appClass, RESOURCE, nullptr,
                                   false, ANYPOLICY, nullptr, nullptr);
        found->setName(("r" + std::to_string(id)).c_str());
        found->setNode(n);
        n->addResource(found);
        Resource *member = nullptr;
        ModelBuilder(central.modelHost())
            .createRsrcObj(&definition, group->rsrcName, &real, 1, RESOURCE, nullptr, group, ANYPOLICY, nullptr,
                           nullptr, found, member, false);
        // Members lie group by group in node order, so the one of group g on node number k is at
        // index 3 * g + k - 1.
        members.push_back(member);
      }
    }
  }
  ~BenchModel() {
    undefineModel(central, nullptr);
    for (ResBase *node : central.snapshot(LISTNODE)) node->deleteSelf();
    gpTOLVA = nullptr;
  }
  BenchModel(const BenchModel &) = delete;
  BenchModel &operator=(const BenchModel &) = delete;

  static std::vector<unsigned char> policy() {
    std::ifstream in(POLICY_SOURCE, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ZelGrindle::encodeTvs({text, POLICY_SOURCE, {}, {}, {}});
  }

  // Declared before the two classes, which take a pointer to its directory: it must be constructed
  // before them and destroyed after them.
  TOLVA central;
  ClassInfo nodeClass{NODE_CLASS, 0, "VEK.PeerNode", &central.directory()};
  ClassInfo appClass{APP_CLASS, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.App", &central.directory()};
  std::vector<Node *> nodes;
  std::vector<RG *> groups;
  std::vector<Resource *> members;

 private:
  // Only the real resources pass a node; for the other handles it stays 0, and the second argument
  // is then 0 as well.
  static zv_resource_handle_t handleOf(wqt_resource_class_id_t classId, uint32_t serial, uint64_t node = 0) {
    zv_resource_handle_t h{};
    cu_make_rsrc_hndl_1(classId, node != 0 ? 1 : 0, node, serial, &h);
    return h;
  }
};
