// Onlines and offlines of 16 service IPs from four threads while the interface checks run:
// every address ends on an alias of its own, and the states follow.
#include <set>
#include <thread>

#include "Tessik/daemon/tests/ServiceIPFixture.h"
#include "platform/base/States.h"

namespace tessik_test {
namespace {

// Initialised together with the file's other statics, ahead of the test body, so the threads
// started there come after the network was entered.
const dorv_net_test::PrivateNetwork kNetwork = dorv_net_test::enterPrivateNetwork();

class ServiceIPConcurrency : public ServiceIPTest {
 protected:
  ServiceIPConcurrency() : ServiceIPTest(kNetwork) {}
};

TEST_F(ServiceIPConcurrency, AliasesOfManyAddressesNeverClash) {
  constexpr int ADDRESSES = 16, THREADS = 4, ROUNDS = 3;
  bringUp(1);
  std::vector<zv_resource_handle_t> handles;
  for (int i = 0; i < ADDRESSES; ++i) {
    handles.push_back(defineOk(define("ip" + std::to_string(i), "10.30.0." + std::to_string(100 + i))));
    watch(handles.back());
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // Thread t takes the indexes t, t + 4, t + 8 and t + 12, so thread 1 works on 1, 5, 9 and 13
    // and no resource is operated by two threads. What the threads do share is the choice of a
    // free alias number.
    threads.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; ++round) {
        for (int i = t; i < ADDRESSES; i += THREADS) {
          EXPECT_EQ(operate(RMRequestKind::Online, handles[i]).errorId(), 0);
          // The last round skips the offline, which leaves the 16 addresses online for the checks
          // after the join.
          if (round + 1 < ROUNDS) {
            EXPECT_EQ(operate(RMRequestKind::Offline, handles[i]).errorId(), 0);
          }
        }
      }
    });
  }
  for (int check = 0; check < 4; ++check) advanceScheduled(std::chrono::seconds(5));
  for (std::thread &thread : threads) thread.join();
  std::set<std::string> aliases;
  for (int i = 0; i < ADDRESSES; ++i) {
    const std::vector<std::string> on = carriers("10.30.0." + std::to_string(100 + i));
    ASSERT_EQ(on.size(), 1u) << i;
    // The set folds equal aliases together, so two addresses on one alias would leave fewer than
    // 16 entries.
    aliases.insert(on[0]);
    EXPECT_EQ(opState(handles[i]), WQT_OPSTATE_ONLINE) << i;
  }
  EXPECT_EQ(aliases.size(), static_cast<size_t>(ADDRESSES));
}

}  // namespace
}  // namespace tessik_test
