/*
 * Checks that each part interns texts in a dictionary of its own: a text used twice in one part
 * shares a single counted handle, while the same text in another part gets a different one.
 * Constructing a part makes it the current dictionary for its type and destroying it clears that
 * pointer. The tests therefore declare a part before the strings that use it, so the strings give
 * their uses back first.
 */
#include "engine/foundation/ZelGlobDictionary.h"

#include <gtest/gtest.h>

#include "engine/foundation/ZelPart.h"

namespace {

unsigned usesLeftReported = 0;
void recordUsesLeft(unsigned entriesInUse) { usesLeftReported += entriesInUse; }

TEST(ZelGlobDictionary, InterningPerPartAndHandleComparison) {
  ZelPart::Admin admin;
  ZelPart::Schedule schedule;
  ASSERT_EQ(ZelGlobDictionary<ZelPart::Admin>::current, &admin);
  ZelImmStr a1("res/a", admin);
  ZelImmStr a2("res/a", admin);
  const ZelImmStr s1("res/a", schedule);
  EXPECT_EQ(a1.getHandle(), a2.getHandle());
  EXPECT_EQ(ZelImmStr::getUsage(a1.getHandle()), 2u);
  EXPECT_NE(a1, s1) << "the same text in two parts gives two handles";
  EXPECT_EQ(ZelImmStr::getDictionary(a1.getHandle()), &admin);
  EXPECT_EQ(ZelImmStr::getDictionary(s1.getHandle()), &schedule);
  EXPECT_EQ(admin.locateHandle("res/a"), a1.getHandle());
  EXPECT_EQ(admin.locateHandle("res/b"), nullptr);
  EXPECT_EQ(admin.numberOfEntries(), 1u) << "locating creates nothing";

  // These two releases take the count from 2 to 0. The string s1 has no influence, because its use
  // is counted in the dictionary of schedule.
  a2.setToNull();
  a1.setToNull();
  EXPECT_EQ(admin.numberOfEntries(), 0u) << "the last use destroys the entry";
  const ZelImmStr again("res/a", admin);
  EXPECT_EQ(ZelImmStr::getUsage(again.getHandle()), 1u);
  EXPECT_EQ(admin.getPartId(), std::string("Admin"));
}

TEST(ZelGlobDictionary, ManyTextsStayDistinctAndOrderedByLength) {
  ZelPart::Structure structure;
  EXPECT_FALSE(structure.isTrackingUsage());
  structure.enableUsageTracking(true);
  EXPECT_TRUE(structure.isTrackingUsage());
  std::vector<ZelImmStr> names;
  for (unsigned i = 0; i < 3000; ++i) names.emplace_back(IString(i).c_str(), structure);
  // The empty text is an entry like any other, so the total is 3000 + 1.
  names.emplace_back("", structure);
  EXPECT_EQ(structure.numberOfEntries(), 3001u);
  for (unsigned i = 0; i < 3000; i += 7) {
    EXPECT_EQ(structure.locateHandle(IString(i).c_str()), names[i].getHandle());
    EXPECT_EQ(names[i].getText(), IString(i));
  }
  EXPECT_EQ(names.back().getTextLength(), 0u);
  EXPECT_FALSE(names.back().isNull());
  names.clear();
  EXPECT_EQ(structure.numberOfEntries(), 0u);
}

TEST(ZelGlobDictionary, DestructionDeletesEntriesWithUsesLeft) {
  ZelImmStr::Dictionary::setUsesLeftDiagnostic(recordUsesLeft);
  usesLeftReported = 0;
  {
    ZelPart::Admin admin;
    ZelImmStr::Handle *held = admin.acquireHandle("kept");
    // Two acquires without a release leave "kept" with 2 uses. The report counts entries rather
    // than uses, so 1 is expected below; "gone" has already fallen to 0 uses and left the
    // dictionary.
    admin.acquireHandle("kept");
    ZelImmStr::Handle *released = admin.acquireHandle("gone");
    ZelImmStr::releaseHandle(released);
    EXPECT_EQ(ZelImmStr::getUsage(held), 2u);
  }
  EXPECT_EQ(usesLeftReported, 1u) << "one entry still had uses";
  EXPECT_EQ(ZelGlobDictionary<ZelPart::Admin>::current, nullptr);
  // The diagnostic is shared by all dictionaries, so it would otherwise stay set for later tests.
  ZelImmStr::Dictionary::setUsesLeftDiagnostic(nullptr);
}

TEST(ZelThrdDictionary, RequestPartInternsInItsOwnDictionary) {
  ZelPart::Structure structure;
  ZelPart::Request request;
  EXPECT_EQ(ZelPart::Request::getCurrent(), &request);
  EXPECT_NE(ZelPart::Request::getThrdAllocInfo(), nullptr);
  const ZelImmStr inRequest("vote", request);
  const ZelImmStr inStructure("vote", structure);
  EXPECT_NE(inRequest, inStructure);
  EXPECT_EQ(ZelImmStr::getDictionary(inRequest.getHandle()), &request);
  EXPECT_TRUE(request.isTrackingUsage());
}

}  // namespace
