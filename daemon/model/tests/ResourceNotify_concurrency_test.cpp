// A node's failure and its join told to a resource from two threads at once: each takes the
// resource's lock for what it writes.
#include <gtest/gtest.h>

#include <thread>

#include "daemon/model/tests/ModelFixture.h"

namespace {

class ResourceNotify : public ModelFixture {};

TEST_F(ResourceNotify, NodeFailuresAndJoinsFromTwoThreads) {
  constexpr int kRounds = 2000;
  Node *node = up(1);
  Resource *r = resource(group("g", node), dbClass, node);
  std::thread failures([&] {
    for (int i = 0; i < kRounds; ++i) r->notifyResource(NODE_FAILURE);
  });
  for (int i = 0; i < kRounds; ++i) r->notifyResource(NODE_JOINED);
  failures.join();
  r->notifyResource(NODE_JOINED);
  std::lock_guard<std::mutex> guard(r->its_Lock);
  EXPECT_TRUE(r->its_Report);
}

}  // namespace
