/*
 * Exercises the relationships between resources. A forward link on the source and a backward link
 * on the partner form a pair; the tests follow such pairs as partners are created, destroyed,
 * replaced and unbound, and check the lookups and walks that rest on them. The helpers name
 * partners by text, so a relationship can be made before its partner exists. The second group adds
 * relationship classes that must stay free of cycles: adding a link marks the check as pending,
 * and the next evaluation carries it out and reports each link it deletes.
 */
#include <sstream>
#include <string>
#include <vector>

#include "engine/model/ZelLogic.h"
#include "engine/model/testing/ModelFixture.h"

namespace {

using Rel = ZelRelationship;

// Its helpers look links up anew by name on each call, so a test can use them again after a
// resource was destroyed and created anew.
class RelationshipTest : public ModelFixture {
 protected:
  // The partner goes in both as a handle and as a resource. When no such resource exists yet the
  // second is null, and the link starts out broken.
  int relate(ZelResource *source, const char *relationship, const char *partner) {
    return source->addRelationship(relationship, name(partner), structure->locateResource(partner));
  }
  // Null means either that the owner lacks the relationship in this direction or that it has no
  // link to this partner.
  Rel::Link *link(ZelResource *owner, Rel::DIRECTION direction, const char *relationship, const char *partner) {
    Rel *found = owner->locateRelationship(direction, relationship);
    return found != nullptr ? found->locateLink(name(partner)) : nullptr;
  }
  // The relationship must exist on the owner, so a test calls this only while a link, even a
  // broken one, is left.
  std::string dump(ZelResource *owner, const char *relationship) {
    std::ostringstream out;
    owner->locateRelationship(Rel::FORWARD, relationship)->dumpLinks(out);
    return out.str();
  }
  // Whether the forward link exists and is paired with the partner's backward link.
  bool paired(ZelResource *source, const char *relationship, ZelResource *partner) {
    Rel::Link *forward = link(source, Rel::FORWARD, relationship, partner->getId().getText().c_str());
    Rel::Link *backward = link(partner, Rel::BACKWARD, relationship, source->getId().getText().c_str());
    // Both links must exist and each must name the other as its inverse; one that points to an
    // outdated link fails the check.
    return forward != nullptr && backward != nullptr && forward->getInverse() == backward &&
           backward->getInverse() == forward;
  }
};

// Follows one pair through the loss and return of the partner: the forward link stays under the
// partner's name and is paired again with no further call on a.
TEST_F(RelationshipTest, APairOfLinksBreaksWithThePartnerAndIsRestoredWhenItComesBack) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  EXPECT_EQ(1, relate(a, "DependsOn", "b"));
  EXPECT_TRUE(paired(a, "DependsOn", b));
  EXPECT_TRUE(structure->isCheckForRelationshipLoopsPending());
  // The dump gives the number of links and then the partners between the brackets; a broken one
  // still counts and gets a prefix.
  EXPECT_EQ(":1 < b >", dump(a, "DependsOn"));

  structure->destroyResource(b);
  Rel::Link *broken = link(a, Rel::FORWARD, "DependsOn", "b");
  ASSERT_NE(nullptr, broken);
  EXPECT_TRUE(broken->isBroken());
  EXPECT_EQ(":1 < BROKEN:b >", dump(a, "DependsOn"));

  // The old pointer is invalid once the resource is destroyed, so b is set to the new resource
  // before it is used again.
  b = resource("b");
  EXPECT_TRUE(paired(a, "DependsOn", b));
  EXPECT_EQ(b, link(a, Rel::FORWARD, "DependsOn", "b")->getLinkedResource());
}

