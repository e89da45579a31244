// Versioned updates of the sample class over three nodes' registries, with the framework
// as the observer of applied rows: a new row creates its resource control point when it
// is applied, before the commit; an aborted one removes it again; a deleted row's
// control point is destroyed at the commit; a class change rewrites row 0 everywhere;
// every node ends at the same committed version.
#include <gtest/gtest.h>

#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/testing/SampleRM.h"

namespace rmf_test {
namespace {

const RMVerUpdObject kObjects[] = {{RM_VERUPD_CLASS, 2, &kSampleClassDef}};

class VerUpdApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint64_t node = 1; node <= 3; ++node) {
      nodes_.push_back(std::make_unique<SampleRmcp>(node, folder_.file("n" + std::to_string(node) + ".db")));
      nodes_.back()->start();
      updaters_.push_back(std::make_unique<RMVerUpd>(kObjects, 1, nodes_.back().get(), "rmfcluster"));
    }
  }
  RMRccp &rccp(size_t node) { return *nodes_[node]->getRccp("Rmf.Sample"); }
  // Sends the master's collected changes to every node: apply everywhere, then commit.
  void replicate(bool commit = true) {
    std::string buffer = updaters_[0]->getUpdates();
    updaters_[0]->clearUpdates();
    for (auto &u : updaters_) u->applyUpdates(buffer);
    appliedCheck();
    for (auto &u : updaters_) {
      if (commit) {
        u->commitUpdates();
      } else {
        u->abortUpdates();
      }
    }
  }
  std::function<void()> appliedCheck = [] {};

  TempFolder folder_;
  std::vector<std::unique_ptr<SampleRmcp>> nodes_;
  std::vector<std::unique_ptr<RMVerUpd>> updaters_;
};

RMAttrList row(const zv_resource_handle_t &h, const char *name) {
  RMAttrList values;
  zv_value_t v{};
  v.handle = const_cast<zv_resource_handle_t *>(&h);
  values.add(kHandle, ZV_RSRC_HANDLE_PTR, v);
  zv_value_t n{};
  n.text = const_cast<char *>(name);
  values.add(kName, ZV_CHAR_PTR, n);
  return values;
}

TEST_F(VerUpdApplyTest, RowsAndControlPointsFollowTheUpdateOnEveryNode) {
  zv_resource_handle_t h;
  rccp(0).makeResourceHandles(1, 0, 1, &h);
  RMAttrList values = row(h, "replicated");
  updaters_[0]->addResource(2, &h, values.data(), values.count());
  appliedCheck = [&] {
    for (size_t n = 0; n < 3; ++n) EXPECT_NE(rccp(n).findRcpByHandle(&h), nullptr) << "node " << n + 1;
  };
  replicate();
  for (size_t n = 0; n < 3; ++n) {
    EXPECT_NE(rccp(n).findRcpByHandle(&h), nullptr);
    EXPECT_EQ(rccp(n).getResourceTable()->getRowCount(), 1u);
    EXPECT_EQ(updaters_[n]->getCommittedVersion(), updaters_[0]->getCommittedVersion());
  }

  // A changed row reaches the control points at the commit.
  RMAttrList change;
  zv_value_t size{};
  size.u32 = 55;
  change.add(kSize, ZV_UINT32, size);
  updaters_[0]->chgResource(2, &h, change.data(), change.count());
  appliedCheck = [] {};
  replicate();
  for (size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(static_cast<SampleRcp *>(rccp(n).findRcpByHandle(&h))->changes(), 1u);
  }

  // A class change rewrites row 0 of the class table on every node.
  RMAttrList comment;
  zv_value_t text{};
  text.text = const_cast<char *>("everywhere");
  comment.add(1, ZV_CHAR_PTR, text);
  updaters_[0]->chgClass(2, comment.data(), comment.count());
  replicate();
  for (size_t n = 0; n < 3; ++n) {
    rm_attribute_value_t read{};
    read.attribute_id = 1;
    rccp(n).getClassTable()->getFieldsByIndex(0, &read, 1);
    EXPECT_STREQ(read.value.text, "everywhere");
    cu_free_attribute_values_1(&read, 1);
  }

  updaters_[0]->delResource(2, &h);
  replicate();
  for (size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(rccp(n).findRcpByHandle(&h), nullptr);
    EXPECT_EQ(rccp(n).getResourceTable()->getRowCount(), 0u);
  }
  uint64_t version = updaters_[0]->getCommittedVersion();
  for (auto &u : updaters_) EXPECT_EQ(u->getCommittedVersion(), version);
}

TEST_F(VerUpdApplyTest, AnAbortedNewRowLeavesNoControlPoint) {
  zv_resource_handle_t h;
  rccp(0).makeResourceHandles(1, 0, 1, &h);
  RMAttrList values = row(h, "aborted");
  updaters_[0]->addResource(2, &h, values.data(), values.count());
  replicate(false);
  for (size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(rccp(n).findRcpByHandle(&h), nullptr);
    EXPECT_EQ(rccp(n).getResourceTable()->getRowCount(), 0u);
  }
}

}  // namespace
}  // namespace rmf_test
