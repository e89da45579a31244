// The active version the control class's row holds in this node's registry: read at
// start-up through a temporary control point, and followed when a change of it commits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "daemon/core/TOLVA.h"
#include "daemon/core/TOLVAClusterHost.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/peer/ActiveVersionWriter.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "platform/registry/store/RMCreateTable.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/registry/store/testing/RegistryFixture.h"

namespace {

// Written alone, it makes a class row that exists but has no ActiveVersion.
constexpr int TIME_OUT_ATTRIBUTE = 1;

// An ActiveVersion value of a version text and a time stamp; free it with
// cu_free_attribute_values_1.
rm_attribute_value_t activeVersion(const char *text) {
  zv_structured_data_t *sd = cu_new_sd_1(2);
  sd->elements[0].data_type = ZV_CHAR_PTR;
  // Both texts are heap copies because cu_free_attribute_values_1 releases them together with the
  // structure; a literal here would be passed to free.
  sd->elements[0].value.text = strdup(text);
  sd->elements[1].data_type = ZV_CHAR_PTR;
  sd->elements[1].value.text = strdup("Sat Dec 26 10:00:00 2026");
  rm_attribute_value_t value{};
  value.attribute_id = ACTIVE_VERSION_ATTRIBUTE;
  value.data_type = ZV_SD_PTR;
  value.value.sd = sd;
  return value;
}

class ActiveVersion : public ::testing::Test {
 protected:
  ActiveVersion() {
    dorv_rmf2v::RMNodeInfo node;
    node.nodeNumber = 1;
    node.clusterName = "alpha";
    node.registryFile = folder.file("registry.db");
    rmcp.setNodeInfo(node);
    pRmcp = &rmcp;
    // The global outlives a test, so it is zeroed before and after each one. Otherwise a version
    // committed in one test would be what the next one starts with.
    gAVNInRegistry = 0;
  }
  ~ActiveVersion() override {
    pRmcp = nullptr;
    gAVNInRegistry = 0;
  }

  // Writes the value into the control class's row, as an earlier daemon left it.
  void storeInClassRow(rm_attribute_value_t value) {
    dorv_rmf::RMTree *tree = rmcp.getTree();
    dorv_rmf::RMTable *row = dorv_rmf::RMCreateClassTable(
        tree, dorv_rmf::RMClassTablePath(TOLVAControlClassDef.pClassName).c_str(), TOLVAControlClassDef.pPersClassAttrs,
        TOLVAControlClassDef.persClassAttrCount, "Variety");
    // A later call writes the same row again, which lets one test store several versions in turn.
    row->setFieldsByIndex(0, &value, 1);
    tree->closeTable(row);
    // The contents of the value belong to this method: the caller's copy of the struct points at
    // freed memory once the call returns.
    cu_free_attribute_values_1(&value, 1);
  }

  dorv_registry_test::TempFolder folder;
  OmbrelRmcp rmcp{"VEK.Ombrel", 0};
  TOLVA central;
  TOLVAClusterHost daemonHost{central};
};

TEST_F(ActiveVersion, NoneIsStoredInANewRegistryOrARowWithoutTheAttribute) {
  EXPECT_EQ(daemonHost.readActiveVersion(), 0u) << "no class row yet";
  rm_attribute_value_t timeOut{};
  timeOut.attribute_id = TIME_OUT_ATTRIBUTE;
  timeOut.data_type = ZV_UINT32;
  timeOut.value.u32 = 90;
  storeInClassRow(timeOut);
  EXPECT_EQ(daemonHost.readActiveVersion(), 0u) << "a class row whose ActiveVersion was never written";
}

TEST_F(ActiveVersion, TheStoredTextIsReadAsItsVersionCode) {
  const struct {
    const char *text;
    uint32_t code;
  } cases[] = {
      {"1.2.0.7", 0x01020007}, {"1.1", TOLVA_R11_VN}, {"1.1.1.0", TOLVA_R11_VN}, {"1.2", 0},
      {"1.2.0.256", 0},        {"version", 0},        {"", 0},
  };
  // Refused texts come after accepted ones in the same registry, so a 0 also shows that the code
  // read before is not kept.
  for (const auto &c : cases) {
    storeInClassRow(activeVersion(c.text));
    EXPECT_EQ(daemonHost.readActiveVersion(), c.code) << '"' << c.text << '"';
  }
}

TEST_F(ActiveVersion, OnlyAValueOfAVersionTextAndATimeStampCounts) {
  rm_attribute_value_t value = activeVersion("1.2.0.7");
  EXPECT_EQ(activeVersionCode(value), 0x01020007u);
  // The second element stays allocated while the count hides it. The count must be 2 again before
  // the release, or its text would be left behind.
  value.value.sd->element_count = 1;
  EXPECT_EQ(activeVersionCode(value), 0u) << "one element";
  value.value.sd->element_count = 2;
  value.value.sd->elements[0].data_type = ZV_UINT32;
  EXPECT_EQ(activeVersionCode(value), 0u) << "no text";
  value.value.sd->elements[0].data_type = ZV_CHAR_PTR;
  value.data_type = ZV_CHAR_PTR;
  EXPECT_EQ(activeVersionCode(value), 0u) << "not structured data";
  // The release goes by the data type, so the type has to say structured data again first.
  value.data_type = ZV_SD_PTR;
  cu_free_attribute_values_1(&value, 1);
}

TEST_F(ActiveVersion, ACommittedChangeIsWhatTheRegistryHoldsAnAbortedOneIsNot) {
  dorv_rmf2v::RMVerUpd updater(cluster_objects, num_cluster_objects, &rmcp, "alpha");
  // Takes a change the way a peer would receive it: the queued change is turned into a buffer, the
  // queue is emptied, and the buffer is applied. Committing or aborting is left to the test.
  auto apply = [&](const char *text) {
    rm_attribute_value_t value = activeVersion(text);
    updater.chgClass(REG_TOLVA_CONTROL, &value, 1);
    cu_free_attribute_values_1(&value, 1);
    const std::string buffer = updater.getUpdates();
    updater.clearUpdates();
    updater.applyUpdates(buffer);
  };
  apply("1.2.0.7");
  // The global follows the commit, not the apply, so it still has the 0 set by the fixture.
  EXPECT_EQ(gAVNInRegistry.load(), 0u) << "applied only";
  updater.commitUpdates();
  EXPECT_EQ(gAVNInRegistry.load(), 0x01020007u);
  apply("1.1");
  // The abort comes after "1.1" was applied, so both the global and the row must still give
  // 1.2.0.7.
  updater.abortUpdates();
  EXPECT_EQ(gAVNInRegistry.load(), 0x01020007u) << "an aborted change leaves the old value";
  EXPECT_EQ(daemonHost.readActiveVersion(), 0x01020007u) << "the start-up reads the committed value";
}

}  // namespace