// More relationship ids than a resource's filter of ids has bits, some removed again: a
// lookup by handle finds exactly what the lookup by text finds, in each direction.
TEST_F(RelationshipTest, LookupsByHandleAgreeWithLookupsByText) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  std::vector<std::string> ids;
  for (int i = 0; i < 80; ++i) ids.push_back("rel" + std::to_string(i));
  // The even ids get a link, 40 in all, and every eighth id loses it again, 10 in all. That leaves
  // present, removed and never added relationships to look up.
  for (int i = 0; i < 80; i += 2) EXPECT_EQ(1, relate(a, ids[i].c_str(), "b"));
  for (int i = 0; i < 80; i += 8) a->removeRelationship(ids[i].c_str(), name("b"), 0);
  for (const std::string &id : ids) {
    SCOPED_TRACE(id);
    // Where the relationship is absent both lookups must give null, so a wrong hit shows up as
    // well as a miss.
    for (ZelResource *owner : {a, b})
      for (Rel::DIRECTION direction : {Rel::FORWARD, Rel::BACKWARD})
        EXPECT_EQ(owner->locateRelationship(direction, id.c_str()), owner->locateRelationship(direction, name(id.c_str())));
  }
  // The agreement above would also hold if both lookups found nothing, so these lines pin the
  // outcome: 2 is even and not a multiple of 8 and stays, while 3 never got a link.
  EXPECT_NE(nullptr, a->locateRelationship(Rel::FORWARD, name("rel2")));
  EXPECT_NE(nullptr, b->locateRelationship(Rel::BACKWARD, name("rel2")));
  EXPECT_EQ(nullptr, a->locateRelationship(Rel::BACKWARD, name("rel2")));
  EXPECT_EQ(nullptr, a->locateRelationship(Rel::FORWARD, name("rel3")));
}

// The schedule is given by its id alone: neither "weekends" nor "nights" exists as a resource
// here. A result of 0 means that there is none.
TEST_F(RelationshipTest, AScheduleIsTheFirstPartnerOfTheSchedulingRelationship) {
  ZelResource *a = resource("a");
  IString schedule;
  EXPECT_EQ(0, structure->locateSchedule("a", schedule));
  relate(a, "IsScheduling/Disabled", "weekends");
  EXPECT_EQ(1, structure->locateSchedule("a", schedule));
  EXPECT_EQ(std::string("weekends"), schedule.c_str());
  // Both relationships now have a partner, and the plain one wins over the "Disabled" one although
  // it was added later.
  relate(a, "IsScheduling", "nights");
  EXPECT_EQ(1, structure->locateSchedule("a", schedule));
  EXPECT_EQ(std::string("nights"), schedule.c_str());
  EXPECT_EQ(0, structure->locateSchedule("nobody", schedule));
}

// Adding the same link again reports 1 as well, so the return value does not tell whether a new
// link was made; the number of links does.
TEST_F(RelationshipTest, ALinkToAMissingPartnerWaitsAndAddingItTwiceKeepsOneLink) {
  ZelResource *a = resource("a");
  EXPECT_EQ(1, relate(a, "RunsOn", "node"));
  EXPECT_EQ(1, relate(a, "RunsOn", "node"));
  EXPECT_EQ(1U, a->locateRelationship(Rel::FORWARD, "RunsOn")->getNumberOfLinks());
  // The link exists but its partner does not, so runsOn() has no resource to give.
  EXPECT_EQ(nullptr, a->runsOn());
  ZelResource *node = resource("node");
  EXPECT_EQ(node, a->runsOn());
  EXPECT_TRUE(paired(a, "RunsOn", node));
}

