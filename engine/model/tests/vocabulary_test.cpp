/*
 * Checks the interned names, messages and texts of ZelLogic and its conversions of order ids. The
 * handles are static members tied to the life of a structure: building one acquires them, and
 * after its destruction they are null again. The fixture therefore holds a structure for the
 * length of each test.
 */
#include <gtest/gtest.h>

#include "engine/model/ZelLogic.h"
#include "engine/model/ZelStructure.h"

namespace {

class VocabularyTest : public ::testing::Test {
 protected:
  ZelStructure structure;
};

const char *text(ZelImmStr::Handle *handle) { return ZelImmStr::getText(handle).c_str(); }

TEST_F(VocabularyTest, NamesAndVariablesAreInterned) {
  EXPECT_STREQ("bind/HasMember", text(ZelLogic::Relationship::BindHasMember::cv_hId));
  EXPECT_STREQ("status/observed", text(ZelLogic::ObservedStatus::cv_hVariableId));
  EXPECT_STREQ("ZELL6287I Resource deleted", text(ZelLogic::History::ResourceDeleted::cv_hMessage));
  // Equal pointers, not just equal texts: looking up the name gives the very handle held by the
  // class.
  EXPECT_EQ(ZelLogic::DesiredStatus::cv_hVariableId, ZelVariable::locateHandle("status/desired"));
  EXPECT_STREQ("request/desiredStatus/agentParms/stop",
               text(ZelLogic::Group::DefaultRequest::cv_vars[9].hId));
}

TEST_F(VocabularyTest, StatusTextsAreCheckedForValuesOutsideTheEnumeration) {
  struct Case {
    ZelImmStr::Handle *handle;
    const char *expected;
  };
  // A value without a text of its own gives ?, so 77 or 0xFFFFFFFF still yields a handle to show.
  const Case cases[] = {
      {ZelLogic::ObservedStatus::getText(32768), "Inhibited"},
      {ZelLogic::ObservedStatus::getText(3), "Null"},
      {ZelLogic::BindingStatus::getText(0x10000000U), "Excluded"},
      {ZelLogic::BindingStatus::getText(ZelLogic::BindingStatus::Num::Waiting), "Waiting"},
      {ZelLogic::BindingStatus::getText(ZelLogic::BindingStatus::Num::Value(77)), "?"},
      {ZelLogic::StartableGroupFlag::getText(2), "Group is broken. Automation role(s) not found."},
      {ZelLogic::StartableGroupFlag::getText(3), "?"},
      {ZelLogic::Group::Mode::getText(1), "In recovery mode"},
      {ZelLogic::Group::Mode::getText(0xFFFFFFFF), "?"},
  };
  for (const Case &c : cases) EXPECT_STREQ(c.expected, text(c.handle));
}

TEST_F(VocabularyTest, OrderIdConversion) {
  using Automater = ZelLogic::AgentRole::GroupAutomater::OrderId;
  EXPECT_EQ(8U, Automater::convertToRequestOrderId(1));
  EXPECT_EQ(4U, Automater::convertToRequestOrderId(2));
  EXPECT_EQ(0U, Automater::convertToRequestOrderId(0));
  EXPECT_EQ(0U, Automater::convertToRequestOrderId(3));
  EXPECT_EQ(2U, ZelLogic::DesiredStatus::bit2num(2));
  // 3 has two bits set and is no single bit, hence 0; the single bit 2 gives 2.
  EXPECT_EQ(0U, ZelLogic::DesiredStatus::bit2num(3));
}

TEST(VocabularyLifeTest, ANewStructureAcquiresTheHandlesAgain) {
  { ZelStructure first; }
  // The first structure is gone here, and its handle must not outlive it.
  EXPECT_EQ(nullptr, ZelLogic::Time::Local::cv_hId);
  ZelStructure second;
  EXPECT_STREQ("ZelLocalTime", text(ZelLogic::Time::Local::cv_hId));
}

}  // namespace
