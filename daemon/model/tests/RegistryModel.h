#pragma once
// The model over a real registry: the daemon's class definitions in a registry of its own,
// the real update controller on a lone master whose updates commit locally, rows stored
// for the model's objects, the changes an update collected, the committed values read
// back, and a driver that undefines objects in the command order of the resource classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "daemon/engineq/KARVQ.h"
#include "daemon/model/tests/ModelFixture.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/testing/LoneMaster.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/WorkBlock.h"
#include "daemon/support/Worker.h"
#include "platform/registry/store/ChangeBuffer.h"
#include "platform/registry/store/RMCreateTable.h"
#include "platform/registry/store/ValueCodec.h"
#include "platform/registry/store/testing/RegistryFixture.h"

// A lone master that keeps the work the controller schedules for the test to run.
struct KeepingMaster : peer_test::LoneMaster {
  using LoneMaster::LoneMaster;
  bool isMaster() override { return isMasterAnswer; }
  // Kept for runScheduled, or run on `worker` when a test gives one.
  void schedule(WorkBlock *work) override {
    if (worker != nullptr)
      worker->scheduleWork(work, false);
    else
      scheduled.push_back(work);
  }
  void runScheduled() {
    std::vector<WorkBlock *> work;
    work.swap(scheduled);
    for (WorkBlock *block : work) block->doWork();
  }
  std::vector<WorkBlock *> scheduled;
  Worker *worker = nullptr;
  bool isMasterAnswer = true;
};

class RegistryModel : public ModelFixture {
 protected:
  RegistryModel() {
    gpRMVerUpd = &master.updater;
    gpUpdCtl = &controller;
    beMaster(true);
  }
  ~RegistryModel() override {
    undefineAll();
    gpRMVerUpd = nullptr;
    gpUpdCtl = nullptr;
  }

  // Whether the central object may start updates (the model's permission step).
  void beMaster(bool master) {
    if (master) {
      central.role().startConfiguration();
      central.role().setMaster(true);
      central.role().enterConfig();
    } else {
      central.role().setMaster(false);
    }
  }

  static uint32_t classOf(ResBase *object) {
    switch (object->getKind()) {
      case RESGROUP: return REG_RESOURCE_GROUP;
      case EQUIVALENCY: return REG_EQUIVALENCY;
      case RELATIONSHIP: return REG_MANAGED_RELATIONSHIP;
      default: return REG_MANAGED_RESOURCE;
    }
  }
  static const zv_resource_handle_t *keyOf(ResBase *object) {
    return object->getKind() == RESOURCE ? object->getMgdResHndl() : object->getRsrcHndl();
  }

  // Rows for the objects, committed in one update.
  void store(std::initializer_list<ResBase *> objects) {
    UpdObj update(COMMAND_UPD);
    ASSERT_EQ(controller.bgnUpdate(&update), UPD_OWNED_RC);
    for (ResBase *object : objects) master.updater.addResource(classOf(object), keyOf(object), nullptr, 0);
    ASSERT_EQ(controller.endUpdate(&update), UPD_SUCCESSFUL_RC);
    controller.CMDComplete(&update);
  }

  // The committed value of one attribute of an object's row (none when the row is gone).
  std::unique_ptr<dorv_registry::OwnedValue> committed(ResBase *object, int32_t attribute) {
    return committedRow(classOf(object), keyOf(object), attribute);
  }
  std::unique_ptr<dorv_registry::OwnedValue> committedRow(uint32_t classNumber, const zv_resource_handle_t *key,
                                                         int32_t attribute) {
    const dorv_rmf::RMClassDef *definition = cluster_objects[classNumber - 1].pClassDef;
    master.tree.mountTree();
    dorv_rmf::RMTable *table = dorv_rmf::RMCreateResourceTable(
        &master.tree, dorv_rmf::RMResourceTablePath(definition->pClassName).c_str(), definition->pPersResAttrs,
        definition->persResAttrCount, "ResourceHandle", 0, 0);
    dorv_registry_test::Row row({attribute});
    zv_value_t k{};
    k.handle = const_cast<zv_resource_handle_t *>(key);
    const bool found = table->getFieldsByKey(k, ZV_RSRC_HANDLE_PTR, row.data(), row.size());
    std::unique_ptr<dorv_registry::OwnedValue> value;
    if (found) {
      value = std::make_unique<dorv_registry::OwnedValue>(row.data()[0].data_type, row.data()[0].value);
      row.data()[0].value = dorv_registry::NO_VALUE;
    }
    master.tree.closeTable(table);
    master.tree.unmountTree();
    return value;
  }
  // The committed value of one attribute of a class's class row.
  std::unique_ptr<dorv_registry::OwnedValue> committedClass(uint32_t classNumber, int32_t attribute) {
    const dorv_rmf::RMClassDef *definition = cluster_objects[classNumber - 1].pClassDef;
    master.tree.mountTree();
    dorv_rmf::RMTable *table =
        dorv_rmf::RMCreateClassTable(&master.tree, dorv_rmf::RMClassTablePath(definition->pClassName).c_str(),
                                     definition->pPersClassAttrs, definition->persClassAttrCount, "Variety");
    dorv_registry_test::Row row({attribute});
    table->getFieldsByIndex(0, row.data(), row.size());
    auto value = std::make_unique<dorv_registry::OwnedValue>(row.data()[0].data_type, row.data()[0].value);
    row.data()[0].value = dorv_registry::NO_VALUE;
    master.tree.closeTable(table);
    master.tree.unmountTree();
    return value;
  }
  // The handles of a committed handle array, as names of the objects given.
  static std::vector<std::string> handleNames(const dorv_registry::OwnedValue *value,
                                              std::initializer_list<ResBase *> known) {
    std::vector<std::string> out;
    if (value == nullptr || value->value.array == nullptr) return out;
    for (uint32_t i = 0; i < value->value.array->element_count; ++i)
      for (ResBase *object : known)
        if (cu_rsrcs_are_same_1(value->value.array->elements[i].handle, object->getRsrcHndl()))
          out.push_back(object->rsrcName);
    return out;
  }