// The flag as last argument extends the removal to the relationships below the named one, but only
// for the given partner.
TEST_F(RelationshipTest, RemovingWithSubRelationshipsDeletesTheFamilyAndTheEmptiedRelationships) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  ZelResource *c = resource("c");
  relate(a, "DependsOn", "b");
  relate(a, "DependsOn/IfOnline", "b");
  relate(a, "DependsOn/IfOnline", "c");
  EXPECT_TRUE(a->hasRelationship(Rel::FORWARD, "DependsOn/IfOnline"));
  // This takes away the links to b under "DependsOn" and "DependsOn/IfOnline"; the link to c under
  // the latter stays.
  EXPECT_EQ(1, a->removeRelationship("DependsOn", b->getId().getHandle(), 1));
  EXPECT_EQ(nullptr, a->locateRelationship(Rel::FORWARD, "DependsOn"));
  EXPECT_EQ(nullptr, b->locateRelationship(Rel::BACKWARD, "DependsOn/IfOnline"));
  EXPECT_TRUE(paired(a, "DependsOn/IfOnline", c));
  // The family still has its link to c, but none to b is left to remove, so the result is 0.
  EXPECT_EQ(0, a->removeRelationship("DependsOn", b->getId().getHandle(), 1));
  EXPECT_EQ(0, a->removeRelationship("NeverInterned", b->getId().getHandle(), 1));
  // Without the flag only the relationship itself counts.
  EXPECT_EQ(0, a->removeRelationship("DependsOn", c->getId().getHandle(), 0));
  // With its last link the relationship itself goes, and nothing of the family is left on a.
  EXPECT_EQ(1, a->removeRelationship("DependsOn/IfOnline", c->getId().getHandle(), 0));
  EXPECT_FALSE(a->hasRelationship(Rel::FORWARD, "DependsOn"));
}

// a and b use each other and a also uses a resource that does not exist, so the walks meet both a
// cycle and a broken link.
TEST_F(RelationshipTest, PartnerWalksSkipBrokenLinksAndSelectionExpandsACycleOnce) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  relate(a, "Uses", "b");
  relate(b, "Uses", "a");
  relate(a, "Uses", "missing");
  std::vector<std::string> partners;
  a->forEachRelationshipPartner(
      Rel::FORWARD,
      [](const char *relationship, const char *partner, void *data) {
        static_cast<std::vector<std::string> *>(data)->push_back(std::string(relationship) + ":" + partner);
        return 1;
      },
      &partners);
  EXPECT_EQ(std::vector<std::string>{"Uses:b"}, partners);
  // A walk that skips a relationship visits none of its links and all of the others.
  relate(a, "RunsOn", "b");
  std::vector<std::string> kept;
  // The last argument is the handle of the relationship to skip. Without it "RunsOn" would turn up
  // too, as its partner b exists.
  a->forEachRelationshipPartner2(
      Rel::FORWARD,
      [](const char *relationship, ZelResource *, void *data) {
        static_cast<std::vector<std::string> *>(data)->push_back(relationship);
        return 1;
      },
      &kept, ZelLogic::Relationship::RunsOn::cv_hId);
  EXPECT_EQ(std::vector<std::string>{"Uses"}, kept);

  Rel::ResourceSet selected;
  Rel::ResourceSet visited;
  unsigned broken = 0;
  // From a the selection reaches b, and b's link leads back to a, which is not counted again: 2
  // resources. The link to "missing" adds 1 to the broken count only.
  const unsigned count = a->selectByRelationship(1, selected, visited, "Uses", Rel::FORWARD, 0, 0, broken);
  EXPECT_EQ(2U, count);
  EXPECT_EQ(2U, selected.numberOfElements());
  EXPECT_EQ(1U, broken);
}

// The search goes up the membership links from the member, through group to outer, and takes each
// group's list of names separated by blanks.
TEST_F(RelationshipTest, AnExcludedNodeIsFoundByItsWholeNameInTheGroupsAboveTheResource) {
  ZelResource *member = resource("member");
  ZelResource *group = resource("group");
  ZelResource *outer = resource("outer");
  // The two levels use different relationships of the same family, and both have to be followed
  // upwards.
  relate(group, "bind/HasMember", "member");
  relate(outer, "HasMember", "group");
  group->setVar(ZelLogic::TolvaExcludeList::cv_szVariableId, 0, "node10 node2");
  EXPECT_TRUE(member->hasTolvaGroupExcludedNode("node2"));
  // A name that is only part of a listed name is not excluded.
  EXPECT_FALSE(member->hasTolvaGroupExcludedNode("node1"));
  // The list holds "node10", so a plain text search would find both "node1" and "ode10" in it.
  EXPECT_FALSE(member->hasTolvaGroupExcludedNode("ode10"));
  // The same question gets another answer once outer, two levels above the member, lists the name.
  outer->setVar(ZelLogic::TolvaExcludeList::cv_szVariableId, 0, "node1");
  EXPECT_TRUE(member->hasTolvaGroupExcludedNode("node1"));
  // An empty name is a part of every list and still must not count as excluded.
  EXPECT_FALSE(member->hasTolvaGroupExcludedNode(""));
}

