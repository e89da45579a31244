// The active version written to the control class through one observation update.
#include <gtest/gtest.h>

#include "daemon/peer/ActiveVersionWriter.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/testing/LoneMaster.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "platform/registry/store/RMCreateTable.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/registry/store/testing/RegistryFixture.h"

using namespace dorv_registry_test;

namespace {

// Element 0 holds the version text, which storedVersion reads; the element order here and the
// index there must agree.
const dorv_rmf::RMSdElementDef AV_FIELDS[] = {{ZV_CHAR_PTR, "V_R_M_F"}, {ZV_CHAR_PTR, "TimeStamp"}};
const dorv_rmf::RMSdDef AV_DEF = {2, AV_FIELDS};
const dorv_rmf::RMPersAttrDefs CONTROL_ATTRS[] = {
    {"Variety", ZV_UINT32, nullptr, VARIETY_DEFAULT, 1, 0x20, 2}, {"TimeOut", ZV_UINT32, nullptr, nullptr, 0, 0x01, 2},
    {"RetryCount", ZV_UINT32, nullptr, nullptr, 0, 0x01, 2},      {"Automation", ZV_UINT32, nullptr, nullptr, 0, 0x01, 2},
    {"ExcludedNodes", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x01, 2}, {"EnablePublisher", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x01, 2},
    {"ActiveVersion", ZV_SD_PTR, &AV_DEF, nullptr, 0, 0x01, 2},
};
// The 7 counts the entries of CONTROL_ATTRS. storedVersion passes the same array and count, so
// adding an attribute means changing both places.
const dorv_rmf::RMClassDef CONTROL_CLASS = {"VEK.TOLVAControlTest", 0x3e, nullptr, nullptr, nullptr, CONTROL_ATTRS, 7,
                                            nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};
const dorv_rmf2v::RMVerUpdObject OBJECTS[] = {{dorv_rmf2v::RM_VERUPD_CLASS, REG_TOLVA_CONTROL, &CONTROL_CLASS}};

struct ControlMaster : peer_test::LoneMaster {
  explicit ControlMaster(const std::string &db) : LoneMaster(db, OBJECTS, 1) {}

  // Reads row 0 through a newly opened table, so the test sees what the tree holds. A null
  // structure or null text gives an empty string, and the text is copied before the table is
  // closed.
  std::string storedVersion() {
    dorv_rmf::RMTable *t = dorv_rmf::RMCreateClassTable(&tree, "/VEK/TOLVAControlTest/Class", CONTROL_ATTRS, 7, "Variety");
    Row av({ACTIVE_VERSION_ATTRIBUTE});
    t->getFieldsByIndex(0, av.data(), av.size());
    std::string text = av[0].sd && av[0].sd->elements[0].value.text ? av[0].sd->elements[0].value.text : "";
    tree.closeTable(t);
    return text;
  }
};

TEST(ActiveVersionWriterTest, WritesOnlyAChangedVersion) {
  TempFolder folder;
  ControlMaster node(folder.file("a.db"));
  UpdCtl ctl(node, &node.updater, &node.tree);
  int notified = 0;
  ActiveVersionWriter writer{ctl, node.updater, [&](const rm_attribute_value_t &v) { notified += v.attribute_id; }, {}};

  // The registry value and the active version must differ for the writer to commit.
  gAVNInRegistry = 0;
  gActiveTOLVA_VN = TOLVA_R11_VN;
  writer.replicateAVN();
  EXPECT_EQ(node.updater.getCommittedVersion(), 1u);
  EXPECT_EQ(node.storedVersion(), "1.1");
  // The callback adds up attribute ids, so a second notification would raise this sum.
  EXPECT_EQ(notified, ACTIVE_VERSION_ATTRIBUTE);

  // The test itself brings the registry value level with the active version; the next call then
  // leaves the committed version at 1.
  gAVNInRegistry = TOLVA_R11_VN;
  writer.replicateAVN();
  EXPECT_EQ(node.updater.getCommittedVersion(), 1u) << "an unchanged version writes nothing";

  // Each byte is one part of the version: 01, 02, 00, 07 reads as 1.2.0.7.
  gActiveTOLVA_VN = 0x01020007;
  writer.replicateAVN();
  EXPECT_EQ(node.storedVersion(), "1.2.0.7");
  EXPECT_EQ(node.updater.getCommittedVersion(), 2u);
  EXPECT_EQ(node.states, 2);
  EXPECT_FALSE(activeVersionTimeStamp().empty());
  // These globals outlive the test, so they are put back for the tests that follow in the same
  // process.
  gActiveTOLVA_VN = TOLVA_R11_VN;
  gAVNInRegistry = 0;
}

}  // namespace
