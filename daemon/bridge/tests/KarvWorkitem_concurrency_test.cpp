#include <atomic>
#include <future>

#include "daemon/bridge/tests/BridgeWorld.h"

namespace {

// A control command's work item on its own thread waits for the queue thread's sequence to
// end, then runs with the engine and the bridge's result to itself.
TEST_F(BridgeFixture, AWorkItemBesideASequenceWaitsForItsEnd) {
  std::vector<unsigned char> item = program();
  ASSERT_EQ(bridge->beginSequence(), RC_OK);
  std::atomic<bool> sequenceEnding{false};
  std::atomic<bool> endedFirst{false};
  auto command = std::async(std::launch::async, [&] {
    const KARV_RC rc = bridge->executeWorkitem(item.data(), static_cast<uint32_t>(item.size()), nullptr, nullptr,
                                               nullptr);
    endedFirst = sequenceEnding.load();
    return rc;
  });
  RG *pending = group("pending");
  EXPECT_EQ(bridge->defineResource(pending), RC_OK);
  sequenceEnding = true;
  EXPECT_EQ(drain(), std::vector<Action *>{});
  ASSERT_EQ(command.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(command.get(), RC_OK);
  EXPECT_TRUE(endedFirst);
  EXPECT_EQ(bridge->facade()->ObtainLock(0), 0);
  EXPECT_EQ(bridge->facade()->ReleaseLock(), 0);
}

}  // namespace
