/*
 * Checks that the use count of an interned text follows its strings: copying adds a use, while
 * destruction and reassignment give one back, and the entry is destroyed with its last use. It
 * also separates the null string, which has no handle, from the empty text, which has one.
 */
#include "engine/foundation/ZelImmStr.h"

#include <gtest/gtest.h>

#include "engine/foundation/tests/HeapDictionary.h"

namespace {

TEST(ZelImmStr, UsesFollowCopiesAndAssignments) {
  HeapDictionary dictionary;
  {
    ZelImmStr a("node1", dictionary);
    ZelImmStr b("node1", dictionary);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ZelImmStr::getUsage(a.getHandle()), 2u);
    ZelImmStr c(a);
    EXPECT_EQ(ZelImmStr::getUsage(a.getHandle()), 3u);
    c.setHandle(a.getHandle());
    EXPECT_EQ(ZelImmStr::getUsage(a.getHandle()), 3u) << "setHandle of the handle held";
    c.setText("node1", dictionary);
    EXPECT_EQ(ZelImmStr::getUsage(a.getHandle()), 3u) << "setText of the text held";
    c.setText(c.getText(), dictionary);
    EXPECT_EQ(c, a);
    EXPECT_EQ(ZelImmStr::getUsage(a.getHandle()), 3u) << "setText with the held text itself";
    // The count of node1 drops from 3 to 2 as c lets go of it. The temporary dies at the end of
    // the statement, leaving c as the only user of node2.
    c = ZelImmStr("node2", dictionary);
    EXPECT_NE(c, a);
    EXPECT_EQ(ZelImmStr::getUsage(a.getHandle()), 2u);
    EXPECT_EQ(c.getText(), "node2");
    EXPECT_EQ(c.getTextLength(), 5u);
  }
  EXPECT_EQ(dictionary.size(), 0u) << "the last use destroys the entry";
  EXPECT_EQ(dictionary.destroyed, 2);
}

TEST(ZelImmStr, NullAndEmptyStrings) {
  HeapDictionary dictionary;
  const ZelImmStr null;
  const ZelImmStr alsoNull(nullptr, dictionary);
  const ZelImmStr empty("", dictionary);
  EXPECT_TRUE(null.isNull());
  EXPECT_TRUE(alsoNull.isNull());
  EXPECT_FALSE(empty.isNull());
  EXPECT_NE(empty, null);
  // A null string reads as an empty text, so only isNull or a comparison tells the two apart.
  EXPECT_EQ(null.getText(), "");
  EXPECT_EQ(null.getTextLength(), 0u);
  EXPECT_EQ(empty.getTextLength(), 0u);
  EXPECT_EQ(ZelImmStr::getDictionary(nullptr), nullptr);
  ZelImmStr::incUsage(nullptr);
  ZelImmStr::releaseHandle(nullptr);
  EXPECT_EQ(ZelImmStr::getUsage(nullptr), 0u);
}

}  // namespace
