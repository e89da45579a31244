#pragma once
// A whole configuration in the model of a state-only central object: member classes (with
// start sequences, supporting classes, DependsOn and constituents where a test needs
// them), nodes, and groups, resources, relationships and equivalencies built through the
// create operations as the resource classes build them. Everything left is undefined and
// destroyed at the end, so that the address sanitizer sees no leak.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelBuilder.h"
#include "daemon/model/ModelRcp.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/model/Root.h"
#include "daemon/model/testing/ObservingModelHost.h"
#include "daemon/model/tests/NodeFixture.h"
#include "daemon/peer/PeerVersions.h"

// A control point that records what the model publishes through it.
class RecordingRcp : public ModelRcp {
 public:
  struct Published {
    int32_t id;
    std::string text;  // the text values
    uint32_t number;   // OpState
    std::vector<zv_data_type_t> fields;  // the element types of structured data
  };
  void setpRG(RG *group) override { servedGroup = group; }
  void setpEqu(Equivalency *equivalency) override { servedEquivalency = equivalency; }
  void setpRsrc(Resource *resource) override { servedResource = resource; }
  void setpRel(ManagedRelationship *relationship) override { servedRelationship = relationship; }
  void setDynAttrValue(int32_t id, zv_value_t value) override {
    Published entry{id, "", 0, {}};
    if (id == RG_DYN_OPSTATE) entry.number = value.u32;
    if (id == RG_DYN_MOVESTATUS)
      for (uint32_t i = 0; value.sd != nullptr && i < value.sd->element_count; ++i)
        entry.fields.push_back(value.sd->elements[i].data_type);
    if (id != RG_DYN_OPSTATE && id != RG_DYN_MOVESTATUS) {
      entry.text = value.text != nullptr ? value.text : "";
      std::free(value.text);
    }
    published.push_back(entry);
  }
  // The texts published for attribute `id`, in order.
  std::vector<std::string> texts(int32_t id) const {
    std::vector<std::string> out;
    for (const Published &entry : published)
      if (entry.id == id) out.push_back(entry.text);
    return out;
  }

  RG *servedGroup = nullptr;
  Equivalency *servedEquivalency = nullptr;
  Resource *servedResource = nullptr;
  ManagedRelationship *servedRelationship = nullptr;
  std::vector<Published> published;
};

class ModelWorld : public NodeWorld {
 public:
  static constexpr wqt_resource_class_id_t APP_CLASS = 0x40, DB_CLASS = 0x41, FLOAT_CLASS = 0x42, NEEDS_CLASS = 0x43,
                                           GROUP_CLASS = 0x10, MGDRSRC_CLASS = 0x11, EQU_CLASS = 0x12,
                                           REL_CLASS = 0x13;

  ModelWorld() {
    gActiveTOLVA_VN = 0x01020007;
    for (ClassInfo *info : {&appClass, &dbClass, &floatClass, &needsClass}) {
      central.mapInsert(info->getClassId(), info);
      central.mapInsert(info->getClsName(), info);
    }
    // An App starts after the DB of its group; a NEEDS resource depends on a DB.
    setNames(appClass, {"VEK.DB"}, &ClassInfo::setStartSeq);
    zv_structured_data_t *sd = cu_new_sd_1(2);
    sd->elements[0].data_type = ZV_CHAR_PTR;
    sd->elements[0].value.text = strdup("VEK.DB");
    sd->elements[1].data_type = ZV_UINT32;
    sd->elements[1].value.u32 = DEPENDSON;
    zv_value_t support{};
    support.array = cu_new_array_1(1);
    support.array->elements[0].sd = sd;
    needsClass.setSupportCls(&support);
    cu_free_value_1(ZV_SD_PTR_ARRAY, &support);
    needsClass.modifyDependsOn(true);
    auto **names = new char *[1];
    names[0] = strdup("AggregateResource");
    floatClass.setAttrNames(names, 1);
  }
  ~ModelWorld() override { undefineAll(); }

  static void setNames(ClassInfo &info, std::initializer_list<const char *> names,
                       void (ClassInfo::*setter)(const zv_value_t *)) {
    zv_value_t value{};
    value.array = cu_new_array_1(static_cast<uint32_t>(names.size()));
    uint32_t i = 0;
    for (const char *name : names) value.array->elements[i++].text = strdup(name);
    (info.*setter)(&value);
    cu_free_value_1(ZV_CHAR_PTR_ARRAY, &value);
  }

  ModelBuilder builder() { return ModelBuilder(central.modelHost()); }
  // A node that joined the peer domain (a member of the default node equivalency).
  Node *up(uint32_t number) {
    Node *node = newNode(number);
    domain(node, CHG_ADD);
    return node;
  }
  static zv_resource_handle_t handle(wqt_resource_class_id_t classId, uint32_t serial, uint64_t node = 0) {
    zv_resource_handle_t h{};
    cu_make_rsrc_hndl_1(classId, node != 0 ? 1 : 0, node, serial, &h);
    return h;
  }

