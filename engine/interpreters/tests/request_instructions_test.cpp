/*
 * Checks how requests are placed on, generated for, filtered on and removed from resources, and
 * how winning requests are satisfied, locked and unlocked. Requests come from programs, from the
 * interpreter's addRequest call or straight from the model through place(). Most instructions act
 * on the selected resources, so programs select first; a global procedure gets its resource
 * through evaluation instead. The helpers walk the requests and votes left on a resource and turn
 * them into short texts to compare with the expected ones.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/interpreters/tests/InterpreterFixture.h"
#include "engine/model/ZelResourceRequest.h"

namespace {

using Strings = std::vector<std::string>;

class RequestInstructionsTest : public InterpreterFixture {
 protected:
  // Runs anew for every test, so each starts with a, b and c carrying no requests.
  RequestInstructionsTest() {
    for (const char *id : {"a", "b", "c"}) resource(id);
  }
  // A request placed on the resource as the model's own callers place one.
  ZelResource::Request *place(const char *on, const char *id, const char *source, Word orderId = 1) {
    ZelResource *target = structure->locateResource(on);
    // Creating a request does not yet put it on the resource; addRequest does. The priority is
    // always 5, so such a request shows up as, for example, "Online@op:1/5". The request is
    // returned so that callers can add variables to it.
    ZelResource::Request *request = target->createRequest(id, source, orderId, 5, 0, 0, 0, 0, 0, nullptr);
    target->addRequest(request);
    return request;
  }
  // "id@source:order/priority" of every request on the resource, sorted.
  Strings requestsOn(const char *id) {
    Strings found;
    // The walkers take a plain function and a data pointer, so the lambda captures nothing and
    // gets the list through data. Returning 1 lets the walk go on to the next request.
    structure->locateResource(id)->forEachRequest(
        [](ZelAgent::Request *request, void *data) {
          static_cast<Strings *>(data)->push_back(std::string(request->getId().getText().c_str()) + "@" +
                                                  request->getSource()->getId().getText().c_str() + ":" +
                                                  std::to_string(request->getOrderId()) + "/" +
                                                  std::to_string(request->getPriority()));
          return 1;
        },
        &found);
    std::sort(found.begin(), found.end());
    return found;
  }
  // Meant for a resource with a single request: with several, the last one visited wins, and with
  // none the result is null, which variableOf does not check for.
  ZelAgent::Request *onlyRequest(const char *id) {
    ZelAgent::Request *found = nullptr;
    structure->locateResource(id)->forEachRequest(
        [](ZelAgent::Request *request, void *data) {
          *static_cast<ZelAgent::Request **>(data) = request;
          return 1;
        },
        &found);
    return found;
  }
  // The request variable as "number text".
  std::string variableOf(ZelAgent::Request *request, const char *name) {
    const ZelImmStr *text = nullptr;
    // A variable the request lacks reads as number 0 without text, so "0 (none)" can mean either a
    // missing variable or one set to 0 and null. The call needs this->name because the parameter
    // hides the fixture's method.
    const std::uint32_t number = request->getVariable(this->name(name), &text);
    return std::to_string(number) + " " + (text != nullptr ? text->getText().c_str() : "(none)");
  }
  unsigned votesOn(const char *id) {
    unsigned count = 0;
    structure->locateResource(id)->forEachVote(
        [](ZelAgent::Request::Vote *, void *data) {
          ++*static_cast<unsigned *>(data);
          return 1;
        },
        &count);
    return count;
  }
  // The reports sorted: selections are visited in identity order.
  std::vector<Report> sortedReports() {
    std::vector<Report> list = reports();
    // Orders by code, then reason, then text, so the expected list does not depend on which
    // resource was visited first.
    std::sort(list.begin(), list.end(), [](const Report &x, const Report &y) {
      return std::tie(x.code, x.reason, x.text) < std::tie(y.code, y.reason, y.text);
    });
    return list;
  }
};

TEST_F(RequestInstructionsTest, AddRequestPlacesARequestWithItsVoteAndVariablesOnEachSelectedResource) {
  // One instruction gives each selected resource its own request, with one vote and both
  // variables. c is not selected and must stay without a request.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["a", "b"]
  AddRequest request-id="Online" request-source-id="op" order-id=1 priority=7 modifiers=0 timeout=null expiration=null variables=[("why", 3, "asked"), ("who", 0, null)])"));
  EXPECT_TRUE(reports().empty());
  for (const char *id : {"a", "b"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(requestsOn(id), Strings{"Online@op:1/7"});
    EXPECT_EQ(votesOn(id), 1U);
    EXPECT_EQ(variableOf(onlyRequest(id), "why"), "3 asked");
    EXPECT_EQ(variableOf(onlyRequest(id), "who"), "0 (none)");
  }
  EXPECT_TRUE(requestsOn("c").empty());
}

TEST_F(RequestInstructionsTest, AddRequestNamingAMissingTimeReferenceCreatesNothing) {
  // The first AddRequest only warns, as nothing is selected yet. The last one has two resources
  // selected but reports the missing time reference once, so the reference is settled for the
  // whole instruction before work on the resources begins.
  ASSERT_TRUE(runMain(R"(  AddRequest request-id="Online" request-source-id="op" order-id=1 priority=7 modifiers=0 timeout=null expiration=null
  AddByName resource-id=["a", "b"]
  AddRequest request-id="Online" request-source-id="op" order-id=1 priority=7 modifiers=0 timeout=null expiration=null expiration-time-ref="nowhere")"));
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4100, ""}, {8, 4504, "nowhere"}}));
  EXPECT_TRUE(requestsOn("a").empty());
  EXPECT_TRUE(requestsOn("b").empty());
  // Not even the request source "op" may be left behind. The lookup with 1 as its second argument
  // returns null for an unknown source instead of adding it.
  EXPECT_EQ(structure->locateOrAddRequestSource("op", 1), nullptr);
}

TEST_F(RequestInstructionsTest, TheFacadeFormHandsEachNewRequestToItsCallerBeforePlacingIt) {
  struct Seen {
    std::vector<ZelAgent::Request *> requests;
  } seen;
  // The callback is a lambda without captures, so its state travels through the parm pointer. It
  // is called once for each new request, and a variable it adds is found on the placed request
  // afterwards.
  auto addVars = [](ZelAgent::Request *request, void *parm) {
    static_cast<Seen *>(parm)->requests.push_back(request);
    request->addVariable("origin", 4, "facade");
  };
  interpreter.addRequest(*context, "Online", "op", 1, 9, 0, 0, 0, addVars, &seen);
  // resetRetCode returns the code gathered so far and clears it, so the later check for 0 sees
  // only the second call. With no selection the callback must not run at all.
  EXPECT_EQ(context->resetRetCode(), 4U) << "no resources selected";
  EXPECT_TRUE(seen.requests.empty());
  context->addToResourceSelection(structure->locateResource("a"));
  context->addToResourceSelection(structure->locateResource("b"));
  interpreter.addRequest(*context, "Online", "op", 1, 9, 0, 0, 0, addVars, &seen);
  EXPECT_EQ(context->resetRetCode(), 0U);
  EXPECT_EQ(seen.requests.size(), 2U);
  for (const char *id : {"a", "b"}) {
    EXPECT_EQ(requestsOn(id), Strings{"Online@op:1/9"}) << id;
    EXPECT_EQ(variableOf(onlyRequest(id), "origin"), "4 facade") << id;
  }
}

TEST_F(RequestInstructionsTest, GenerateRequestReadsTheRequestFromTheResourcesVariables) {
  ZelResource *a = structure->locateResource("a");
  // Id and source are read from a variable's text, order and priority from its number. That is why
  // the first two have a text here and the other two only a number.
  a->setVar("req/id", 0, "Online");
  a->setVar("req/src", 0, "auto");
  a->setVar("req/order", 2, nullptr);
  a->setVar("req/prio", 11, nullptr);
  a->setVar("note", 7, "x");
  // The attributes name variables of the resource, not values, and 2 and 11 end up in
  // "Online@auto:2/11". Each pair in variables gives the request's variable first and the
  // resource's second, so "why" receives the 7 and "x" of "note". A missing modifiers variable or
  // a missing source such as "never" causes no report.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["a"]
  GenerateRequest varid-for-request-id="req/id" varid-request-source-id="req/src" varid-for-request-action="req/order" varid-for-request-priority="req/prio" varid-for-request-modifiers="req/none" variables=[("why", "note"), ("absent", "never")])"));
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(requestsOn("a"), Strings{"Online@auto:2/11"});
  EXPECT_EQ(variableOf(onlyRequest("a"), "why"), "7 x");
  EXPECT_EQ(variableOf(onlyRequest("a"), "absent"), "0 (none)");
}

TEST_F(RequestInstructionsTest, GenerateRequestStopsAtAResourceWhoseVariablesAreIncomplete) {
  structure->locateResource("a")->setVar("req/id", 3, nullptr);  // a number, no text
  structure->locateResource("b")->setVar("req/id", 0, "Online");
  ZelResource *c = structure->locateResource("c");
  c->setVar("req/id", 0, "Online");
  c->setVar("req/src", 0, "auto");
  c->setVar("req/tr", 0, "nowhere");
  // Each resource is selected alone so that its error can be told apart. a has no text for the id,
  // b has no source variable, and c names a time reference that does not exist. The first two
  // reports name the variable, the third the value it held. An error leaves the rest of the
  // program running.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["a"]
  GenerateRequest varid-for-request-id="req/id" varid-request-source-id="req/src"
  ClearResourceSelection
  AddByName resource-id=["b"]
  GenerateRequest varid-for-request-id="req/id" varid-request-source-id="req/src"
  ClearResourceSelection
  AddByName resource-id=["c"]
  GenerateRequest varid-for-request-id="req/id" varid-request-source-id="req/src" varid-for-request-expiration-time-ref="req/tr")"));
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4156, "req/id"}, {8, 4152, "req/src"}, {8, 4504, "nowhere"}}));
  for (const char *id : {"a", "b", "c"}) EXPECT_TRUE(requestsOn(id).empty()) << id;
}

TEST_F(RequestInstructionsTest, RemoveRequestNeedsAKnownSourceAndWarnsPerResourceWithoutTheRequest) {
  place("b", "Online", "op");
  // An unknown source is reported once for the whole instruction, though two resources are
  // selected. With a known source the warning comes for each resource lacking the request, here
  // only a, and b still loses its own.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["a", "b"]
  RemoveRequest request-id="Online" request-source-id="never"
  RemoveRequest request-id="Online" request-source-id="op")"));
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4152, "never"}, {4, 4156, "a( Online )"}}));
  EXPECT_EQ(structure->locateOrAddRequestSource("never", 1), nullptr) << "the lookup adds no source";
  EXPECT_TRUE(requestsOn("b").empty());
}

TEST_F(RequestInstructionsTest, WinningRequestsAreRemovedSatisfiedLockedAndUnlockedByTheirId) {
  place("a", "Online", "op");
  place("b", "Offline", "op");
  // The instructions below address winning requests, so the structure is evaluated after the
  // requests are placed and before the program runs.
  structure->evaluate(context.get(), 0);
  // Locks are counted: two locks on a take two unlocks, and only the third unlock warns with 4512.
  // c has no request, so both the satisfy and the remove step warn for it while still acting on
  // the other resource.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["a", "c"]
  SatisfyWinningRequest request-id="Online"
  ClearResourceSelection
  AddByName resource-id=["a"]
  LockWinningRequest request-id="Online"
  LockWinningRequest request-id="Online"
  UnlockWinningRequest request-id="Online"
  UnlockWinningRequest request-id="Online"
  UnlockWinningRequest request-id="Online"
  ClearResourceSelection
  AddByName resource-id=["b", "c"]
  RemoveWinningRequest request-id="Offline")"));
  EXPECT_EQ(sortedReports(), (std::vector<Report>{{4, 4156, "c( Offline )"},
                                                  {4, 4156, "c( Online )"},
                                                  {4, 4512, "a( Online )"}}));
  EXPECT_NE(onlyRequest("a")->getStatus() & ZelAgent::Request::stsSatisfied, 0U);
  EXPECT_TRUE(requestsOn("b").empty());
}

TEST_F(RequestInstructionsTest, RequestsWithAnEmptySelectionOnlyWarn) {
  ASSERT_TRUE(runMain(R"(  GenerateRequest varid-for-request-id="req/id" varid-request-source-id="req/src"
  RemoveRequest request-id="Online" request-source-id="op"
  RemoveWinningRequest request-id="Online"
  SatisfyWinningRequest request-id="Online"
  LockWinningRequest request-id="Online"
  UnlockWinningRequest request-id="Online"
  FilterRequestsByNumVariable request-id="Online" variables=[("v", 0)])"));
  // One identical warning for each of the seven instructions; adding an instruction to the program
  // means raising this number.
  EXPECT_EQ(reports(), std::vector<Report>(7, Report{4, 4100, ""}));
}

TEST_F(RequestInstructionsTest, GlobalProceduresNameRequestsAndVariablesByInternedHandles) {
  ZelResource *a = structure->locateResource("a");
  place("a", "Offline", "op");
  place("a", "Stale", "op")->addVariable("v", 4, "old");
  a->setVar("req/id", 0, "Generated");
  a->setVar("req/src", 0, "gen");
  a->setVar("note", 3, "n");
  // This program only installs the procedure. Its body holds no selection instruction, since the
  // resource it works on is supplied when it is evaluated, and none of its requests or reports
  // appear before that.
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=PARTIAL config-source-id="S"
  AddGlobalProcedure procedure-id="P" evaluationrank=0
    AddRequest request-id="Online" request-source-id="gp" order-id=1 priority=3 modifiers=0 timeout=null expiration=null variables=[("v", 2, "t")]
    GenerateRequest varid-for-request-id="req/id" varid-request-source-id="req/src" variables=[("why", "note")]
    RemoveRequest request-id="Offline" request-source-id="op"
    RemoveRequest request-id="Never" request-source-id="op"
    FilterRequestsByVariable request-id="Stale" variables=[("v", 4, "^ol")]
  end
  CompleteConfiguration)"));
  ASSERT_TRUE(reports().empty());
  // Registers a with the procedure; the Evaluate program then runs the body for it.
  structure->locateProcedure("P")->addForEvaluation(a);
  ASSERT_TRUE(runMain("  Evaluate"));
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4156, "a( Never )"}}));
  // "Offline" was removed by name and "Stale" by the filter, as its 4 and "old" fit the element
  // (4, "^ol"). "Generated" has order and priority 0 because GenerateRequest was given no
  // variables for them.
  EXPECT_EQ(requestsOn("a"), (Strings{"Generated@gen:0/0", "Online@gp:1/3"}));
  a->forEachRequest(
      [](ZelAgent::Request *request, void *) {
        const ZelImmStr *text = nullptr;
        // Each remaining request carries a different variable: "Online" has v from the
        // instruction's literal values (2, "t"), the generated one has "why" copied from "note"
        // (3, "n").
        const char *name = std::string(request->getId().getText().c_str()) == "Online" ? "v" : "why";
        const std::uint32_t number = request->getVariable(ZelVariable::locateHandle(name), &text);
        EXPECT_NE(number, 0U) << name;
        EXPECT_NE(text, nullptr) << name;
        return 1;
      },
      nullptr);
}

// Requests of one id from sources s0.. on "a", each with the variable "v" as given (none:
// no variable), then one filter program; the sources left.
struct FilterCase {
  const char *name;
  const char *program;
  Strings left;
};

// Joins the request helpers with the parameter access that TEST_P needs.
class RequestFilterTest : public RequestInstructionsTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(RequestFilterTest, DeletesTheMatchingRequests) {
  struct Variable {
    bool present;
    std::uint32_t number;
    const char *text;
  };
  // The index gives the source: s0 has no variable, s1 has number 0, s2 has 2, s3 has 4, s4 has 1
  // and s5 has 8. The expected lists in cv_filters depend on this order.
  const Variable variables[] = {{false, 0, nullptr}, {true, 0, nullptr}, {true, 2, "keep"},
                                {true, 4, "kept"},   {true, 1, "drop"},  {true, 8, nullptr}};
  for (std::size_t i = 0; i < std::size(variables); ++i) {
    // The requests share id and resource and differ only in their source, which is enough for them
    // to exist side by side.
    ZelResource::Request *request = place("a", "Online", ("s" + std::to_string(i)).c_str());
    if (variables[i].present) request->addVariable("v", variables[i].number, variables[i].text);
  }
  // A control request with another id. It has no variable v, so the zero filter would delete it
  // too if the request id were ignored.
  place("a", "Offline", "s9");
  ASSERT_TRUE(runMain(std::string("  AddByName resource-id=[\"a\"]\n") + GetParam().program));
  EXPECT_TRUE(reports().empty());
  Strings left;
  // Cuts the source out of the text: in "Online@s3:1/5" the prefix takes 7 characters and the
  // colon is at 9, so 2 characters remain, "s3".
  for (const std::string &request : requestsOn("a"))
    if (request.rfind("Online@", 0) == 0) left.push_back(request.substr(7, request.find(':') - 7));
  EXPECT_EQ(left, GetParam().left);
  EXPECT_EQ(requestsOn("a").size(), left.size() + 1) << "requests of other ids stay";
}

// These filters delete what matches, whereas the resource filters keep it. Mask 6 deletes s2 (2)
// and s3 (4); a following element 8 also deletes s5. "^kee?p" fits both "keep" and "kept", but
// combined with the number 4 only s3 goes. A variable name that is not known deletes nothing, even
// with 0, although a known name with 0 deletes requests lacking the variable.
const FilterCase cv_filters[] = {
    {"ZeroDeletesZeroAndMissing", R"(  FilterRequestsByNumVariable request-id="Online" variables=[("v", 0)])",
     {"s2", "s3", "s4", "s5"}},
    {"MaskDeletesValuesWithOneOfItsBits", R"(  FilterRequestsByNumVariable request-id="Online" variables=[("v", 6)])",
     {"s0", "s1", "s4", "s5"}},
    {"ElementsApplyOneAfterAnother",
     R"(  FilterRequestsByNumVariable request-id="Online" variables=[("v", 6), ("v", 8)])",
     {"s0", "s1", "s4"}},
    {"PatternMatchesTheText", R"(  FilterRequestsByTxtVariable request-id="Online" variables=[("v", "^kee?p")])",
     {"s0", "s1", "s4", "s5"}},
    {"NumberAndPatternMustBothHold",
     R"(  FilterRequestsByVariable request-id="Online" variables=[("v", 4, "^k")])",
     {"s0", "s1", "s2", "s4", "s5"}},
    {"UnknownVariableDeletesNothing",
     R"(  FilterRequestsByNumVariable request-id="Online" variables=[("never-named", 0)])",
     {"s0", "s1", "s2", "s3", "s4", "s5"}},
    {"UnknownRequestIdDeletesNothing",
     R"(  FilterRequestsByNumVariable request-id="Never" variables=[("v", 0)])",
     {"s0", "s1", "s2", "s3", "s4", "s5"}},
};

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Filters, RequestFilterTest, ::testing::ValuesIn(cv_filters),
                         [](const ::testing::TestParamInfo<FilterCase> &info) { return info.param.name; });

TEST_F(RequestInstructionsTest, AFilterPatternBeyondTheBoundIsRefusedByTheLoaderAndDeletesNothing) {
  place("a", "Online", "s0")->addVariable("v", 1, "xx");
  const std::string tooLong(ZelDataVector::cv_uMaxPatternLength + 1, 'x');
  // The bound that applies to resource filters holds for request filters too: one character more
  // and the program does not load, so the request stays in place.
  EXPECT_FALSE(runMain("  AddByName resource-id=[\"a\"]\n  FilterRequestsByTxtVariable request-id=\"Online\" "
                       "variables=[(\"v\", \"" + tooLong + "\")]"));
  EXPECT_EQ(requestsOn("a").size(), 1U);
}

}  // namespace