  // The changes an update has collected so far, as "op class key-name" texts.
  std::vector<std::string> collected(std::initializer_list<ResBase *> known) {
    std::vector<std::string> out;
    const std::string bytes = master.updater.getUpdates();
    if (bytes.empty()) return out;
    for (const dorv_registry::Change &change : dorv_registry::decode(bytes).changes) {
      std::string key = "?";
      for (ResBase *object : known) {
        zv_value_t k{};
        k.handle = const_cast<zv_resource_handle_t *>(keyOf(object));
        if (change.key == dorv_registry::to_cell(ZV_RSRC_HANDLE_PTR, k)) key = object->rsrcName;
      }
      const char *op = change.op == dorv_registry::ChangeOp::DeleteResource ? "delete" : "change";
      std::string fields;
      for (const dorv_registry::Field &field : change.fields) fields += " " + std::to_string(field.id);
      out.push_back(std::string(op) + " " + std::to_string(change.class_number) + " " + key + fields);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The undefine of objects in the command order of the resource classes: begin, trees
  // collected and locked, rows deleted, end; on success the model pass; then the command
  // completes and the trees are reported. On a failure the update is cancelled and the
  // trees are reported all the same. `changes` receives what the update collected.
  cu_error_t *undefine(std::initializer_list<ResBase *> objects, std::vector<std::string> *changes = nullptr,
                       std::initializer_list<ResBase *> known = {}) {
    UpdObj update(COMMAND_UPD);
    if (controller.bgnUpdate(&update) != UPD_OWNED_RC) return nullptr;
    ResList trees;
    for (ResBase *object : objects) object->getTrees(trees, nullptr);
    queue.LockTrees(trees);
    cu_error_t *error = nullptr;
    for (ResBase *object : objects) {
      switch (object->getKind()) {
        case RESGROUP: error = static_cast<RG *>(object)->delfromReg(true, false, DEL_NONE, nullptr, nullptr); break;
        case RESOURCE:
          error = static_cast<Resource *>(object)->delfromReg(true, false, DEL_NONE, nullptr, nullptr);
          break;
        case RELATIONSHIP: error = static_cast<ManagedRelationship *>(object)->delfromReg(true, false); break;
        default: error = static_cast<Equivalency *>(object)->delfromReg(true, false); break;
      }
      if (error != nullptr) break;
    }
    if (changes != nullptr) *changes = collected(known);
    if (error != nullptr || controller.endUpdate(&update) != UPD_SUCCESSFUL_RC) {
      controller.cancelUpd(&update);
      queue.informKARV(trees, true);
      return error;
    }
    for (ResBase *object : objects) {
      if (object->getKind() == RESOURCE)
        static_cast<Resource *>(object)->objUnDef(false, DEL_NONE);
      else
        object->objUnDef(false);
    }
    controller.CMDComplete(&update);
    queue.informKARV(trees, true);
    return nullptr;
  }

  dorv_registry_test::TempFolder folder;
  KeepingMaster master{folder.file("registry.db"), cluster_objects, num_cluster_objects};
  UpdCtl controller{master, &master.updater, &master.tree};
  KARVQ queue;  // off: trees are locked and reported locally
};