// What unbind() removes depends on the config source a link was made under, so the test makes one
// link under the usual source and one under the binder's.
TEST_F(RelationshipTest, UnbindMarksTheResourceUnboundAndDiscardsOnlyBinderLinks) {
  ZelResource *a = resource("a");
  ZelResource *node = resource("node");
  node->setVarInt(ZelLogic::UsageLimit::cv_szVariableId, 4);
  node->setVarInt(ZelLogic::UsageCount::cv_szVariableId, 2);
  relate(a, "Uses", "node");
  // The call returns the source that was in force. It is set back after the one binder link, so
  // that nothing later counts as the binder's.
  ZelConfig::Source *previous = structure->setUpdateConfigSource(structure->getCurrentDynamicBinderRelsSource());
  relate(a, "RunsOn", "node");
  structure->setUpdateConfigSource(previous);
  a->unbind();
  EXPECT_EQ(nullptr, a->runsOn());
  EXPECT_TRUE(paired(a, "Uses", node));
  // The node's usage count drops from 2 to 1, as a no longer runs on it.
  EXPECT_EQ(1U, value(node, ZelLogic::UsageCount::cv_szVariableId));
  EXPECT_EQ(1U, value(a, ZelLogic::BindingStatus::cv_szVariableId));
}

// b is a source, a partner and its own partner at once, so destroying it goes through both of its
// directions and a link between b and itself.
TEST_F(RelationshipTest, DestroyingResourcesWithRelationshipsBothWaysLeavesOnlyBrokenLinks) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  ZelResource *c = resource("c");
  relate(a, "DependsOn", "b");
  relate(b, "DependsOn", "c");
  relate(b, "DependsOn", "b");
  structure->destroyResource(b);
  EXPECT_TRUE(link(a, Rel::FORWARD, "DependsOn", "b")->isBroken());
  // b's forward link goes with b, and c's backward relationship, now empty, goes too. The link
  // from a to b stays as a broken one.
  EXPECT_EQ(nullptr, c->locateRelationship(Rel::BACKWARD, "DependsOn"));
  // By now a holds only a broken link, and destroying it must cope with the missing partner.
  structure->destroyResource(a);
  EXPECT_EQ(nullptr, structure->locateResource("a"));
}

// The old link is the relationship's only one. Were it removed first in the ordinary way, the
// emptied relationship would be deleted and the pointer held here would be invalid.
TEST_F(RelationshipTest, ReplacingAForwardLinkKeepsTheRelationshipAndPairsTheNewLink) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  relate(a, "DependsOn", "b");
  Rel *relationship = a->locateRelationship(Rel::FORWARD, "DependsOn");
  // The replacement is made with just the handle of b and nulls for the rest; adding it must find
  // the partner and set up the pair. The relationship keeps the object, so the test does not
  // delete it.
  auto *replacement = new Rel::ForwardLink(relationship, b->getId().getHandle(), nullptr, nullptr);
  EXPECT_EQ(1, relationship->addOrReplaceForwardLink(replacement));
  EXPECT_EQ(relationship, a->locateRelationship(Rel::FORWARD, "DependsOn"));
  EXPECT_EQ(1U, relationship->getNumberOfLinks());
  EXPECT_EQ(replacement, link(a, Rel::FORWARD, "DependsOn", "b"));
  EXPECT_TRUE(paired(a, "DependsOn", b));
}

// Loop check.

class LoopCheckTest : public RelationshipTest {
 protected:
  // The class starts without relationships; each test adds those to be kept free of cycles.
  void SetUp() override { loops = structure->createRelationshipClass("Acyclic"); }
  ZelRelationship::Class *loops = nullptr;
};

