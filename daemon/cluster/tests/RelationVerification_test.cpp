// The verifications of equivalencies and managed relationships in their modes: each rule's
// message and inserts, the order where several fail, the members and targets collected
// (new targets made and registered through the fake WQT server, sorted by identity), and
// a change compared with the other relationships of its source, never with itself.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "daemon/cluster/tests/VerifyFixture.h"
#include "daemon/support/DaemonGlobals.h"

namespace cluster_unit {
namespace {

// A handle as messages show it.
std::string handleText(const zv_resource_handle_t &h) {
  // When the first two fields print as four hex digits, the text takes 57 characters plus the
  // terminator, which fits the 64 bytes.
  char text[64];
  std::snprintf(text, sizeof text, "0x%04x 0x%04x 0x%08x 0x%08x 0x%08x 0x%08x", h.header, h.class_id, h.id[0], h.id[1],
                h.id[2], h.id[3]);
  return text;
}

// A handle array of the given handles (null entries stay null), freed with its handles.
struct Handles {
  // The array gets one element per entry, so a null pointer still takes up its position and
  // reaches the verification as a null member or target.
  explicit Handles(std::vector<const zv_resource_handle_t *> handles) {
    array = cu_new_array_1(static_cast<uint32_t>(handles.size()));
    for (size_t i = 0; i < handles.size(); ++i) {
      if (handles[i] == nullptr) continue;
      // The handle is copied to the heap because freeing the array frees its handles too, while
      // the originals are locals of a test or belong to a resource.
      auto *copy = static_cast<zv_resource_handle_t *>(std::malloc(sizeof(zv_resource_handle_t)));
      *copy = *handles[i];
      array->elements[i].handle = copy;
    }
  }
  ~Handles() { cu_free_array_1(ZV_RSRC_HANDLE_PTR_ARRAY, array); }
  // A copy would hold the same array pointer, and the second destructor would free it again.
  Handles(const Handles &) = delete;
  Handles &operator=(const Handles &) = delete;
  zv_array_t *array;
};

// The two helpers run a verification against the model and return its message as text, empty when
// nothing failed. What the verification found stays in collected and verifiedSource until the next
// call, so a test must read them before it verifies again.
class RelationVerification : public VerifyFixture {
 protected:
  RelationVerification() { gActiveTOLVA_VN = 0x01020007; }

  // A null changed verifies a new definition; otherwise the call is a change of that equivalency
  // and null arguments mean "not named". With init set it runs in start-up mode, where failing
  // members are skipped instead of ending the check.
  std::string verifyEqu(const char *name, const char *memberClass, const zv_array_t *members, const char *select,
                        EquSelPolicy policy = ANY, uint32_t minimum = 1, Equivalency *changed = nullptr,
                        bool init = false) {
    // The list is emptied first so that it holds the members of this call alone.
    collected.clear();
    return textOf(tolva->verifyEquObj(name, memberClass, members, select, policy, minimum, collected, changed,
                                      changed != nullptr, init));
  }
  std::string verifyRel(const zv_resource_handle_t *source, const zv_array_t *targets, uint32_t rel,
                        uint32_t cond = NOCONDITION, const char *name = nullptr, ManagedRelationship *changed = nullptr,
                        bool init = false) {
    collected.clear();
    // A change may come without a source handle, so the relationship's own source is handed in.
    // For a new relationship the pointer starts null, and a test that finds it set knows the
    // verification resolved the handle.
    verifiedSource = changed != nullptr ? changed->getSource() : nullptr;
    return textOf(tolva->verifyRelObj(source, targets, rel, cond, name, collected, verifiedSource, changed,
                                      changed != nullptr, init));
  }
  // A fixed resource the daemon holds, not managed.
  Resource *fixedMember(uint64_t node = 0x101) { return resource(nullptr, APP_ID, node); }

