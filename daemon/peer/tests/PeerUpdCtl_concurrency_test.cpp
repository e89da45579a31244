// Command and observation updates begun from several threads at once on a lone master:
// each owns the registry buffer alone, every one commits, and their numbers are distinct.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/testing/LoneMaster.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/registry/store/testing/RegistryFixture.h"

using namespace dorv_registry_test;

namespace {

// Runs six threads of five updates each against one controller and one registry buffer, half of
// the threads with commands and half with observations. Each round begins an update, adds one
// resource while it owns the buffer, ends the update and, for a command, completes it. Atomic
// counters watch for two owners at once and count the commits. The totals are compared only after
// all threads have joined.
constexpr uint32_t CLASS_NUMBER = 2;
const dorv_rmf2v::RMVerUpdObject OBJECTS[] = {{dorv_rmf2v::RM_VERUPD_CLASS, CLASS_NUMBER, &TEST_CLASS}};

TEST(UpdCtlConcurrencyTest, UpdatesFromManyThreadsRunOneAtATime) {
  TempFolder folder;
  peer_test::LoneMaster node(folder.file("a.db"), OBJECTS, 1);
  UpdCtl ctl(node, &node.updater, &node.tree);
  constexpr int THREADS = 6, EACH = 5;
  std::atomic<int> owners{0}, overlap{0}, committed{0};
  std::mutex numbersLock;
  std::set<int32_t> numbers;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < EACH; ++i) {
        // No callback is passed, so a begin that has to wait blocks this thread until it owns the
        // buffer.
        UpdObj upd(t % 2 ? WQT_UPD : COMMAND_UPD);
        if (ctl.bgnUpdate(&upd) != UPD_OWNED_RC) {
          ADD_FAILURE() << "refused";
          continue;
        }
        // fetch_add returns the value before the addition, so anything but 0 means another thread
        // is also between its begin and its end.
        if (owners.fetch_add(1) != 0) ++overlap;
        {
          std::lock_guard lock(numbersLock);
          numbers.insert(upd.getCtr());
        }
        Values v;
        // Serials stay distinct across threads because EACH is below 100: thread 2 in its third
        // round uses 2 * 100 + 2 + 1 = 203.
        const uint32_t serial = static_cast<uint32_t>(t * 100 + i + 1);
        Values::row(v, serial, "r", 1);
        const zv_resource_handle_t h = handle(serial);
        node.updater.addResource(CLASS_NUMBER, &h, v.data(), v.size(), nullptr);
        // Must come before endUpdate, which can let the next owner begin before it returns; a
        // later decrement would count a false overlap.
        owners.fetch_sub(1);
        const upd_rc_t rc = ctl.endUpdate(&upd);
        // An observation may be held while another commits; its changes go with the next send.
        if ((rc == UPD_SUCCESSFUL_RC && upd.getRC() == UPD_SUCCESSFUL_RC) ||
            (rc == UPD_PENDING_RC && upd.getType() == WQT_UPD))
          ++committed;
        // A finished command keeps its place until it is completed, so without this call the other
        // threads would wait forever.
        if (upd.getType() == COMMAND_UPD) {
          EXPECT_EQ(ctl.CMDComplete(&upd), UPD_SUCCESSFUL_RC);
        }
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(overlap, 0);
  EXPECT_EQ(committed, THREADS * EACH);
  // The set drops duplicates, so a size of 30 proves that no two updates shared a number.
  EXPECT_EQ(numbers.size(), static_cast<size_t>(THREADS * EACH));
  EXPECT_FALSE(node.updater.hasUpdates()) << "no change is left behind";
  EXPECT_EQ(node.updater.getCommittedVersion(), static_cast<uint64_t>(node.states));
  // Three command threads of five rounds give at least 15 announced versions; held observations
  // may share a commit, so the upper end is not fixed.
  EXPECT_GE(node.states, THREADS * EACH / 2) << "every command commits on its own";
}

}  // namespace
