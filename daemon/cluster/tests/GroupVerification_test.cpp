// The verifications of resource groups and managed resources in their three modes: each
// rule's message and inserts, the order where several fail (define ends at the first,
// start-up answers the last), change mode's skipped rules, the out objects and flags, and a
// new real resource made and registered through the fake WQT server.
#include <vector>

#include "daemon/cluster/tests/VerifyFixture.h"
#include "daemon/model/Node.h"

namespace cluster_unit {
namespace {

// Calls the two verifications with defaults for what a test does not vary, and returns the error
// text together with the out values. The arguments choose the mode: a changed object means change,
// init means start-up, and neither means define.
class GroupVerification : public VerifyFixture {
 protected:
  struct Answer {
    std::string text;
    ResBase *allowed;
  };
  Answer verifyGroup(const zv_resource_handle_t *allowedHandle, const char *name, uint32_t location, uint32_t priority,
                     uint32_t nominal, RG *changed = nullptr, bool init = false) {
    // A pointer value that no object has, so that an out pointer the verification leaves unwritten
    // shows up as neither null nor a real object.
    ResBase *allowed = reinterpret_cast<ResBase *>(1);
    std::string text = textOf(tolva->verifyRGObj(allowedHandle, name, location, priority, nominal, allowed, changed,
                                                 changed != nullptr, init));
    return {text, allowed};
  }
  // The members have no initializers: an Outcome declared without a value holds indeterminate
  // pointers and flags until verifyMember's result is assigned to it.
  struct Outcome {
    std::string text;
    RG *group;
    ResBase *object;
    bool registrationFailed, gone;
  };
  Outcome verifyMember(const zv_resource_handle_t *handle, const char *groupName, uint32_t mandatory = 1,
                       ResSelPolicy policy = ANYPOLICY, bool init = false, ResBase *changed = nullptr,
                       RG *current = nullptr) {
    // The group and the object are passed by reference and go in as well as out: a change starts
    // from the current group and the changed resource, a define from two null pointers.
    Outcome out{"", current, changed, false, false};
    out.text = textOf(tolva->verifyRsrcObj(handle, groupName, mandatory, RESOURCE, out.group, policy, out.object,
                                           out.registrationFailed, out.gone, changed != nullptr, init));
    return out;
  }
};

TEST_F(GroupVerification, EachGroupRuleAnswersItsMessage) {
  group("taken");
  Equivalency *apps = equivalency("apps", {}, "VEK.App");
  Equivalency *nodes = equivalency("nodes", {}, "VEK.PeerNode");
  // The two missing handles carry classes that an allowed node may have, so they are refused
  // because the model has no object for them; the stranger is refused already as an application.
  const zv_resource_handle_t zero{}, stranger = make(APP_ID, 7), missingNode = make(NODE_ID, 77),
                                     missingEquivalency = make(EQU_ID, 77);
  struct Case {
    const char *what;
    const zv_resource_handle_t *allowed;
    const char *name;
    uint32_t location, priority, nominal;
    std::string message;
    ResBase *allowedObject;
  };
  // The rows run in define mode. Those before the last break at most one rule, so their answers do
  // not depend on the order of the checks; the last breaks five and must answer the name alone.
  // Several rows reuse the name "g" because a passed verification makes no group that would take
  // it. With no allowed node named, the out pointer is the default equivalency, and after a
  // refusal it is null.
  const std::vector<Case> cases = {
      {"a new name passes", nullptr, "fresh", 0, 200, 1, "", defaults},
      {"name taken", nullptr, "taken", 0, 0, 1, "3174-050 Resource group name \"taken\" already defined.", nullptr},
      {"priority 201", nullptr, "g", 0, 201, 1, "3174-054 Resource group priority must be between 0 and 200.", nullptr},
      {"member location 2", nullptr, "g", 2, 0, 1,
       "3174-056 Resource group has an invalid value for attribute MemberLocation: 2.", nullptr},
      {"nominal state 3", nullptr, "g", 0, 0, 3,
       "3174-057 Resource group has an invalid value for attribute NominalState: 3.", nullptr},
      {"online without members", nullptr, "g", 0, 0, 0,
       "3174-065 Resource group \"g\" cannot be brought online - Empty Tree.", nullptr},
      {"twenty zero bytes", &zero, "g", 0, 0, 1, "", defaults},
      {"the invalid handle the daemon writes", cu_ptr_invld_rsrc_hndl_1, "g", 0, 0, 1, "", defaults},
      {"an equivalency of nodes", nodes->getRsrcHndl(), "g", 0, 0, 1, "", nodes},
      {"an equivalency of applications", apps->getRsrcHndl(), "g", 0, 0, 1,
       "3174-051 Resource group has an invalid allowed node as the equivalency members do not belong to "
       "VEK.PeerNode.",
       nullptr},
      {"another class", &stranger, "g", 0, 0, 1,
       "3174-051 Resource group has an invalid allowed node as the equivalency members do not belong to "
       "VEK.PeerNode.",
       nullptr},
      {"a node that does not exist", &missingNode, "g", 0, 0, 1,
       "3174-051 Resource group has an invalid allowed node as the equivalency members do not belong to "
       "VEK.PeerNode.",
       nullptr},
      {"an equivalency that does not exist", &missingEquivalency, "g", 0, 0, 1,
       "3174-051 Resource group has an invalid allowed node as the equivalency members do not belong to "
       "VEK.PeerNode.",
       nullptr},
      {"define ends at the first", &stranger, "taken", 2, 201, 3,
       "3174-050 Resource group name \"taken\" already defined.", nullptr},
  };
  for (const Case &c : cases) {
    const Answer answer = verifyGroup(c.allowed, c.name, c.location, c.priority, c.nominal);
    EXPECT_EQ(answer.text, c.message) << c.what;
    EXPECT_EQ(answer.allowed, c.allowedObject) << c.what;
  }
}

TEST_F(GroupVerification, ANodeIsAnAllowedNode) {
  // The counterpart of the missing node above: the same class, but with a Node object behind the
  // handle, and the out pointer is then that object itself.
  const zv_resource_handle_t handle = make(NODE_ID, 5);
  auto *node = new Node(tolva->modelHost(), "node5", 5, 0x105, &handle, nullptr);
  const Answer answer = verifyGroup(&handle, "g", 0, 0, 1);
  EXPECT_EQ(answer.text, "");
  EXPECT_EQ(answer.allowed, node);
}

TEST_F(GroupVerification, StartUpGoesOnAndAnswersTheLastError) {
  group("taken");
  Equivalency *apps = equivalency("apps", {}, "VEK.App");
  const zv_resource_handle_t stranger = make(APP_ID, 7);
  struct Case {
    const char *what;
    const zv_resource_handle_t *allowed;
    const char *name;
    uint32_t location, priority, nominal;
    std::string message;
  };
  // The first row breaks the name, priority and location rules, and only 3174-056 is left because
  // each recorded error replaces the one before. The row with the stranger breaks the name and
  // allowed node rules and answers 3174-051, so the name is checked first. The online group
  // without members gives no error here, while define refuses it with 3174-065.
  const std::vector<Case> cases = {
      {"name, priority, location", nullptr, "taken", 2, 201, 1,
       "3174-056 Resource group has an invalid value for attribute MemberLocation: 2."},
      {"an online group without members loads", nullptr, "g", 0, 0, 0, ""},
      {"an error before the empty tree stays", nullptr, "g", 0, 0, 7,
       "3174-057 Resource group has an invalid value for attribute NominalState: 7."},
      {"an allowed node of another class", &stranger, "taken", 0, 0, 1,
       "3174-051 Resource group has an invalid allowed node as the equivalency members do not belong to "
       "VEK.PeerNode."},
      {"an equivalency of applications", apps->getRsrcHndl(), "g", 0, 0, 1,
       "3174-051 Resource group has an invalid allowed node as the equivalency members do not belong to "
       "VEK.PeerNode."},
  };
  for (const Case &c : cases) {
    const Answer answer = verifyGroup(c.allowed, c.name, c.location, c.priority, c.nominal, nullptr, true);
    EXPECT_EQ(answer.text, c.message) << c.what;
    // Holds for the refused allowed nodes too: where define answers null, start-up falls back to
    // the default so that the stored group can still be built.
    EXPECT_EQ(answer.allowed, defaults) << c.what << ": built on the default node equivalency";
  }
}

TEST_F(GroupVerification, AChangeSkipsWhatItDoesNotTouch) {
  RG *changed = group("changed");
  const zv_resource_handle_t stranger = make(APP_ID, 7);
  // Stores an allowed node that would be refused if it were verified, so the empty answer below
  // can only come from skipping the rule.
  changed->modifyAllowedNodeRH(&stranger);
  Answer answer = verifyGroup(nullptr, nullptr, 0, 0, 1, changed);
  EXPECT_EQ(answer.text, "") << "no name, no allowed node: their rules are skipped";
  EXPECT_EQ(answer.allowed, nullptr);
  changed->setInError(true);
  answer = verifyGroup(nullptr, nullptr, 0, 0, 1, changed);
  EXPECT_EQ(answer.text,
            "3174-051 Resource group has an invalid allowed node as the equivalency members do not belong to "
            "VEK.PeerNode.")
      << "a group in error has its allowed node verified again";
  // Taken back so that the stored allowed node is skipped again; otherwise its 3174-051 could
  // stand in the way of the rules tested next.
  changed->setInError(false);

  // Online: only nested groups without members are an empty tree.
  RG *inner = group("inner");
  // The first argument goes into the second: inner becomes a member of changed, which still has no
  // resource anywhere below it.
  nest(inner, changed);
  EXPECT_EQ(verifyGroup(nullptr, nullptr, 0, 0, 0, changed).text,
            "3174-065 Resource group \"changed\" cannot be brought online - Empty Tree.");
  // One resource in the nested group is enough, so the check looks through the tree and not only
  // at the direct members of the changed group.
  resource(inner);
  EXPECT_EQ(verifyGroup(nullptr, nullptr, 0, 0, 0, changed).text, "");

  // Collocated: a nested group that is not, a member anti-collocated.
  EXPECT_EQ(verifyGroup(nullptr, nullptr, 1, 0, 1, changed).text,
            "3174-052 Resource group member location is incompatible with its outer resource group.");
  // Both groups now have member location 1, which removes the 3174-052 conflict and leaves the
  // relationship rule to be tested by itself.
  inner->modifyMbrLoc(1);
  EXPECT_EQ(verifyGroup(nullptr, nullptr, 1, 0, 1, changed).text, "");
  Resource *member = resource(changed);
  // The target is in another group that is not part of this tree; a member being the source of an
  // anti-collocation is already enough for the refusal.
  relate(member, {resource(group("other"))}, ANTICOLLOCATE);
  EXPECT_EQ(verifyGroup(nullptr, nullptr, 1, 0, 1, changed).text,
            "3174-053 Resource group member location is incompatible with its members relationships.");
}

TEST_F(GroupVerification, EachMemberRuleAnswersItsMessage) {
  RG *home = group("home");
  Resource *managed = resource(home);
  Resource *plain = resource(nullptr);
  Resource *inEquivalency = resource(nullptr, APP_ID);
  equivalency("apps", {inEquivalency}, "VEK.App");
  RG *loose = group("loose");
  const zv_resource_handle_t relationshipClass = make(MGDREL_ID, 5), missingGroup = make(RG_ID, 999);
  struct Case {
    const char *what;
    const zv_resource_handle_t *handle;
    const char *groupName;
    uint32_t mandatory;
    ResSelPolicy policy;
    std::string message;
    bool registrationFailed;
  };
  // Only the refused policy and mandatory values set registrationFailed; the other refusals leave
  // it false. The text "raised" in the last row is a marker for the loop below and not a message.
  const std::vector<Case> cases = {
      {"a known resource passes", plain->getRsrcHndl(), "home", 1, ANYPOLICY, "", false},
      {"policy 2", plain->getRsrcHndl(), "home", 1, ROUNDROBINPOLICY,
       "3174-121 Value of attribute SelectFromPolicy: 2 for managed resource is not valid.", true},
      {"mandatory 2", plain->getRsrcHndl(), "home", 2, ANYPOLICY,
       "3174-112 Value of attribute Mandatory: 2 for managed resource is not valid.", true},
      {"a class that cannot be managed", &relationshipClass, "home", 1, ANYPOLICY,
       "3174-115 Managed resource is from an invalid class.", false},
      {"managed already", managed->getRsrcHndl(), "home", 1, ANYPOLICY,
       "3174-101 Managed resource cannot be in more than one resource group, already in \"home\".", false},
      {"in an equivalency", inEquivalency->getRsrcHndl(), "home", 1, ANYPOLICY,
       "3174-114 Managed resource \"" + std::string(inEquivalency->rsrcName) +
           "\" can not be defined in an equivalency.",
       false},
      {"no such group", plain->getRsrcHndl(), "nowhere", 1, ANYPOLICY,
       "3174-104 Managed resource's resource group \"nowhere\" does not exist.", false},
      {"a group into its own tree", loose->getRsrcHndl(), "loose", 1, ANYPOLICY,
       "3174-111 Resource group can not be a member of itself.", false},
      {"the group of a missing group is raised, not answered", &missingGroup, nullptr, 1, ANYPOLICY, "raised", false},
  };
  for (const Case &c : cases) {
    Outcome out;
    const std::string error = raised([&] { out = verifyMember(c.handle, c.groupName, c.mandatory, c.policy); });
    // A raised error means that out was never assigned, so the row ends here without reading it.
    // The marker works both ways: an unexpected raise fails this comparison, and a missing one
    // fails the text comparison further down.
    if (!error.empty()) {
      EXPECT_EQ(c.message, "raised") << c.what;
      EXPECT_NE(error.find("3174-119 Resource group does not exist."), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(out.text, c.message) << c.what;
    EXPECT_EQ(out.registrationFailed, c.registrationFailed) << c.what;
  }
  // The same resource passed in the first row and passes again, because verifying does not put it
  // into the group. The group was found by its name and the object by its handle.
  const Outcome passed = verifyMember(plain->getRsrcHndl(), "home");
  EXPECT_EQ(passed.group, home);
  EXPECT_EQ(passed.object, plain);
  // The same handle that raises in define mode comes back as an ordinary answer at start-up.
  EXPECT_EQ(verifyMember(&missingGroup, nullptr, 1, ANYPOLICY, true).text, "3174-119 Resource group does not exist.");
  tolva->setHasClsInfo(false);
  EXPECT_EQ(verifyMember(plain->getRsrcHndl(), "home", 1, ANYPOLICY, true).text,
            "3174-110 Can not find resource class information for managed resource.")
      << "always ends";
  tolva->setHasClsInfo(true);
}

// A stored row with a refused Mandatory or SelectFromPolicy still loads, marked in error,
// and is not retried as a registration failure.
TEST_F(GroupVerification, AtStartUpARefusedValueIsRecordedAndTheResourceStillLoads) {
  group("home");
  const zv_resource_handle_t real = realApp("web");
  // Both values are refused, and the answer is the one for Mandatory, so the policy is checked
  // first and its 3174-121 is replaced.
  const Outcome out = verifyMember(&real, "home", 2, ROUNDROBINPOLICY, true);
  EXPECT_EQ(out.text, "3174-112 Value of attribute Mandatory: 2 for managed resource is not valid.");
  // The same values set this flag in define mode.
  EXPECT_FALSE(out.registrationFailed);
  ASSERT_NE(out.object, nullptr) << "the resource is made and registered";
  EXPECT_EQ(tolva->findRsrcByRH(LISTMGDRSRC, &real), out.object);
  EXPECT_FALSE(static_cast<Resource *>(out.object)->regEvntKinds().empty());
}

TEST_F(GroupVerification, ANewRealResourceIsMadeAndRegistered) {
  RG *home = group("home");
  const zv_resource_handle_t real = realApp("web");
  // Only the handle and the group name go in, so the resource name checked below has to come from
  // the server.
  Outcome out = verifyMember(&real, "home");
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(out.group, home);
  ASSERT_NE(out.object, nullptr);
  EXPECT_STREQ(out.object->rsrcName, "web");
  EXPECT_EQ(static_cast<Resource *>(out.object)->getResState(), WQT_OPSTATE_OFFLINE);
  EXPECT_FALSE(out.registrationFailed);

  // A resource the platform does not have ends the verification as a registration failure.
  const zv_resource_handle_t absent = make(APP_ID, 4242);
  // The flag gone tells a resource the platform does not have from other failures. No object may
  // be left in the list for a handle that failed, or a later lookup would find it.
  out = verifyMember(&absent, "home");
  EXPECT_NE(out.text, "");
  EXPECT_TRUE(out.registrationFailed);
  EXPECT_TRUE(out.gone);
  EXPECT_EQ(out.object, nullptr);
  EXPECT_EQ(tolva->findRsrcByRH(LISTMGDRSRC, &absent), nullptr);
}

TEST_F(GroupVerification, NestedGroupsKeepDepthLocationAndPriority) {
  // Fifty groups from the top: a chain of 49 and one more passes; 51 are refused, also at
  // start-up.
  std::vector<RG *> chain{group("c1")};
  // Each new group goes into the one pushed just before it, so c49 ends up at level 49 and a group
  // without nested groups fits below it as level 50.
  for (int i = 2; i <= 49; ++i) {
    chain.push_back(group(("c" + std::to_string(i)).c_str()));
    nest(chain.back(), chain[chain.size() - 2]);
  }
  RG *one = group("one");
  EXPECT_EQ(verifyMember(one->getRsrcHndl(), "c49").text, "");
  RG *two = group("two");
  // Gives two a nested group of its own: two would be at level 50 and below at level 51. The depth
  // check therefore has to count what the candidate brings along, not only the groups above it.
  nest(group("below"), two);
  for (bool init : {false, true})
    EXPECT_EQ(verifyMember(two->getRsrcHndl(), "c49", 1, ANYPOLICY, init).text,
              "3174-058 Resource group nesting level exceeds the maximum of 50 levels.");

  // Priorities: 10 under 10 and 20 passes, under a 5 anywhere above is refused.
  RG *outer = group("outer", 0, 20), *middle = group("middle", 0, 10), *low = group("low", 0, 5);
  nest(middle, outer);
  RG *nested = group("nested", 0, 10);
  // Equal priorities are allowed: 10 under middle's 10, which is itself under 20.
  EXPECT_EQ(verifyMember(nested->getRsrcHndl(), "middle").text, "");
  RG *under = group("under", 0, 50);
  // The direct outer group has priority 50 and would accept 10; the refusal comes from the 5 one
  // level higher, so the check has to climb to the top.
  nest(under, low);
  EXPECT_EQ(verifyMember(nested->getRsrcHndl(), "under").text,
            "3174-055 Resource group priority 10 exceeds the priorities of outer resource groups.");

  // A nested group that is not collocated, already a member, into a collocated group.
  group("collocated", 1);
  RG *free = group("free");
  // Makes free break two rules at once, membership in holder and the location. Start-up keeps the
  // later error, 3174-108, and define stops at the earlier one, 3174-101.
  nest(free, group("holder"));
  EXPECT_EQ(verifyMember(free->getRsrcHndl(), "collocated", 1, ANYPOLICY, true).text,
            "3174-108 Resource group's member location is incompatible with its outer resource group.");
  EXPECT_EQ(verifyMember(free->getRsrcHndl(), "collocated").text,
            "3174-101 Managed resource cannot be in more than one resource group, already in \"holder\".")
      << "define ends at the first";
}

TEST_F(GroupVerification, AChangeOfTheHandleIsRefusedAndAFixedResourceGoesOnItsNodeOnce) {
  RG *home = group("home");
  Resource *member = resource(home);
  const zv_resource_handle_t other = make(APP_ID, 5);
  EXPECT_EQ(verifyMember(&other, nullptr, 1, ANYPOLICY, false, member, home).text,
            "3174-118 Can not change the resource handle of a managed resource.");
  // Null for the handle and the group name means that neither is changed, so the group passed in
  // comes back as it was.
  Outcome out = verifyMember(nullptr, nullptr, 0, ANYPOLICY, false, member, home);
  EXPECT_EQ(out.text, "") << "a change of Mandatory alone";
  EXPECT_EQ(out.group, home);

  const zv_resource_handle_t nodeHandle = make(NODE_ID, 3);
  auto *node = new Node(tolva->modelHost(), "node3", 3, 0x103, &nodeHandle, nullptr);
  // Carries the same node id, 0x103, as the node made above, yet is refused until setNode links
  // the object: a matching id alone does not count as being defined on a node.
  Resource *fixed = resource(nullptr, APP_ID, 0x103);
  EXPECT_EQ(verifyMember(fixed->getRsrcHndl(), "home").text,
            "3174-107 Managed resource is a fixed resource, but is not defined on any node.");
  fixed->setNode(node);
  // Marked for deletion first, to show that a passed verification takes the mark back. The second
  // pass checks that verifying again does not list the resource on its node twice.
  fixed->setDeleteMe(true);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(verifyMember(fixed->getRsrcHndl(), "home").text, "");
  EXPECT_FALSE(fixed->isDeleted());
  std::unique_ptr<ResList> listed(node->getRsrc());
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(std::count(listed->begin(), listed->end(), fixed), 1);
}

}  // namespace
}  // namespace cluster_unit