  // Filled by the last verification with the members or targets it accepted.
  ResList collected;
  Resource *verifiedSource = nullptr;
};

// Rows differ from a passing definition in what their rule looks at, so the expected text shows
// which rule answered. The model is set up once and shared by the rows, which works because a
// define that is only verified adds no equivalency.
TEST_F(RelationVerification, EachEquivalencyRuleAnswersItsMessage) {
  equivalency("taken", {}, "VEK.App");
  Resource *one = fixedMember(), *two = fixedMember();
  // Belonging to a group is what makes this resource managed; the two fixed members are made
  // without one.
  Resource *managed = resource(group("g"), APP_ID, 0x101);
  // The floating handle is made without a node, unlike the other two. Class 0x77 is 119 in
  // decimal, the number the message for an unknown class shows.
  const zv_resource_handle_t floating = make(APP_ID, 55), other = make(SENSOR_ID, 56, 0x101),
                             unknownClass = make(0x77, 57, 0x101);
  Handles pair({one->getRsrcHndl(), two->getRsrcHndl()}), twice({one->getRsrcHndl(), one->getRsrcHndl()}),
      mixed({one->getRsrcHndl(), &other}), withFloating({one->getRsrcHndl(), &floating}),
      withManaged({one->getRsrcHndl(), managed->getRsrcHndl()}), strange({&unknownClass}),
      withNull({one->getRsrcHndl(), nullptr});
  const std::string floatingText = handleText(floating);
  struct Case {
    const char *what;
    const char *name, *memberClass;
    const zv_array_t *members;
    const char *select;
    EquSelPolicy policy;
    uint32_t minimum;
    std::string message;
  };
  // Both ends of the minimum are covered: 100 passes, while 0 and 101 are refused. The last row
  // breaks several rules at once, with a taken name, an unknown class, no members and a minimum of
  // 0, and only the name's message may come back.
  const std::vector<Case> cases = {
      {"listed members pass", "e", "VEK.App", pair.array, nullptr, ANY, 1, ""},
      {"minimum 100 passes", "e", nullptr, pair.array, nullptr, ANY, 100, ""},
      {"name taken", "taken", nullptr, pair.array, nullptr, ANY, 1,
       "3174-200 Equivalency name \"taken\" already defined."},
      {"minimum 0", "e", nullptr, pair.array, nullptr, ANY, 0, "3174-216 Minimum value must between 1 and 100."},
      {"minimum 101", "e", nullptr, pair.array, nullptr, ANY, 101, "3174-216 Minimum value must between 1 and 100."},
      {"an unknown class", "e", "VEK.Nothing", pair.array, nullptr, ANY, 1,
       "3174-209 Can not find resource class information for equivalency \"VEK.Nothing\"."},
      {"a class with DependsOn", "e", "VEK.Depends", nullptr, "Name like 'x'", ANY, 1,
       "3174-210 Resource class \"VEK.Depends\" is invalid for equivalency."},
      {"listed and selected", "e", "VEK.App", pair.array, "Name like 'x'", ANY, 1,
       "3174-201 Equivalency membership must either be explicitly enumerated or specified with a select string."},
      {"a first member of no known class", "e", nullptr, strange.array, nullptr, ANY, 1,
       "3174-006 Unrecognized resource class id: 119."},
      {"members of another class than named", "e", "VEK.Sensor", pair.array, nullptr, ANY, 1,
       "3174-205 Equivalency has members belonging to different resource classes."},
      {"members of two classes", "e", nullptr, mixed.array, nullptr, ANY, 1,
       "3174-207 Equivalency membership has resource handles containing multiple class ids (35 and 32)."},
      {"a floating member", "e", nullptr, withFloating.array, nullptr, ANY, 1,
       "3174-218 Floating resource with resource handle \"" + floatingText +
           "\" can not be a member of Equivalency \"e\"."},
      {"a member twice", "e", nullptr, twice.array, nullptr, ANY, 1,
       "3174-206 Equivalency membership has a duplicated resource handle \"" + handleText(*one->getRsrcHndl()) + "\"."},
      {"a managed member", "e", nullptr, withManaged.array, nullptr, ANY, 1,
       "3174-212 ManagedResource \"" + std::string(managed->rsrcName) + "\" can not be a member of an Equivalency."},
      {"a null member", "e", nullptr, withNull.array, nullptr, ANY, 1, "3174-203 Equivalency has an invalid member."},
      {"a selection with ORDERED", "e", "VEK.App", nullptr, "Name like 'x'", ORDERED, 1,
       "3174-215 A selection Policy other than ANY is invalid with a selection string."},
      {"a selection without a class", "e", nullptr, nullptr, "Name like 'x'", ANY, 1,
       "3174-208 Equivalency need to specify both select string and a valid resource class name."},
      {"a selection passes", "e", "VEK.App", nullptr, "Name like 'x'", ANY, 1, ""},
      {"no members", "e", "VEK.App", nullptr, nullptr, ANY, 1, "3174-217 Equivalency contains no member resource"},
      {"define ends at the first", "taken", "VEK.Nothing", nullptr, nullptr, ANY, 0,
       "3174-200 Equivalency name \"taken\" already defined."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(verifyEqu(c.name, c.memberClass, c.members, c.select, c.policy, c.minimum), c.message) << c.what;
  // Run once more because the last row of the table failed and left nothing useful in collected.
  // No class is named here, so the first member's class has to stand for it.
  EXPECT_EQ(verifyEqu("e", nullptr, pair.array, nullptr), "");
  EXPECT_EQ(collected.size(), 2u) << "the known members are collected";
  EXPECT_EQ(collected.front(), one);
}

TEST_F(RelationVerification, AnEquivalencyAtStartUpAndInAChange) {
  Resource *one = fixedMember(), *two = fixedMember();
  Resource *managed = resource(group("g"), APP_ID, 0x101);
  const zv_resource_handle_t floating = make(APP_ID, 55);
  // Three entries fail, in the order floating, managed and repeated, and a good one follows them.
  // Finding the last entry in the result proves that the walk went on after the failures.
  Handles members({one->getRsrcHndl(), &floating, managed->getRsrcHndl(), one->getRsrcHndl(), two->getRsrcHndl()});
  // The message is that of the duplicate, the last entry to fail; those of the floating and the
  // managed member are not the ones returned. The minimum of 0, refused in a define, does not
  // decide the answer here either.
  EXPECT_EQ(
      verifyEqu("e", "VEK.App", members.array, nullptr, ANY, 0, nullptr, true),
      "3174-206 Equivalency membership has a duplicated resource handle \"" + handleText(*one->getRsrcHndl()) + "\".");
  // The first mention of the repeated member counts and only the second is dropped, so it appears
  // once.
  EXPECT_EQ(std::vector<ResBase *>(collected.begin(), collected.end()), (std::vector<ResBase *>{one, two}))
      << "the members that fail are passed over";

  Equivalency *changed = equivalency("apps", {one}, "VEK.App");
  EXPECT_EQ(verifyEqu(nullptr, nullptr, nullptr, nullptr, ANY, 1, changed), "") << "a change naming no members";
  // The present members are of VEK.App, so a new class alone would leave the equivalency with
  // members of another class.
  EXPECT_EQ(verifyEqu(nullptr, "VEK.Sensor", nullptr, nullptr, ANY, 1, changed),
            "3174-211 Resource class may not be changed in an equivalency without replacing the members.");
  Handles sensors({&floating});
  // The handle is of the equivalency's own class, so the class checks pass and the floating rule
  // is the one that answers. Only the first eight characters are compared, which is exactly the
  // message number.
  EXPECT_EQ(verifyEqu(nullptr, nullptr, sensors.array, nullptr, ANY, 1, changed).substr(0, 8), "3174-218")
      << "the equivalency's own class stands for a class not named";
}

TEST_F(RelationVerification, EachRelationshipRuleAnswersItsMessage) {
  equivalency("nodes", {}, "VEK.PeerNode");
  RG *g = group("g"), *collocated = group("collocated", 1);
  Resource *source = resource(g), *target = resource(g), *second = resource(g), *plain = resource(nullptr);
  Resource *inside = resource(collocated), *mate = resource(collocated);
  // Several rows lean on this relationship: the taken name, the duplicate, the conflict with
  // DEPENDSONANY and the circle with STOPSAFTER. Changing its type or condition would change what
  // those rows test.
  relate(source, {target}, DEPENDSON, NOCONDITION, "taken");
  // The first handle is of a class allowed neither as source nor as target, and serves for both
  // rows. The other two are of allowed classes but name objects that were not made.
  const zv_resource_handle_t relationshipClass = make(MGDREL_ID, 5), missingGroup = make(RG_ID, 999),
                             missingEquivalency = make(EQU_ID, 999);
  Handles one({target->getRsrcHndl()}), itself({source->getRsrcHndl()}),
      twice({second->getRsrcHndl(), second->getRsrcHndl()}), badClass({&relationshipClass}), noGroup({&missingGroup}),
      noEquivalency({&missingEquivalency}), withNull({nullptr}), mateOnly({mate->getRsrcHndl()}),
      both({second->getRsrcHndl(), target->getRsrcHndl()});
  struct Case {
    const char *what;
    const zv_resource_handle_t *source;
    const zv_array_t *targets;
    uint32_t rel, cond;
    const char *name;
    std::string message;
  };
  // Most failing rows use STARTAFTER because it neither duplicates nor contradicts the existing
  // DEPENDSON, as the first row shows by passing with the same target. The type and condition
  // decide a duplicate together: DEPENDSON with NOCONDITION is refused, with IFONLINE it passes.
  // DEPENDSON already stops the source ahead of its target, so STOPSAFTER between the same two
  // closes a circle.
  const std::vector<Case> cases = {
      {"a new relationship passes", source->getRsrcHndl(), both.array, STARTAFTER, NOCONDITION, "r", ""},
      {"type 0", source->getRsrcHndl(), one.array, NONE, NOCONDITION, "r",
       "3174-154 Managed relationship has an invalid value 0 for attribute - Relationship."},
      {"name taken", source->getRsrcHndl(), one.array, STARTAFTER, NOCONDITION, "taken",
       "3174-152 Managed relationship name \"taken\" already defined."},
      {"no source", nullptr, one.array, STARTAFTER, NOCONDITION, "r",
       "3174-150 Managed relationship has a source resource that is not a managed resource."},
      {"a source that is not managed", plain->getRsrcHndl(), one.array, STARTAFTER, NOCONDITION, "r",
       "3174-150 Managed relationship has a source resource that is not a managed resource."},
      {"a source of a class not allowed", &relationshipClass, one.array, STARTAFTER, NOCONDITION, "r",
       "3174-158 Managed relationship has a source or target that is not of an allowed class."},
      {"the source as target", source->getRsrcHndl(), itself.array, STARTAFTER, NOCONDITION, "r",
       "3174-155 Managed relationship source defined as target resource."},
      {"anti-collocated in a collocated group", inside->getRsrcHndl(), mateOnly.array, ANTICOLLOCATE, NOCONDITION, "r",
       "3174-159 Managed relationship is not consistent with source's resource group member location."},
      {"a target twice", source->getRsrcHndl(), twice.array, STARTAFTER, NOCONDITION, "r",
       "3174-153 Managed relationship target specified more than once."},
      {"a target of a class not allowed", source->getRsrcHndl(), badClass.array, STARTAFTER, NOCONDITION, "r",
       "3174-158 Managed relationship has a source or target that is not of an allowed class."},
      {"a group that does not exist", source->getRsrcHndl(), noGroup.array, STARTAFTER, NOCONDITION, "r",
       "3174-151 Managed relationship has a target resource that is not valid."},
      {"an equivalency that does not exist", source->getRsrcHndl(), noEquivalency.array, STARTAFTER, NOCONDITION, "r",
       "3174-151 Managed relationship has a target resource that is not valid."},
      {"a null target", source->getRsrcHndl(), withNull.array, STARTAFTER, NOCONDITION, "r",
       "3174-151 Managed relationship has a target resource that is not valid."},
      {"a duplicate", source->getRsrcHndl(), one.array, DEPENDSON, NOCONDITION, "r",
       "3174-157 Managed relationship duplicates a previously defined relationship."},
      {"another condition is no duplicate", source->getRsrcHndl(), one.array, DEPENDSON, IFONLINE, "r", ""},
      {"DEPENDSON against DEPENDSONANY", source->getRsrcHndl(), one.array, DEPENDSONANY, NOCONDITION, "r",
       "3174-156 Managed relationship conflicts with a previously defined relationship."},
      {"against the stop sequence", source->getRsrcHndl(), one.array, STOPSAFTER, NOCONDITION, "r",
       "3174-160 Managed relationship introduces circular relationship from a resource back to itself."},
  };
  for (const Case &c : cases) EXPECT_EQ(verifyRel(c.source, c.targets, c.rel, c.cond, c.name), c.message) << c.what;

  // An assertion rather than an expectation, since the checks below read what this call collected.
  ASSERT_EQ(verifyRel(source->getRsrcHndl(), both.array, STARTAFTER), "");
  EXPECT_EQ(verifiedSource, source);
  std::vector<ResBase *> sorted{second, target};
  // Identity is the object's address, and the order of creation says nothing certain about
  // addresses, so the expected list is sorted the same way.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::vector<ResBase *>(collected.begin(), collected.end()), sorted) << "sorted by identity";

  // The same STARTAFTER passed a few lines above. With the target now starting after the source,
  // it would make each wait for the other.
  relate(target, {source}, STARTAFTER);
  EXPECT_EQ(verifyRel(source->getRsrcHndl(), one.array, STARTAFTER),
            "3174-160 Managed relationship introduces circular relationship from a resource back to itself.");
  // The opposite location rule between the same pair, so that COLLOCATE has something to
  // contradict.
  relate(source, {target}, ANTICOLLOCATE);
  EXPECT_EQ(verifyRel(source->getRsrcHndl(), one.array, COLLOCATE),
            "3174-156 Managed relationship conflicts with a previously defined relationship.");

  // A group as source stands as its resource; below 1.2.0.0 STOPSAFTER is not known.
  ASSERT_EQ(verifyRel(g->getRsrcHndl(), mateOnly.array, STARTAFTER), "");
  EXPECT_EQ(verifiedSource, g->getRGToRsrc(false));
  gActiveTOLVA_VN = 0x01010100;
  EXPECT_EQ(verifyRel(source->getRsrcHndl(), mateOnly.array, STOPSAFTER),
            "3174-161 Specified Relationship attribute for Managed relationship is not supported by current active "
            "version of the cluster.");
  EXPECT_EQ(verifyRel(source->getRsrcHndl(), mateOnly.array, FORCEDOWN).substr(0, 8), "3174-161");
  // DEPENDSON still passes, so the older version refuses particular types and not relationships as
  // such.
  EXPECT_EQ(verifyRel(source->getRsrcHndl(), mateOnly.array, DEPENDSON), "");
}

TEST_F(RelationVerification, AtStartUpTheTargetsThatFailArePassedOver) {
  RG *g = group("g");
  Resource *source = resource(g), *target = resource(g);
  const zv_resource_handle_t relationshipClass = make(MGDREL_ID, 5);
  // Only the second entry is good: the first is the source itself, the third is of a class not
  // allowed and the fourth repeats the second.
  Handles targets({source->getRsrcHndl(), target->getRsrcHndl(), &relationshipClass, target->getRsrcHndl()});
  // As with equivalencies at start-up, the message of the last failing entry is the one that comes
  // back.
  EXPECT_EQ(verifyRel(source->getRsrcHndl(), targets.array, STARTAFTER, NOCONDITION, "r", nullptr, true),
            "3174-153 Managed relationship target specified more than once.");
  EXPECT_EQ(std::vector<ResBase *>(collected.begin(), collected.end()), (std::vector<ResBase *>{target}));
}

// A change names only what it changes; the relationship being changed is one of its
// source's relationships but is not compared with itself.
TEST_F(RelationVerification, AChangeIsNotComparedWithItself) {
  RG *g = group("g");
  Resource *source = resource(g), *target = resource(g);
  Handles same({target->getRsrcHndl()});
  struct Case {
    const char *what;
    uint32_t kind, newKind;
  };
  // Compared with its own old form, each of these changes would be refused: the first as a
  // duplicate, COLLOCATE to ANTICOLLOCATE and DEPENDSON to DEPENDSONANY as conflicts, and
  // DEPENDSON to STOPSAFTER as a circle.
  for (const Case &c : {Case{"restating its own targets", DEPENDSON, DEPENDSON},
                        Case{"COLLOCATE to ANTICOLLOCATE", COLLOCATE, ANTICOLLOCATE},
                        Case{"DEPENDSON to STOPSAFTER", DEPENDSON, STOPSAFTER},
                        Case{"DEPENDSON to DEPENDSONANY", DEPENDSON, DEPENDSONANY}}) {
    ManagedRelationship *changed = relate(source, {target}, c.kind);
    EXPECT_EQ(verifyRel(nullptr, same.array, c.newKind, NOCONDITION, nullptr, changed), "") << c.what;
    EXPECT_EQ(verifiedSource, source) << c.what;
    // A second relationship of the old kind between the same two resources, told apart by its
    // condition. The change is then verified with that condition too, so it collides with this
    // one; the message differs by row, hence only a non-empty text is asked for.
    ManagedRelationship *other = relate(source, {target}, c.kind, IFOFFLINE);
    EXPECT_NE(verifyRel(nullptr, same.array, c.newKind, IFOFFLINE, nullptr, changed), "")
        << c.what << ": the other relationships are still compared";
    // Both must go before the next round, or its change would be compared with what this round
    // left behind.
    other->objUnDef(false);
    changed->objUnDef(false);
  }
}

TEST_F(RelationVerification, NewTargetsAreMadeAndRegisteredInOneBatch) {
  RG *g = group("g");
  Resource *source = resource(g), *known = resource(g);
  const zv_resource_handle_t first = realApp("t1"), second = realApp("t2");
  // The known resource stands between two new ones, so the result has to combine targets found in
  // the model with targets just made.
  Handles targets({&first, known->getRsrcHndl(), &second});
  ASSERT_EQ(verifyRel(source->getRsrcHndl(), targets.array, DEPENDSON), "");
  ASSERT_EQ(collected.size(), 3u);
  // Verifying has a lasting effect here: the new targets can be found in the model afterwards,
  // although no relationship was defined.
  ResBase *madeFirst = tolva->findRsrcByRH(LISTMGDRSRC, &first),
          *madeSecond = tolva->findRsrcByRH(LISTMGDRSRC, &second);
  ASSERT_NE(madeFirst, nullptr);
  ASSERT_NE(madeSecond, nullptr);
  EXPECT_EQ(std::count(collected.begin(), collected.end(), madeFirst), 1);
  EXPECT_EQ(std::count(collected.begin(), collected.end(), known), 1);
  // std::less gives a total order even for pointers to unrelated objects, which the plain operator
  // does not promise.
  EXPECT_TRUE(std::is_sorted(collected.begin(), collected.end(), std::less<ResBase *>()));
  // A made target must also have its event registrations; being in the list is not enough.
  EXPECT_FALSE(static_cast<Resource *>(madeFirst)->regEvntKinds().empty());

  // A target the platform does not have fails the batch: its error is the answer.
  const zv_resource_handle_t absent = make(APP_ID, 4242);
  Handles missing({&absent});
  EXPECT_NE(verifyRel(source->getRsrcHndl(), missing.array, DEPENDSON), "");
  // The failed target must not stay behind in the model, where a later verification would take it
  // for a known resource.
  EXPECT_EQ(tolva->findRsrcByRH(LISTMGDRSRC, &absent), nullptr);
  // At start-up the batch is relaxed: the target is left out and the relationship loads in
  // error.
  EXPECT_EQ(verifyRel(source->getRsrcHndl(), missing.array, DEPENDSON, NOCONDITION, "r", nullptr, true),
            "3174-151 Managed relationship has a target resource that is not valid.");
  EXPECT_TRUE(collected.empty());
}

}  // namespace
}  // namespace cluster_unit
