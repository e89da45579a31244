#pragma once
// The fixture of the verification tests: the cluster fixture's fake WQT server with its
// classes read, a default node equivalency, and groups, resources, relationships and
// equivalencies built in the central object's model as the resource classes build them.
// Everything left is undefined at the end, and the cancellations answered.
#include <initializer_list>
#include <string>

#include "daemon/cluster/testing/ClusterFixture.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"

namespace cluster_unit {

// The error's text, "" for none; the error is released.
inline std::string textOf(cu_error_t *error) {
  if (error == nullptr) return "";
  std::string text = cu_get_errmsg_1(error);
  cu_rel_error_1(error);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class VerifyFixture : public ClusterFixture {
 protected:
  VerifyFixture() { startModel(); }
  ~VerifyFixture() override { endModel(); }

  static zv_resource_handle_t make(wqt_resource_class_id_t classId, uint64_t serial, uint64_t node = 0) {
    zv_resource_handle_t handle{};
    cu_make_rsrc_hndl_1(classId, node != 0 ? 1 : 0, node, serial, &handle);
    return handle;
  }
  RG *group(const char *name, uint32_t location = 0, uint32_t priority = 0) {
    const zv_resource_handle_t own = make(RG_ID, ++serial);
    RG *made = nullptr;
    EXPECT_EQ(tolva->createRGObj(&own, nullptr, name, location, priority, WQT_OPSTATE_OFFLINE, nullptr, made, nullptr,
                                 nullptr, nullptr, false),
              nullptr);
    return made;
  }
  // A resource of the daemon (of class `classId`, fixed on `node` when given), managed in
  // `into` when given.
  Resource *resource(RG *into, wqt_resource_class_id_t classId = APP_ID, uint64_t node = 0) {
    const uint64_t id = ++serial;
    const zv_resource_handle_t real = make(classId, id, node), definition = make(MGDRSRC_ID, id);
    auto *found = new Resource(tolva->modelHost(), nullptr, into != nullptr ? &definition : nullptr, &real, 1,
                               tolva->getClsInfo(classId), RESOURCE, nullptr, false, ANYPOLICY, nullptr, nullptr);
    found->setName(("r" + std::to_string(id)).c_str());
    found->setType(node != 0 ? WQT_TYPE_FIXED : WQT_TYPE_FLOATING);
    if (into == nullptr) return found;
    Resource *member = nullptr;
    EXPECT_EQ(tolva->createRsrcObj(&definition, into->rsrcName, &real, 1, RESOURCE, nullptr, into, ANYPOLICY, nullptr,
                                   nullptr, found, member, false),
              nullptr);
    return member;
  }
  Resource *nest(RG *child, RG *parent) {
    const zv_resource_handle_t definition = make(MGDRSRC_ID, ++serial);
    Resource *member = nullptr;
    EXPECT_EQ(tolva->createRsrcObj(&definition, parent->rsrcName, child->getRsrcHndl(), 1, RESOURCE, nullptr, parent,
                                   ANYPOLICY, nullptr, nullptr, child, member, false),
              nullptr);
    return member;
  }
  ManagedRelationship *relate(Resource *source, std::initializer_list<ResBase *> targets, uint32_t kind,
                              uint32_t condition = NOCONDITION, const char *name = nullptr) {
    ResList list;
    for (ResBase *target : targets) list.push_back(target);
    const zv_resource_handle_t own = make(MGDREL_ID, ++serial);
    ManagedRelationship *made = nullptr;
    const std::string named = name != nullptr ? name : "rel" + std::to_string(serial);
    EXPECT_EQ(tolva->createRelObj(&own, source->getRsrcHndl(), nullptr, kind, condition, named.c_str(), nullptr, &list,
                                  source, made, false),
              nullptr);
    return made;
  }
  Equivalency *equivalency(const char *name, std::initializer_list<ResBase *> members, const char *memberClass) {
    ResList list;
    for (ResBase *member : members) list.push_back(member);
    const zv_resource_handle_t own = make(EQU_ID, ++serial);
    Equivalency *made = nullptr;
    EXPECT_EQ(tolva->createEquObj(&own, name, memberClass, nullptr, ANY, 1, nullptr, nullptr, &list, made, false),
              nullptr);
    return made;
  }
  // A real resource the server holds and the daemon does not know yet.
  zv_resource_handle_t realApp(const std::string &name) {
    return server.addResource(
        "VEK.App", "node1",
        {attr("Name", WqtValue::of_text(name)), attr("ResourceType", WqtValue::of_uint32(1)),
         attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_OFFLINE)), attr("OpQuorumState", WqtValue::of_uint32(0))});
  }

  uint64_t serial = 100;
};

}  // namespace cluster_unit
