// VEK.ManagedResource while the lead replaces the configuration: a define is checked against
// the groups of the same replacement and recorded under its member's handle text, reads of
// its control point answer from that record, and selections by ManagedResource or MemberOf
// answer from the records.
#include <optional>
#include <string>

#include "daemon/support/HandleText.h"
#include "daemon/core/internal/TOLVAHost.h"
#include "daemon/core/testing/ManagedResourceWorld.h"
#include "daemon/peer/ReplaceConfig.h"
#include "platform/rmf/RMRequestContext.h"

using namespace managed_test;

namespace {

class ManagedResourceReplace : public ManagedResourceWorld {
 protected:
  ManagedResourceReplace() : replace(peerHost, master, controller) { gpReplaceConfig = &replace; }
  ~ManagedResourceReplace() override {
    if (replace.isInReplaceConfigMode())
      if (cu_error_t *error = replace.abortReplaceConfig()) cu_rel_error_1(error);
    gpReplaceConfig = nullptr;
  }
  // The begin on the lead: the mode with an open replace update.
  void begin() {
    auto update = std::make_unique<UpdObj>(COMMAND_UPD);
    ASSERT_EQ(controller.bgnUpdate(update.get()), UPD_OWNED_RC);
    replace.holdReplaceUpd(std::move(update));
    replace.setReplaceConfigState(REPLACE_ACTIVE);
    replace.setReplaceLead(1);
  }
  // The handles a client's selection answers (all zero for a null handle).
  std::vector<std::string> select(const char *selectString) {
    Answers a;
    RMEnumResourcesResponse response(a.request, a.sink, nullptr);
    RMRequest request;
    RMRequestScope scope(request);
    managed->enumerateSelectResources(&response, selectString);
    EXPECT_TRUE(a.sink->isComplete());
    std::vector<std::string> handles;
    for (const RMAnswer &answer : a.sink->answers()) handles.push_back(handleText(answer.handle));
    return handles;
  }

  TOLVAHost peerHost;
  ReplaceConfig replace;
};

}  // namespace

TEST_F(ManagedResourceReplace, ADefineIsRecordedReadAndSelectedFromTheReplacement) {
  begin();
  RMAttrList rg1;
  addText(rg1, RG_NAME, "rg1");
  ASSERT_EQ(define(groups, rg1).size(), 1u);
  const zv_resource_handle_t app = realApp("app1"), other = realApp("app2");
  RMAttrList optional = member(app, "rg1");
  addU32(optional, MR_MANDATORY, 0);
  zv_resource_handle_t first{}, second{};
  ASSERT_EQ(defineMember(optional, &first), "");
  ASSERT_EQ(defineMember(member(other, "rg1"), &second), "");
  EXPECT_FALSE(hasRow(first)) << "the row waits in the replacement's update";
  EXPECT_EQ(memberOf(app), nullptr) << "no model member until the new configuration is loaded";
  ReplaceInfo record;
  ASSERT_TRUE(replace.records().findReplaceInfoMap(MRMAP, handleText(app), &record));
  EXPECT_TRUE(cu_rsrcs_are_same_1(&record.rh, &first));

  // A client's read answers the record of the control point's own handle.
  ManagedResourceRcp *rcp = rcpOf(first);
  ASSERT_NE(rcp, nullptr);
  const std::vector<int32_t> ids = {MR_HANDLE, MR_MANAGEDRESOURCE, MR_MANDATORY, MR_MEMBEROF, 9};
  Answers a;
  RMAttributeValueResponse response(a.request, a.sink, nullptr);
  {
    RMRequest request;
    RMRequestScope scope(request);
    rcp->getAttributeValues(&response, ids.data(), static_cast<uint32_t>(ids.size()));
  }
  std::vector<std::string> read;
  for (const RMAnswer &answer : a.sink->answers()) {
    if (answer.error) read.push_back("error " + std::to_string(answer.errorId()));
    for (uint32_t i = 0; i < answer.values.count(); ++i) {
      const rm_attribute_value_t &value = answer.values[i];
      if (value.data_type == ZV_RSRC_HANDLE_PTR) read.push_back(handleText(*value.value.handle));
      if (value.data_type == ZV_UINT32) read.push_back(std::to_string(value.value.u32));
      if (value.data_type == ZV_CHAR_PTR) read.push_back(value.value.text);
    }
  }
  EXPECT_EQ(read, (std::vector<std::string>{handleText(first), handleText(app), "0", "rg1",
                                            "error " + std::to_string(RM_ERR_ATTR_RANGE)}));

  const std::string none = handleText(zv_resource_handle_t{});
  const std::string byHandle = "ManagedResource==\"" + handleText(other) + "\"";
  const std::string both = byHandle + " || ManagedResource=='0x1 0x2 0x3 0x4 0x5 0x6'";
  const struct {
    std::string select;
    std::vector<std::string> handles;
  } kSelections[] = {
      {byHandle, {handleText(second)}},
      {both, {handleText(second), none}},
      {"MemberOf==\"rg1\"", {handleText(first), handleText(second)}},
      {"MemberOf==\"rg9\"", {none, none}},
      {"Mandatory == 1", {}},
      {"ManagedResource==", {none}},
  };
  for (const auto &s : kSelections) EXPECT_EQ(select(s.select.c_str()), s.handles) << s.select;
}

TEST_F(ManagedResourceReplace, ADefineIntoAGroupNotOfTheReplacementEndsIt) {
  group("outside");
  begin();
  EXPECT_EQ(defineMember(member(realApp("app1"), "outside")),
            "3174-104 Managed resource's resource group \"outside\" does not exist.");
  EXPECT_FALSE(replace.isInReplaceConfigMode());
  EXPECT_EQ(replace.records().count(MRMAP), 0u);
}

// A resource is managed once in a replacement as outside one: a second definition for it is
// refused before its row is queued, and the replacement ends.
TEST_F(ManagedResourceReplace, ASecondDefineOfTheSameResourceEndsIt) {
  begin();
  for (const char *name : {"rg1", "rg2"}) {
    RMAttrList group;
    addText(group, RG_NAME, name);
    ASSERT_EQ(define(groups, group).size(), 1u);
  }
  const zv_resource_handle_t app = realApp("app1");
  ASSERT_EQ(defineMember(member(app, "rg1")), "");
  auto controlPoints = [&] { return managed->enumerateRcps([](RMRcp *, void *) { return 1; }, nullptr); };
  const uint32_t before = controlPoints();
  EXPECT_EQ(defineMember(member(app, "rg2")),
            "3174-101 Managed resource cannot be in more than one resource group, already in \"rg1\".");
  EXPECT_EQ(controlPoints(), before) << "the refused define makes no control point";
  EXPECT_FALSE(replace.isInReplaceConfigMode());
  EXPECT_EQ(replace.records().count(MRMAP), 0u);
}
