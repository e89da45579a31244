/*
 * Checks how requests on a resource compete, how the winner is kept and how votes spread to
 * related resources. A test typically places requests, runs evaluate and then reads the winner
 * back through a variable of the resource that names the request. Locks, time-outs, filters and
 * deletions alter what takes part, and the next evaluation picks anew. The propagation tests add
 * descriptors and relationships and look at the order value that arrives on the partners.
 */
#include <cstdio>

#include "engine/model/ZelLogic.h"
#include "engine/model/testing/ModelFixture.h"

namespace {

using Request = ZelAgent::Request;
using Vote = Request::Vote;
using Rel = ZelRelationship;
using namespace std::chrono_literals;

constexpr const char *cv_szId = "desiredStatus";

class VoteTest : public ModelFixture {
 protected:
  // A request placed on its resource, with an optional time-out and expiry from now.
  ZelResource::Request *request(ZelResource *on, const char *source, std::uint32_t orderId, std::uint32_t priority,
                                std::uint32_t modifiers = 0, long timeoutMs = -1, long expiryMs = -1) {
    // A negative span gives a stamp of date 0 and time 0, which stands for no time-out or no
    // expiry.
    const ZelTime::Stamp timeout = later(timeoutMs);
    const ZelTime::Stamp expiry = later(expiryMs);
    ZelResource::Request *made = on->createRequest(cv_szId, source, orderId, priority, modifiers, timeout.getDate(),
                                                   timeout.getTime(), expiry.getDate(), expiry.getTime(), nullptr);
    on->addRequest(made);
    return made;
  }
  ZelTime::Stamp later(long ms) {
    ZelTime::Stamp stamp(0, 0);
    if (ms < 0) return stamp;
    stamp.setToCurrentGMT();
    stamp.addMS(static_cast<std::uint32_t>(ms));
    return stamp;
  }
  // The winner comes from what the last evaluation wrote on the resource, so a test evaluates
  // first.
  Vote *winner(ZelResource *on) { return Request::WinningVoteDescriptor(cv_szId).getWinningVote(on); }
  Request *winningRequest(ZelResource *on) {
    Vote *vote = winner(on);
    return vote != nullptr ? vote->getRequest() : nullptr;
  }
  void workItem() {
    // Time-outs go first, since they may remove requests and the evaluation has to choose among
    // what is left.
    structure->processTimeouts();
    evaluate(true);
  }
};

// Ranking: each contest between two requests on one resource, the first made first.
struct Contest {
  const char *what;
  std::uint32_t firstPriority, firstOrder, firstModifiers;
  std::uint32_t secondPriority, secondOrder, secondModifiers;
  bool secondIsLock;
  int winner;  // 1 or 2
};

TEST_F(VoteTest, TheRankingRuleDecidesEachContest) {
  // In the fourth contest the low byte of 0x01000001 is order 1; without the bit above it,
  // priority 5 would lose to 6. In the last, the lock wins over 0xFFFFFFFF although its own
  // priority is 0.
  const Contest contests[] = {
      {"higher priority", 7, 1, 0, 5, 1, 0, false, 1},
      {"higher priority made later", 5, 1, 0, 7, 1, 0, false, 2},
      {"equal: the older wins", 5, 1, 0, 5, 1, 0, false, 1},
      {"upper order bits add to the priority", 5, 0x01000001, 0, 6, 1, 0, false, 1},
      {"void locally loses on its own resource", 9, 1, Request::modVoidLocally, 1, 1, 0, false, 2},
      {"a lock beats the highest priority", 0xFFFFFFFF, 1, 0, 0, 1, 0, true, 2},
  };
  for (const Contest &contest : contests) {
    ZelResource *r = resource(contest.what);
    ZelResource::Request *first = request(r, "S1", contest.firstOrder, contest.firstPriority, contest.firstModifiers);
    Request *second;
    if (contest.secondIsLock) {
      second = new ZelResource::Request(contest.secondOrder, first, r);
      r->addRequest(second);
    } else {
      second = request(r, "S2", contest.secondOrder, contest.secondPriority, contest.secondModifiers);
    }
    evaluate();
    Vote *won = r->findRequestWinningVote(structure->dictionary().locateHandle(cv_szId), nullptr);
    ASSERT_NE(nullptr, won) << contest.what;
    EXPECT_EQ(contest.winner == 1 ? static_cast<Request *>(first) : second, won->getRequest()) << contest.what;
    EXPECT_EQ(won->getRequest(), winningRequest(r)) << contest.what;
    structure->destroyResource(r);
  }
}

TEST_F(VoteTest, AVoteVoidLocallyCompetesNormallyElsewhereAndALockIsNeverBeaten) {
  ZelResource *r = resource("r");
  ZelResource *other = resource("other");
  ZelResource::Request *voidHere = request(r, "S1", 1, 9, Request::modVoidLocally);
  ZelResource::Request *plain = request(other, "S2", 1, 1);
  Vote *high = voidHere->getVote(1);
  Vote *low = plain->getVote(1);
  EXPECT_FALSE(high->isBeating(low, r, 1));
  EXPECT_TRUE(high->isBeating(low, other, 1));
  // With 0 as the last argument the local void is not looked at, so 9 beats 1 on r as well.
  EXPECT_TRUE(high->isBeating(low, r, 0));
  auto *lock = new ZelResource::Request(1, plain, other);
  EXPECT_FALSE(high->isBeating(lock->getVote(1), other, 0));
  EXPECT_EQ(0U, lock->getPriority());
  EXPECT_TRUE(lock->isLocal());
  EXPECT_EQ(std::string("LOCK-S2"), lock->getSource()->getId().getText().c_str());
  // The lock was never added to other, so the test frees it.
  delete lock;
}

TEST_F(VoteTest, TheWinnerIsWrittenAndReadBackAndAnUnknownReferenceIsNoWinner) {
  ZelResource *r = resource("r");
  ZelResource::Request *made = request(r, "S", 1, 0x1000000);
  evaluate(true);
  const ZelImmStr *text = nullptr;
  // The low part is the descriptor number 1; the top bit marks the request as placed on this very
  // resource.
  EXPECT_EQ(0x80000001U, r->getVariable("request/desiredStatus", &text));
  ASSERT_NE(nullptr, text);
  // The text starts with the reference by which the request is found again and ends with the
  // priority in hexadecimal, 0x1000000 as 1000000.
  EXPECT_EQ(std::to_string(made->getReference()) + " S r 1 1000000", text->getText().c_str());
  EXPECT_EQ(made->getVote(1), winner(r));
  EXPECT_EQ(static_cast<std::uint32_t>(Request::stsWinning), made->getStatus() & Request::stsWinning);
  EXPECT_EQ(1U, value(r, "request/desiredStatus/counter"));

  ZelResource *forged = resource("forged");
  // 4000000000 fits into 32 bits but is the reference of no request made here, so the lookup ends
  // in no winner.
  forged->setVar("request/desiredStatus", 1, "4000000000 S r 1 0");
  EXPECT_EQ(nullptr, winner(forged));
  forged->setVarInt("request/desiredStatus", 1);
  EXPECT_EQ(nullptr, winner(forged));
}

TEST_F(VoteTest, ASecondRequestOfTheSameKeyReplacesTheFirstAndATestRequestShadowsIt) {
  ZelResource *r = resource("r");
  request(r, "S", 1, 5);
  ZelResource::Request *second = request(r, "S", 2, 5);
  evaluate();
  // At equal priority the older request would win, so the second can only win because the first is
  // gone; the counter of 1 confirms it.
  EXPECT_EQ(second, winningRequest(r));
  EXPECT_EQ(1U, value(r, "request/desiredStatus/counter"));
  // A test request leaves the real one of the same key in place, which is why deleting it brings
  // second back.
  ZelResource::Request *test = request(r, "S", 4, 5, Request::modTest);
  evaluate();
  EXPECT_EQ(test, winningRequest(r));
  EXPECT_EQ(1U, ZelResource::getNumOfTestRequests());
  delete test;
  evaluate();
  EXPECT_EQ(second, winningRequest(r));
  EXPECT_EQ(0U, ZelResource::getNumOfTestRequests());
}

TEST_F(VoteTest, ALockKeepsTheOldWinnerInForceUntilEveryLockIsUndone) {
  ZelResource *r = resource("r");
  ZelResource::Request *old = request(r, "S1", 1, 5);
  evaluate();
  EXPECT_EQ(0, r->unlockWinningRequest(cv_szId));
  r->lockWinningRequest(cv_szId);
  r->lockWinningRequest(cv_szId);
  EXPECT_EQ(2U, value(r, "request/desiredStatus/lock"));
  // Priority 9 would beat 5, but the two locks keep order 1 in force, through a lock request in
  // place of the old one.
  request(r, "S2", 2, 9);
  evaluate();
  Request *inForce = winningRequest(r);
  ASSERT_NE(nullptr, inForce);
  EXPECT_TRUE(inForce->isLock());
  EXPECT_EQ(1U, inForce->getOrderId());
  EXPECT_NE(static_cast<Request *>(old), inForce);
  // This takes the count from 2 to 1; only the next unlock lets S2 win.
  EXPECT_EQ(1, r->unlockWinningRequest(cv_szId));
  evaluate();
  EXPECT_TRUE(winningRequest(r)->isLock());
  EXPECT_EQ(1, r->unlockWinningRequest(cv_szId));
  evaluate();
  ASSERT_NE(nullptr, winningRequest(r));
  EXPECT_EQ(2U, winningRequest(r)->getOrderId());
  EXPECT_EQ(0U, value(r, "request/desiredStatus/lock"));
}

TEST_F(VoteTest, ARequestTimesOutOnTheClockAndExpires) {
  ZelResource *r = resource("r");
  // This request wins at first with 5 against 4. After 3 s both have passed their 2 s: cancel is
  // removed, while notify stays, is marked as timed out and wins. After 6 s notify has passed its
  // expiry of 5 s and goes too.
  request(r, "cancel", 1, 5, Request::modTimeoutCancel, 2000);
  ZelResource::Request *notify = request(r, "notify", 1, 4, Request::modTimeoutNotify, 2000, 5000);
  workItem();
  EXPECT_EQ(2U, value(r, "request/desiredStatus/counter"));
  advance(3s);
  workItem();
  EXPECT_EQ(1U, value(r, "request/desiredStatus/counter"));
  EXPECT_EQ(notify, winningRequest(r));
  EXPECT_NE(0U, notify->getStatus() & Request::stsTimedout);
  EXPECT_TRUE(notify->hasExpirationTimeout());
  ASSERT_EQ(2U, context.reports.size());  // no message of either id is defined
  EXPECT_EQ("ZELL6285I", context.reports[0].text);
  EXPECT_EQ("ZELL6284I", context.reports[1].text);
  advance(3s);
  workItem();
  EXPECT_EQ(0U, value(r, "request/desiredStatus/counter"));
  EXPECT_EQ(nullptr, winningRequest(r));
  EXPECT_EQ("ZELL6288I", context.reports.back().text);
  EXPECT_EQ(0U, structure->getNumberOfTimeouts());
}

TEST_F(VoteTest, TheDaemonIsToldOfRequestsOnItsResourceOnly) {
  ZelResource *r = resource("r");
  ZelResource *bare = resource("bare");
  int daemonResource = 0;
  char address[32];
  // The address travels as text: the resource's variable holds it, and the notice must come back
  // with the same pointer. Only the address of the integer matters, not its value.
  std::snprintf(address, sizeof address, "%p", static_cast<void *>(&daemonResource));
  r->setVar(ZelLogic::TolvaConfigPointer::cv_szVariableId, 0, address);
  const std::uint32_t notify = Request::modNotifyTolvaAdd | Request::modNotifyTolvaDel;
  ZelResource::Request *told = request(r, "op", 8, 0x2000000, notify);
  request(bare, "op", 8, 0x2000000, notify);
  evaluate();
  EXPECT_EQ(1, r->satisfyWinningRequest(cv_szId));
  delete told;
  const auto &calls = test_bridge::calls().notifications;
  // The request on bare carries the same flags, but its resource has no such variable; a notice
  // for it would push the count above 3.
  ASSERT_EQ(3U, calls.size());
  EXPECT_EQ(static_cast<void *>(&daemonResource), calls[0].resource);
  EXPECT_EQ(0x20000000U, calls[0].what);
  EXPECT_EQ(8U, calls[0].orderId);
  EXPECT_EQ("op", calls[0].sourceId);
  EXPECT_EQ(0U, calls[1].what);
  EXPECT_EQ(0x40000000U, calls[2].what);
}

TEST_F(VoteTest, FiltersDeleteTheRequestsOfTheirIdWhoseVariablePassesTheLastTest) {
  ZelResource *r = resource("r");
  request(r, "zero", 1, 5);
  ZelResource::Request *flagged = request(r, "flagged", 1, 5);
  flagged->addVariable("request/flags", 6, "urgent night");
  ZelResource::Request *plain = request(r, "plain", 1, 5);
  plain->addVariable("request/flags", 1, "day");
  // The filters below delete "plain": keep its source for the removal at the end.
  Request::Source *source = plain->getSource();
  // Same source but another request id: the filters and removals below are given desiredStatus and
  // must leave this one alone.
  ZelResource::Request *other = r->createRequest("otherId", "zero", 1, 5, 0, 0, 0, 0, 0, nullptr);
  r->addRequest(other);
  ZelImmStr::Handle *id = structure->dictionary().locateHandle(cv_szId);
  ZelImmStr::Handle *flags = structure->dictionary().locateHandle("request/flags");
  const std::uint32_t none = 0;
  const std::uint32_t bit2 = 2;
  EXPECT_EQ(0U, r->filterRequests(id, nullptr, nullptr, nullptr));
  regex_t night;
  ASSERT_EQ(0, regcomp(&night, "nig", REG_EXTENDED | REG_NOSUB));
  regex_t day;
  ASSERT_EQ(0, regcomp(&day, "day", REG_EXTENDED | REG_NOSUB));
  // The mask passes the flagged request; the pattern then decides.
  EXPECT_EQ(0U, r->filterRequests(id, &day, flags, &bit2));
  // flagged holds 6, and 6 & 2 is not 0; plain holds 1, and 1 & 2 is 0. So the pattern day above
  // deletes nothing, though plain has that text, and nig deletes flagged.
  EXPECT_EQ(1U, r->filterRequests(id, &night, flags, &bit2));
  // A mask of 0 selects the request whose variable reads 0. zero has no such variable and is
  // deleted; plain holds 1 and stays, so its removal below returns 1 and that of zero returns 0.
  EXPECT_EQ(1U, r->filterRequests(id, nullptr, flags, &none));
  EXPECT_EQ(1U, value(r, "request/desiredStatus/counter"));
  EXPECT_EQ(1U, value(r, "request/otherId/counter"));
  EXPECT_EQ(1, r->removeRequest(cv_szId, source));
  EXPECT_EQ(0, r->removeRequest(cv_szId, structure->locateOrAddRequestSource("zero", 1)));
  regfree(&night);
  regfree(&day);
}

TEST_F(VoteTest, TheWinnersHistoryNamesItsActionsEntryPriorityAndSource) {
  ZelResource *r = resource("r");
  const Request::WinningVoteDescriptor descriptor(cv_szId);
  r->recordWinningVoteHistory(descriptor);
  ZelResource::Request *made = request(r, "S", 8, 0x10);
  made->addVariable("request/flags", 1, nullptr);
  evaluate();
  // Propagated and requested action are both 8, as the winner sits on the resource of its own
  // request; the numbers have eight hexadecimal digits.
  EXPECT_EQ(
      "ZELL6182I Winning vote for desiredStatus changed<nl>Propagated action: 00000008<nl>Request action: "
      "00000008<nl>Request entry: r<nl>Request priority: 00000010<nl>Request source: S",
      std::string(made->formatHistory(r, winner(r)).getText().c_str()));
  r->recordWinningVoteHistory(descriptor);
  EXPECT_EQ(1, r->removeWinningRequest(cv_szId));
  EXPECT_EQ(0, r->removeWinningRequest(cv_szId));
}

// Propagation.

class PropagationTest : public VoteTest {
 protected:
  void relate(ZelResource *source, const char *relationship, ZelResource *partner) {
    source->addRelationship(relationship, partner->getId().getHandle(), partner);
  }
  // The order value of the winning vote of the request id on the resource, or 0.
  std::uint32_t order(ZelResource *on) {
    Vote *vote = winner(on);
    return vote != nullptr ? vote->getUnmaskedOrderId() : 0;
  }
};

TEST_F(PropagationTest, AVoteTravelsAlongAChainAndAFanAsTheDescriptorsSay) {
  structure->createPropagation(cv_szId, 1, "DependsOn", Rel::FORWARD, 0, 2);
  // The first descriptor turns order 1 into 2 on the partner. This one carries 2 on as 2, which
  // takes the vote from b to c.
  structure->createPropagation(cv_szId, 2, "DependsOn", Rel::FORWARD, 0, 2);
  structure->createPropagation(cv_szId, 1, "HasMember", Rel::FORWARD, 1, 4);
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  ZelResource *c = resource("c");
  ZelResource *m1 = resource("m1");
  ZelResource *m2 = resource("m2");
  ZelResource *other = resource("other");
  relate(a, "DependsOn", b);
  relate(b, "DependsOn", c);
  relate(a, "HasMember", m1);
  relate(a, "HasMember/Optional", m2);
  // The descriptor for HasMember covers HasMember/Optional too, but not a name that merely starts
  // with the same letters.
  relate(a, "HasMemberX", other);
  ZelResource::Request *made = request(a, "S", 1, 5);
  evaluate();
  EXPECT_EQ(1U, order(a));
  EXPECT_EQ(2U, order(b));
  EXPECT_EQ(2U, order(c));
  EXPECT_EQ(4U, order(m1));
  EXPECT_EQ(4U, order(m2));
  EXPECT_EQ(0U, order(other));
  // On a resource other than the request's own, the descriptor number carries no owner flag.
  EXPECT_EQ(2U, value(c, "request/desiredStatus"));

  // The propagated votes hang on the request: after its deletion no partner may keep one.
  delete made;
  evaluate();
  for (ZelResource *on : {a, b, c, m1, m2}) EXPECT_EQ(0U, order(on)) << on->getId().getText().c_str();
}

TEST_F(PropagationTest, ARelationshipMadeLaterCarriesTheWinnerAndTakesItBackWhenItGoes) {
  structure->createPropagation(cv_szId, 1, "DependsOn", Rel::FORWARD, 0, 0x02);
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  request(a, "S", 0x03000001, 5);
  evaluate();
  // The winner is already settled; the new relationship alone has to bring the vote to b, and its
  // removal has to take it away while the request stays.
  relate(a, "DependsOn", b);
  evaluate();
  EXPECT_EQ(0x03000002U & 0xFF, order(b));
  EXPECT_NE(nullptr, b->findWinningVote(structure->dictionary().locateHandle(cv_szId), 2));
  EXPECT_EQ(0x03000002U, b->findWinningVote(structure->dictionary().locateHandle(cv_szId), 2)->getUnmaskedOrderId());
  a->removeRelationship("DependsOn", b->getId().getHandle(), 0);
  evaluate();
  EXPECT_EQ(0U, order(b));
}

TEST_F(PropagationTest, RemovingTheOnlyDescriptorEndsThePropagation) {
  structure->createPropagation(cv_szId, 1, "DependsOn", Rel::FORWARD, 0, 2);
  EXPECT_NE(nullptr, structure->createPropagation(cv_szId, 1, "DependsOn", Rel::FORWARD, 0, 4));
  // The second creation with the same key added no second descriptor, so one removal is enough and
  // the next finds nothing.
  EXPECT_EQ(1, structure->destroyPropagation(cv_szId, 1, "DependsOn", Rel::FORWARD, 0));
  EXPECT_EQ(0, structure->destroyPropagation(cv_szId, 1, "DependsOn", Rel::FORWARD, 0));
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  relate(a, "DependsOn", b);
  request(a, "S", 1, 5);
  evaluate();
  EXPECT_EQ(0U, order(b));
}

}  // namespace