  RG *group(const char *name, ResBase *allowed = nullptr, uint32_t location = 0, ModelRcp *rcp = nullptr,
            bool inError = false) {
    const zv_resource_handle_t own = handle(GROUP_CLASS, ++serial_);
    RG *made = nullptr;
    builder().createRGObj(&own, nullptr, name, location, 0, WQT_OPSTATE_OFFLINE, rcp, made, allowed, nullptr, nullptr,
                          inError);
    return made;
  }
  // A resource as the verification makes it (a member of LISTMGDRSRC), fixed on `node` when
  // given, then defined as a managed resource of `into`; without a group, a resource that is
  // not managed (a constituent, a member found by a selection).
  Resource *resource(RG *into, ClassInfo &info, Node *node = nullptr, bool inError = false, ModelRcp *rcp = nullptr,
                     const char *name = nullptr) {
    const uint32_t id = ++serial_;
    const zv_resource_handle_t real = handle(info.getClassId(), id, node != nullptr ? node->getNodeID() : 0);
    const zv_resource_handle_t definition = handle(MGDRSRC_CLASS, id);
    auto *found = new Resource(central.modelHost(), nullptr, into != nullptr ? &definition : nullptr, &real, 1, &info,
                               RESOURCE, nullptr, false, ANYPOLICY, nullptr, nullptr);
    found->setName(name != nullptr ? name : ("r" + std::to_string(id)).c_str());
    if (node != nullptr) {
      found->setNode(node);
      node->addResource(found);
    }
    if (into == nullptr) return found;
    Resource *member = nullptr;
    EXPECT_EQ(builder().createRsrcObj(&definition, into->rsrcName, &real, 1, RESOURCE, rcp, into, ANYPOLICY, nullptr,
                                      nullptr, found, member, inError),
              nullptr);
    return member;
  }
  // A constituent of a floating resource, fixed on `node`.
  Resource *constituent(Resource *aggregate, Node *node) {
    Resource *fixed = resource(nullptr, *aggregate->getClassInfo(), node);
    fixed->ResSwitch(aggregate);
    return fixed;
  }
  Resource *nest(RG *child, RG *parent, bool inError = false) {
    const zv_resource_handle_t definition = handle(MGDRSRC_CLASS, ++serial_);
    Resource *member = nullptr;
    EXPECT_EQ(builder().createRsrcObj(&definition, parent->rsrcName, child->getRsrcHndl(), 1, RESOURCE, nullptr,
                                      parent, ANYPOLICY, nullptr, nullptr, child, member, inError),
              nullptr);
    return member;
  }
  ManagedRelationship *relationship(Resource *source, std::initializer_list<ResBase *> targets,
                                    uint32_t kind = DEPENDSON, ModelRcp *rcp = nullptr, bool inError = false,
                                    const char *name = nullptr) {
    ResList list;
    for (ResBase *target : targets) list.push_back(target);
    const zv_resource_handle_t own = handle(REL_CLASS, ++serial_);
    ManagedRelationship *made = nullptr;
    EXPECT_EQ(builder().createRelObj(&own, source != nullptr ? source->getRsrcHndl() : nullptr, nullptr, kind,
                                     NOCONDITION, name != nullptr ? name : ("rel" + std::to_string(serial_)).c_str(), rcp, &list, source, made,
                                     inError),
              nullptr);
    return made;
  }
  Equivalency *equivalency(const char *name, std::initializer_list<ResBase *> members,
                           const char *memberClass = "VEK.PeerNode", uint32_t minimum = 1, bool inError = false) {
    ResList list;
    for (ResBase *member : members) list.push_back(member);
    const zv_resource_handle_t own = handle(EQU_CLASS, ++serial_);
    Equivalency *made = nullptr;
    EXPECT_EQ(builder().createEquObj(&own, name, memberClass, nullptr, ANY, minimum, nullptr, nullptr, &list, made,
                                     inError),
              nullptr);
    return made;
  }

  static int rootCount(RG *group) { return group->getRoot()->getInvalidCt(); }
  // Every action timer of the resource still running stopped and freed.
  static void cancelTimers(Resource *r) {
    std::lock_guard<std::mutex> guard(r->its_Lock);
    r->cancelMaxTO();
    r->cancelOnlineTO();
    r->cancelPendingTO();
    r->cancelOfflineTO();
    r->cancelResetTO();
  }
  static std::vector<std::string> names(ResList *list) {
    std::unique_ptr<ResList> owned(list);
    std::vector<std::string> out;
    if (owned != nullptr)
      for (ResBase *object : *owned) out.push_back(object->rsrcName != nullptr ? object->rsrcName : "");
    return out;
  }

  // Undefines what is left, as the command order would, and destroys the retired.
  void undefineAll() { undefineModel(central, defaultNodes); }

  ClassInfo appClass{APP_CLASS, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.App", &central.directory()};
  ClassInfo dbClass{DB_CLASS, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.DB", &central.directory()};
  ClassInfo floatClass{FLOAT_CLASS, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.Float", &central.directory()};
  ClassInfo needsClass{NEEDS_CLASS, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.Needs", &central.directory()};
  // The central object's host as tests that watch registrations see it; it outlives the
  // objects built with it.
  ObservingModelHost observing{central.modelHost()};

 private:
  uint32_t serial_ = 0;
};

class ModelFixture : public ::testing::Test, public ModelWorld {};
