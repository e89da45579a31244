/*
 * Stresses the trace with eight recording threads and one that keeps changing levels, then parses
 * the file to prove that no record is lost, doubled or torn. Thread number and record number
 * identify each record.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/base/CTraceManager.h"
#include "platform/base/testing/NodeRootFixture.h"

using dorv_base::CTraceManager;

// Many threads record on one component while another thread changes the levels of an
// unrelated category: every record arrives exactly once, as one whole line.
TEST_F(NodeRootTest, ConcurrentRecordsAreNeitherLostNorTorn) {
  ASSERT_EQ(CTraceManager::setFileName("/var/zv/log/mc/test/trace"), CTraceManager::SETTING_DONE);
  const dorv_base::TraceCategory categories[] = {{0, "Errors"}, {1, "Info"}};
  dorv_base::CTraceComponent *c = CTraceManager::newComponent("_CON", categories, 2);
  ASSERT_EQ(CTraceManager::setLevels("_CON:Errors=1"), CTraceManager::SETTING_DONE);

  constexpr int kThreads = 8, kRecords = 500;
  const std::string payload(120, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kRecords; ++k) c->recordData(0, 1, 9, t, k, payload);
    });
  }
  threads.emplace_back([] {
    // Only Info is switched, so Errors must stay at level 1 throughout; losing it even briefly
    // would drop records.
    for (int k = 0; k < 200; ++k) CTraceManager::setLevels(k % 2 ? "_CON:Info=3" : "_CON:Info=0");
  });
  for (std::thread &t : threads) t.join();

  std::istringstream in(readNodeFile("/var/zv/log/mc/test/trace"));
  std::set<std::pair<int, int>> seen;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("_CON:Errors 9 ");
    ASSERT_NE(at, std::string::npos) << line;
    // The searched prefix "_CON:Errors 9 " is 14 characters long, so the rest starts at the thread
    // number.
    std::istringstream fields(line.substr(at + 14));
    int t = -1, k = -1;
    std::string rest;
    fields >> t >> k >> rest;
    ASSERT_EQ(rest, payload) << line;
    EXPECT_TRUE(seen.insert({t, k}).second) << "twice: " << line;
  }
  // 8 threads with 500 records each give 4000 distinct pairs.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kRecords));
}