// Either of the two links closes the cycle, depending on where the check starts, so the test
// accepts each outcome but insists on exactly one deletion and one report.
TEST_F(LoopCheckTest, TheLinkThatClosesACycleIsDeletedAndReported) {
  loops->addRelationship("DependsOn", Rel::FORWARD, 0);
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  relate(a, "DependsOn", "b");
  relate(b, "DependsOn", "a");
  evaluate();
  EXPECT_FALSE(structure->isCheckForRelationshipLoopsPending());
  // Each resource had a single link, so a deleted link shows as a missing relationship.
  const int left = (a->locateRelationship(Rel::FORWARD, "DependsOn") != nullptr ? 1 : 0) +
                   (b->locateRelationship(Rel::FORWARD, "DependsOn") != nullptr ? 1 : 0);
  EXPECT_EQ(1, left);
  ASSERT_EQ(1U, context.reports.size());
  EXPECT_EQ(12U, context.reports[0].code);
  EXPECT_EQ(ZelDataVector::rsnRelationshipLoopDetected, context.reports[0].reason);
  const std::string &text = context.reports[0].text;
  // Two possible links and two directions of search make four possible texts.
  EXPECT_TRUE(text == "a->DependsOn->b: FORWARD, REL-CLASS: Acyclic" ||
              text == "b->DependsOn->a: FORWARD, REL-CLASS: Acyclic" ||
              text == "a->DependsOn->b: BACKWARD, REL-CLASS: Acyclic" ||
              text == "b->DependsOn->a: BACKWARD, REL-CLASS: Acyclic")
      << text;
}

// The path a to b to c and the direct link from a to c meet at c without forming a cycle, so
// meeting a resource twice must not be enough for a report.
TEST_F(LoopCheckTest, AChainStaysAndASelfRelationshipIsACycle) {
  loops->addRelationship("DependsOn", Rel::FORWARD, 0);
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  ZelResource *c = resource("c");
  relate(a, "DependsOn", "b");
  relate(b, "DependsOn", "c");
  relate(a, "DependsOn", "c");
  // This link would close the cycle, but "Other" does not belong to the class and is not followed.
  relate(c, "Other", "a");
  evaluate();
  EXPECT_TRUE(context.reports.empty());
  relate(c, "DependsOn", "c");
  evaluate();
  ASSERT_EQ(1U, context.reports.size());
  EXPECT_EQ("c->DependsOn->c: FORWARD, REL-CLASS: Acyclic", context.reports[0].text);
  // The self link was c's only forward one, so the relationship goes with it, while the link from
  // a to c stays paired.
  EXPECT_EQ(nullptr, c->locateRelationship(Rel::FORWARD, "DependsOn"));
  EXPECT_TRUE(paired(a, "DependsOn", c));
}

// With flag 0 the class covers "bind" alone, and the cycle under "bind/DependsOn" goes unnoticed;
// with flag 1 the same two links are a cycle.
TEST_F(LoopCheckTest, TheIncludingFlagCoversTheRelationshipsBelowAndASecondAddOnlyChangesIt) {
  loops->addRelationship("bind", Rel::FORWARD, 0);
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  relate(a, "bind/DependsOn", "b");
  relate(b, "bind/DependsOn", "a");
  evaluate();
  EXPECT_TRUE(context.reports.empty());
  loops->addRelationship("bind", Rel::FORWARD, 1);
  // No link was added since the last evaluation, so the check is requested explicitly.
  structure->setCheckForRelationshipLoopsPending();
  evaluate();
  EXPECT_EQ(1U, context.reports.size());
  // One removal is enough although the relationship was added twice, since the second add changed
  // only the flag.
  EXPECT_EQ(1, loops->removeRelationship("bind", Rel::FORWARD));
  EXPECT_EQ(0, loops->removeRelationship("bind", Rel::FORWARD));
  EXPECT_TRUE(loops->isEmpty());
}

}  // namespace
