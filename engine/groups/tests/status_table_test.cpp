/*
 * Checks the status that Basic and Tolva groups derive from the statuses of their members,
 * together with the startable flag and the failed flag. Most expectations stand in tables: check()
 * builds a fresh group for a case, adds the members, evaluates once and compares three values. One
 * table holds for both types, a second pairs the cases where they differ, and a third covers Tolva
 * members joined only by "bind/HasMember". The remaining tests cover passive groups, start
 * priorities and alternatives.
 */
#include <string>
#include <vector>

#include "engine/groups/tests/GroupFixture.h"

namespace {

using Bit = ZelLogic::ObservedStatus::Bit;

// The defaults describe an ordinary member, so most rows give the status alone and name the flags
// only where they matter.
struct Member {
  std::uint32_t status;
  bool suspended = false;
  bool startable = true;
};

struct Case {
  const char *name;
  std::vector<Member> members;
  std::uint32_t status;
  std::uint32_t startableFlag;  // 0 Yes, 1 Inhibited
  // Not the same as a HardDown status: "availableHardDown" expects Problem with this flag set,
  // while "allNull" on a Basic group expects HardDown without it.
  std::uint32_t failed;
};

class StatusTableTest : public GroupFixture {
 protected:
  void check(const char *type, const Case &c) {
    // The type is part of the id because one test runs the same case for both types in one
    // structure. "Basic-degraded" and "Tolva-degraded" stay separate, and so do their members,
    // such as "Basic-degraded-m1".
    const std::string id = std::string(type) + "-" + c.name;
    ZelResourceGroup *g = group(type, id.c_str());
    int n = 0;
    for (const Member &m : c.members) {
      ZelResource *r = member(g, (id + "-m" + std::to_string(++n)).c_str(), m.status);
      // Both variables are set after the member has joined with its status, but before evaluate(),
      // so the single evaluation already sees them.
      if (m.suspended) r->setVarInt("flag/suspended/registration", 1);
      // The member's own value for this is 2, whereas the group answers with 1 for Inhibited.
      if (!m.startable) r->setVarInt("status/startable", 2);
    }
    evaluate();
    // Comparing the texts lets a failure show status names instead of bit values.
    EXPECT_EQ(ZelLogic::ObservedStatus::getText(c.status), ZelLogic::ObservedStatus::getText(observed(g))) << id;
    EXPECT_EQ(c.startableFlag, startable(g)) << id;
    EXPECT_EQ(c.failed, value(g, "group/flag/failed")) << id;
  }
};

// The cases both types agree on.
const Case cv_commonCases[] = {
    {"none", {}, Bit::Unknown, 1, 0},
    {"allAvailable", {{Bit::Available}, {Bit::Available}}, Bit::Available, 0, 0},
    {"availableWasAvailableStandBy", {{Bit::Available}, {Bit::WasAvailable}, {Bit::StandBy}}, Bit::Available, 0, 0},
    {"availableSoftDown", {{Bit::Available}, {Bit::SoftDown}}, Bit::Starting, 0, 0},
    {"availableHardDown", {{Bit::Available}, {Bit::HardDown}}, Bit::Problem, 0, 1},
    {"hardDownSoftDown", {{Bit::HardDown}, {Bit::SoftDown}}, Bit::HardDown, 1, 1},
    {"allInhibited", {{Bit::Inhibited}, {Bit::Inhibited}}, Bit::WasAvailable, 0, 0},
    {"allWasAvailable", {{Bit::WasAvailable}}, Bit::WasAvailable, 0, 0},
    {"degraded", {{Bit::Available}, {Bit::Degraded}}, Bit::Degraded, 0, 0},
    {"startingAndStopping", {{Bit::Starting}, {Bit::Stopping}}, Bit::Starting, 0, 0},
    {"stopping", {{Bit::Available}, {Bit::Stopping}}, Bit::Stopping, 0, 0},
    {"problem", {{Bit::Problem}, {Bit::SoftDown}}, Bit::Problem, 0, 0},
    {"allSoftDown", {{Bit::SoftDown}, {Bit::SoftDown}}, Bit::SoftDown, 0, 0},
    {"sysGone", {{Bit::SysGone}, {Bit::SoftDown}}, Bit::SysGone, 1, 0},
    {"standBy", {{Bit::StandBy}, {Bit::SoftDown}}, Bit::StandBy, 1, 0},
    {"unknown", {{Bit::Unknown}, {Bit::SoftDown}}, Bit::Unknown, 1, 0},
    {"notStartable", {{Bit::SoftDown}, {Bit::SoftDown, false, false}}, Bit::SoftDown, 1, 0},
    {"suspendedUnknownLeftOut", {{Bit::Available}, {Bit::Unknown, true}}, Bit::Available, 0, 0},
    {"onlySuspendedNull", {{Bit::Null, true}}, Bit::Unknown, 1, 0},
};

TEST_F(StatusTableTest, BasicAndTolvaGroupsDeriveTheSameStatusForTheseMembers) {
  for (const char *type : {"Basic", "Tolva"})
    for (const Case &c : cv_commonCases) check(type, c);
}

TEST_F(StatusTableTest, TheTypesDifferWhereTheTolvaTableHasItsOwnRules) {
  // Both halves list the same members under the same name; only the expected values differ.
  struct Pair {
    Case basic;
    Case tolva;
  };
  const Pair pairs[] = {
      // The last mixed rule of the Tolva table.
      {{"availableUnknown", {{Bit::Available}, {Bit::Unknown}}, Bit::Problem, 0, 0},
       {"availableUnknown", {{Bit::Available}, {Bit::Unknown}}, Bit::Starting, 0, 0}},
      // Every member Null: the Tolva group reports the failure.
      {{"allNull", {{Bit::Null}, {Bit::Null}}, Bit::HardDown, 1, 0},
       {"allNull", {{Bit::Null}, {Bit::Null}}, Bit::HardDown, 1, 1}},
      // A suspended member is left out by the Tolva group whatever its status.
      {{"suspendedAvailable", {{Bit::SoftDown}, {Bit::Available, true}}, Bit::Starting, 0, 0},
       {"suspendedAvailable", {{Bit::SoftDown}, {Bit::Available, true}}, Bit::SoftDown, 0, 0}},
  };
  for (const Pair &p : pairs) {
    check("Basic", p.basic);
    check("Tolva", p.tolva);
  }
}

TEST_F(StatusTableTest, APassiveGroupIsAlwaysStartable) {
  ZelResourceGroup *g = group("Basic", "g");
  // Without the policy an empty group is Inhibited, as the case "none" shows. Being passive
  // changes only the startable flag, and the status stays Unknown.
  ASSERT_EQ(1, g->setGroupPolicy("PASSIVE=YES"));
  evaluate();
  EXPECT_EQ(Bit::Unknown, observed(g));
  EXPECT_EQ(0U, startable(g));
}

TEST_F(StatusTableTest, AMembersPriorityToStartRaisesTheGroupsButNotItsVoteToBeAvailable) {
  ZelResourceGroup *g = group("Basic", "g");
  ZelResource *up = member(g, "up", Bit::SoftDown);
  ZelResource *down = member(g, "down", Bit::SoftDown);
  ask(up, 8, 0x5000);
  ask(down, 4, 0x3000);
  up->setVarInt("group/priority/toStart", 0x2000);
  evaluate();
  // The 0x3000 comes from the vote that asks "down" down, and it exceeds the 0x2000 that "up"
  // carries itself. The 0x5000 vote asks its member up, so it does not count here even though it
  // is the highest.
  EXPECT_EQ(0x3000U, value(g, "group/priority/toStart"));
}

// Groups whose members are only bound ("bind/HasMember") take their status from them.
TEST_F(StatusTableTest, ATolvaGroupWithOnlyBoundMembersReportsFromThem) {
  struct Bound {
    std::uint32_t status;
    // Decides whether a bad status counts: a HardDown member takes the group to HardDown when
    // mandatory and is passed over when optional.
    bool mandatory;
  };
  struct BoundCase {
    const char *name;
    std::vector<Bound> members;
    std::uint32_t status;
    std::uint32_t startableFlag;
  };
  // Bound members follow rules of their own. Available with SoftDown gives Stopping here but
  // Starting in the common table, and a mandatory StandBy outranks both Available and HardDown.
  // When nothing counts the status is Unknown, yet the group stays startable, unlike the empty
  // group in "none".
  const BoundCase cases[] = {
      {"availableSoftDown", {{Bit::Available, true}, {Bit::SoftDown, true}}, Bit::Stopping, 0},
      {"allSoftDown", {{Bit::SoftDown, true}, {Bit::SoftDown, false}}, Bit::SoftDown, 0},
      {"mandatoryStandBy", {{Bit::StandBy, true}, {Bit::Available, true}, {Bit::HardDown, true}}, Bit::StandBy, 1},
      {"optionalHardDown", {{Bit::HardDown, false}, {Bit::SoftDown, true}}, Bit::SoftDown, 0},
      {"mandatoryHardDown", {{Bit::HardDown, true}, {Bit::SoftDown, true}}, Bit::HardDown, 1},
      {"nothingCounted", {{Bit::Null, false}}, Bit::Unknown, 0},
  };
  for (const BoundCase &c : cases) {
    const std::string id = std::string("t-") + c.name;
    ZelResourceGroup *g = group("Tolva", id.c_str());
    int n = 0;
    for (const Bound &b : c.members) {
      // The last argument replaces the usual membership, so the resource is tied to the group by
      // this relationship alone.
      ZelResource *r = member(g, (id + "-m" + std::to_string(++n)).c_str(), b.status, "bind/HasMember");
      if (b.mandatory) r->setVarInt("resource/mandatory", 1);
    }
    evaluate();
    EXPECT_EQ(ZelLogic::ObservedStatus::getText(c.status), ZelLogic::ObservedStatus::getText(observed(g))) << id;
    EXPECT_EQ(c.startableFlag, startable(g)) << id;
    EXPECT_EQ(0U, value(g, "group/flag/failed")) << id;
    // With only bound members the group has nothing to vote on, and no group request is made.
    EXPECT_EQ(nullptr, g->getGroupRequest()) << id;
  }
}

TEST_F(StatusTableTest, AnAlternativeThatIsUpMakesATolvaGroupReportProblem) {
  ZelResourceGroup *g = group("Tolva", "g");
  member(g, "a", Bit::Available);
  // An alternative that is down leaves the status alone. As an ordinary member, the same SoftDown
  // next to an Available one would give Starting.
  ZelResource *alternative = member(g, "alt", Bit::SoftDown, "HasAlternative");
  evaluate();
  EXPECT_EQ(Bit::Available, observed(g));
  report(alternative, Bit::Available);
  evaluate();
  EXPECT_EQ(Bit::Problem, observed(g));
  // Unlike a group with only bound members, this one has an ordinary member and therefore a
  // request.
  ASSERT_NE(nullptr, g->getGroupRequest());
  // A suspended alternative does not count.
  alternative->setVarInt("flag/suspended/registration", 1);
  // The status itself is unchanged; it is reported again so that the group is evaluated with the
  // flag in place.
  report(alternative, Bit::Available);
  evaluate();
  EXPECT_EQ(Bit::Available, observed(g));
}

}  // namespace
