/*
 * Checks how time-outs order, how a time reference shifts them to GMT, and what a reference
 * reports when its offset changes or it is destroyed. The owner and the table are recording fakes,
 * so the tests can compare the exact calls made. A reference is not handed its owner: it finds the
 * one that is current, which the fixture sets up before a test makes any reference. Usage counts
 * on the id show who still holds it.
 */
#include "engine/foundation/ZelTimeout.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/ZelTimeRef.h"
#include "engine/foundation/tests/HeapDictionary.h"

namespace {

constexpr std::uint32_t kDate = 2005u << 16 | 3u << 8 | 1u;
constexpr std::uint32_t kHour = 3600000;
constexpr std::uint32_t hour(std::uint32_t h) { return h << 24; }
// A bare nullptr would not tell the constructor that takes a reference from the one that takes an
// id handle.
const ZelTime::Ref *const kNoRef = nullptr;

// Records what a reference asks of its owner.
class RecordingOwner final : public ZelTimeRefOwner {
 public:
  // The owner is current for just its own lifetime, so references must be made and destroyed
  // within it.
  RecordingOwner() { current = this; }
  ~RecordingOwner() { current = nullptr; }
  void adjustTimeouts(ZelImmStr::Handle *refId, std::uint32_t oldOffset, std::uint32_t newOffset) override {
    adjusted.push_back({refId, oldOffset, newOffset});
  }
  bool removeTimeRef(ZelTime::Ref *ref) override {
    removed.push_back(ref);
    return true;
  }
  struct Adjustment {
    ZelImmStr::Handle *id;
    std::uint32_t from, to;
  };
  std::vector<Adjustment> adjusted;
  std::vector<ZelTime::Ref *> removed;
};

// Collects the cells a query writes.
struct FakeTable {
  int rows = 0;
  std::vector<std::pair<unsigned, long long>> cells;
  void addRow() { ++rows; }
  // A handle is recorded as 1 or 0 for present or null, which lets one cell type serve text and
  // numbers.
  void setData(unsigned column, const void *, ZelImmStr::Handle *handle) {
    cells.emplace_back(column, handle != nullptr ? 1 : 0);
  }
  void setData(unsigned column, const void *, int value) { cells.emplace_back(column, value); }
  void setData(unsigned column, const void *, std::uint32_t value) { cells.emplace_back(column, value); }
};

// The dictionary is declared first because both strings are built from it and, as members are
// destroyed in reverse, are gone before it.
class ZelTimeoutTest : public ::testing::Test {
 protected:
  HeapDictionary dictionary;
  RecordingOwner owner;
  ZelImmStr id{"EST", dictionary};
  ZelImmStr description{"Eastern", dictionary};
};

TEST_F(ZelTimeoutTest, OrderByEndThenIdentity) {
  std::vector<ZelTimeout> timeouts;
  timeouts.reserve(4);
  timeouts.emplace_back(0, 0, kDate, hour(2), kNoRef);
  timeouts.emplace_back(0, 0, kDate, hour(1), kNoRef);
  timeouts.emplace_back(0, 0, kDate + 1, 0, kNoRef);
  timeouts.emplace_back(0, 0, kDate, hour(2), kNoRef);
  EXPECT_EQ(timeouts[1] - timeouts[0], -1);
  EXPECT_EQ(timeouts[0] - timeouts[1], 1);
  EXPECT_EQ(timeouts[0] - timeouts[2], -1) << "a later date after any time of an earlier one";
  EXPECT_EQ(timeouts[0] - timeouts[0], 0);
  // Both end at 02:00 on the same date, so identity alone decides; the test fixes no sign, just
  // that swapping the sides flips it.
  const int same = timeouts[0] - timeouts[3];
  EXPECT_NE(same, 0) << "equal ends still order by identity";
  EXPECT_EQ(timeouts[3] - timeouts[0], -same);
}

TEST_F(ZelTimeoutTest, AddressesFarApartStillOrder) {
  // One on the stack and one on the heap: their addresses differ by far more than a
  // 32-bit value holds, which a subtraction narrowed to int would wrap.
  const ZelTimeout onStack(0, 0, kDate, 0, kNoRef);
  const std::vector<ZelTimeout> onHeap(1, ZelTimeout(0, 0, kDate, 0, kNoRef));
  const int order = onStack - onHeap[0];
  // std::less gives a total order even for pointers into unrelated objects, which the built-in
  // comparison does not promise.
  EXPECT_EQ(order, std::less<const ZelTimeout *>()(&onStack, &onHeap[0]) ? -1 : 1);
  EXPECT_EQ(onHeap[0] - onStack, -order);
}

TEST_F(ZelTimeoutTest, ReferenceConvertsToGMT) {
  // Five hours behind GMT means five hours are added: 20:00 becomes 01:00 and 22:00 becomes 03:00,
  // both on the next day.
  ZelTime::Ref behind(id.getHandle(), description.getHandle(), ZelTime::OFFSET_BEHIND_GMT | 5 * kHour);
  const ZelTimeout timeout(kDate, hour(20), kDate, hour(22), &behind);
  EXPECT_EQ(timeout.getTimeRefId(), id);
  EXPECT_EQ(timeout.getStartDate(), kDate + 1);
  EXPECT_EQ(timeout.getStartTime(), hour(1));
  EXPECT_EQ(timeout.getTimeoutTime(), hour(3));

  ZelTimeout byId(kDate, hour(20), kDate, hour(22), id.getHandle());
  EXPECT_EQ(byId.getTimeRefId(), id);
  EXPECT_EQ(byId.getTimeoutTime(), hour(22)) << "an id alone leaves the times";
  // Clearing the reference drops the id but does not shift the times back.
  byId.setTimeRef(nullptr);
  EXPECT_TRUE(byId.getTimeRefId().isNull());
  EXPECT_EQ(byId.getTimeoutTime(), hour(22));

  const ZelTimeout copy(timeout);
  EXPECT_EQ(copy.getTimeRefId(), id);
  EXPECT_EQ(ZelImmStr::getUsage(id.getHandle()), 4u) << "the fixture, the reference, the timeout and its copy";
}

TEST_F(ZelTimeoutTest, LocalReferenceAndOffsetChanges) {
  {
    ZelTime::Ref local(id.getHandle(), description.getHandle(), ZelTime::OFFSET_LOCAL_TIME);
    EXPECT_TRUE(local.isLocal());
    EXPECT_EQ(local.getOffsetFromGMT(), 0u);
    // A local reference already reads as offset 0, so setting 0 reports no change, yet it still
    // ends the local state.
    EXPECT_FALSE(local.setOffsetFromGMT(0));
    EXPECT_FALSE(local.isLocal());
    EXPECT_TRUE(owner.adjusted.empty()) << "an unchanged offset re-times nothing";

    EXPECT_TRUE(local.setOffsetFromGMT(kHour));
    ASSERT_EQ(owner.adjusted.size(), 1u);
    EXPECT_EQ(owner.adjusted[0].id, id.getHandle());
    EXPECT_EQ(owner.adjusted[0].from, 0u);
    EXPECT_EQ(owner.adjusted[0].to, kHour);
    EXPECT_EQ(local.getOffsetFromGMT(), kHour);

    FakeTable table;
    local.query(&table);
    EXPECT_EQ(table.rows, 1);
    const std::vector<std::pair<unsigned, long long>> notLocal = {
        {ZelTime::Ref::COL_ID, 1}, {ZelTime::Ref::COL_DESCRIPTION, 1}, {ZelTime::Ref::COL_OFFSET, kHour}};
    EXPECT_EQ(table.cells, notLocal);
    // Back in local time, the query writes one more cell, the local mark, in third place.
    local.setOffsetFromGMT(ZelTime::OFFSET_LOCAL_TIME);
    FakeTable localTable;
    local.query(&localTable);
    EXPECT_EQ(localTable.cells.size(), 4u);
    EXPECT_EQ(localTable.cells[2], (std::pair<unsigned, long long>(ZelTime::Ref::COL_LOCAL, 1)));
  }
  // The inner block has ended, so the reference is destroyed, has left its owner and has released
  // its hold on the id.
  EXPECT_EQ(owner.removed.size(), 1u) << "a destroyed reference leaves its owner's set";
  EXPECT_EQ(ZelImmStr::getUsage(id.getHandle()), 1u);
}

}  // namespace
