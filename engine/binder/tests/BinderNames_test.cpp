/*
 * Checks the text side of relationships: parseRelForBinder turns a name such as Selects/12 into
 * kind, condition and order, actualizedRelId turns a kind and condition back into a name, and
 * name_list_contains looks for a whole name in a separated list. The two conversions are not full
 * inverses, since bind/DependsOn can be parsed but its kind has no name to return.
 */
#include "engine/binder/BinderRelationshipNames.h"
#include "engine/binder/NameList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zelbind;

TEST(BinderRelationshipNames, ParsesKindsConditionsAndOrders) {
  struct Case {
    const char *name;
    int binder;
    long reltype, relcond, order;
  };
  // An unknown or overlong condition suffix is dropped and the kind still counts, while an unknown
  // kind rejects the whole name. An order of -1 stands for none given, also when the text after
  // the slash is no number.
  const Case cases[] = {
      {"DependsOn", 1, REL_DEPENDS_ON, 0, -1},
      {"DependsOn/IfNotOffline", 1, REL_DEPENDS_ON, COND_IF_NOT_OFFLINE, -1},
      {"DependsOn/IfOnline", 1, REL_DEPENDS_ON, COND_IF_ONLINE, -1},
      {"DependsOn/Whatever", 1, REL_DEPENDS_ON, 0, -1},
      {"DependsOn/IfOnlineX", 1, REL_DEPENDS_ON, 0, -1},
      {"bind/HasMember", 1, REL_BIND_HAS_MEMBER, 0, -1},
      {"bind/DependsOn/IfOffline", 1, REL_BIND_DEPENDS_ON, COND_IF_OFFLINE, -1},
      {"Selects/3", 1, REL_SELECT, 0, 3},
      {"Selects/12", 1, REL_SELECT, 0, 12},
      {"Selects", 1, REL_SELECT, 0, -1},
      {"Selects/", 1, REL_SELECT, 0, -1},
      {"Selects/x", 1, REL_SELECT, 0, -1},
      {"AntiCollocated", 1, REL_ANTI_COLLOCATED, 0, -1},
      {"AntiAffinity/IfNotOnline", 1, REL_ANTI_AFFINITY, COND_IF_NOT_ONLINE, -1},
      {"RunsOn", 1, REL_RUNS_ON, 0, -1},
      {"Uses", 0, 0, 0, 0},
      {"bind/Uses", 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // order starts at 0 and mandatory at 1, values that no accepted row expects, so a parser that
    // left them untouched would fail.
    long reltype = 0, relcond = 0, order = 0;
    ZEL_BOOL mandatory = 1;
    ASSERT_EQ(parseRelForBinder(c.name, reltype, relcond, order, mandatory), c.binder) << c.name;
    if (!c.binder) continue;
    EXPECT_EQ(reltype, c.reltype) << c.name;
    EXPECT_EQ(relcond, c.relcond) << c.name;
    EXPECT_EQ(order, c.order) << c.name;
    EXPECT_EQ(mandatory, 0) << c.name;
  }
}

TEST(BinderRelationshipNames, NamesOnlyTheRelationshipsTheBinderCreates) {
  EXPECT_STREQ(actualizedRelId(REL_DEPENDS_ON, COND_IF_ONLINE), "DependsOn/IfOnline");
  EXPECT_STREQ(actualizedRelId(REL_DEPENDS_ON, COND_NONE), "DependsOn");
  EXPECT_STREQ(actualizedRelId(REL_ANTI_COLLOCATED, COND_IF_NOT_OFFLINE), "AntiCollocated/IfNotOffline");
  EXPECT_STREQ(actualizedRelId(REL_FORCE_DOWN, COND_NONE), "ForceDown");
  EXPECT_EQ(actualizedRelId(REL_BIND_DEPENDS_ON, COND_NONE), nullptr);
  EXPECT_EQ(actualizedRelId(REL_DEPENDS_ON, 7), nullptr);
  EXPECT_EQ(actualizedRelId(REL_SELECT, COND_NONE), nullptr);
  EXPECT_EQ(actualizedRelId(-1, COND_NONE), nullptr);
  const char *first = actualizedRelId(REL_HAS_MEMBER, COND_NONE);
  actualizedRelId(REL_STARTS_AFTER, COND_NONE);
  EXPECT_STREQ(first, "HasMember");  // a later call leaves an earlier name intact
}

TEST(NameList, MatchesWholeNamesOnly) {
  EXPECT_TRUE(name_list_contains("node1", "node1"));
  // node10 begins with the wanted name but is no match, so the search has to go on to the next
  // entry.
  EXPECT_TRUE(name_list_contains("node10 node1", "node1"));
  EXPECT_TRUE(name_list_contains("node10,node1;node2", "node2"));
  EXPECT_TRUE(name_list_contains("  node1\t", "node1"));
  EXPECT_FALSE(name_list_contains("node10", "node1"));
  EXPECT_FALSE(name_list_contains("xnode1", "node1"));
  EXPECT_FALSE(name_list_contains("node1", "node10"));
  EXPECT_FALSE(name_list_contains("", "node1"));
  EXPECT_FALSE(name_list_contains(nullptr, "node1"));
  EXPECT_FALSE(name_list_contains("node1", ""));
}

}  // namespace
